/*
 * Builds the overlay data of a people counter result on top of the tripwire classes. The tripwire
 * base reads its own keys first, then the counter's constructor overwrites or adds the crossing
 * counts, the line and the rectangles. The overlay object then takes this data in place of what
 * its base made. No drawing is done here.
 */
#include "duzudora/overlays/zq_torvik_people_counter_motion_info.h"

#include <memory>

#include "duzudora/overlays/zq_detector_overlay.h"

namespace duzudora {

namespace {

const TGUID kPeopleCounterInterfaceID = {
    0xB430B379u, 0x4E0Cu, 0x4BE6u, {0xBF, 0x22, 0x3A, 0xCA, 0x0B, 0xD1, 0x27, 0xAB}};

// "X0", "Y0", "X1", "Y1".
TRect ReadCornerRect(const IZQDataPtr& AData) {
  return {AData->ReadInteger("X0", 0), AData->ReadInteger("Y0", 0), AData->ReadInteger("X1", 0),
          AData->ReadInteger("Y1", 0)};
}

}  // namespace

TZQTorvikPeopleCounterInfoData::TZQTorvikPeopleCounterInfoData(const IZQDataPtr& Data,
                                                               const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTripwireInfoData(Data, ASourceVideoFrame) {
  const IZQDataPtr data = Data ? Data : CreateZQData();
  FTripCountRight = data->ReadInteger("LeftToRight", 0);
  FTripCountLeft = data->ReadInteger("RightToLeft", 0);
  if (data->Exists("Line")) {
    const TRect line = ReadCornerRect(data->ReadZQData("Line"));
    // The mask becomes just the line's two ends. Without "Line", whatever mask the base
    // constructor left stays.
    FMask = {{line.Left, line.Top}, {line.Right, line.Bottom}};
  }
  FRects.clear();
  const char* const keys[] = {"First", "Middle", "Last"};
  for (size_t i = 0; i < 3; ++i) {
    if (!data->Exists(keys[i])) continue;
    // The key fixes the slot: with only "Last" present the list grows to three entries and the
    // first two stay default.
    if (FRects.size() <= i) FRects.resize(i + 1);
    FRects[i] = ReadCornerRect(data->ReadZQData(keys[i]));
  }
}

TZQTorvikPeopleCounterInfo::TZQTorvikPeopleCounterInfo(const IZQDataPtr& Data,
                                                       const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTripwireInfo(Data, ASourceVideoFrame) {
  // Must follow the base constructor, since the assignment releases any data object that the base
  // put here.
  FData = std::make_unique<TZQTorvikPeopleCounterInfoData>(ResultData(Data), ASourceVideoFrame);
}

TGUID TZQTorvikPeopleCounterInfo::GetInterfaceID() { return kPeopleCounterInterfaceID; }

}  // namespace duzudora
