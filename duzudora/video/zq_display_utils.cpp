/*
 * Supplies the shared helpers of the display code: coordinate conversion, hit tests and
 * intersections, plane copies between frames and surface memory, time and text formatting, and
 * text bitmaps. Most are pure functions of their arguments. The exceptions are the conversions,
 * which go through the imported library table, and the default text bitmap, which reads the colour
 * variables below at the time of the call. The two plane-copy functions mirror each other and must
 * agree on the plane order in the surface.
 */
#include "duzudora/video/zq_display_utils.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace duzudora {

// These are TColor values with red in the low byte. A change affects only bitmaps created
// afterwards.
TColor ClearColor = 0;
TColor TextBitmapBackColor = 0;
TColor TextBitmapShadowColor = 0;
TColor TextBitmapTextColor = 0;
TColor TextBitmapOutlineColor = 0;

// ---- coordinates ------------------------------------------------------------------

TPoint VirtualToPixel(const TPoint& P, int32_t AResolution) {
  const TZQLibImports& lib = ZQLibImports();
  return {lib.getPixelXByVirtualX(P.X, AResolution), lib.getPixelYByVirtualY(P.Y, AResolution)};
}

TPoint PixelToVirtual(const TPoint& P, int32_t AResolution) {
  const TZQLibImports& lib = ZQLibImports();
  return {lib.getVirtualXByPixelX(P.X, AResolution), lib.getVirtualYByPixelY(P.Y, AResolution)};
}

TRect VirtualRectToPixel(const TRect& ARect, int32_t AResolution) {
  // The corners are converted separately and not reordered, so an inverted rectangle is not
  // normalised here.
  const TPoint topLeft = VirtualToPixel({ARect.Left, ARect.Top}, AResolution);
  const TPoint bottomRight = VirtualToPixel({ARect.Right, ARect.Bottom}, AResolution);
  return {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

// ---- geometry -----------------------------------------------------------------------

bool IsPointInRect(const TRect& R, int32_t X, int32_t Y) {
  // All four edges are exclusive: with Left 0 and Right 10, X matches from 1 to 9.
  return R.Left < X && X < R.Right && R.Top < Y && Y < R.Bottom;
}

float PointDistance(const D3DXVECTOR2& A, const D3DXVECTOR2& B) {
  return float(std::hypot(double(A.x) - B.x, double(A.y) - B.y));
}

D3DXVECTOR4 Vector2ToVector4(const D3DXVECTOR2& V) { return {V.x, V.y, 0.0f, 1.0f}; }

D3DXVECTOR2 Vector4ToVector2(const D3DXVECTOR4& V) { return {V.x, V.y}; }

TRect MakeRect(int32_t L, int32_t T, int32_t R, int32_t B) { return {L, T, R, B}; }

TRect IntersectRects(const TRect& A, const TRect& B) {
  // Rectangles that don't overlap give an inverted result instead of an empty one: 0..10 and
  // 20..30 yield Left 20 and Right 10. Callers have to test for that.
  return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
          std::min(A.Bottom, B.Bottom)};
}

TRect MoveRectInside(const TRect& A, const TRect& B) {
  TRect r = A;
  const auto place = [](int32_t& low, int32_t& high, int32_t boundLow, int32_t boundHigh) {
    // Computed in 64 bits because the difference of two int32 values can overflow.
    const int64_t size = int64_t(high) - low;
    if (low < boundLow) {
      low = boundLow;
      high = int32_t(boundLow + size);
    } else if (high > boundHigh) {
      high = boundHigh;
      low = int32_t(boundHigh - size);
    }
  };
  place(r.Left, r.Right, B.Left, B.Right);
  place(r.Top, r.Bottom, B.Top, B.Bottom);
  return r;
}

// Takes the side of the point against each edge by the sign of a cross product; the point is
// inside when all signs agree, so either winding works. A zero counts as not positive, so a point
// exactly on an edge is accepted for one winding and rejected for the other. A negative ALastIndex
// tests no edge and returns true.
bool IsPointInConvexPolygon(std::span<const D3DXVECTOR2> APoints, int32_t ALastIndex, float X, float Y) {
  if (ALastIndex >= 0 && size_t(ALastIndex) >= APoints.size()) return false;
  int32_t positive = 0;
  for (int32_t j = 0; j <= ALastIndex; ++j) {
    const D3DXVECTOR2& a = APoints[size_t(j)];
    const D3DXVECTOR2& b = APoints[j == ALastIndex ? 0 : size_t(j) + 1];
    const double value = (double(a.x) - b.x) * (double(Y) - a.y) - (double(a.y) - b.y) * (double(X) - a.x);
    if (value > 0) ++positive;
  }
  return positive == ALastIndex + 1 || positive == 0;
}

// Even-odd rule: counts the edges that a ray from the point towards larger X crosses. ALastIndex
// is the index of the last corner, not the count.
bool IsPointInPolygon(std::span<const TPoint> APoints, int32_t ALastIndex, int32_t X, int32_t Y) {
  if (ALastIndex < 0 || size_t(ALastIndex) >= APoints.size()) return false;
  bool inside = false;
  // Starting at the last corner makes the first pass test the closing edge.
  size_t previous = size_t(ALastIndex);
  for (size_t i = 0; i <= size_t(ALastIndex); previous = i++) {
    const TPoint& p = APoints[i];
    const TPoint& q = APoints[previous];
    // Half-open in Y, so a corner shared by two edges is not counted twice when the ray passes
    // through it. Horizontal edges never qualify, which also keeps the divisor below from being
    // zero.
    if ((p.Y <= Y && Y < q.Y) || (q.Y <= Y && Y < p.Y)) {
      const double x = (double(q.X) - p.X) * (double(Y) - p.Y) / (double(q.Y) - p.Y) + p.X;
      if (x > X) inside = !inside;
    }
  }
  return inside;
}

float AngleBetweenVectors(const D3DXVECTOR2& V1, const D3DXVECTOR2& V2, bool AFullCircle) {
  const double l1 = std::hypot(double(V1.x), double(V1.y));
  const double l2 = std::hypot(double(V2.x), double(V2.y));
  if (l1 == 0 || l2 == 0) return 0;
  // Rounding can push the quotient slightly beyond 1 for parallel vectors, and acos would then
  // return NaN.
  const double cosine = std::clamp((double(V1.x) * V2.x + double(V1.y) * V2.y) / (l1 * l2), -1.0, 1.0);
  double angle = std::acos(cosine);
  // The sign of the cross product tells the two directions apart. From (1, 0) to (0, 1) it is
  // positive and the result is 3 pi / 2; with the vectors swapped it is pi / 2.
  if (AFullCircle && double(V1.x) * V2.y - double(V1.y) * V2.x > 0) angle = 2 * std::numbers::pi - angle;
  return float(angle);
}

TRect GetPointsBound(std::span<const TPoint> APoints) {
  // Starts inverted so that the first point replaces all four sides; an empty span returns this
  // inverted rectangle. Right and Bottom are the largest coordinates themselves, not one past
  // them.
  TRect r{2147483647, 2147483647, -2147483647, -2147483647};
  for (const TPoint& p : APoints) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

namespace {

D3DXVECTOR4 Lerp(const D3DXVECTOR4& A, const D3DXVECTOR4& B, double t) {
  return {float(A.x + (double(B.x) - A.x) * t), float(A.y + (double(B.y) - A.y) * t),
          float(A.z + (double(B.z) - A.z) * t), float(A.w + (double(B.w) - A.w) * t)};
}

}  // namespace

// Tests the edges in the order top, right, bottom, left and returns the first one hit, which need
// not be the one nearest P1. The outputs are written only on success.
bool SegmentRectIntersection(const TZQDXRect& R, const D3DXVECTOR4& P1, const D3DXVECTOR4& P2,
                             D3DXVECTOR4& AEdgeStart, D3DXVECTOR4& AEdgeEnd, D3DXVECTOR4& APoint) {
  struct TEdge {
    float x0, y0, x1, y1;
    bool horizontal;
  };
  const TEdge edges[] = {{R.FLeft, R.FTop, R.FRight, R.FTop, true},
                         {R.FRight, R.FTop, R.FRight, R.FBottom, false},
                         {R.FRight, R.FBottom, R.FLeft, R.FBottom, true},
                         {R.FLeft, R.FBottom, R.FLeft, R.FTop, false}};
  for (const TEdge& e : edges) {
    const bool horizontal = e.horizontal;
    double diff = 0;
    double t = 0;
    if (horizontal) {
      diff = double(P1.y) - P2.y;
      // A segment parallel to the edge is skipped, which also avoids dividing by almost zero.
      if (std::fabs(diff) <= 1e-4) continue;
      t = (double(P1.y) - e.y0) / diff;
    } else {
      diff = double(P1.x) - P2.x;
      if (std::fabs(diff) <= 1e-4) continue;
      // t is the fraction of the way from P1 to P2. In a 0..10 square, the segment (5, 5) to (5,
      // 15) gives t = -0.5 for the top edge, which is rejected, and 0.5 for the bottom, a hit at
      // (5, 10).
      t = (double(P1.x) - e.x0) / diff;
    }
    if (t < 0 || t > 1) continue;
    const D3DXVECTOR4 hit = Lerp(P1, P2, t);
    const bool within = horizontal ? hit.x >= std::min(e.x0, e.x1) && hit.x <= std::max(e.x0, e.x1)
                                   : hit.y >= std::min(e.y0, e.y1) && hit.y <= std::max(e.y0, e.y1);
    if (!within) continue;
    AEdgeStart = {e.x0, e.y0, 0, 1};
    AEdgeEnd = {e.x1, e.y1, 0, 1};
    APoint = hit;
    return true;
  }
  return false;
}

// Treats both pairs as infinite lines, so the crossing may lie outside the given points. P is
// unchanged when the result is false.
bool LineIntersection(const D3DXVECTOR2& P1, const D3DXVECTOR2& P2, const D3DXVECTOR2& P3,
                      const D3DXVECTOR2& P4, D3DXVECTOR2& P) {
  const double x1 = P1.x, y1 = P1.y, x2 = P2.x, y2 = P2.y, x3 = P3.x, y3 = P3.y, x4 = P4.x, y4 = P4.y;
  const double d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
  // d scales with the lengths of both segments, so very short ones count as parallel whatever
  // their angle: (0.3, 0) against (0, 0.3) gives 0.09.
  if (std::fabs(d) < 0.1) return false;
  const double a = x1 * y2 - y1 * x2;
  const double b = x3 * y4 - y3 * x4;
  P = {float((a * (x3 - x4) - (x1 - x2) * b) / d), float((a * (y3 - y4) - (y1 - y2) * b) / d)};
  return true;
}

TRect EvenRect(const TRect& R) {
  // The remainder takes the sign of the dividend, so odd values move towards zero: 7 becomes 6 and
  // -3 becomes -2.
  return {R.Left - R.Left % 2, R.Top - R.Top % 2, R.Right - R.Right % 2, R.Bottom - R.Bottom % 2};
}

bool IsPointNearLine(const D3DXVECTOR2& A, const D3DXVECTOR2& B, double AHalfWidth, float X, float Y) {
  // Equal points have no direction, and the scale below would divide by zero.
  if (A == B) return false;
  const double nx = -(double(B.y) - A.y);
  const double ny = double(B.x) - A.x;
  const double scale = AHalfWidth / std::hypot(nx, ny);
  const float sx = float(nx * scale);
  const float sy = float(ny * scale);
  // The corners run round the band in order, as the convex test requires. The band ends flush with
  // A and B and does not extend beyond them.
  const D3DXVECTOR2 band[4] = {
      {A.x + sx, A.y + sy}, {B.x + sx, B.y + sy}, {B.x - sx, B.y - sy}, {A.x - sx, A.y - sy}};
  return IsPointInConvexPolygon(band, 3, X, Y);
}

// ---- pixel rows ---------------------------------------------------------------------

namespace {

// rows of `bytes` each between two pitches.
void CopyRows(uint8_t* dst, int64_t dstPitch, const uint8_t* src, int64_t srcPitch, int64_t bytes,
              int32_t rows) {
  // FFmpeg line sizes can be negative, and converting a negative count to size_t would make a huge
  // copy.
  if (bytes <= 0) return;
  for (int32_t y = 0; y < rows; ++y) std::memcpy(dst + y * dstPitch, src + y * srcPitch, size_t(bytes));
}

}  // namespace

void CopyImageToBits(const IZQImagePtr& AImage, void* ABits, int32_t APitch) {
  if (!AImage || !ABits || APitch <= 0) return;
  const AVFrame* f = AImage->GetFrame();
  if (!f || !f->data[0]) return;
  auto* bits = static_cast<uint8_t*>(ABits);
  const int32_t h = f->height;
  // Pitches may differ, so each row copies only the smaller of the two.
  CopyRows(bits, APitch, f->data[0], f->linesize[0], std::min(APitch, f->linesize[0]), h);
  if (AImage->GetPixelFormat() != 8) return;
  const int32_t half = APitch / 2;
  uint8_t* chroma = bits + int64_t(h) * APitch;
  // Plane 2 goes before plane 1, each with half the pitch and half the rows. With pitch 640 and
  // height 480, plane 2 starts at byte 307200 and plane 1 at 384000, so the buffer needs 460800
  // bytes. Formats other than 8 stop after plane 0.
  CopyRows(chroma, half, f->data[2], f->linesize[2], std::min(half, f->linesize[2]), h / 2);
  CopyRows(chroma + int64_t(h / 2) * half, half, f->data[1], f->linesize[1], std::min(half, f->linesize[1]),
           h / 2);
}

void CopyBitsToImage(const IZQImagePtr& AImage, const void* ABits, int32_t APitch, int32_t ASurfaceHeight) {
  if (!AImage || !ABits || APitch <= 0) return;
  AVFrame* f = AImage->GetFrame();
  if (!f || !f->data[0]) return;
  const auto* bits = static_cast<const uint8_t*>(ABits);
  const int32_t h = f->height;
  CopyRows(f->data[0], f->linesize[0], bits, APitch, std::min(APitch, f->linesize[0]), h);
  // A surface can have more rows than the image, and its later planes start after all of them. For
  // a 1080-row image on a 1088-row surface with pitch 1920, the offset is 1088 x 1920 = 2088960. A
  // smaller ASurfaceHeight, such as 0, falls back to the image height.
  const int32_t planeRows = std::max(h, ASurfaceHeight);
  const uint8_t* chroma = bits + int64_t(planeRows) * APitch;
  switch (AImage->GetPixelFormat()) {
    case 8: {
      const int32_t half = APitch / 2;
      CopyRows(f->data[2], f->linesize[2], chroma, half, std::min(half, f->linesize[2]), h / 2);
      // Skips half the surface's rows, not half the image's, while still copying only h / 2 rows.
      CopyRows(f->data[1], f->linesize[1], chroma + int64_t(planeRows / 2) * half, half,
               std::min(half, f->linesize[1]), h / 2);
      break;
    }
    case 9:
      // Here a single second plane follows at the full pitch, so it is copied whole into plane 1.
      CopyRows(f->data[1], f->linesize[1], chroma, APitch, std::min(APitch, f->linesize[1]), h / 2);
      break;
    default:
      break;
  }
}

// ---- text and time -------------------------------------------------------------------

namespace {

std::string TwoDigits(int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

std::string MSecToTimeText(int64_t AMSec, bool AShowHours, bool AShowMSec, int32_t AMSecDigits) {
  // Whole days are dropped: 90061007 ms gives "01:01:01.007" with hours and three digits. Minutes
  // wrap at 60 even when the hours are hidden.
  const int64_t hours = (AMSec % 86400000) / 3600000;
  const int64_t minutes = (AMSec % 3600000) / 60000;
  const int64_t seconds = (AMSec % 60000) / 1000;
  const int64_t msec = AMSec % 1000;
  std::string text = AShowHours ? TwoDigits(hours) + ":" : std::string();
  text += TwoDigits(minutes) + ":" + TwoDigits(seconds);
  if (AShowMSec) {
    std::string ms = (msec < 10 ? "00" : msec < 100 ? "0" : "") + std::to_string(msec);
    // Digits are cut off, not rounded: 987 ms with two digits shows 98. Clamping at 0 keeps a
    // negative count from turning into a huge length.
    text += "." + ms.substr(0, size_t(std::max(AMSecDigits, 0)));
  }
  return text;
}

std::string MSecToTimeTextA(int64_t AMSec, bool AShowHours, bool AShowMSec, int32_t AMSecDigits) {
  return MSecToTimeText(AMSec, AShowHours, AShowMSec, AMSecDigits);
}

void SplitText(const std::string& AText, char ASeparator, IZQList<std::string>& AList) {
  // Text shorter than two characters is added whole, so empty text still yields one item.
  if (AText.size() < 2) {
    AList.Add(AText);
    return;
  }
  size_t start = 0;
  // Starts at index 1, so a separator in first place stays part of the first item. Neighbouring or
  // trailing separators produce empty items.
  for (size_t i = 1; i < AText.size(); ++i) {
    if (AText[i] != ASeparator) continue;
    AList.Add(AText.substr(start, i - start));
    start = i + 1;
  }
  AList.Add(AText.substr(start));
}

uint32_t ColorToARGB(TColor AColor) {
  // TColor keeps red in the low byte, so red and blue change places: 0x0000FF becomes 0xFFFF0000.
  // The top byte is ignored and the result is opaque.
  const uint32_t r = AColor & 0xFF;
  const uint32_t g = (AColor >> 8) & 0xFF;
  const uint32_t b = (AColor >> 16) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// ---- text bitmaps -------------------------------------------------------------------

void DrawOutlinedText(HDC ADC, const TRect& ARect, std::u16string_view AText, float AFontSize,
                      uint32_t AFillColor, float APenWidth, uint32_t APenColor, int32_t AAlign,
                      int32_t ALineAlign, bool AVertical, int32_t AStyle, const char16_t* AFontName,
                      bool AWrap) {
  TGdipPathText format;
  format.X = float(ARect.Left);
  format.Y = float(ARect.Top);
  // The layout box is one pixel smaller than the rectangle each way; the subtraction is widened to
  // 64 bits to avoid overflow.
  format.Width = float(int64_t(ARect.Right) - ARect.Left - 1);
  format.Height = float(int64_t(ARect.Bottom) - ARect.Top - 1);
  format.Family = AFontName;
  format.Style = AStyle;
  format.EmSize = AFontSize;
  format.Align = AAlign;
  format.LineAlign = ALineAlign;
  if (!AWrap) format.Flags |= StringFormatFlagsNoWrap;
  // Added to the flags, so vertical text keeps the no-wrap setting.
  if (AVertical) format.Flags |= StringFormatFlagsDirectionRightToLeft | StringFormatFlagsDirectionVertical;
  format.FillColor = AFillColor;
  format.PenWidth = APenWidth;
  format.PenColor = APenColor;
  GdipDrawPathText(ADC, AText.data(), AText.size(), format);
}

std::unique_ptr<TBitmap> CreateTextBitmap(std::u16string_view AText, TColor ABackColor, uint32_t AShadowColor,
                                          uint32_t ATextColor, uint32_t AOutlineColor, int32_t AOutlineWidth,
                                          int32_t AShadowOffset, const TSize& ASize, int32_t AFontSize,
                                          int32_t AAlign, int32_t ALineAlign) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(TPixelFormat::pf32bit);
  bitmap->SetSize(ASize.cx, ASize.cy);
  HDC dc = bitmap->Canvas()->Handle;
  // Returns the bitmap undrawn when there is no device context or no width; the result is never
  // null.
  if (!dc || bitmap->Width() == 0) return bitmap;
  // ABackColor is in TColor order as GDI expects, whereas the three text colours are ARGB. The
  // brush belongs to this function and must be deleted after the fill.
  HBRUSH brush = CreateSolidBrush(ABackColor);
  FillRect(dc, TRect{0, 0, ASize.cx, ASize.cy}, brush);
  DeleteObject(brush);
  // Moved but not resized, so the shadow wraps exactly like the text. It has to be drawn first for
  // the text to cover it.
  const TRect shadow{AShadowOffset, AShadowOffset, ASize.cx + AShadowOffset, ASize.cy + AShadowOffset};
  DrawOutlinedText(dc, shadow, AText, float(AFontSize), AShadowColor, 1, AShadowColor, AAlign, ALineAlign,
                   false, FontStyleRegular, u"Arial", true);
  DrawOutlinedText(dc, TRect{0, 0, ASize.cx, ASize.cy}, AText, float(AFontSize), ATextColor,
                   float(AOutlineWidth), AOutlineColor, AAlign, ALineAlign, false, FontStyleRegular, u"Arial",
                   true);
  return bitmap;
}

std::unique_ptr<TBitmap> CreateDefaultTextBitmap(std::u16string_view AText, int32_t AOutlineWidth,
                                                 int32_t AShadowOffset, const TSize& ASize,
                                                 int32_t AFontSize) {
  // The background stays a TColor for the GDI fill; the other three are converted to ARGB for the
  // text drawing.
  return CreateTextBitmap(AText, TextBitmapBackColor, ColorToARGB(TextBitmapShadowColor),
                          ColorToARGB(TextBitmapTextColor), ColorToARGB(TextBitmapOutlineColor),
                          AOutlineWidth, AShadowOffset, ASize, AFontSize, StringAlignmentCenter,
                          StringAlignmentCenter);
}

}  // namespace duzudora
