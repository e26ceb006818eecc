/*
 * Turns a tripwire detector's result into a line, a colour per segment, two counts and borrowed
 * figures, and draws them. Create constructs the data object and then runs Load, which fills line,
 * colours and counts before the figures, since only the figures need the tracker of the same
 * frame. The count called left is the right-to-left one throughout, and it is the one AOutCorrect
 * is added to. Draw converts the points to the screen once, uses them for the line and hands the
 * first two on to place the count labels.
 */
#include "duzudora/overlays/zq_tripwire_info.h"

#include <algorithm>
#include <cmath>

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_tracker_info.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {

// The count labels' texts.
const char* const kRTLText = "RTL";
const char* const kLTRText = "LTR";

// A label's box is 200 pixels square around its centre.
constexpr float kLabelHalfSize = 100;
// Centres beyond this are far off any panel; the box must still convert
// to whole pixels.
constexpr float kLabelCentreLimit = 1 << 24;


}  // namespace

// ---- figure ------------------------------------------------------------------------

std::unique_ptr<TZQTripWireFigure> TZQTripWireFigure::Create(const TZQFigure& ABase, const IZQDataPtr& AData,
                                                             const std::string& AIDName) {
  // The constructor is protected, so std::make_unique cannot be used here.
  std::unique_ptr<TZQTripWireFigure> figure(new TZQTripWireFigure(ABase, AIDName));
  figure->LoadFromZQData(AData);
  return figure;
}

void TZQTripWireFigure::LoadFromZQData(const IZQDataPtr& AData) {
  if (!AData) return;
  FID = AData->ReadInt64("Figure_Id", 0);
  FDetected = AData->ReadBoolean("Detected", false);
  FAlarmPercent = AData->ReadDouble("AlarmPercent", 1.0);
  // A NaN must not reach the colour interpolation below; it counts as full alarm, like a missing
  // value.
  if (std::isnan(FAlarmPercent)) FAlarmPercent = 1.0;
  FColor = LerpAlarmColor(FAlarmPercent);
}

// ---- data --------------------------------------------------------------------------

TZQTripWireInfoData::TZQTripWireInfoData(const std::string& ARTLParamName, const std::string& ALTRParamName)
    : FRTLParamName(ARTLParamName), FLTRParamName(ALTRParamName) {}

// Runs from Create once the object is fully constructed, so that the virtual LoadCrossings reaches
// a descendant's override. Called from the constructor, it would get this class's version.
void TZQTripWireInfoData::Load(const IZQDataPtr& AData, const IZQVideoFramePtr& ASourceVideoFrame) {
  // Exact text: another letter case keeps both directions.
  const std::string direction = AData->ReadString("Direction", "Both");
  if (direction == "LeftToRight")
    FForbiddenDirection = TZQTripWireForbieddenDirection::twfLeftToRight;
  else if (direction == "RightToLeft")
    FForbiddenDirection = TZQTripWireForbieddenDirection::twfRightToLeft;
  else
    FForbiddenDirection = TZQTripWireForbieddenDirection::twfBoth;

  LoadCrossings(AData);
  FPoints = ReadPointList(AData->ReadZQData("Lines"), false, 0);

  const IZQDataPtr crossed = AData->ReadZQData("Crossed");
  const int32_t crossedCount = crossed->GetCount();
  for (int32_t i = 0; i < crossedCount; ++i) {
    const bool c = crossed->ReadBoolean(i);
    FCrossed.push_back(c);
    // Kept in step with FCrossed: entries true, false give the crossed colour, then the other one.
    FLineColors.push_back(c ? TripWireColorCrossed : TripWireColorNotCrossed);
  }
  // With no "Crossed" entries the array still gets one colour, while FCrossed stays empty; the two
  // sizes differ in this case alone.
  if (FLineColors.empty()) FLineColors.push_back(TripWireColorNotCrossed);

  const IZQTrackerInfoPtr tracker = GetFrameTrackerInfo(ASourceVideoFrame);
  // Line, colours and counts are already loaded here, so a frame without a tracker loses just the
  // figures.
  if (!tracker) return;
  const IZQDataPtr figures = AData->ReadZQData("Figures");
  const int32_t count = figures->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr item = figures->ReadZQData(i);
    // The tracker's list is keyed by the low 32 bits of the identifier, so the Int64 is cut the
    // same way: 0x100000005 looks up 5. The new figure still reads the uncut value from the item.
    const TZQFigure* base = tracker->GetFigureByID(int32_t(uint64_t(item->ReadInt64("Figure_Id", 0))));
    if (!base) continue;
    // The list was made with otOwner and takes over the released pointer.
    FFigures.Add(TZQTripWireFigure::Create(*base, item, "Figure_Id").release());
  }
}

void TZQTripWireInfoData::LoadCrossings(const IZQDataPtr& AData) {
  const IZQDataPtr crossings = AData->ReadZQData("Crossings");
  // The configured name wins when "Crossings" has it, even if its value is 0; "RTL" is read only
  // when that name is absent. The other count is chosen separately, so one may come from its own
  // name and the other from the fallback.
  FTripCountLeft = crossings->ReadInteger(crossings->Exists(FRTLParamName) ? FRTLParamName : kRTLText, 0);
  FTripCountRigth = crossings->ReadInteger(crossings->Exists(FLTRParamName) ? FLTRParamName : kLTRText, 0);
}

void TZQTripWireInfoData::AddToCounts(int32_t ALeft, int32_t ARight) {
  // Adding in 64 bits avoids signed overflow, which is undefined in 32; the cast then wraps, so
  // 2147483647 plus 1 becomes -2147483648.
  FTripCountLeft = int32_t(int64_t(FTripCountLeft) + ALeft);
  FTripCountRigth = int32_t(int64_t(FTripCountRigth) + ARight);
}

// ---- overlay -----------------------------------------------------------------------

TZQTripWireInfo::TZQTripWireInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame, TEmpty)
    : TZQMotionInfo(Data, ASourceVideoFrame) {}

TZQTripWireInfo::TZQTripWireInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTripWireInfo(Data, ASourceVideoFrame, TEmpty{}) {
  // A null result is replaced by an empty tree, so FData is set in either case. A descendant using
  // the TEmpty constructor starts with FData null and must set it before Draw or the figure
  // methods, which use it unchecked.
  FData = TZQTripWireInfoData::Create(Data ? Data->ReadZQData("Data") : CreateZQData(), ASourceVideoFrame,
                                      kRTLText, kLTRText);
  FRTLName = kRTLText;
  FLTRName = kLTRText;
}

uint32_t TZQTripWireInfo::GetIntelliFigureCount() { return uint32_t(FData->Figures().GetCount()); }

TZQFigure* TZQTripWireInfo::GetIntelliFigureByIndex(int32_t Index) {
  return static_cast<TZQFigure*>(FData->Figures().GetItem(Index));
}

void TZQTripWireInfo::SetCorrection(int32_t AInCorrect, int32_t AOutCorrect) {
  FInCorrect = AInCorrect;
  FOutCorrect = AOutCorrect;
  // The arguments change places: with counts of 10 right-to-left and 20 left-to-right,
  // SetCorrection(2, 3) gives 13 and 22.
  FData->AddToCounts(AOutCorrect, AInCorrect);
}

bool TZQTripWireInfo::GetLineBound(TZQDXRect& ABound) {
  if (!FData || FData->Points().size() < 2) return false;
  ABound = PointsBoundRect(FData->Points());
  return true;
}

void TZQTripWireInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  DirectX.SetTexture(-1);
  DirectX.SetAlphaTest(false);
  DirectX.SetAlphaBlend(true);
  TZQBlendOffGuard blendOff{&DirectX};
  TZQVirtualPaper paper(DirectX.Owner(), TRect(ARenderData.FPanel), TZQVirtualPaperMode::pmTripWire, false);
  std::vector<TPoint> screen;
  if (!FData->Points().empty()) {
    for (const TPoint& p : FData->Points()) screen.push_back(VirtualPointToScreen(p, ARenderData));
    // The wire may be null, and then its settings are skipped. It receives the address of FData's
    // own colour array, which outlives this local paper.
    if (TZQPaperTripWire* wire = paper.AddTripWire(screen, false)) {
      wire->SetSelected(false);
      wire->SetLineColors(&FData->LineColors());
      wire->SetForbiddenDirection(FData->ForbiddenDirection());
      wire->SetShowForbiddenDirections(FShowForbidenDirections);
    }
    paper.Paint(&DirectX, ARenderData.FPanel);
  }
  // The labels belong to the first segment only, however many points the line has.
  if (FShowTripCounts && screen.size() >= 2) ShowCounters(DirectX, screen[0], screen[1]);
  if (!ARenderData.FMaskOnly) DrawMatchedFigures(DirectX, ARenderData);
}

void TZQTripWireInfo::DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  RenderFigureList(FigureItems(FData->Figures()), DirectX, ARenderData, FFigureRenderOptions, true);
}

std::string TZQTripWireInfo::CountLabel(bool ARightToLeft) const {
  const std::string& name = ARightToLeft ? FRTLName : FLTRName;
  const int32_t count = ARightToLeft ? FData->TripCountLeft() : FData->TripCountRigth();
  // Only 0 drops the number; a count taken below zero by a correction shows as "RTL:-2".
  return count == 0 ? name : name + ":" + std::to_string(count);
}

void TZQTripWireInfo::ShowCounters(TZQDirectX& ADirectX, const TPoint& AVecStart, const TPoint& AVecEnd) {
  const D3DXVECTOR2 d{float(AVecEnd.X - AVecStart.X), float(AVecEnd.Y - AVecStart.Y)};
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  // A segment without length has no sides.
  if (!(length > 0)) return;
  const D3DXVECTOR2 m{float(AVecStart.X) + d.x / 2, float(AVecStart.Y) + d.y / 2};
  // This is the segment's direction scaled to 40 pixels; swapping its parts and negating one turns
  // it square to the line. From (100,100) to (200,100) the middle is (150,100) and n is (40,0), so
  // the right-to-left label is centred at (150,60) and the other at (150,140).
  const D3DXVECTOR2 n{d.x * (40 / length), d.y * (40 / length)};
  const struct {
    std::string Text;
    D3DXVECTOR2 At;
  } labels[] = {
      {CountLabel(true), {m.x + n.y, m.y - n.x}},
      {CountLabel(false), {m.x - n.y, m.y + n.x}},
  };
  for (const auto& label : labels) RenderCountLabel(ADirectX, label.Text, label.At);
}

void TZQTripWireInfo::RenderCountLabel(TZQDirectX& ADirectX, const std::string& AText, const D3DXVECTOR2& ACentre) {
  const float x = std::clamp(ACentre.x, -kLabelCentreLimit, kLabelCentreLimit);
  const float y = std::clamp(ACentre.y, -kLabelCentreLimit, kLabelCentreLimit);
  const TZQDXRect box(x - kLabelHalfSize, y - kLabelHalfSize, x + kLabelHalfSize, y + kLabelHalfSize);
  ADirectX.RenderText(Utf8ToUtf16(AText), TRect(box), DT_CENTER | DT_VCENTER, true, false);
}

}  // namespace duzudora
