/*
 * Reads the line groups of a tripwire result and paints them beneath the tracked figures. The data
 * object parses each group once into points, matching colours and a number. Draw converts the
 * points to screen places on every call, since these depend on the rendering data, and gathers all
 * wires on one paper before painting it. Settings only switch flags that Draw reads.
 */
#include "duzudora/overlays/zq_meridax_multi_tripwire_motion_info.h"

#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_tripwire.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {

const TGUID kMultiTripwireInterfaceID = {
    0x1F225DC9u, 0x034Au, 0x49ACu, {0x9D, 0xD9, 0x44, 0xBE, 0x13, 0xBD, 0x99, 0x55}};

}  // namespace

// ---- data ------------------------------------------------------------------------------

TZQMeridaxMultiTripwireInfoData::TZQMeridaxMultiTripwireInfoData(const IZQDataPtr& Data,
                                                                 const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfoData(Data, ASourceVideoFrame) {
  // The base has already been given the null; leaving here keeps the group list empty.
  if (!Data) return;
  const IZQDataPtr groups = Data->ReadZQData("LineGroups");
  const int32_t count = groups->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr item = groups->ReadZQData(i);
    TTripwire group;
    group.FLines = ReadLinePoints(item->ReadZQData("Lines"), false, 0);
    // The colour count is taken from the points just read, so the lines must be read first.
    group.FLineColors = CrossedLineColors(group.FLines.size(), item->ReadZQData("IndexesOfCrossedLines"));
    group.FSequenceNumber = item->ReadInteger("SequenceNumber", 0);
    FLineGroup.push_back(std::move(group));
  }
}

// ---- overlay ---------------------------------------------------------------------------

TZQMeridaxMultiTripwireInfo::TZQMeridaxMultiTripwireInfo(const IZQDataPtr& Data,
                                                         const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfo(Data, ASourceVideoFrame) {
  // With a null result FData stays null and GetData returns null, which is why Draw tests the
  // pointer before using the groups.
  if (Data)
    FData = std::make_unique<TZQMeridaxMultiTripwireInfoData>(Data->ReadZQData("Data"), ASourceVideoFrame);
}

TZQMeridaxMultiTripwireInfo::TZQMeridaxMultiTripwireInfo(
    std::unique_ptr<TZQMeridaxMultiTripwireInfoData> AData)
    : TZQTorvikTrackerBaseMotionInfo(nullptr, nullptr), FData(std::move(AData)) {}

TZQMeridaxMultiTripwireInfo::~TZQMeridaxMultiTripwireInfo() = default;

TGUID TZQMeridaxMultiTripwireInfo::GetInterfaceID() { return kMultiTripwireInterfaceID; }

void TZQMeridaxMultiTripwireInfo::UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) {
  TZQTorvikTrackerBaseMotionInfo::UpdateSettings(ASettings);
  // Settings of another type fail the cast and leave the number flag as it was.
  if (const auto* settings = dynamic_cast<const TZQMultiTripwireDisplayDetectorSettings*>(ASettings))
    FShowSequenceNumbers = settings->ShowSequenceNumbers;
}

void TZQMeridaxMultiTripwireInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  if (FShowMask && FData) {
    TZQOverlayPaint paint(DirectX, ARenderData);
    TZQVirtualPaper& paper = paint.Paper();
    std::vector<TPoint> screen;
    for (const auto& group : FData->LineGroup()) {
      screen.clear();
      for (const TPoint& p : group.FLines) screen.push_back(VirtualPointToScreen(p, ARenderData));
      TZQPaperTripWire* wire = paper.AddTripWire(screen, false);
      // The paper may return no wire for a group; that group is skipped and the rest are still
      // drawn.
      if (!wire) continue;
      wire->SetTag(group.FSequenceNumber);
      wire->SetRenderTag(FShowSequenceNumbers);
      wire->SetSelected(false);
      // Passes the address of the stored array. The loop takes each group by reference, so the
      // pointer is still good when the paper is painted after the loop; a copy of the group would
      // be gone by then.
      wire->SetLineColors(&group.FLineColors);
    }
    // The selection stays on the last line added.
    paint.PaintPaper();
  } else {
    // Blending stays on: later overlays of the frame draw with it.
    DirectX.SetTexture(-1);
    // Reached when the mask is hidden or there is no data; the state is set by hand because no
    // paper is painted on this path.
    DirectX.SetAlphaTest(false);
    DirectX.SetAlphaBlend(true);
  }
  // Comes last so that the figures lie over the lines; a mask-only pass leaves them out.
  if (!ARenderData.FMaskOnly && FShowFigures) DrawFigures(DirectX, ARenderData);
}

}  // namespace duzudora
