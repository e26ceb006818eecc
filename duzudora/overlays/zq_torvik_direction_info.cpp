/*
 * Draws the direction detector's zone and, when both angles were sent, an arrow for the alarm
 * direction. Draw passes a callback to DrawTorvikZoneOverlay, which runs it only while the mask is
 * shown and draws the tracker figures afterwards, so hiding the mask hides the arrow too.
 */
#include "duzudora/overlays/zq_torvik_direction_info.h"

#include "duzudora/overlays/zq_direction_info.h"
#include "duzudora/overlays/zq_torvik_entry_info.h"
#include "duzudora/paper/zq_paint_paper.h"

namespace duzudora {

namespace {

const TGUID kDirectionInterfaceID = {
    0x7EF6CCCBu, 0xA553u, 0x4653u, {0x8B, 0x85, 0x94, 0xFF, 0x65, 0x57, 0x96, 0x74}};

}  // namespace

TZQTorvikDirectionInfoData::TZQTorvikDirectionInfoData(const IZQDataPtr& Data,
                                                       const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfoData(Data, ASourceVideoFrame) {
  // Null keeps the member defaults: an empty mask, and -1 for the place and both angles.
  if (!Data) return;
  FMask = ReadMaskFromInt16Arrays(Data->ReadZQData("Masks"));
  FCenter = {Data->ReadInteger("LocationX", -1), Data->ReadInteger("LocationY", -1)};
  FDeltaDeg = Data->ReadDouble("AlarmDirectionDegRange", -1);
  FAlarmDirectionDeg = Data->ReadDouble("AlarmDirectionDeg", -1);
}

TZQTorvikDirectionInfo::TZQTorvikDirectionInfo(const IZQDataPtr& Data,
                                               const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfo(Data, ASourceVideoFrame) {
  // Only the whole item is tested. An item whose "Data" is null still gets a data object, as that
  // constructor accepts null.
  if (Data) FData = std::make_unique<TZQTorvikDirectionInfoData>(Data->ReadZQData("Data"), ASourceVideoFrame);
}

TZQTorvikDirectionInfo::~TZQTorvikDirectionInfo() = default;

TGUID TZQTorvikDirectionInfo::GetInterfaceID() { return kDirectionInterfaceID; }

void TZQTorvikDirectionInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  // This check is what lets the callback below dereference FData freely.
  if (!CanShow() || !FData) return;
  DrawTorvikZoneOverlay(*this, DirectX, ARenderData, [&](TZQVirtualPaper& APaper) {
    AddTorvikZone(APaper, FData->Mask(), *FData, ARenderData, DirectX);
    // A NaN is not the "not sent" -1 and still draws.
    if (!FShowDirection || FData->AlarmDirectionDeg() == -1 || FData->DeltaDeg() == -1) return;
    // The return above leaves only the callback: the zone is still painted and the figures still
    // follow. An angle of 0 counts as sent and is drawn.
    const TZQDirectionArrowPlace place = DirectionArrowPlace(FData->Center(), ARenderData);
    APaper.AddThresholdedDirection(place.Origin.X, place.Origin.Y, place.Length, FData->AlarmDirectionDeg(),
                                   FData->DeltaDeg(), FShowThreshold);
  });
}

TZQDXRect TZQTorvikDirectionInfo::GetMaskBound() {
  // Without a data object there is no mask to measure, so the base class answers.
  return FData ? MaskBoundRect(FData->Mask()) : TZQTorvikTrackerBaseMotionInfo::GetMaskBound();
}

}  // namespace duzudora
