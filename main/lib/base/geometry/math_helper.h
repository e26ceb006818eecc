// Free helpers of plane geometry shared by the polygons, the calibrators and
// the detection zones: orientation tests, point-segment distances and closest
// points, the horizon of a quadrilateral, a monotone table search and a few
// small numeric choices. No state.
//
// Integer forms take their products in 64 or 128 bits, so coordinates far
// beyond the image never overflow; where 32 bits would have sufficed the
// results are the same.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "main/lib/base/geometry/geometry.h"

namespace zqlib {

// ---- orientation and side tests -------------------------------------------

namespace detail {
bool IsRightTurnWide(const CPoint& p0, const CPoint& p1, const CPoint& p2);
int64_t PointSegmentDistance2Wide(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t px, int64_t py);
constexpr bool Within(int64_t limit, int64_t v) { return v > -limit && v < limit; }
}  // namespace detail

// (p1 - p0) x (p2 - p0) < 0.
inline bool IsRightTurn(const CPoint& p0, const CPoint& p1, const CPoint& p2) {
  constexpr int64_t kLimit = int64_t{1} << 30;  // differences below 2^31, products below 2^62
  using detail::Within;
  if (Within(kLimit, p0.x) && Within(kLimit, p0.y) && Within(kLimit, p1.x) && Within(kLimit, p1.y) &&
      Within(kLimit, p2.x) && Within(kLimit, p2.y))
    return (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x) < 0;
  return detail::IsRightTurnWide(p0, p1, p2);
}
inline bool IsNotRightTurn(const CPoint& p0, const CPoint& p1, const CPoint& p2) {
  return !IsRightTurn(p0, p1, p2);
}

// a = p1.y - p2.y, b = p2.x - p1.x, c = -a*p1.x - b*p1.y (saturated to 64 bits).
void IntLineCoefficients(int64_t& a, int64_t& b, int64_t& c, const CPoint& p1, const CPoint& p2);

// out = p.x*v.x + p.y*v.y (saturated), also returned.
int64_t Dot(int64_t& out, const CPoint& v, const CPoint& p);

// True when p1 equals p2, or when p lies farther from the line p1 -> p2 than
// sqrt(tolerance) / 100 of |p1 - p2|: f^2 * 10000 > L * tolerance * L.
bool Deviates(const CPoint& p1, const CPoint& p, const CPoint& p2, int tolerance);

// ---- distances and closest points --------------------------------------------

inline int64_t PointSegmentDistance2(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t px, int64_t py) {
  constexpr int64_t kLimit = int64_t{1} << 29;  // differences below 2^30: sums of products below 2^61
  using detail::Within;
  if (!(Within(kLimit, x1) && Within(kLimit, y1) && Within(kLimit, x2) && Within(kLimit, y2) &&
        Within(kLimit, px) && Within(kLimit, py)))
    return detail::PointSegmentDistance2Wide(x1, y1, x2, y2, px, py);
  const int64_t dx = x2 - x1, dy = y2 - y1;
  const int64_t ax = px - x1, ay = py - y1, bx = px - x2, by = py - y2;
  if (dx == 0 && dy == 0) return ax * ax + ay * ay;
  const int64_t m = -(dx * ax + dy * ay);
  const int64_t l = -(dx * bx + dy * by);
  if (m > 0 && l > 0) return ax * ax + ay * ay;
  if (m < 0 && l < 0) return bx * bx + by * by;
  const int64_t e = -dy * ax + dx * ay;
  const int64_t den = dy * dy + dx * dx;
  if (e > -3037000499 && e < 3037000499) return (e * e) / den;  // e^2 fits 63 bits
  return static_cast<int64_t>((static_cast<__int128>(e) * e) / den);
}
// The nearest point of the segment with a slope in 1/64 units; returns the squared distance.
int64_t ClosestPointOnSegment(CPoint& out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px,
                              int32_t py);
float PointSegmentDistance2F(float x1, float y1, float x2, float y2, float px, float py);
float ClosestPointOnSegmentF(CPointF& out, float x1, float y1, float x2, float y2, float px, float py);
// The smallest of the four end-point-to-segment distances of two segments.
float SegmentDistance2F(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
int64_t SegmentDistance2(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3, int64_t x4,
                         int64_t y4);

// ---- other helpers -------------------------------------------------------------

// Whether p lies on the segment a-b within tolerance (unnormalised line value);
// out is the nearest end when p lies beyond one, p itself when it is on the
// segment. Failures are logged.
bool IsOnSegment(CPoint& out, const CPoint& p, const CPoint& a, const CPoint& b, float tolerance);

// The line through the two vanishing points of the quadrilateral A, B, C, D;
// when AB is parallel to CD, the parallel to AB through the other one.
void HorizonLine(CLine& out, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

// Four corners in order around a quadrilateral.
struct CQuad {
  std::array<CPointF, 4> corners{};

  CPointF& operator[](int i) { return corners[static_cast<size_t>(i)]; }
  const CPointF& operator[](int i) const { return corners[static_cast<size_t>(i)]; }
  bool operator==(const CQuad&) const = default;

  void Horizon(CLine& out) const;
};

// atan(y / x) in the half plane of x; +-pi/2 for |x| below eps.
float Angle(float x, float y, float eps);

// Bracketing index in a monotone table: ascending, the last element smaller
// than value (-1 when none); descending, the last element not smaller than
// value (-1 when none). An empty table leaves index -1.
void FindInTable(int& index, const std::vector<float>& table, const float& value);

// y at the virtual position xv on the line through (x0, y0) and (x1, y1),
// whose x values are pixels of an axis of the given size; y0 when the two x
// values meet in virtual space or the size is 0.
int32_t InterpolateVirtual(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t xv, int32_t size);

// The class with the largest count among those reaching their minimum share
// of total and not excluded; chosen is -1 and the result 0 when none does.
int64_t DominantClass(int total, int& chosen, int excluded1, int excluded2, const int64_t counts[11]);

}  // namespace zqlib
