/*
 * Helpers shared by the detector overlays. The readers turn result data into points and masks,
 * giving an empty result for null data, and the drawing functions map those from virtual
 * coordinates to panel pixels and add them to a paper. Overlays can keep their points virtual and
 * map them at each draw, so a new zoom or panel size needs no second read.
 */
#include "duzudora/overlays/zq_detector_info_common.h"

#include <algorithm>
#include <cctype>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/overlays/zq_overlay_texts.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

// ---- virtual coordinates to the screen ------------------------------------------

bool CanMapToScreen(const TZQMotionInfoRenderingData& ARenderData) {
  // The mapping divides by these three, and a negative one maps every point
  // outside the panel. The zoom's height is not used.
  return ARenderData.FPanel.GetWidth() > 0 && ARenderData.FPanel.GetHeight() > 0 &&
         ARenderData.FZoomRect.GetWidth() > 0;
}

// Stretches x about the picture's centre from the stored width to the display width and keeps the
// pixel y. With widths 720 and 960, pixel x 180 becomes (180 - 360) * 4/3 + 480 = 240. The result
// is virtual again, now in units of the display width. If either width is unknown the point stays
// as it is.
TPoint AspectCorrectVirtualPoint(const TPoint& P, int32_t AImageWidth, int32_t ADisplayWidth) {
  if (AImageWidth <= 0 || ADisplayWidth <= 0) return P;
  TPoint pixel = VirtualToPixel(P, AImageWidth);
  pixel.X =
      Round((pixel.X - AImageWidth / 2.0) * (double(ADisplayWidth) / AImageWidth) + ADisplayWidth / 2.0);
  return PixelToVirtual(pixel, ADisplayWidth);
}

// Does not check its divisors: call CanMapToScreen first, as DrawVirtualPolygon does.
TPoint VirtualPointToScreen(const TPoint& P, const TZQMotionInfoRenderingData& ARenderData) {
  const TZQDXRect& panel = ARenderData.FPanel;
  const TZQDXRect& zoom = ARenderData.FZoomRect;
  // One factor for both axes: the zoom keeps the picture's aspect.
  const float s = 1.0f / zoom.GetWidth();
  // The zoom is in fractions of the panel's width and height. A zoom from 0.25 to 0.75 gives s = 2
  // and ox = -0.5, so the middle, 0.5, maps to 0.5 * 2 - 0.5 = 0.5 and stays in the middle.
  const double ox = -zoom.FLeft * s;
  const double oy = -zoom.FTop * s;
  const int32_t n = Round(panel.GetWidth());
  TPoint point = P;
  if (ARenderData.FImageSize.X > 0) {
    const int32_t displayWidth = ARenderData.GetDisplayWidth();
    if (displayWidth > 0) point = AspectCorrectVirtualPoint(point, ARenderData.FImageSize.X, displayWidth);
  }
  // Virtual y runs in units of the width: one resolution for both axes.
  const TPoint pixel = VirtualToPixel(point, n);
  const double w = panel.GetWidth();
  const double h = panel.GetHeight();
  return {Round((pixel.X / w * s + ox) * w + panel.FLeft), Round((pixel.Y / h * s + oy) * h + panel.FTop)};
}

// Two corners are enough, because the mapping scales and shifts but does not rotate. The
// precondition of VirtualPointToScreen holds here too.
TRect VirtualRectToScreen(const TRect& R, const TZQMotionInfoRenderingData& ARenderData) {
  const TPoint topLeft = VirtualPointToScreen({R.Left, R.Top}, ARenderData);
  const TPoint bottomRight = VirtualPointToScreen({R.Right, R.Bottom}, ARenderData);
  return {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

// ---- readers ----------------------------------------------------------------------

namespace {

// AResolution counts only when converting to pixels; the mask readers pass false and 0.
TPoint Converted(const TPoint& P, bool AToPixel, int32_t AResolution) {
  return AToPixel ? VirtualToPixel(P, AResolution) : P;
}

TPoint ReadPoint(const IZQDataPtr& AData, const char* AX, const char* AY) {
  return {AData->ReadInteger(AX, 0), AData->ReadInteger(AY, 0)};
}

}  // namespace

TRect ReadFigureRect(const IZQDataPtr& AData) {
  if (!AData) return {};
  return {AData->ReadInteger("X1", 0), AData->ReadInteger("Y1", 0), AData->ReadInteger("X2", 0),
          AData->ReadInteger("Y2", 0)};
}

std::vector<TPoint> ReadPointList(const IZQDataPtr& AData, bool AToPixel, int32_t AResolution) {
  std::vector<TPoint> points;
  if (!AData) return points;
  const int32_t count = AData->GetCount();
  points.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i)
    points.push_back(Converted(ReadPoint(AData->ReadZQData(i), "X", "Y"), AToPixel, AResolution));
  return points;
}

// Reads a chain of segments: the start of the first one, then the end of each. Two segments give
// three points; the starts of later segments are not read, as each is taken to begin where the one
// before ended.
std::vector<TPoint> ReadLinePoints(const IZQDataPtr& AData, bool AToPixel, int32_t AResolution) {
  std::vector<TPoint> points;
  if (!AData) return points;
  const int32_t count = AData->GetCount();
  // An empty list still gives one point at 0, 0, while null data gives none.
  points.assign(size_t(count) + 1, TPoint{});
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr item = AData->ReadZQData(i);
    if (i == 0) points[0] = Converted(ReadPoint(item, "X0", "Y0"), AToPixel, AResolution);
    points[size_t(i) + 1] = Converted(ReadPoint(item, "X1", "Y1"), AToPixel, AResolution);
  }
  return points;
}

TZQMask ReadMask(const IZQDataPtr& AData) {
  TZQMask mask;
  if (!AData) return mask;
  const int32_t count = AData->GetCount();
  // An empty polygon keeps its entry, so indexes in the mask match those in the data.
  for (int32_t i = 0; i < count; ++i) mask.push_back(ReadPointList(AData->ReadZQData(i), false, 0));
  return mask;
}

std::vector<TPoint> Int16ArrayToPoints(std::span<const int16_t> AValues, bool AToPixel, int32_t AResolution) {
  std::vector<TPoint> points;
  points.reserve(AValues.size() / 2);
  // An odd last value has no partner and is dropped: five values give two points.
  for (size_t i = 0; i + 1 < AValues.size(); i += 2)
    points.push_back(Converted({AValues[i], AValues[i + 1]}, AToPixel, AResolution));
  return points;
}

TZQMask ReadMaskFromInt16Arrays(const IZQDataPtr& AData) {
  TZQMask mask;
  if (!AData) return mask;
  const int32_t count = AData->GetCount();
  for (int32_t i = 0; i < count; ++i) mask.push_back(Int16ArrayToPoints(AData->ReadInt16Array(i), false, 0));
  return mask;
}

TZQColorArray CrossedLineColors(size_t APointCount, const IZQDataPtr& AIndexes) {
  // There is at least one colour even without points. Entries start green and only the listed
  // indexes turn red, so null indexes leave all of them green.
  TZQColorArray colors(std::max<size_t>(APointCount, 1), DXColorHalfGreen);
  const int32_t count = AIndexes ? AIndexes->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = AIndexes->ReadInteger(i);
    // The camera's indexes are not checked there.
    if (k >= 0 && size_t(k) < APointCount) colors[size_t(k)] = DXColorHalfRed;
  }
  return colors;
}

// ---- bounds and drawing -------------------------------------------------------------

TZQDXRect PointsBoundRect(std::span<const TPoint> APoints) { return TZQDXRect(GetPointsBound(APoints)); }

TZQDXRect MaskBoundRect(const TZQMask& AMask) {
  if (AMask.empty()) return TZQDXRect(0, 0, 0, 0);
  // Starts from the first polygon, not from an empty rectangle, which would pull the point 0, 0
  // into every bound.
  TRect bound = GetPointsBound(AMask.front());
  for (size_t i = 1; i < AMask.size(); ++i) {
    const TRect r = GetPointsBound(AMask[i]);
    bound = {std::min(bound.Left, r.Left), std::min(bound.Top, r.Top), std::max(bound.Right, r.Right),
             std::max(bound.Bottom, r.Bottom)};
  }
  return TZQDXRect(bound);
}

// Returns the screen points it drew, or an empty list when there are fewer than three points or
// the panel cannot be mapped.
std::vector<TPoint> DrawVirtualPolygon(std::span<const TPoint> APoints,
                                       const TZQMotionInfoRenderingData& ARenderData, TZQDirectX& ADirectX,
                                       TZQVirtualPaper* APaper, uint32_t AColor, uint32_t ABorderColor) {
  std::vector<TPoint> screen;
  if (APoints.size() <= 2 || !CanMapToScreen(ARenderData)) return screen;
  screen.reserve(APoints.size());
  for (const TPoint& p : APoints) screen.push_back(VirtualPointToScreen(p, ARenderData));
  if (!APaper) {
    // Without a paper the polygon is drawn directly in fixed red, and both colour arguments are
    // ignored.
    ADirectX.RenderPolygon(screen, 0xFFFF0000u);
    return screen;
  }
  // Two zero colours mean that the caller sets none, and the polygon is added without them. If
  // just one is set, both are passed on.
  if (AColor != 0 || ABorderColor != 0)
    APaper->AddPolygon(screen, false, AColor, ABorderColor);
  else
    APaper->AddPolygon(screen, false);
  // A display-only paper shows no selection.
  APaper->SetSelected(nullptr);
  return screen;
}

// The result has one entry for each polygon, empty where nothing was drawn, so its indexes match
// AMask.
TZQMask DrawVirtualMask(const TZQMask& AMask, const TZQMotionInfoRenderingData& ARenderData,
                        TZQDirectX& ADirectX, TZQVirtualPaper* APaper, uint32_t AColor,
                        uint32_t ABorderColor) {
  TZQMask screen;
  screen.reserve(AMask.size());
  for (const auto& polygon : AMask)
    screen.push_back(DrawVirtualPolygon(polygon, ARenderData, ADirectX, APaper, AColor, ABorderColor));
  return screen;
}

void RenderCornerBrackets(TZQDirectX& ADirectX, const TZQDXRect& ARect, uint32_t AColor, int32_t AWidth) {
  ADirectX.SetTexture(-1);
  ADirectX.SetAlphaTest(false);
  ADirectX.SetAlphaBlend(false);
  const auto limited = [](double ALength) { return std::clamp(ALength, 2.0, 6.0); };
  // A tenth of each side, held between 2 and 6, and the longer of the two: 40 by 30 gives 4, and a
  // side of 200 gives 6.
  const float arm = float(std::max(limited(ARect.GetWidth() * 0.1), limited(ARect.GetHeight() * 0.1)));
  const float l = ARect.FLeft, t = ARect.FTop, r = ARect.FRight, b = ARect.FBottom;
  const auto line = [&](float x0, float y0, float x1, float y1) {
    ADirectX.RenderLine({x0, y0}, {x1, y1}, AColor, float(AWidth));
  };
  // Two lines from each corner, running inwards along the sides.
  line(l, t, l + arm, t);
  line(l, t, l, t + arm);
  line(r, t, r - arm, t);
  line(r, t, r, t + arm);
  line(r, b, r - arm, b);
  line(r, b, r, b - arm);
  line(l, b, l + arm, b);
  line(l, b, l, b - arm);
}

std::string ObjectTypeToText(const std::string& AType) {
  struct TTypeText {
    const char* Name;
    TZQOverlayTextID Text;
  };
  static constexpr TTypeText kTypes[] = {{"human", TZQOverlayTextID::otHuman},
                                         {"vehicle", TZQOverlayTextID::otVehicle},
                                         {"smallobject", TZQOverlayTextID::otSmallObject},
                                         {"other", TZQOverlayTextID::otOther},
                                         {"small", TZQOverlayTextID::otSmall},
                                         {"normal", TZQOverlayTextID::otNormal},
                                         {"large", TZQOverlayTextID::otLarge}};
  std::string lower = AType;
  // Only ASCII letters are lowered, so "Human" matches "human" while the bytes of UTF-8 characters
  // stay intact.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c < 0x80 ? char(std::tolower(c)) : char(c); });
  for (const TTypeText& type : kTypes)
    if (lower == type.Name) return OverlayText(type.Text);
  // Any name not in the table, an empty one included, is shown as unknown.
  return OverlayText(TZQOverlayTextID::otUnknown);
}

}  // namespace duzudora
