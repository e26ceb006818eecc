/*
 * Fills the common head of a result and builds the device display embedded in it.
 * TZQTorvikMotionInfoData reads its fields from the "Data" subtree and derives both alarm colours
 * from the percentage once, at construction. TZQTorvikMotionInfo takes the whole item, goes down
 * to "Data" itself and creates an overlay only where an "OSD" entry exists.
 */
#include "duzudora/overlays/zq_torvik_motion_info.h"

#include "duzudora/core/zq_color_value.h"
#include "duzudora/overlays/zq_torvik_osd_info.h"
#include "duzudora/video/zq_directx_types.h"

namespace duzudora {

D3DCOLORVALUE AlarmPercentColor(double AAlarmPercent, const D3DXVECTOR4& ANone, const D3DXVECTOR4& AFull) {
  // Narrowing the quotient to Single before the Double arithmetic keeps its rounding: 10 gives
  // about 0.1000000015, not 0.1. With 25, a channel going from 0 to 1 comes out as 0.25.
  const auto p = double(float(AAlarmPercent / 100));
  const auto channel = [p](float ANoneChannel, float AFullChannel) {
    return float(double(ANoneChannel) + p * (double(AFullChannel) - double(ANoneChannel)));
  };
  return {channel(ANone.x, AFull.x), channel(ANone.y, AFull.y), channel(ANone.z, AFull.z),
          channel(ANone.w, AFull.w)};
}

uint32_t ColorValueToARGB(const D3DCOLORVALUE& AColor) {
  return ColorValueToARGB(AColor.r, AColor.g, AColor.b, AColor.a);
}

// ---- the head ----------------------------------------------------------------------

TZQTorvikMotionInfoData::TZQTorvikMotionInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr&) {
  if (!Data) return;
  FVersion = Data->ReadInteger("Version", 0);
  FPredicted = Data->ReadBoolean("Predicted", false);
  FAlarmPercent = Data->ReadDouble("AlarmPercent", 0);
  const IZQDataPtr resolution = Data->ReadZQData("Resolution");
  FResolution = {resolution->ReadInteger("Width", 0), resolution->ReadInteger("Height", 0)};
  FAlarmColor = AlarmPercentColor(FAlarmPercent, DXVectorGreen, DXVectorRed);
  FAlarmBorderColor = AlarmPercentColor(FAlarmPercent, DXVectorGreen2, DXVectorRed2);
}

// ---- settings ----------------------------------------------------------------------

IZQDataPtr TZQBaseDisplayDetectorSettings::SaveToZQData() { return CreateZQData(); }

void TZQBaseDisplayDetectorSettings::LoadFromZQData(const IZQDataPtr&) {}

// ---- the overlay base --------------------------------------------------------------

TZQTorvikMotionInfo::TZQTorvikMotionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame) {
  if (!Data) return;
  const IZQDataPtr data = Data->ReadZQData("Data");
  if (!data->Exists("OSD")) return;
  // The device's display is made here, not looked up in the registry.
  IZQDataPtr osd = CreateZQData();
  // TZQTorvikOSDInfo reads its own content from a "Data" entry, so the "OSD" subtree is wrapped in
  // a new tree under that name.
  osd->WriteZQData("Data", data->ReadZQData("OSD"));
  auto info = std::make_shared<TZQTorvikOSDInfo>(osd, ASourceVideoFrame);
  // make_shared runs just the constructor, so this step is called by hand.
  info->AfterConstruction();
  FTorvikOSDInfo = std::move(info);
}

TZQTorvikMotionInfo::~TZQTorvikMotionInfo() = default;

}  // namespace duzudora
