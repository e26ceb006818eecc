/*
 * Reads a list of lines, each marked good or bad, from a detector's result and draws them green or
 * red over the panel. The constructor loads the data once; Draw converts each line's virtual ends
 * to the screen and takes one width for all lines from the panel's width.
 */
#include "duzudora/overlays/zq_turn_info.h"

#include <algorithm>

#include "duzudora/core/zq_base_list.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

constexpr uint32_t kGoodColor = 0x8000FF00u;
constexpr uint32_t kBadColor = 0x80FF0000u;

D3DXVECTOR2 ScreenVector(int32_t AX, int32_t AY, const TZQMotionInfoRenderingData& ARenderData) {
  const TPoint p = VirtualPointToScreen({AX, AY}, ARenderData);
  return {float(p.X), float(p.Y)};
}

}  // namespace

TZQTurnInfoData::TZQTurnInfoData(const IZQDataPtr& Data)
    : FDetect(Data->ReadBoolean("detect_", false)), FMatchedEdges(Data->ReadInteger("matched_edges_", 0)) {
  const IZQDataPtr lines = Data->ReadZQData("lines_");
  const int32_t count = lines->GetCount();
  FLines.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr item = lines->ReadZQData(i);
    TZQTurnLine& line = FLines.emplace_back();
    line.IsGood = item->ReadBoolean("is_good_", false);
    line.EndX = item->ReadInteger("end_virtual_x_", 0);
    line.EndY = item->ReadInteger("end_virtual_y_", 0);
    line.StartX = item->ReadInteger("start_virtual_x_", 0);
    line.StartY = item->ReadInteger("start_virtual_y_", 0);
  }
  // The separate "is_good_" list overrides the flags read with the lines. The smaller count bounds
  // the loop, so with three lines and two flags the third line keeps its own flag, and surplus
  // flags are ignored.
  const IZQDataPtr flags = Data->ReadZQData("is_good_");
  const int32_t flagCount = std::min(flags->GetCount(), count);
  for (int32_t i = 0; i < flagCount; ++i) FLines[size_t(i)].IsGood = flags->ReadBoolean(i);
}

// One pixel per 320 of panel width, held between 0.5 and 2.5: 640 gives 2, 1920 would give 6 and
// is cut to 2.5, 100 is raised to 0.5. The negated test also turns a NaN into 0.5.
float TurnLineWidth(float APanelWidth) {
  float width = APanelWidth / 320;
  if (!(width > 0.5f)) width = 0.5f;
  return std::min(width, 2.5f);
}

TZQTurnInfo::TZQTurnInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame), FData(std::make_unique<TZQTurnInfoData>(ResultData(Data))) {}

TZQTurnLine TZQTurnInfo::GetLine(int32_t Index) {
  // The vector's own indexing does not check its range, so the index is tested first.
  if (Index < 0 || Index >= GetLineCount()) RaiseListIndexError(Index);
  return FData->Lines()[size_t(Index)];
}

void TZQTurnInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  DirectX.SetTexture(-1);
  DirectX.SetAlphaTest(false);
  DirectX.SetAlphaBlend(true);
  DirectX.SetDestBlend(VideoFeatures.Blend_DestColor);
  const float width = TurnLineWidth(ARenderData.FPanel.GetWidth());
  for (const TZQTurnLine& line : FData->Lines())
    DirectX.RenderLine(ScreenVector(line.StartX, line.StartY, ARenderData),
                       ScreenVector(line.EndX, line.EndY, ARenderData), line.IsGood ? kGoodColor : kBadColor,
                       width);
  // Blending is switched off again after the last line; the early return above leaves before any
  // of these states is touched.
  DirectX.SetAlphaBlend(false);
}

}  // namespace duzudora
