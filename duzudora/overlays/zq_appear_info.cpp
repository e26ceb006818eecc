/*
 * Turns an appear detector's result into figures and an area mask, then paints them. The
 * constructor of TZQAppearInfo parses the result once into TZQAppearInfoData, and drawing works
 * from that data. Draw puts down the mask first and then the figures; each figure adds its
 * duration text to what the base class draws.
 */
#include "duzudora/overlays/zq_appear_info.h"

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {
constexpr char kHours[] = "h";
constexpr char kMinutes[] = "m";
constexpr char kSeconds[] = "s";
constexpr int32_t kTextMargin = 100;
}  // namespace

// Traced for 7205: hours is 2, the remainder 5 gives 0 minutes, and the text is "2h 5s ". For 0 it
// is "0s ", so the text is not empty.
std::string AppearDurationText(int64_t ASeconds) {
  int64_t seconds = ASeconds;
  const int64_t hours = seconds / 3600;
  if (hours > 0) seconds %= 3600;
  const int64_t minutes = seconds / 60;
  seconds %= 60;
  std::string text;
  if (hours != 0) text += std::to_string(hours) + kHours + " ";
  if (minutes != 0) text += std::to_string(minutes) + kMinutes + " ";
  text += std::to_string(seconds) + kSeconds + " ";
  return text;
}

// ---- figure ------------------------------------------------------------------------

std::unique_ptr<TZQAppearFigure> TZQAppearFigure::Create(const IZQDataPtr& AData,
                                                         const std::string& AIDName) {
  std::unique_ptr<TZQAppearFigure> figure(new TZQAppearFigure(AIDName));
  figure->LoadFromZQData(AData);
  return figure;
}

void TZQAppearFigure::LoadFromZQData(const IZQDataPtr& AData) {
  TZQFigure::LoadFromZQData(AData);
  // Without data the fields below keep their values, which in a new figure means not detected and
  // no time.
  if (!AData) return;
  FDetected = AData->ReadBoolean("Detected", false);
  const int32_t time = AData->ReadInteger("Time", -1);
  // Negative values skip the division because -1 / 1000 is 0, which would turn "no time" into a
  // duration of zero. 2999 becomes 2.
  FAlarmedTimeInSec = time >= 0 ? time / 1000 : time;
  FRect = ReadFigureRect(AData);
  FTracked = FDetected;
  FColor = FDetected ? DetectorColorAlarm : DetectorColorNormal;
}

void TZQAppearFigure::RenderFigure(TZQDirectX& ADirectX, const TRect& AScreenRect) {
  TZQFigure::RenderFigure(ADirectX, AScreenRect);
  TRect textRect = AScreenRect;
  // Widening both sides equally keeps the centre, so a long text fits over a narrow box: one 20
  // wide leaves 220 for the text.
  textRect.Left -= kTextMargin;
  textRect.Right += kTextMargin;
  // Zero passes this test and is drawn as "0s "; a negative time draws no text.
  if (FAlarmedTimeInSec >= 0)
    ADirectX.RenderText(Utf8ToUtf16(AppearDurationText(FAlarmedTimeInSec)), textRect, DT_CENTER | DT_BOTTOM,
                        false, false);
}

// ---- data and overlay --------------------------------------------------------------

TZQAppearInfoData::TZQAppearInfoData(const IZQDataPtr& Data) {
  const IZQDataPtr figures = Data->ReadZQData("Area");
  const int32_t count = figures->GetCount();
  // release() hands each figure over to FAppears, which is declared as an owning list.
  for (int32_t i = 0; i < count; ++i)
    FAppears.Add(TZQAppearFigure::Create(figures->ReadZQData(i), "Figure_Id").release());
  FAreas = ReadMask(Data->ReadZQData("Areas"));
}

TZQAppearInfo::TZQAppearInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame), FData(std::make_unique<TZQAppearInfoData>(ResultData(Data))) {}

void TZQAppearInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  TZQOverlayPaint paint(DirectX, ARenderData);
  DrawVirtualMask(FData->FAreas, ARenderData, DirectX, &paint.Paper());
  // Comes before the figures, so that they are drawn after the mask and not beneath it.
  paint.PaintPaper();
  if (!ARenderData.FMaskOnly) DrawMatchedFigures(DirectX, ARenderData);
}

void TZQAppearInfo::DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  RenderFigureList(FigureItems(FData->FAppears), DirectX, ARenderData, FFigureRenderOptions, true);
}

uint32_t TZQAppearInfo::GetIntelliFigureCount() { return uint32_t(FData->FAppears.GetCount()); }

TZQFigure* TZQAppearInfo::GetIntelliFigureByIndex(int32_t Index) { return FigureAt(FData->FAppears, Index); }

}  // namespace duzudora
