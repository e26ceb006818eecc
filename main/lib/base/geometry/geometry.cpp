/*
 * Builds lines from points, finds where lines and segments cross, and clips lines to rectangles.
 * Line coefficients are not scaled to unit length, so a tolerance test on a determinant depends on
 * how far apart the defining points were. The sign of a line's value tells the side of a point,
 * and the extent and clipping tests look for two signs that differ. Float code treats near-zero
 * determinants as parallel, while the integer segment code works in 128 bits and compares with
 * exact zero.
 */
#include "main/lib/base/geometry/geometry.h"

#include <cmath>

#include "main/lib/base/cdata/cdata.h"

namespace zqlib {

namespace {

using i128 = __int128;

// The two end perpendiculars of a segment, each as two points.
struct Perpendiculars {
  CPointF s0, s1, e0, e1;
};

// Turns the segment's direction by a quarter to get the normal, then adds it to each end: (0,
// 0)-(4, 0) has normal (0, 4), giving lines through x = 0 and x = 4.
Perpendiculars EndPerpendiculars(const CSegment& s) {
  const float nx = -(s.y2 - s.y1);
  const float ny = s.x2 - s.x1;
  return Perpendiculars{CPointF{s.x1, s.y1}, CPointF{s.x1 + nx, s.y1 + ny}, CPointF{s.x2, s.y2},
                        CPointF{s.x2 + nx, s.y2 + ny}};
}

// A point between the two perpendiculars is on the negative side of the first only. For (0, 0)-(4,
// 0), x = 2 gives true and false, so it is within; x = 5 gives true twice, so it is not. The point
// need not lie on the segment's line.
bool WithinExtent(const CSegment& s, const CPointF& p) {
  const Perpendiculars q = EndPerpendiculars(s);
  return IsNegativeSide(q.s0, q.s1, p) != IsNegativeSide(q.e0, q.e1, p);
}

// Integer line g*x + f*y + h = 0 of a segment (wide enough for any int32 end points).
struct IntLine {
  i128 g, f, h;
};

IntLine LineOf(const CIntSegment& s) {
  // Equal x values, a single point included, give the vertical line x = x1, so g and f are never
  // both zero.
  if (s.x1 == s.x2) return IntLine{1, 0, -static_cast<i128>(s.x1)};
  const i128 g = static_cast<i128>(s.y1) - s.y2;
  const i128 f = static_cast<i128>(s.x2) - s.x1;
  return IntLine{g, f, -(g * s.x1 + f * s.y1)};
}

// X lies on the segment when the projections of X - P1 and X - P2 on its direction differ in sign.
bool OnIntSegment(const CIntSegment& s, i128 x, i128 y) {
  const i128 dx = static_cast<i128>(s.x2) - s.x1;
  const i128 dy = static_cast<i128>(s.y2) - s.y1;
  // Zero counts as not negative, so the first end point is outside and the second inside: on (0,
  // 0)-(4, 0), x = 0 gives false twice, x = 4 gives true and false.
  const bool t1 = -(dx * (x - s.x1) + dy * (y - s.y1)) < 0;
  const bool t2 = -(dx * (x - s.x2) + dy * (y - s.y2)) < 0;
  return t1 != t2;
}

}  // namespace

// ---- CLine -------------------------------------------------------------

CLine CLine::ThroughPoints(float x1, float y1, float x2, float y2, float eps) {
  // Two coinciding points also end here and give a vertical line instead of one with a and b both
  // zero.
  if (eps > std::fabs(x1 - x2)) return CLine(1.0f, 0.0f, -x1, eps);
  const float a = y1 - y2;
  const float b = x2 - x1;
  return CLine(a, b, -(a * x1 + b * y1), eps);
}

CLine CLine::ThroughPoints(const CPointF& p1, const CPointF& p2, float eps) {
  return ThroughPoints(p1.x, p1.y, p2.x, p2.y, eps);
}

CLine CLine::ThroughPoints(const CPoint& p1, const CPoint& p2, float eps) {
  return ThroughPoints(static_cast<float>(p1.x), static_cast<float>(p1.y), static_cast<float>(p2.x),
                       static_cast<float>(p2.y), eps);
}

CLine CLine::ThroughPoints(const CSegment& s, float eps) {
  return ThroughPoints(s.x1, s.y1, s.x2, s.y2, eps);
}

CLine CLine::ThroughPoints(const CIntSegment& s, float eps) {
  return ThroughPoints(static_cast<float>(s.x1), static_cast<float>(s.y1), static_cast<float>(s.x2),
                       static_cast<float>(s.y2), eps);
}

// The coefficients are chosen so that Direction(), which is (-b, a), returns (ux, uy) again.
CLine CLine::FromDirectionAndPoint(float ux, float uy, float px, float py) {
  return CLine(uy, -ux, -(px * uy - py * ux));
}

CLine CLine::PerpendicularBisector(const CPointF& p1, const CPointF& p2) {
  float a, b;
  // With nearly equal x the bisector is taken as horizontal, which also gives coinciding points a
  // usable line. Otherwise the difference of the points is the normal: (0, 0) and (4, 0) give -4x
  // + 8 = 0, that is x = 2.
  if (std::fabs(p2.x - p1.x) < kDefaultEps) {
    a = 0.0f;
    b = -1.0f;
  } else {
    a = p1.x - p2.x;
    b = p1.y - p2.y;
  }
  const float mx = (p1.x - p2.x) * 0.5f + p2.x;
  const float my = (p1.y - p2.y) * 0.5f + p2.y;
  return CLine(a, b, -(a * mx + b * my));
}

CLine CLine::FromSlopeIntercept(float m, float q, float eps) { return CLine(m, -1.0f, q, eps); }

CLine CLine::ParallelThrough(const CPointF& p) const { return CLine(a_, b_, -(a_ * p.x + b_ * p.y), eps_); }

// The point is where the line meets the y axis, or the x axis for a vertical line. The direction
// has unit length only for horizontal and vertical lines; a slanted line returns (-b, a) unscaled,
// and a line without direction returns zeros.
void CLine::GetPointAndDirection(CPointF& point, float& ux, float& uy) const {
  const bool aSmall = std::fabs(a_) < eps_;
  const bool bSmall = std::fabs(b_) < eps_;
  if (aSmall && bSmall) {
    point = CPointF{0, 0};
    ux = 0;
    uy = 0;
  } else if (aSmall) {
    point = CPointF{0, -c_ / b_};
    ux = 1;
    uy = 0;
  } else if (bSmall) {
    point = CPointF{-c_ / a_, 0};
    ux = 0;
    uy = 1;
  } else {
    point = CPointF{0, -c_ / b_};
    ux = -b_;
    uy = a_;
  }
}

void CLine::PointsAlong(const CPointF& p, float d, CPointF& plus, CPointF& minus) const {
  // Dividing by the length makes d a true distance although the line is not normalised: a = 3, b =
  // 4 and d = 10 give the offset (-8, 6). The point p need not be on the line.
  const float len = std::sqrt(a_ * a_ + b_ * b_);
  if (len < kDefaultEps) {
    plus = p;
    minus = p;
    return;
  }
  const float ux = -b_ * d / len;
  const float uy = a_ * d / len;
  plus = CPointF{p.x + ux, p.y + uy};
  minus = CPointF{p.x - ux, p.y - uy};
}

float CLine::YAt(float x) const {
  // A vertical line has no single y, so the answer is 0, which callers cannot tell from a real
  // result.
  if (eps_ > std::fabs(b_)) return 0.0f;
  return -a_ / b_ * x - c_ / b_;
}

float CLine::XAt(float y) const {
  if (std::fabs(a_) > eps_) return (-b_ * y - c_) / a_;
  return 0.0f;
}

float CLine::AngleTo(const CPointF& v) const {
  const float den = a_ * v.x + b_ * v.y;
  if (std::fabs(den) < eps_) return 1.5707963f;
  return std::atan((a_ * v.y + b_ * v.x) / den);
}

float CLine::SquaredDistance(float x, float y) const {
  // t is the multiple of the normal (a, b) that leads from the foot of the perpendicular to the
  // point. For 3x + 4y - 25 = 0 and (0, 0), t is -1, the foot is (3, 4) and the result 25.
  const float t = (a_ * x + b_ * y + c_) / (a_ * a_ + b_ * b_);
  const float fx = x - a_ * t;
  const float fy = y - b_ * t;
  return (x - fx) * (x - fx) + (y - fy) * (y - fy);
}

// Solves both equations by Cramer's rule. The tolerance is the argument, not the one stored in
// either line.
bool IntersectLines(CPointF& out, const CLine& l1, const CLine& l2, float eps) {
  const float det = l1.a() * l2.b() - l2.a() * l1.b();
  if (eps > std::fabs(det)) return false;
  out.x = (l1.b() * l2.c() - l2.b() * l1.c()) / det;
  out.y = (l2.a() * l1.c() - l1.a() * l2.c()) / det;
  return true;
}

// ---- CVanishingPoint -----------------------------------------------------

CVanishingPoint::CVanishingPoint(const CLine& l1, const CLine& l2) {
  const float det = l1.a() * l2.b() - l1.b() * l2.a();
  if (std::fabs(det) < CLine::kDefaultEps) {
    // Parallel lines keep only the direction of l1; x, y, ix and iy stay 0, so atInfinity must be
    // checked before they are used.
    atInfinity = true;
    dx = -l1.b();
    dy = l1.a();
    return;
  }
  x = (l1.b() * l2.c() - l2.b() * l1.c()) / det;
  y = (l2.a() * l1.c() - l1.a() * l2.c()) / det;
  ix = RoundHalfUp(x);
  iy = RoundHalfUp(y);
}

CLine CVanishingPoint::LineThrough(const CPointF& p) const {
  // At infinity a second point is made by stepping from p along the shared direction.
  if (atInfinity) return CLine::ThroughPoints(p.x, p.y, p.x + dx, p.y + dy);
  return CLine::ThroughPoints(x, y, p.x, p.y);
}

CLine CVanishingPoint::LineThrough(const CPoint& p) const {
  return LineThrough(CPointF{static_cast<float>(p.x), static_cast<float>(p.y)});
}

CIntSegment CVanishingPoint::SegmentTo(const CPoint& p) const { return CIntSegment(p, CPoint{ix, iy}); }

CIntSegment CVanishingPoint::SegmentThrough(const CPoint& p, const CIntRect& r) const {
  if (!atInfinity) return SegmentTo(p);
  const CLine l = CLine::FromDirectionAndPoint(dx, dy, static_cast<float>(p.x), static_cast<float>(p.y));
  CIntSegment out;
  if (std::fabs(l.a()) < CLine::kDefaultEps && std::fabs(l.b()) < CLine::kDefaultEps) return out;
  // When the line misses the rectangle, out keeps its zeros and the caller gets (0, 0)-(0, 0).
  ClipLineToRect(out, l, r);
  return out;
}

// ---- CIntSegment ---------------------------------------------------------

CIntSegment::CIntSegment(const CPoint& p1, const CPoint& p2)
    : x1(static_cast<int32_t>(p1.x)),
      y1(static_cast<int32_t>(p1.y)),
      x2(static_cast<int32_t>(p2.x)),
      y2(static_cast<int32_t>(p2.y)) {}

CIntSegment::CIntSegment(const CPointF& p1, const CPointF& p2) : CIntSegment(p1.x, p1.y, p2.x, p2.y) {}

// Cuts the fraction off, whereas RoundSegment rounds: 2.7 becomes 2 here and 3 there.
CIntSegment::CIntSegment(float ax1, float ay1, float ax2, float ay2)
    : x1(SaturatingTrunc<int32_t>(ax1)),
      y1(SaturatingTrunc<int32_t>(ay1)),
      x2(SaturatingTrunc<int32_t>(ax2)),
      y2(SaturatingTrunc<int32_t>(ay2)) {}

CIntSegment::CIntSegment(const CData& node)
    : x1(node.GetInt(kTokenX0, 0)),
      y1(node.GetInt(kTokenY0, 0)),
      x2(node.GetInt(kTokenX1, 0)),
      y2(node.GetInt(kTokenY1, 0)) {}

CIntSegment RoundSegment(const CSegment& s) {
  CIntSegment r;
  r.x1 = RoundHalfUp(s.x1);
  r.y1 = RoundHalfUp(s.y1);
  r.x2 = RoundHalfUp(s.x2);
  r.y2 = RoundHalfUp(s.y2);
  return r;
}

// The one size scales x and y alike: with size 1920, 8192 becomes 960, and ToVirtual turns 960
// back into 8192.
CIntSegment CIntSegment::FromVirtual(int32_t size) const {
  auto f = [size](int32_t v) { return static_cast<int32_t>(PixelFromVirtual(v, size)); };
  return CIntSegment(f(x1), f(y1), f(x2), f(y2));
}

CIntSegment CIntSegment::ToVirtual(int32_t size) const {
  auto f = [size](int32_t v) { return static_cast<int32_t>(VirtualFromPixel(v, size)); };
  return CIntSegment(f(x1), f(y1), f(x2), f(y2));
}

CPoint CIntSegment::Midpoint() const {
  // The sum is formed in 64 bits because two int32 values can overflow; the halving truncates
  // toward zero.
  return CPoint{(static_cast<int64_t>(x1) + x2) / 2, (static_cast<int64_t>(y1) + y2) / 2};
}

CLine CIntSegment::ToLine() const { return CLine::ThroughPoints(*this); }

bool CIntSegment::IntersectLine(CPointF& out, const CLine& l) const {
  const CLine own = ToLine();
  CPointF p;
  if (!IntersectLines(p, own, l)) return false;
  // Stored before the extent test, so a false result can still leave the lines' crossing in out.
  out = p;
  const float a = own.a();
  const float b = own.b();
  // e1 and e2 measure the ends relative to the crossing along the segment's direction. Opposite
  // signs mean it lies between them, and zero means it is an end point. On (0, 0)-(4, 0), a
  // crossing at x = 1 gives -4 and 12, one at x = 6 gives -24 and -8.
  const float d = p.y * a - p.x * b;
  const float e1 = static_cast<float>(x1) * b - static_cast<float>(y1) * a + d;
  const float e2 = static_cast<float>(x2) * b - static_cast<float>(y2) * a + d;
  if (e1 > 0 && e2 > 0) return false;
  if (e1 < 0) return e2 >= 0;
  return true;
}

bool CIntSegment::IntersectLine(CPoint& out, const CLine& l) const {
  CPointF p;
  const bool hit = IntersectLine(p, l);
  out = CPoint{RoundHalfUp(p.x), RoundHalfUp(p.y)};
  return hit;
}

// Uses the keys that the CData constructor reads, so a segment survives the round trip.
CData CIntSegment::ToCData() const {
  CData node;
  node.AddInt(kTokenX0, x1);
  node.AddInt(kTokenY0, y1);
  node.AddInt(kTokenX1, x2);
  node.AddInt(kTokenY1, y2);
  return node;
}

// ---- side tests and segment crossings -------------------------------------

bool IsNegativeSide(const CPointF& p0, const CPointF& p1, const CPointF& x) {
  const float a = p0.y - p1.y;
  const float b = p1.x - p0.x;
  return a * x.x + b * x.y - (a * p0.x + b * p0.y) < 0;
}

bool SegmentProjectionsDisjoint(const CIntSegment& s, const CIntSegment& t) {
  // Products of 33-bit differences: 128 bits hold them for any int32 coordinates.
  const i128 dx = static_cast<i128>(t.x2) - t.x1;
  const i128 dy = static_cast<i128>(t.y2) - t.y1;
  auto proj = [&](i128 tx, i128 ty, i128 px, i128 py) { return dx * (tx - px) + dy * (ty - py); };
  const i128 v[4] = {proj(t.x1, t.y1, s.x1, s.y1), proj(t.x2, t.y2, s.x1, s.y1), proj(t.x1, t.y1, s.x2, s.y2),
                     proj(t.x2, t.y2, s.x2, s.y2)};
  // Each value projects one end of t minus one end of s on t's direction. With t = (0, 0)-(4, 0),
  // s from x = 5 to 7 gives -20, -4, -28, -12, so they are disjoint; s from x = 3 to 7 mixes the
  // signs.
  const bool allNeg = v[0] < 0 && v[1] < 0 && v[2] < 0 && v[3] < 0;
  const bool allNonNeg = v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[3] >= 0;
  return allNeg || allNonNeg;
}

bool IntersectIntSegments(CPoint& out, const CIntSegment& s1, const CIntSegment& s2) {
  const IntLine l1 = LineOf(s1);
  const IntLine l2 = LineOf(s2);
  const i128 det = l1.g * l2.f - l2.g * l1.f;
  if (det != 0) {
    // The division truncates toward zero, and the tests below use this whole-number point rather
    // than the exact crossing.
    const i128 x = ((l1.f * l2.h - l2.f * l1.h) * 64 / det) / 64;
    const i128 y = ((l2.g * l1.h - l1.g * l2.h) * 64 / det) / 64;
    out = CPoint{SaturateTo64(x), SaturateTo64(y)};
    // out is already written even if this is false; the parallel cases below leave it untouched,
    // also when they return true.
    return OnIntSegment(s1, x, y) && OnIntSegment(s2, x, y);
  }
  // Parallel: overlapping only when collinear and the projections meet.
  if (l1.g * s2.x2 + l1.f * s2.y2 == l1.g * s1.x2 + l1.f * s1.y2) return !SegmentProjectionsDisjoint(s1, s2);
  return false;
}

bool CSegment::Intersects(const CSegment& other) const {
  // Only the finite crossing is of interest here; parallel lines, collinear ones included, count
  // as not intersecting.
  const CVanishingPoint vp(CLine::ThroughPoints(*this), CLine::ThroughPoints(other));
  if (vp.atInfinity) return false;
  const CPointF p{vp.x, vp.y};
  // Either extent suffices: the two tests are joined by "or".
  if (WithinExtent(*this, p)) return true;
  return WithinExtent(other, p);
}

// ---- clipping ----------------------------------------------------------------

CSegment IntersectLineWithSides(const CLine& l, const CSegment& side1, const CSegment& side2) {
  CPointF p1, p2;
  IntersectLines(p1, l, CLine::ThroughPoints(side1));
  IntersectLines(p2, l, CLine::ThroughPoints(side2));
  return CSegment(p1, p2);
}

bool ClipLineToRect(CSegment& out, const CLine& l, const CIntRect& r) {
  if (std::fabs(l.a()) < CLine::kDefaultEps && std::fabs(l.b()) < l.eps()) return false;
  const float left = static_cast<float>(r.left), top = static_cast<float>(r.top);
  const float right = static_cast<float>(r.right), bottom = static_cast<float>(r.bottom);
  const CPointF corner[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  bool neg[4];
  // A corner exactly on the line counts as not negative.
  for (int i = 0; i < 4; ++i) neg[i] = l.ValueAt(corner[i].x, corner[i].y) < 0;
  // Sides: 0 top, 1 right, 2 bottom, 3 left; side i joins corner i and corner i + 1.
  bool crossed[4];
  // Differing signs at its two corners mean the line passes through that side. For y = 5 and a
  // square from 0 to 10, only right and left are crossed.
  for (int i = 0; i < 4; ++i) crossed[i] = neg[i] != neg[(i + 1) % 4];
  // The pairs fix the order of the result: the end on the lower-numbered side comes first,
  // whatever the line's direction.
  static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (const auto& pair : kPairs) {
    if (crossed[pair[0]] && crossed[pair[1]]) {
      const CSegment s1(corner[pair[0]], corner[(pair[0] + 1) % 4]);
      const CSegment s2(corner[pair[1]], corner[(pair[1] + 1) % 4]);
      out = IntersectLineWithSides(l, s1, s2);
      return true;
    }
  }
  return false;
}

bool ClipLineToRect(CIntSegment& out, const CLine& l, const CIntRect& r) {
  CSegment s;
  // Clipping into a local keeps out unchanged on a miss.
  if (!ClipLineToRect(s, l, r)) return false;
  out = RoundSegment(s);
  return true;
}

bool ClipLineToRect(CPointF& p1, CPointF& p2, const CLine& l, const CIntRect& r) {
  CSegment s;
  if (!ClipLineToRect(s, l, r)) return false;
  p1 = CPointF{s.x1, s.y1};
  p2 = CPointF{s.x2, s.y2};
  return true;
}

}  // namespace zqlib
