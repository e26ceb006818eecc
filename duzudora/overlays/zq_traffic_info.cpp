/*
 * Turns a traffic detector's result into a lane, a text, two window values and a list of figures,
 * then draws the lane, the text and the figures over the panel. The overlay's constructor builds
 * this data once. The figures come from BorrowTrackerFigures, which calls back into Create for
 * each item that matches a figure of the same frame's tracker, so without that tracker the list
 * stays empty while lane and text still draw. Draw converts the lane's stored virtual points on
 * each call, because the screen position depends on the panel it is given.
 */
#include "duzudora/overlays/zq_traffic_info.h"

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_tracker_info.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {
// The band is two pixels thick at both ends.
constexpr int32_t kLaneThickness = 2;
}  // namespace

// ---- figure ------------------------------------------------------------------------

std::unique_ptr<TZQTrafficFigure> TZQTrafficFigure::Create(const TZQFigure& ABase, const IZQDataPtr& AData,
                                                           const std::string& AIDName) {
  // Plain new, as the constructor is protected and std::make_unique could not reach it.
  std::unique_ptr<TZQTrafficFigure> figure(new TZQTrafficFigure(ABase, AIDName));
  figure->LoadFromZQData(AData);
  return figure;
}

void TZQTrafficFigure::LoadFromZQData(const IZQDataPtr& AData) {
  // Without an item the figure stays a plain copy of the tracker's, with speed and length at 0.
  if (!AData) return;
  // The width the figure was looked up by: read as an Integer, the Int64
  // identifier would give a type error and 0.
  FID = AData->ReadInt64("ID", 0);
  FColor = FigureColorTracked;
  FKmPerH = AData->ReadInteger("KmPerH", 0);
  FVisualLengthM = AData->ReadInteger("VisualLengthM", 0);
}

// ---- data --------------------------------------------------------------------------

TZQTrafficInfoData::TZQTrafficInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame) {
  if (Data->Exists("Areas")) {
    const IZQDataPtr areas = Data->ReadZQData("Areas");
    // Only the first area counts, and only its first four points: six points give a lane of the
    // first four, three points give no lane.
    if (areas->GetCount() > 0) {
      const std::vector<TPoint> first = ReadPointList(areas->ReadZQData(0), false, 0);
      if (first.size() > 3) FLane.assign(first.begin(), first.begin() + 4);
    }
  }
  FOSD = Data->ReadString("OSD", "");
  FObjectCountPerTimeWindow = Data->ReadInteger("ObjectCountPerTimeWindow", 0);
  FSpeedAvgKmPerHPerTimeWindow = Data->ReadDouble("SpeedAvgKmPerHPerTimeWindow", 0.0);

  // "Figues" is spelt so on the wire.
  BorrowTrackerFigures(ASourceVideoFrame, Data, "Figues", "ID", FFigures,
                       [](const TZQFigure& ABase, const IZQDataPtr& AItem) -> std::unique_ptr<TZQFigure> {
                         // The item's "ID" finds the tracker figure; "Figure_Id" is merely handed
                         // to the new figure as its AIDName, and LoadFromZQData reads "ID"
                         // regardless of it.
                         return TZQTrafficFigure::Create(ABase, AItem, "Figure_Id");
                       });
}

// ---- overlay -----------------------------------------------------------------------

TZQTrafficInfo::TZQTrafficInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQTrafficInfoData>(ResultData(Data), ASourceVideoFrame)) {}

uint32_t TZQTrafficInfo::GetIntelliFigureCount() { return uint32_t(FData->Figures().GetCount()); }

TZQFigure* TZQTrafficInfo::GetIntelliFigureByIndex(int32_t Index) {
  return FigureAt(FData->Figures(), Index);
}

void TZQTrafficInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  TZQOverlayPaint paint(DirectX, ARenderData);
  const std::vector<TPoint>& lane = FData->Lane();
  // A lane that is not empty has exactly four points, which the fixed array relies on. For a lane
  // stored round its outline as (0,0), (10,0), (10,50), (0,50), passing the last two swapped gives
  // the edges (0,0)-(10,0) and (0,50)-(10,50), both running the same way.
  if (!lane.empty() && FShowLane) {
    TPoint p[4];
    for (size_t i = 0; i < 4; ++i) p[i] = VirtualPointToScreen(lane[i], ARenderData);
    // P0-P1 is the start edge, P3-P2 the end edge.
    paint.Paper().AddPersDirection(p[0].X, p[0].Y, p[1].X, p[1].Y, p[3].X, p[3].Y, p[2].X, p[2].Y,
                                   kLaneThickness, kLaneThickness, false);
    paint.Paper().SetSelected(nullptr);
    paint.PaintPaper();
  }
  if (FShowOSD)
    DirectX.RenderText(Utf8ToUtf16(FData->OSD()), TRect(ARenderData.FPanel), DT_LEFT, true, false);
  if (!ARenderData.FMaskOnly) DrawMatchedFigures(DirectX, ARenderData);
}

void TZQTrafficInfo::DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  RenderFigureList(FigureItems(FData->Figures()), DirectX, ARenderData, FFigureRenderOptions, true);
}

}  // namespace duzudora
