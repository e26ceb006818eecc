/*
 * Shows the areas watched for disappearing objects and, in poor light, a note with the measured
 * level. The result is read once at construction, where the alarm colour is also worked out. Draw
 * puts all areas on a temporary paper, recolours the first polygon, paints, and then writes the
 * note over the picture.
 */
#include "duzudora/overlays/zq_disappear_info.h"

#include "duzudora/core/format.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {
constexpr char kLowLightText[] = "Low Light.\r\nReceived Light: %d";
}  // namespace

TZQDisappearInfoData::TZQDisappearInfoData(const IZQDataPtr& Data)
    : FDetected(Data->ReadBoolean("Detected", false)), FAlarmPrecent(Data->ReadDouble("AlarmPercent", 0.0)) {
  FAreas = ReadMask(Data->ReadZQData("Areas"));
  FLowLight = Data->ReadBoolean("LowLight", false);
  FObjLight = Data->ReadInteger("ObjLight", 0);
  FColor = LerpAlarmColor(FAlarmPrecent);
}

std::string LowLightText(int32_t AObjLight) { return Format(kLowLightText, {AObjLight}); }

TZQDisappearInfo::TZQDisappearInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQDisappearInfoData>(ResultData(Data))) {}

void TZQDisappearInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  TZQOverlayPaint paint(DirectX, ARenderData);
  TZQVirtualPaper& paper = paint.Paper();
  DrawVirtualMask(FData->Areas(), ARenderData, DirectX, &paper);
  // Stays at zero when no polygon reaches the paper, which puts the note's centre at (0, 0).
  TZQDXRect bound(0, 0, 0, 0);
  // Areas of 2 points or fewer add no polygon, so the first one on the paper need not be the first
  // in Areas(). The colours must be set before PaintPaper to show.
  if (paper.GetObjectCountByClass(PaperClassOf<TZQPaperPolygon>()) > 0) {
    if (TZQPaperPolygon* first = paper.GetPolygon(0)) {
      first->SetColor(FData->Color());
      first->SetBorderColor(FData->Color());
      bound = TZQDXRect(first->Bound());
    }
  }
  paint.PaintPaper();
  if (FData->LowLight()) {
    const TZQDXRect& panel = ARenderData.FPanel;
    // Shifts the panel's rectangle, size unchanged, onto the bound's centre: with centres (320,
    // 240) and (100, 60) the offset is (-220, -180).
    const TZQDXRect textRect =
        panel + D3DXVECTOR2{bound.FCenter.x - panel.FCenter.x, bound.FCenter.y - panel.FCenter.y};
    DirectX.RenderText(Utf8ToUtf16(LowLightText(FData->ObjLight())), TRect(textRect), DT_CENTER | DT_VCENTER,
                       true, false);
  }
}

}  // namespace duzudora
