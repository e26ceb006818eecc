/*
 * Reads the crowd detector's result once, at construction, into areas and one colour; each draw
 * then maps the areas to the screen and paints them through a paper that lives for that call.
 */
#include "duzudora/overlays/zq_crowd_info.h"

#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/paper/zq_paint_paper.h"

namespace duzudora {

TZQCrowdInfoData::TZQCrowdInfoData(const IZQDataPtr& Data)
    : FDetected(Data->ReadBoolean("Detected", false)),
      FAreaPercent(Data->ReadInteger("AreaPercent", 0)),
      FAlarmPercent(Data->ReadDouble("AlarmPercent", 0.0)) {
  FAreas = ReadMask(Data->ReadZQData("Areas"));
  // FAlarmPercent is already set by the initialiser list, so the colour can be worked out once
  // here.
  FColor = LerpAlarmColor(FAlarmPercent);
}

TZQCrowdInfo::TZQCrowdInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame), FData(std::make_unique<TZQCrowdInfoData>(ResultData(Data))) {}

void TZQCrowdInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  TZQOverlayPaint paint(DirectX, ARenderData);
  // Fill and border get the same colour. The polygons only gather on the paper until PaintPaper.
  DrawVirtualMask(FData->Areas(), ARenderData, DirectX, &paint.Paper(), FData->Color(), FData->Color());
  paint.PaintPaper();
}

}  // namespace duzudora
