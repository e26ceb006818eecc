/*
 * Turns a detector's data item into a figure, maps its box to the screen, tracks whether the mouse
 * selects it and paints it. Data is read into the fields first; drawing and mouse handling then
 * both start from GetScreenRect, so the box that reacts to the mouse follows the same rule as the
 * one painted. The selected flag feeds back into that rectangle, which widens for a selected
 * stopped figure. RenderFigure records the rectangle it was given, and the label layout reads it
 * from there, so labels are laid out only after that step.
 */
#include "duzudora/overlays/zq_figure.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_device_colors.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values. Bytes from
// 0x80 up pass unchanged, which keeps UTF-8 sequences intact.
std::string LowerCase(std::string AText) {
  std::transform(AText.begin(), AText.end(), AText.begin(),
                 [](unsigned char c) { return c < 0x80 ? char(std::tolower(c)) : char(c); });
  return AText;
}

// Switches alpha blending on for its scope when asked, and off after it
// also when drawing raises.
class TAlphaBlendScope {
 public:
  TAlphaBlendScope(TZQDirectX& ADirectX, bool AOn) : FDirectX(ADirectX), FOn(AOn) {
    if (FOn) FDirectX.SetAlphaBlend(true);
  }
  ~TAlphaBlendScope() {
    if (FOn) FDirectX.SetAlphaBlend(false);
  }
  TAlphaBlendScope(const TAlphaBlendScope&) = delete;
  TAlphaBlendScope& operator=(const TAlphaBlendScope&) = delete;

 private:
  TZQDirectX& FDirectX;
  bool FOn;
};

// One label piece with its measured size. The separator is held apart because it is drawn only
// when the piece follows another on the same line.
struct TTextBlock {
  std::u16string Text;
  TRect TextBound;
  std::u16string Separator;
  TRect SeparatorBound;
};

constexpr int32_t kStopStripHeight = 16;
constexpr int32_t kHighlightedTextIndent = 83;

}  // namespace

// ---- construction -------------------------------------------------------------------

TZQFigure::TZQFigure(const std::string& AIDName) : FIDName(AIDName), FCurrentTime(UTCNow()) {
  // The clock is preset as well, since drawing at an override place takes no time from the caller
  // and uses whatever FCurrentTime holds.
  FLastDisplayRect.Clear();
}

// FIDName comes from the argument and Assign leaves it alone, so a later load reads the ID under
// the new key even when the base used another.
TZQFigure::TZQFigure(const TZQFigure& ABase, const std::string& AIDName) : TZQFigure(AIDName) {
  Assign(ABase);
}

std::unique_ptr<TZQFigure> TZQFigure::Create(const IZQDataPtr& AData, const std::string& AIDName) {
  std::unique_ptr<TZQFigure> figure(new TZQFigure(AIDName));
  // Loading happens after construction because a virtual call inside the constructor would not
  // reach a descendant's override.
  figure->LoadFromZQData(AData);
  return figure;
}

std::unique_ptr<TZQFigure> TZQFigure::Create(const TZQFigure& ABase, const IZQDataPtr& AData,
                                             const std::string& AIDName) {
  std::unique_ptr<TZQFigure> figure(new TZQFigure(ABase, AIDName));
  // Fields the load does not touch, such as the selection and render options, carry over from
  // ABase.
  figure->LoadFromZQData(AData);
  return figure;
}

void TZQFigure::Assign(const TZQFigure& AFigure) {
  FID = AFigure.FID;
  FRect = AFigure.FRect;
  FType = AFigure.FType;
  FColor = AFigure.FColor;
  FTracked = AFigure.FTracked;
  FSelected = AFigure.FSelected;
  FDirection = AFigure.FDirection;
  FConfidence = AFigure.FConfidence;
  FHasDirection = AFigure.FHasDirection;
  FRenderOptions = AFigure.FRenderOptions;
  FLastDisplayRect = AFigure.FLastDisplayRect;
  FState = AFigure.FState;
  FHistory = AFigure.FHistory;
  FCurrentTime = AFigure.FCurrentTime;
  FStopTimestamp = AFigure.FStopTimestamp;
  FHistoryLength = AFigure.FHistoryLength;
  FStoppedVisible = AFigure.FStoppedVisible;
  FAppearanceTimestamp = AFigure.FAppearanceTimestamp;
}

// ---- parsing ---------------------------------------------------------------------------

void TZQFigure::LoadFromZQData(const IZQDataPtr& AData) {
  if (!AData) return;
  FID = AData->ReadInt64(FIDName, -1);
  FType = AData->ReadString("Type", "");
  FRect = ReadFigureRect(AData->ReadZQData("BoundingBox"));
  const std::string state = LowerCase(AData->ReadString("FigureState", ""));
  FStoppedVisible = false;
  if (state == "active") {
    FState = TZQFigureState::fsActive;
  } else if (state == "stopped") {
    FState = TZQFigureState::fsStopped;
  } else if (state == "nonvisiblestopped") {
    FState = TZQFigureState::fsStopped;
    FStoppedVisible = true;
  } else {
    FState = TZQFigureState::fsUnknown;
  }
  FTracked = AData->ReadBoolean("Tracked", false);
  FConfidence = AData->ReadInt8("Confidence", 127);

  FHasDirection = AData->Exists("DirectionVector");
  FDirection = {0, 0};
  if (FHasDirection) {
    const IZQDataPtr vector = AData->ReadZQData("DirectionVector");
    FDirection = {float(vector->ReadInteger("X", 0)), float(vector->ReadInteger("Y", 0))};
    // Per second; a time of 0 or below cannot scale, so the vector stays.
    const int32_t timeMSec = vector->ReadInteger("TimeMSec", 1000);
    if (timeMSec > 0) {
      // A vector of X 30 over 500 ms has a scale of 2 and becomes 60 units per second.
      const auto scale = float(1000.0 / timeMSec);
      FDirection.x *= scale;
      FDirection.y *= scale;
    }
  }

  const IZQDataPtr position = AData->ReadZQData("PosInM");
  FPositionInMeter = {float(position->ReadDouble("X", 0)), float(position->ReadDouble("Y", 0))};

  FObjectColors.clear();
  const IZQDataPtr colors = AData->ReadZQData("ObjectColors");
  const int32_t colorCount = colors->GetCount();
  for (int32_t i = 0; i < colorCount; ++i) {
    if (i > 0) FObjectColors += ", ";
    FObjectColors += GetColorCode(colors->ReadInteger(i)).ColorName;
  }

  // The early return leaves an untracked figure with the history and times it already had, for
  // instance those copied from a base figure.
  if (!FTracked) {
    FColor = FigureColorUntracked;
    return;
  }
  if (AData->Exists("SimplifiedHistory")) {
    const TInt16Array values = AData->ReadInt16Array("SimplifiedHistory", {});
    // The path holds 50 points: a longer history keeps its first 50.
    FHistoryLength = int32_t(std::min<size_t>(values.size() / 2, kFigurePathLength));
    for (int32_t j = 0; j < FHistoryLength; ++j)
      FHistory[size_t(j)] = {float(values[size_t(2 * j)]), float(values[size_t(2 * j + 1)])};
  }
  FStopTimestamp = AData->ReadUTCTime("StopTimeMs", 0);
  FAppearanceTimestamp = AData->ReadUTCTime("FigureAppearanceTimestamp", 0);
  if (FState == TZQFigureState::fsStopped)
    FColor = FStoppedVisible ? FigureColorStopped : FigureColorStoppedTransparent;
  else
    FColor = FigureColorTracked;
}

// ---- place and selection ---------------------------------------------------------------

TZQDXRect TZQFigure::GetScreenRect(const TZQMotionInfoRenderingData& ARenderData) const {
  // Far outside the panel a mapped edge can saturate; beyond this limit the
  // float rectangle would not convert back to integers.
  constexpr int32_t kLimit = 1 << 24;
  // 2^24 is the limit up to which a float holds every integer exactly, so clamped edges survive
  // the conversion unchanged.
  TRect mapped = VirtualRectToScreen(FRect, ARenderData);
  for (int32_t* edge : {&mapped.Left, &mapped.Top, &mapped.Right, &mapped.Bottom})
    *edge = std::clamp(*edge, -kLimit, kLimit);
  TZQDXRect r = TZQDXRect(mapped).GetCropped(ARenderData.FPanel);
  if (!(FSelected && IsStopped())) return r;
  const float minWidth = FRenderOptions.Contains(TZQRenderFigureOption::rfoObjectType) ? 140.0f : 80.0f;
  const float minHeight = 60.0f;
  if (r.GetWidth() < minWidth) {
    // Half the shortfall goes to each side, keeping the centre: a box 100 wide with the object
    // type shown gains 20 left and 20 right to reach 140.
    const float grow = (minWidth - r.GetWidth()) / 2;
    r.Init(r.FLeft - grow, r.FTop, r.FRight + grow, r.FBottom);
  }
  if (r.GetHeight() < minHeight) {
    const float grow = (minHeight - r.GetHeight()) / 2;
    r.Init(r.FLeft, r.FTop - grow, r.FRight, r.FBottom + grow);
  }
  // Growing comes after cropping and can push the box over the panel's edge, so it is moved back
  // inside here.
  return TZQDXRect(MoveRectInside(TRect(r), TRect(ARenderData.FPanel)));
}

bool TZQFigure::IsSelected(const TZQMotionInfoRenderingData& ARenderData) const {
  if (!IsStopped()) return false;
  // Tests the mouse afresh without changing FSelected, although a figure already selected is
  // tested against its enlarged rectangle.
  return GetScreenRect(ARenderData).IsPointInside(ARenderData.FMousePos);
}

bool TZQFigure::OnMouseMove(const TZQMotionInfoRenderingData& ARenderData) {
  if (!FTracked) return false;
  // The rectangle is computed before the flag changes. A small stopped figure is therefore entered
  // through its own box but left only through the enlarged one, which stops the selection
  // flickering at the edge.
  return UpdateSelection(GetScreenRect(ARenderData), ARenderData);
}

bool TZQFigure::UpdateSelection(const TZQDXRect& AScreenRect, const TZQMotionInfoRenderingData& ARenderData) {
  const bool selected = IsStopped() && AScreenRect.IsPointInside(ARenderData.FMousePos);
  const bool changed = selected != FSelected;
  FSelected = selected;
  return changed;
}

// ---- drawing ----------------------------------------------------------------------------

void TZQFigure::Draw(TZQDirectX& ADirectX, const TZQDXRect& AOverridePlace) {
  RenderFigure(ADirectX, TRect(AOverridePlace));
}

void TZQFigure::Draw(TZQDirectX& ADirectX, const TZQMotionInfoRenderingData& ARenderData) {
  const TZQDXRect screen = GetScreenRect(ARenderData);
  FDisplayMode = ARenderData.FDisplayMode;
  // Must be stored before rendering, because the standing time in the strip is counted from it.
  FCurrentTime = ARenderData.FCurrentTime;
  RenderFigure(ADirectX, TRect(screen));
}

void TZQFigure::RenderFigure(TZQDirectX& ADirectX, const TRect& AScreenRect) {
  // Set first, since RenderTexts measures and places the labels from this field and not from a
  // parameter.
  FLastDisplayRect = TZQDXRect(AScreenRect);
  const bool highlighted = IsStopped() && FSelected;
  {
    const TAlphaBlendScope blend(ADirectX, highlighted);
    if (FSelected) {
      ADirectX.SetTexture(-1);
      ADirectX.RenderTexturedRect(TZQDXRect(AScreenRect), 0x40404040u);
      if (IsStopped() && FStopTimestamp > 0) {
        TRect strip = AScreenRect;
        strip.Bottom = strip.Top + kStopStripHeight;
        ADirectX.RenderTexturedRect(TZQDXRect(strip), 0xA0202020u);
        // How long the figure has stood still.
        int64_t stopped = 0;
        // A stop time later than the current time, or a difference too large for 64 bits, shows as
        // zero.
        if (__builtin_sub_overflow(FCurrentTime, FStopTimestamp, &stopped) || stopped < 0) stopped = 0;
        ADirectX.RenderText(Utf8ToUtf16(MSecToTimeText(stopped, true, false, 3)), AScreenRect, DT_CENTER,
                            false, false);
      }
    }
    RenderCornerBrackets(ADirectX, TZQDXRect(AScreenRect), GetColor(), 1);
  }
  // Both sides must exceed 20 pixels, so a 20 x 50 box gets brackets but no labels. Blending for
  // the highlight has ended by now.
  if (AScreenRect.Width() > 20 && AScreenRect.Height() > 20) RenderTexts(ADirectX, highlighted);
}

void TZQFigure::RenderTexts(TZQDirectX& ADirectX, bool AHighlighted) {
  const TRect screen = FLastDisplayRect;
  std::vector<TTextBlock> blocks;
  const auto add = [&](const std::string& AText, const std::u16string& ASeparator) {
    TTextBlock block;
    block.Text = Utf8ToUtf16(AText);
    block.Separator = ASeparator;
    block.TextBound = ADirectX.GetTextRect(ASeparator + block.Text, FLastDisplayRect, 0);
    if (!ASeparator.empty()) block.SeparatorBound = ADirectX.GetTextRect(ASeparator, FLastDisplayRect, 0);
    blocks.push_back(std::move(block));
  };

  // Type and confidence share one block and never split across lines; the colours form a second
  // block that may move to the next line.
  std::string label;
  if (FRenderOptions.Contains(TZQRenderFigureOption::rfoObjectType) && !FType.empty())
    label = ObjectTypeToText(FType);
  if (FRenderOptions.Contains(TZQRenderFigureOption::rfoConfidence) && FConfidence != 127) {
    const std::string confidence = Format("(%d%%)", {FConfidence});
    label = label.empty() ? confidence : label + " " + confidence;
  }
  if (!label.empty()) add(label, u"");
  if (FRenderOptions.Contains(TZQRenderFigureOption::rfoColors) && !FObjectColors.empty())
    add(FObjectColors, u" - ");
  if (blocks.empty()) return;

  const size_t last = blocks.size() - 1;
  // One line from block k; returns whether another line follows and from
  // which block.
  const auto drawLine = [&](size_t k, const TRect& L, bool ABreak, size_t& ANext) {
    const int32_t lineWidth = L.Width();
    std::u16string text;
    int32_t total = 0;
    bool more = false;
    for (size_t i = k; i <= last; ++i) {
      const TTextBlock& block = blocks[i];
      const std::u16string piece = i == k ? block.Text : block.Separator + block.Text;
      const int32_t width =
          i == k ? block.TextBound.Width() : block.SeparatorBound.Width() + block.TextBound.Width();
      // A line may run over by 15 per cent, and text up to 100 pixels is accepted however narrow
      // the box. A 200 pixel line takes 220 but breaks at 240.
      const bool overflow = total + width - lineWidth > 0.15 * lineWidth && total + width > 100;
      if (overflow) {
        // A highlighted figure whose first label does not fit shows none.
        if (i == 0 && !ABreak) return false;
        // A block too wide even alone is still placed, so each continued line consumes at least
        // one block and the caller's loop ends.
        if (i == k) {
          text += piece;
          total += width;
          ANext = i + 1;
        } else {
          ANext = i;
        }
        more = ANext <= last;
        break;
      }
      text += piece;
      total += width;
    }
    if (total > 0) {
      TRect r = L;
      uint32_t format = DT_BOTTOM | DT_CENTER;
      if (lineWidth < total) {
        if (k == 0 && !ABreak) {
          format = DT_BOTTOM | DT_LEFT;
          r.Right = r.Left + 2 * total;
        } else {
          // The rectangle is widened to twice the text around the line's centre: for a line from 0
          // to 100 and text 110 wide it runs from -60 to 160.
          const int32_t centre = (L.Left + L.Right) / 2;
          r.Left = centre - total;
          r.Right = centre + total;
        }
      }
      ADirectX.RenderText(text, r, format, false, false);
    }
    return more;
  };

  TRect line = screen;
  if (AHighlighted) line.Left += kHighlightedTextIndent;
  size_t k = 0;
  size_t next = 0;
  while (drawLine(k, line, !AHighlighted, next)) {
    // The highlight indent applies to the first line only. Text sits on the bottom edge, so
    // lowering Bottom by one text height is enough to start a new line.
    line.Left = screen.Left;
    line.Bottom += blocks[0].TextBound.Height();
    k = next;
  }
}

void RenderFigureList(std::span<TObject* const> AFigures, TZQDirectX& ADirectX,
                      const TZQMotionInfoRenderingData& ARenderData, TZQRenderFigureOptions AOptions,
                      bool ADrawUntracked) {
  if (!CanMapToScreen(ARenderData)) return;
  for (TObject* object : AFigures) {
    // The cast yields null for a null entry as well as for another type, so one test covers both.
    auto* figure = dynamic_cast<TZQFigure*>(object);
    if (!figure || !(figure->Tracked() || ADrawUntracked)) continue;
    // Options go in before drawing because they affect the minimum width of a selected figure as
    // well as its labels. They stay on the figure and so also apply to later mouse tests.
    figure->SetRenderOptions(AOptions);
    figure->Draw(ADirectX, ARenderData);
  }
}

}  // namespace duzudora
