/*
 * Turns an abandoned-object result into zones and object brackets on the panel. The data object
 * reads everything once, including a colour for each object, so that Draw only converts
 * coordinates and paints. UpdateSettings controls the flag that lets Draw show anything, and it
 * starts switched off.
 */
#include "duzudora/overlays/zq_torvik_abandoned_object_info.h"

#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"
#include "duzudora/video/zq_directx_types.h"

namespace duzudora {

namespace {

const TGUID kAbandonedObjectInterfaceID = {
    0x3C4A89A2u, 0x0D84u, 0x4979u, {0x86, 0x30, 0x52, 0xFA, 0x64, 0xD5, 0xA7, 0x74}};

}  // namespace

TZQAbandonedObjectData::TZQAbandonedObjectData(const IZQDataPtr& AData) {
  FRect = ReadFigureRect(AData->ReadZQData("Rect"));
  FID = AData->ReadInt64("Id", 0);
  // The key of an object ends in a blank, unlike the result's own.
  FAlarmPercent = AData->ReadDouble("AlarmPercent ", 0);
  // Worked out after the percentage is read and kept, so drawing does not repeat the blend. An
  // object without a percentage is coloured as 0.
  FColor = ColorValueToARGB(AlarmPercentColor(FAlarmPercent, DXVectorGreen, DXVectorRed));
}

TZQAbandonedObjectInfoData::TZQAbandonedObjectInfoData(const IZQDataPtr& Data,
                                                       const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfoData(Data, ASourceVideoFrame),
      FAbandonedObjects(std::make_unique<TZQObjectList<int64_t, TObject*>>(otOwner)) {
  // An empty object stands in for null, so the reads below need no checks of their own.
  const IZQDataPtr data = Data ? Data : CreateZQData();
  FMask = ReadMaskFromInt16Arrays(data->ReadZQData("Masks"));
  FDetectPercent = data->ReadDouble("DetectPercent", 0);
  const IZQDataPtr objects = data->ReadZQData("AbandonedObjects");
  const int32_t count = objects->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    auto object = std::make_unique<TZQAbandonedObjectData>(objects->ReadZQData(i));
    // Ownership passes in two steps: if AddObject throws, the unique_ptr still frees the object;
    // once the list has it, release prevents a second delete.
    FAbandonedObjects->AddObject(object->ID(), object.get());
    object.release();
  }
}

TZQAbandonedObjectInfoData::~TZQAbandonedObjectInfoData() = default;

TZQAbandonedObjectData* TZQAbandonedObjectInfoData::GetAbandonedObjectByIndex(int32_t AIndex) const {
  // The cast holds because the constructor alone fills this private list, and only with this type.
  // The list keeps ownership, so callers must not delete the result.
  return static_cast<TZQAbandonedObjectData*>(FAbandonedObjects->GetObject(AIndex));
}

TZQTorvikAbandonedObjectInfo::TZQTorvikAbandonedObjectInfo(const IZQDataPtr& Data,
                                                           const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQAbandonedObjectInfoData>(ResultData(Data), ASourceVideoFrame)) {}

TZQTorvikAbandonedObjectInfo::~TZQTorvikAbandonedObjectInfo() = default;

TGUID TZQTorvikAbandonedObjectInfo::GetInterfaceID() { return kAbandonedObjectInterfaceID; }

void TZQTorvikAbandonedObjectInfo::UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) {
  // Settings of another type, or null, fail the cast and leave the flag as it was.
  if (const auto* settings = dynamic_cast<const TZQTrackerBasedDisplayDetectorSettings*>(ASettings))
    FShowMask = settings->ShowMask;
}

void TZQTorvikAbandonedObjectInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  // The flag hides the object brackets together with the zones.
  if (!CanShow() || !FShowMask) return;
  TZQOverlayPaint paint(DirectX, ARenderData);
  DrawVirtualMask(FData->Mask(), ARenderData, DirectX, &paint.Paper(), ColorValueToARGB(FData->AlarmColor()),
                  ColorValueToARGB(FData->AlarmBorderColor()));
  // The zones are painted before the loop so that the brackets come out on top of them.
  paint.PaintPaper();
  const int32_t count = FData->AbandonedObjectCount();
  for (int32_t i = 0; i < count; ++i) {
    const TZQAbandonedObjectData* object = FData->GetAbandonedObjectByIndex(i);
    // Object rectangles are kept in virtual coordinates and converted on each draw, so they follow
    // the panel passed in.
    RenderCornerBrackets(DirectX, TZQDXRect(VirtualRectToScreen(object->Rect(), ARenderData)),
                         object->Color(), 2);
  }
}

}  // namespace duzudora
