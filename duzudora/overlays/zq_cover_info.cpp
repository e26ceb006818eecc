/*
 * Draws the overlays of two detectors, cover and stolen object, each a zone mask in the detector's
 * alarm colours. Both load the mask from the result's "Data" item when constructed, let
 * UpdateSettings change FShowMask, and leave the painting to DrawAlarmZone. They treat a null
 * result differently: the cover overlay still creates a data object, while the stolen-object
 * overlay goes without one and tests for that before each use.
 */
#include "duzudora/overlays/zq_cover_info.h"

#include "duzudora/core/zq_color_value.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_torvik_motion_info.h"

namespace duzudora {

namespace {

const TGUID kCoverInterfaceID = {
    0x2C2B7D6Bu, 0x1498u, 0x4879u, {0xAA, 0x39, 0xBA, 0x86, 0x6E, 0x3A, 0x50, 0xF4}};
const TGUID kStolenObjectInterfaceID = {
    0x1B6A1FD7u, 0x5628u, 0x4935u, {0xB4, 0x7B, 0xE3, 0xAA, 0x6F, 0x3D, 0xBB, 0x01}};

// The zone filled and outlined in the detector's alarm colours.
void DrawAlarmZone(TZQDirectX& ADirectX, const TZQMotionInfoRenderingData& ARenderData,
                   const TZQTorvikMotionInfoData& AData, const TZQMask& AMask) {
  TZQOverlayPaint paint(ADirectX, ARenderData);
  // Fill colour first, then border colour, both converted from the detector's colour values. The
  // mask goes onto the paper, so PaintPaper has to follow.
  DrawVirtualMask(AMask, ARenderData, ADirectX, &paint.Paper(), ColorValueToARGB(AData.AlarmColor()),
                  ColorValueToARGB(AData.AlarmBorderColor()));
  paint.PaintPaper();
}

}  // namespace

TZQTorvikZoneInfoData::TZQTorvikZoneInfoData(const IZQDataPtr& Data,
                                             const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfoData(Data, ASourceVideoFrame) {
  // Null data is allowed, as TZQCoverInfo passes it on for a null result; the mask then stays as
  // default-constructed.
  if (Data) FMask = ReadMaskFromInt16Arrays(Data->ReadZQData("Masks"));
}

// ---- cover -----------------------------------------------------------------------------

TZQCoverInfo::TZQCoverInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfo(Data, ASourceVideoFrame),
      FData(
          std::make_unique<TZQCoverInfoData>(Data ? Data->ReadZQData("Data") : nullptr, ASourceVideoFrame)) {}

TZQCoverInfo::~TZQCoverInfo() = default;

TGUID TZQCoverInfo::GetInterfaceID() { return kCoverInterfaceID; }

void TZQCoverInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow() || !FShowMask) return;
  // FData needs no null test here, because the constructor creates it even without a result.
  DrawAlarmZone(DirectX, ARenderData, *FData, FData->Mask());
}

void TZQCoverInfo::UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) {
  // A change shows at the next Draw, which tests FShowMask; the mask itself is not read again.
  TZQMaskDisplayDetectorSettings::ReadShowMask(ASettings, FShowMask);
}

// ---- stolen object ---------------------------------------------------------------------

TZQStolenObjectInfo::TZQStolenObjectInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfo(Data, ASourceVideoFrame) {
  // FData stays null without a result, so any new method that uses it needs the same test as Draw
  // and GetMaskBound.
  if (Data) FData = std::make_unique<TZQStolenObjectInfoData>(Data->ReadZQData("Data"), ASourceVideoFrame);
}

TZQStolenObjectInfo::~TZQStolenObjectInfo() = default;

TGUID TZQStolenObjectInfo::GetInterfaceID() { return kStolenObjectInterfaceID; }

void TZQStolenObjectInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow() || !FShowMask || !FData) return;
  DrawAlarmZone(DirectX, ARenderData, *FData, FData->Mask());
}

TZQDXRect TZQStolenObjectInfo::GetMaskBound() {
  // Depends neither on CanShow nor on FShowMask, so the bounds are available while the mask is
  // hidden. Without data the rectangle is all zeros.
  return FData ? MaskBoundRect(FData->Mask()) : TZQDXRect(0, 0, 0, 0);
}

void TZQStolenObjectInfo::UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) {
  TZQMaskDisplayDetectorSettings::ReadShowMask(ASettings, FShowMask);
}

}  // namespace duzudora
