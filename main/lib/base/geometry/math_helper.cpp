/*
 * Decides side tests, measures squared distances and finds nearest points in the plane, alongside
 * line, table and interpolation helpers. The wide integer routines convert to 128 bits before
 * subtracting, combine the terms there and clamp only when the result is stored. The
 * point-to-segment routines share one scheme: work out where the foot of the perpendicular lies
 * relative to both ends, then use that foot or the end it lies beyond. The segment-to-segment
 * distances are the smallest of four such calls.
 */
#include "main/lib/base/geometry/math_helper.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "main/lib/base/geometry/wide_int.h"
#include "main/lib/base/logger.h"

namespace zqlib {

namespace {

using wide::i128;
using wide::SatAdd;
using wide::SatMul;

constexpr const char* kSource = "main/lib/imgproc/math_helper";
// The lines the on-segment messages have always carried.
constexpr int kLineOffLine = 20;
constexpr int kLineBeyondA = 42;
constexpr int kLineBeyondB = 46;

i128 Square(i128 v) { return SatMul(v, v); }

// Coordinates within +-2^20 take unchecked 128-bit products; the wide
// saturating path serves the rest with the same results.
constexpr int64_t kSmall20 = int64_t{1} << 20;

// Both bounds are exclusive, so a difference of two accepted values stays below twice the limit;
// the bit counts in Deviates rest on this.
bool AllWithin(int64_t limit, std::initializer_list<int64_t> values) {
  for (const int64_t v : values)
    if (v <= -limit || v >= limit) return false;
  return true;
}

// The parameters are already 128 bits wide, so the subtraction of two 64-bit coordinates cannot
// wrap.
i128 Distance2(i128 ax, i128 ay, i128 bx, i128 by) { return SatAdd(Square(ax - bx), Square(ay - by)); }

// Truncating division of saturated 128-bit values, the result clamped into 64 bits.
int64_t Divide(i128 num, i128 den) { return SaturateTo64(num / den); }

}  // namespace

// ---- orientation and side tests -------------------------------------------

namespace detail {

// A difference of two 64-bit values needs 65 bits and a product of two such differences can pass
// 128, so the two products are compared rather than subtracted. For (0,0), (1,0), (0,-1) the test
// is 1 * -1 < 0 * 0, which is true; collinear points compare equal and give false.
bool IsRightTurnWide(const CPoint& p0, const CPoint& p1, const CPoint& p2) {
  const i128 ux = static_cast<i128>(p1.x) - p0.x, uy = static_cast<i128>(p1.y) - p0.y;
  const i128 vx = static_cast<i128>(p2.x) - p0.x, vy = static_cast<i128>(p2.y) - p0.y;
  return wide::CompareProducts(ux, vy, uy, vx) < 0;
}

}  // namespace detail

// Points on the line satisfy a*x + b*y + c = 0. For (1,1) and (5,3) this gives a = -2, b = 4, c =
// -2, and (5,3) checks as -10 + 12 - 2 = 0. Equal points give three zeros.
void IntLineCoefficients(int64_t& a, int64_t& b, int64_t& c, const CPoint& p1, const CPoint& p2) {
  const i128 wa = static_cast<i128>(p1.y) - p2.y;
  const i128 wb = static_cast<i128>(p2.x) - p1.x;
  a = SaturateTo64(wa);
  b = SaturateTo64(wb);
  // Uses the wide differences, not a and b, so clamping those two does not distort c.
  c = SaturateTo64(SatAdd(-SatMul(wa, p1.x), -SatMul(wb, p1.y)));
}

int64_t Dot(int64_t& out, const CPoint& v, const CPoint& p) {
  out = SaturateTo64(SatAdd(SatMul(p.x, v.x), SatMul(p.y, v.y)));
  return out;
}

// Compares squares to avoid a root and a division. With p1 = (0,0), p2 = (100,0) and p = (50,3), f
// is 300 and the squared length 10000, so the test is 9e8 > 1e8 * tolerance: tolerance 4 reports a
// deviation, tolerance 9 is exactly met and does not.
bool Deviates(const CPoint& p1, const CPoint& p, const CPoint& p2, int tolerance) {
  // Without this, equal points would make both sides 0 and the strict comparison would return
  // false.
  if (p1 == p2) return true;
  if (AllWithin(kSmall20, {p1.x, p1.y, p.x, p.y, p2.x, p2.y}) && tolerance >= 0) {
    // f below 2^43 and L below 2^43: f^2 * 10^4 and L^2 * tolerance fit 128 bits.
    const int64_t a = p1.y - p2.y, b = p2.x - p1.x;
    const i128 f = static_cast<i128>(a) * (p.x - p1.x) + static_cast<i128>(b) * (p.y - p1.y);
    const i128 len2 = static_cast<i128>(a) * a + static_cast<i128>(b) * b;
    return f * f * 10000 > len2 * len2 * tolerance;
  }
  // f = a*p.x + b*p.y + c of the line p1 -> p2, written relative to p1.
  const i128 a = static_cast<i128>(p1.y) - p2.y;
  const i128 b = static_cast<i128>(p2.x) - p1.x;
  const i128 f = SatAdd(SatMul(a, static_cast<i128>(p.x) - p1.x), SatMul(b, static_cast<i128>(p.y) - p1.y));
  const i128 len2 = SatAdd(Square(a), Square(b));
  return SatMul(Square(f), 10000) > SatMul(SatMul(len2, tolerance), len2);
}

// ---- distances and closest points --------------------------------------------

namespace detail {

// m and l are the negated projections of p, taken from the first and second end. Both positive
// means p lies before the first end, both negative beyond the second; otherwise the distance is to
// the line itself. For (0,0)-(10,0) and p = (4,3), m = -40 and l = 60, so the result is 30^2 / 100
// = 9.
int64_t PointSegmentDistance2Wide(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t px, int64_t py) {
  if (x1 == x2 && y1 == y2) return SaturateTo64(Distance2(x1, y1, px, py));
  const i128 dx = static_cast<i128>(x2) - x1, dy = static_cast<i128>(y2) - y1;
  const i128 m = -SatAdd(SatMul(dx, static_cast<i128>(px) - x1), SatMul(dy, static_cast<i128>(py) - y1));
  const i128 l = -SatAdd(SatMul(dx, static_cast<i128>(px) - x2), SatMul(dy, static_cast<i128>(py) - y2));
  if (m > 0 && l > 0) return SaturateTo64(Distance2(x1, y1, px, py));
  if (m < 0 && l < 0) return SaturateTo64(Distance2(x2, y2, px, py));
  const i128 e = SatAdd(SatMul(static_cast<i128>(y1) - y2, static_cast<i128>(px) - x1),
                        SatMul(dx, static_cast<i128>(py) - y1));
  return Divide(Square(e), SatAdd(Square(static_cast<i128>(y1) - y2), Square(dx)));
}

}  // namespace detail

int64_t ClosestPointOnSegment(CPoint& out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px,
                              int32_t py) {
  // For equal ends both projections below would be 0, so neither end would be chosen and the foot
  // would stay at (px, y1).
  if (x1 == x2 && y1 == y2) {
    out = CPoint{x1, y1};
    return SaturateTo64(Distance2(x1, y1, px, py));
  }
  // Every product below stays under 2^110 for int32 inputs.
  CPoint foot;
  if (y1 == y2) {
    foot = CPoint{px, y1};
  } else if (x1 == x2) {
    foot = CPoint{x1, py};
  } else {
    // m is the slope times 64, truncated, and 4096 is 64 squared, which brings all terms to one
    // scale. For (0,0)-(10,10) and p = (0,10), m = 64 and den = -8192, giving the foot (5,5). A
    // slope flatter than 1/64 truncates to 0 and puts the foot at (px, y2).
    const i128 m = (64 * (static_cast<i128>(y1) - y2)) / (static_cast<i128>(x1) - x2);
    const i128 m2 = m * m;
    const i128 den = -m2 - 4096;
    foot.x = SaturateTo64((-4096 * static_cast<i128>(px) - 64 * m * py + 64 * m * y2 - m2 * x2) / den);
    foot.y =
        SaturateTo64((64 * m * (static_cast<i128>(x2) - px) - 4096 * static_cast<i128>(y2) - m2 * py) / den);
  }
  out = foot;
  const i128 dx = static_cast<i128>(x1) - x2, dy = static_cast<i128>(y1) - y2;
  const i128 o = dx * (static_cast<i128>(px) - x1) + dy * (static_cast<i128>(py) - y1);
  const i128 q = dx * (static_cast<i128>(px) - x2) + dy * (static_cast<i128>(py) - y2);
  // The direction here runs from the second end to the first, so two positive projections mean p
  // lies beyond the first end. Either branch replaces the foot already stored in out.
  if (o >= 1 && q >= 1) {
    out = CPoint{x1, y1};
  } else if (o < 0 && q < 0) {
    out = CPoint{x2, y2};
  }
  // Measured to the truncated integer point, so it can differ from PointSegmentDistance2: for
  // (0,0)-(10,10) and p = (0,9) the foot is (4,4) and the result 41, where the other gives 40.
  return SaturateTo64(Distance2(px, py, out.x, out.y));
}

float ClosestPointOnSegmentF(CPointF& out, float x1, float y1, float x2, float y2, float px, float py) {
  float fx, fy;
  if (std::fabs(x1 - x2) >= 1e-6f) {
    // The line is y = s*x + q and (fx, fy) is the perpendicular foot on it. Nearly equal x values
    // take the other branch because s would divide by almost 0.
    const float s = (y1 - y2) / (x1 - x2);
    const float q = y2 - x2 * s;
    fx = (px + s * py - s * q) / (s * s + 1);
    fy = (q + s * px + s * s * py) / (s * s + 1);
  } else {
    fx = x1;
    fy = py;
  }
  // Along a sloped line x orders points just as distance does, so once the ends are sorted by x,
  // comparing fx with them tells whether the foot lies past one.
  const bool firstIsLeft = x1 < x2;
  const CPointF e1 = firstIsLeft ? CPointF{x1, y1} : CPointF{x2, y2};
  const CPointF e2 = firstIsLeft ? CPointF{x2, y2} : CPointF{x1, y1};
  if (e1.x > fx) {
    out = e1;
  } else if (e2.x < fx) {
    out = e2;
  } else {
    out = CPointF{fx, fy};
  }
  return (px - out.x) * (px - out.x) + (py - out.y) * (py - out.y);
}

float PointSegmentDistance2F(float x1, float y1, float x2, float y2, float px, float py) {
  CPointF ignored;
  return ClosestPointOnSegmentF(ignored, x1, y1, x2, y2, px, py);
}

float SegmentDistance2F(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  return std::min(
      {PointSegmentDistance2F(x3, y3, x4, y4, x1, y1), PointSegmentDistance2F(x3, y3, x4, y4, x2, y2),
       PointSegmentDistance2F(x1, y1, x2, y2, x3, y3), PointSegmentDistance2F(x1, y1, x2, y2, x4, y4)});
}

// Only end points are measured, so crossing segments do not give 0: (0,0)-(10,0) and (5,-3)-(5,3)
// yield 25, 25, 9, 9 and the result is 9.
int64_t SegmentDistance2(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3, int64_t x4,
                         int64_t y4) {
  const int64_t d[4] = {
      PointSegmentDistance2(x3, y3, x4, y4, x1, y1), PointSegmentDistance2(x3, y3, x4, y4, x2, y2),
      PointSegmentDistance2(x1, y1, x2, y2, x3, y3), PointSegmentDistance2(x1, y1, x2, y2, x4, y4)};
  // Compared as floats, as the float form does; the first of equals wins.
  int best = 0;
  // Floats hold 24 significant bits, so 16777217 and 16777216 compare equal and the earlier entry
  // is returned even when it is the larger. The order of d therefore affects the result.
  for (int i = 1; i < 4; ++i)
    if (static_cast<float>(d[i]) < static_cast<float>(d[best])) best = i;
  return d[best];
}

// ---- other helpers -------------------------------------------------------------

bool IsOnSegment(CPoint& out, const CPoint& p, const CPoint& a, const CPoint& b, float tolerance) {
  const float ax = static_cast<float>(a.x), ay = static_cast<float>(a.y);
  const float bx = static_cast<float>(b.x), by = static_cast<float>(b.y);
  const float px = static_cast<float>(p.x), py = static_cast<float>(p.y);
  float t;
  // The two branches measure in different units. A vertical segment gives the plain x offset, any
  // other a value that grows with the segment's length: for (0,0)-(10,0) and p = (5,1), t is 10,
  // so a tolerance below 10 rejects a point one pixel off.
  if (std::fabs(ax - bx) < 1e-6f) {
    t = px - ax;
  } else {
    t = px * (ay - by) + py * (bx - ax) + (by - ay) * ax - (bx - ax) * ay;
  }
  if (std::fabs(t) > tolerance) {
    GetLogger()->Log(kLogError, kSource, kLineOffLine, "Nincs rajta 0 d = %3.3f!\n", static_cast<double>(t));
    return false;
  }
  const int32_t dx = SaturatingTrunc<int32_t>(ax - bx);
  const int32_t dy = SaturatingTrunc<int32_t>(ay - by);
  const i128 dp = SatAdd(SatMul(dx, p.x), SatMul(dy, p.y));
  const int32_t da = SaturatingTrunc<int32_t>(static_cast<float>(dx) * ax + static_cast<float>(dy) * ay);
  const int32_t db = SaturatingTrunc<int32_t>(static_cast<float>(dx) * bx + static_cast<float>(dy) * by);
  // w and v project p along b -> a, measured from a and from b. For a = (0,0), b = (10,0), p =
  // (-2,0) they are 20 and 120, both positive, hence beyond a. A zero, as at an end itself, counts
  // as on the segment.
  const i128 w = dp - da;
  const i128 v = dp - db;
  if (w > 0 && v > 0) {
    out = CPoint{SaturatingTrunc<int64_t>(ax), SaturatingTrunc<int64_t>(ay)};
    GetLogger()->Log(kLogError, kSource, kLineBeyondA, "Nincs rajta 1!\n");
    return false;
  }
  if (w < 0 && v < 0) {
    GetLogger()->Log(kLogError, kSource, kLineBeyondB, "Nincs rajta 2!\n");
    out = b;
    return false;
  }
  out = p;
  return true;
}

void HorizonLine(CLine& out, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  CPointF v1, v2;
  const bool haveV1 =
      IntersectLines(v1, CLine::ThroughPoints(x0, y0, x1, y1), CLine::ThroughPoints(x2, y2, x3, y3));
  IntersectLines(v2, CLine::ThroughPoints(x0, y0, x3, y3), CLine::ThroughPoints(x1, y1, x2, y2));
  if (haveV1) {
    out = CLine::ThroughPoints(v2, v1);
  } else {
    // Parallel sides have no finite meeting point, so v2 plus the vector A -> B supplies the
    // second point. Corners (0,10), (10,10), (8,0), (2,0) give v2 = (5,-15) and the line through
    // (15,-15), a level horizon.
    out = CLine::ThroughPoints(v2, CPointF{v2.x + (x1 - x0), v2.y + (y1 - y0)});
  }
}

void CQuad::Horizon(CLine& out) const {
  const CQuad& q = *this;
  HorizonLine(out, q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y);
}

// The result runs from -pi/2 up to 3*pi/2 and is not wrapped as atan2 would be: (-1,-1) gives
// about 3.927, not -2.356.
float Angle(float x, float y, float eps) {
  if (x < 0) return std::atan(y / x) + 3.1415925f;
  if (x > 0) return std::atan(y / x);
  if (eps > std::fabs(x)) {
    if (y > 0) return 1.5707963f;
    if (y < 0) return -1.5707963f;
  }
  return 0.0f;
}

void FindInTable(int& index, const std::vector<float>& table, const float& value) {
  if (table.empty()) {
    index = -1;
    return;
  }
  const int count = static_cast<int>(table.size());
  // A single entry, or equal first and last values, takes the descending path, so a table {4} with
  // value 4 yields 0 rather than -1.
  if (table.back() > table.front()) {
    index = static_cast<int>(std::lower_bound(table.begin(), table.end(), value) - table.begin()) - 1;
    return;
  }
  // Descending: the same search from the end, where the table ascends.
  const int k = static_cast<int>(std::lower_bound(table.rbegin(), table.rend(), value) - table.rbegin());
  index = count - 1 - k;
}

// Multiplies before dividing to keep the fraction, then truncates toward zero. With virtual ends
// 100 and 200, y from 10 to 20 and xv = 150, the step is 10 * 50 / 100 = 5 and the result 15.
// Positions outside the ends are extrapolated.
int32_t InterpolateVirtual(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t xv, int32_t size) {
  if (size == 0) return y0;
  const int64_t g = VirtualFromPixel(x0, size);
  const int64_t h = VirtualFromPixel(x1, size);
  if (h == g) return y0;
  const i128 step =
      SatMul(static_cast<i128>(y1) - y0, static_cast<i128>(xv) - g) / (static_cast<i128>(h) - g);
  const i128 y = static_cast<i128>(y0) + step;
  return static_cast<int32_t>(
      std::clamp<i128>(y, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t DominantClass(int total, int& chosen, int excluded1, int excluded2, const int64_t counts[11]) {
  static constexpr float kShares[11] = {0.25f, 0.08f, 0.03f, 0.25f, 0.03f, 0.03f,
                                        0.1f,  0.3f,  0.1f,  0.03f, 0.03f};
  int64_t best = 0;
  chosen = -1;
  for (int i = 0; i < 11; ++i) {
    // Only a qualifying class raises best, so a larger count that misses its share does not block
    // a smaller one: with total 100 and counts 20 and 10 for classes 0 and 1, class 0 needs 25 and
    // fails, class 1 needs 8 and wins. Ties keep the lower index, and zero counts are never
    // chosen.
    if (counts[i] > best && i != excluded1 && i != excluded2 &&
        static_cast<float>(counts[i]) >= static_cast<float>(total) * kShares[i]) {
      chosen = i;
      best = counts[i];
    }
  }
  return best;
}

}  // namespace zqlib
