/*
 * Reads a tripwire result into a polyline, a colour for each point and a forbidden direction, then
 * draws them with the tracker figures handled by the base class. Points stay in virtual
 * coordinates in the data object and are converted to screen positions on each Draw. The line also
 * supplies the mask bound when it has at least two points.
 */
#include "duzudora/overlays/zq_torvik_tripwire_info.h"

#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_torvik_entry_info.h"
#include "duzudora/paper/zq_paint_paper.h"

namespace duzudora {

namespace {

const TGUID kTripwireInterfaceID = {
    0x33056B6Du, 0x3771u, 0x4CDAu, {0x95, 0x87, 0x1A, 0xAB, 0xC4, 0x99, 0x37, 0x5B}};

}  // namespace

TZQTorvikTripwireInfoData::TZQTorvikTripwireInfoData(const IZQDataPtr& Data,
                                                     const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfoData(Data, ASourceVideoFrame) {
  if (!Data) return;
  // Exact text: another letter case forbids both.
  const std::string direction = Data->ReadString("AlarmDirection", "Both");
  if (direction == "LeftToRight")
    FForbiddenDirection = TZQTripWireForbieddenDirection::twfLeftToRight;
  else if (direction == "RightToLeft")
    FForbiddenDirection = TZQTripWireForbieddenDirection::twfRightToLeft;
  FMask = ReadLinePoints(Data->ReadZQData("Lines"), false, 0);
  // No points, no colours (the shared reader gives one for none).
  if (!FMask.empty())
    FLineColors = CrossedLineColors(FMask.size(), Data->ReadZQData("IndexesOfCrossedLines"));
}

TZQTorvikTripwireInfo::TZQTorvikTripwireInfo(const IZQDataPtr& Data,
                                             const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfo(Data, ASourceVideoFrame) {
  // For a null item FData stays null, so the methods that read it must test it first, as Draw and
  // GetLineBound do.
  if (Data) FData = std::make_unique<TZQTorvikTripwireInfoData>(Data->ReadZQData("Data"), ASourceVideoFrame);
}

TZQTorvikTripwireInfo::~TZQTorvikTripwireInfo() = default;

TGUID TZQTorvikTripwireInfo::GetInterfaceID() { return kTripwireInterfaceID; }

void TZQTorvikTripwireInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow() || !FData) return;
  DrawTorvikZoneOverlay(*this, DirectX, ARenderData, [&](TZQVirtualPaper& APaper) {
    // The points keep their order, so the colour at an index still belongs to the point at that
    // index.
    std::vector<TPoint> screen;
    screen.reserve(FData->Mask().size());
    for (const TPoint& p : FData->Mask()) screen.push_back(VirtualPointToScreen(p, ARenderData));
    // The paper may return no wire; the wire settings are then skipped, but the rectangles below
    // are still added.
    if (TZQPaperTripWire* wire = APaper.AddTripWire(screen, false)) {
      wire->SetSelected(false);
      wire->SetLineColors(&FData->LineColors());
      wire->SetForbiddenDirection(FData->ForbiddenDirection());
      wire->SetShowForbiddenDirections(FShowForbiddenDirections);
    }
    for (const TRect& r : FData->GetRects()) {
      const TRect s = VirtualRectToScreen(r, ARenderData);
      APaper.AddRectangle(s.Left, s.Top, s.Right, s.Bottom, false);
    }
    APaper.SetSelected(nullptr);
  });
}

bool TZQTorvikTripwireInfo::GetLineBound(TZQDXRect& ABound) {
  // A single point has no segment to bound. ABound is written only on success.
  if (!FData || FData->Mask().size() < 2) return false;
  ABound = PointsBoundRect(FData->Mask());
  return true;
}

TZQDXRect TZQTorvikTripwireInfo::GetMaskBound() {
  TZQDXRect bound;
  // The base version is named in full because a plain call would come back to this override
  // without end.
  return GetLineBound(bound) ? bound : TZQTorvikTrackerBaseMotionInfo::GetMaskBound();
}

void TZQTorvikTripwireInfo::UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) {
  // The base takes its flags from the same object, whose class extends the tracker-based settings.
  // Settings without the tripwire part leave FShowForbiddenDirections as it was.
  TZQTorvikTrackerBaseMotionInfo::UpdateSettings(ASettings);
  if (const auto* settings = dynamic_cast<const TZQTorvikTripwireDisplayDetectorSettings*>(ASettings))
    FShowForbiddenDirections = settings->ShowForbiddenDirections;
}

}  // namespace duzudora
