// Rectangles and polygons on a bitmap's canvas, written straight into the
// selected bitmap's rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "duzudora/platform/vcl/graphics.h"
#include "duzudora/platform/win/win_gdi_objects.h"

namespace duzudora {

namespace {

// A view of the bitmap selected into the device context. It does not own the bitmap, and Valid has
// to be true before the other methods are used, because they read through FTarget unchecked.
class TPixels {
 public:
  explicit TPixels(HDC ADC) : FTarget(ADC && ADC->Selected ? ADC->Selected : nullptr) {}
  bool Valid() const { return FTarget && FTarget->Bits && FTarget->Width > 0 && FTarget->Height > 0; }
  int32_t Width() const { return FTarget->Width; }
  int32_t Height() const { return FTarget->Height; }
  void Put(int32_t X, int32_t Y, TColor AColor) const {
    if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return;
    // B, G, R, A in memory; GDI's colours hold red in the low byte.
    const uint8_t bgra[4] = {uint8_t(AColor >> 16), uint8_t(AColor >> 8), uint8_t(AColor), 0xFF};
    std::memcpy(FTarget->Row(Y) + size_t(X) * 4, bgra, 4);
  }
  // Fills the half-open range [X0, X1). Clamping the bounds before the loop spares a wide span the
  // pixels outside the bitmap.
  void Span(int32_t Y, int32_t X0, int32_t X1, TColor AColor) const {
    if (Y < 0 || Y >= Height()) return;
    for (int32_t x = std::max(X0, 0); x < std::min(X1, Width()); ++x) Put(x, Y, AColor);
  }
  // A one-pixel line, both ends included, clipped to the bitmap first so
  // that far-away ends cost nothing.
  void Line(TPoint A, TPoint B, TColor AColor) const {
    // Doubles keep the differences between far-apart ends from overflowing 32 bits.
    double x0 = A.X, y0 = A.Y, x1 = B.X, y1 = B.Y;
    if (!Clip(x0, y0, x1, y1)) return;
    const double dx = x1 - x0, dy = y1 - y0;
    // One step per pixel of the longer axis leaves no gaps. From (0,0) to (4,2) there are 4 steps,
    // and y runs 0, 1, 1, 2, 2 after rounding. A line of zero length has 0 steps and still puts
    // its one pixel.
    const int32_t steps = int32_t(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
    for (int32_t i = 0; i <= steps; ++i) {
      const double t = steps ? double(i) / steps : 0;
      Put(int32_t(std::lround(x0 + dx * t)), int32_t(std::lround(y0 + dy * t)), AColor);
    }
  }

 private:
  // Liang-Barsky against the bitmap, one pixel of margin.
  bool Clip(double& x0, double& y0, double& x1, double& y1) const {
    const double lo[2] = {-1, -1}, hi[2] = {double(Width()), double(Height())};
    double t0 = 0, t1 = 1;
    const double d[2] = {x1 - x0, y1 - y0}, p[2] = {x0, y0};
    for (int axis = 0; axis < 2; ++axis) {
      for (const double edge : {lo[axis], hi[axis]}) {
        const bool low = edge == lo[axis];
        const double den = low ? -d[axis] : d[axis];
        const double num = low ? p[axis] - edge : edge - p[axis];
        // The line runs parallel to this edge, so it is either wholly outside or not limited by
        // the edge.
        if (den == 0) {
          if (num < 0) return false;
          continue;
        }
        // t is where the line meets the edge: negative den means it enters there, positive that it
        // leaves. With a width of 10, x from -11 to 9 gives t = -10 / -20 = 0.5 at the low edge,
        // so the clipped line starts at x = -1.
        const double t = num / den;
        if (den < 0)
          t0 = std::max(t0, t);
        else
          t1 = std::min(t1, t);
      }
    }
    if (t0 > t1) return false;
    // Both new ends are derived from the old x0 and y0, so the start is held aside until x1 and y1
    // are done.
    const double nx0 = x0 + d[0] * t0, ny0 = y0 + d[1] * t0;
    x1 = x0 + d[0] * t1, y1 = y0 + d[1] * t1;
    x0 = nx0, y0 = ny0;
    return true;
  }
  TGDIBitmap* FTarget;
};

}  // namespace

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const TPixels px(Handle);
  if (!px.Valid() || X2 <= X1 || Y2 <= Y1) return;
  // The fill leaves out X2 and Y2, and the outline drawn afterwards covers its outermost pixels,
  // which is why the corners use X2 - 1 and Y2 - 1.
  for (int32_t y = std::max(Y1, 0); y < std::min(Y2, px.Height()); ++y) px.Span(y, X1, X2, Brush.Color);
  const TPoint corners[4] = {{X1, Y1}, {X2 - 1, Y1}, {X2 - 1, Y2 - 1}, {X1, Y2 - 1}};
  for (int i = 0; i < 4; ++i) px.Line(corners[i], corners[(i + 1) % 4], Pen.Color);
}

void TCanvas::Polygon(std::span<const TPoint> APoints) {
  const TPixels px(Handle);
  if (!px.Valid() || APoints.empty()) return;
  int64_t top = APoints[0].Y, bottom = APoints[0].Y;
  for (const TPoint& p : APoints) top = std::min<int64_t>(top, p.Y), bottom = std::max<int64_t>(bottom, p.Y);
  std::vector<double> crossings;
  for (int64_t y = std::max<int64_t>(top, 0); y < std::min<int64_t>(bottom, px.Height()); ++y) {
    // Rows are sampled at their centre. Vertices have whole coordinates, so none lies exactly on
    // yc and no vertex is counted twice.
    const double yc = double(y) + 0.5;
    crossings.clear();
    for (size_t i = 0; i < APoints.size(); ++i) {
      const TPoint& a = APoints[i];
      const TPoint& b = APoints[(i + 1) % APoints.size()];
      // Skips edges with both ends on the same side of yc. That includes horizontal ones, which
      // would divide by zero below.
      if ((a.Y <= yc) == (b.Y <= yc)) continue;
      crossings.push_back(a.X + (yc - a.Y) * (double(b.X) - a.X) / (double(b.Y) - a.Y));
    }
    std::sort(crossings.begin(), crossings.end());
    // A closed outline crosses a row an even number of times, so sorted pairs bound the inside
    // (even-odd rule). Crossings at 2 and 6 become ceil(1.5) = 2 and ceil(5.5) = 6, filling pixels
    // 2 to 5. The clamp keeps the casts to int32_t in range.
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      // Pixels whose centre x + 0.5 lies in [from, to).
      const double from = std::clamp(std::ceil(crossings[i] - 0.5), -1.0, double(px.Width()));
      const double to = std::clamp(std::ceil(crossings[i + 1] - 0.5), -1.0, double(px.Width()));
      px.Span(int32_t(y), int32_t(from), int32_t(to), Brush.Color);
    }
  }
  for (size_t i = 0; i < APoints.size(); ++i)
    px.Line(APoints[i], APoints[(i + 1) % APoints.size()], Pen.Color);
}

}  // namespace duzudora
