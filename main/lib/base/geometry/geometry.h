// Plane geometry value types: points, segments, rectangles, lines with their
// own tolerance, and vanishing points. Plain values, no virtual functions.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "main/lib/base/cdata/token_table.h"

namespace zqlib {

class CData;

// Keys of the geometry records' CData form.
inline constexpr int32_t kTokenX0 = TokenId("X0"), kTokenY0 = TokenId("Y0"), kTokenX1 = TokenId("X1"),
                         kTokenY1 = TokenId("Y1");

// Truncation of a floating value toward zero into an integer type. Values
// outside the type's range saturate and NaN gives 0, so no conversion is ever
// undefined; values in range convert exactly as a plain cast does.
template <typename I>
inline I SaturatingTrunc(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// int(v + 0.5): the rounding the geometry code uses everywhere.
inline int32_t RoundHalfUp(float v) { return SaturatingTrunc<int32_t>(static_cast<double>(v + 0.5f)); }

// A 128-bit value clamped into 64 bits.
inline int64_t SaturateTo64(__int128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Virtual (16384 per axis) <-> pixel conversions with one extent for both axes.
inline int64_t PixelFromVirtual(int64_t v, int32_t size) {
  return SaturateTo64((static_cast<__int128>(v) * size + 8192) / 16384);
}
// A size of 0 has no virtual form: it gives 0 as the coordinate exports do.
inline int64_t VirtualFromPixel(int64_t p, int32_t size) {
  if (size == 0) return 0;
  return SaturateTo64((static_cast<__int128>(p) * 16384 + size / 2) / size);
}

struct CPoint {
  int64_t x = 0;
  int64_t y = 0;
  bool operator==(const CPoint&) const = default;
};

struct CPointF {
  float x = 0;
  float y = 0;
  bool operator==(const CPointF&) const = default;
};

class CLine;

struct CSegment {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  CSegment() = default;
  CSegment(float ax1, float ay1, float ax2, float ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}
  CSegment(const CPointF& p1, const CPointF& p2) : x1(p1.x), y1(p1.y), x2(p2.x), y2(p2.y) {}
  bool operator==(const CSegment&) const = default;

  // True when the crossing point of the two lines lies within this segment's
  // extent or, failing that, within the other's.
  bool Intersects(const CSegment& other) const;
};

struct CIntRect {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const CIntRect&) const = default;
};

struct CIntSegment {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  CIntSegment() = default;
  CIntSegment(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}
  CIntSegment(const CPoint& p1, const CPoint& p2);
  CIntSegment(const CPointF& p1, const CPointF& p2);
  CIntSegment(float ax1, float ay1, float ax2, float ay2);
  // From int32 "X0", "Y0", "X1", "Y1" at the tree's top level; a key that is
  // absent or of another type gives 0.
  explicit CIntSegment(const CData& node);
  bool operator==(const CIntSegment&) const = default;

  CIntSegment FromVirtual(int32_t size) const;
  CIntSegment ToVirtual(int32_t size) const;
  CPoint Midpoint() const;
  CLine ToLine() const;
  // The crossing of the segment with l; true when it lies on the segment (end points included).
  bool IntersectLine(CPointF& out, const CLine& l) const;
  // As above, the point rounded; written also for parallel lines (then (0, 0)).
  bool IntersectLine(CPoint& out, const CLine& l) const;
  CData ToCData() const;
};

// The line a*x + b*y + c = 0 with its own tolerance. Never normalised.
class CLine {
 public:
  static constexpr float kDefaultEps = 1e-6f;

  CLine() = default;
  CLine(float a, float b, float c, float eps = kDefaultEps) : a_(a), b_(b), c_(c), eps_(eps) {}

  // Through two points: vertical (x = x1) when |x1 - x2| is below eps.
  static CLine ThroughPoints(float x1, float y1, float x2, float y2, float eps = kDefaultEps);
  static CLine ThroughPoints(const CPointF& p1, const CPointF& p2, float eps = kDefaultEps);
  static CLine ThroughPoints(const CPoint& p1, const CPoint& p2, float eps = kDefaultEps);
  static CLine ThroughPoints(const CSegment& s, float eps = kDefaultEps);
  static CLine ThroughPoints(const CIntSegment& s, float eps = kDefaultEps);
  static CLine FromDirectionAndPoint(float ux, float uy, float px, float py);
  static CLine PerpendicularBisector(const CPointF& p1, const CPointF& p2);
  static CLine FromSlopeIntercept(float m, float q, float eps = kDefaultEps);

  float a() const { return a_; }
  float b() const { return b_; }
  float c() const { return c_; }
  float eps() const { return eps_; }

  CLine ParallelThrough(const CPointF& p) const;
  void GetPointAndDirection(CPointF& point, float& ux, float& uy) const;
  bool IsVertical() const { return std::fabs(b_) < eps_; }
  CPointF Direction() const { return CPointF{-b_, a_}; }
  void Direction(float& ux, float& uy) const {
    ux = -b_;
    uy = a_;
  }
  void PointsAlong(const CPointF& p, float d, CPointF& plus, CPointF& minus) const;
  float YAt(float x) const;
  float XAt(float y) const;
  float Slope() const { return -a_ / b_; }
  float Intercept() const { return -c_ / b_; }
  void GetCoefficients(float& a, float& b, float& c) const {
    a = a_;
    b = b_;
    c = c_;
  }
  float AngleTo(const CPointF& v) const;
  float SquaredDistance(float x, float y) const;
  float ValueAt(float x, float y) const { return a_ * x + b_ * y + c_; }

 private:
  float a_ = 0, b_ = 0, c_ = 0;
  float eps_ = kDefaultEps;
};

// False (out untouched) when |det| is below eps.
bool IntersectLines(CPointF& out, const CLine& l1, const CLine& l2, float eps = CLine::kDefaultEps);

class CVanishingPoint {
 public:
  CVanishingPoint() = default;
  CVanishingPoint(const CLine& l1, const CLine& l2);

  bool atInfinity = false;
  float dx = 0, dy = 0;
  float x = 0, y = 0;
  int64_t ix = 0, iy = 0;

  CLine LineThrough(const CPointF& p) const;
  CLine LineThrough(const CPoint& p) const;
  CPoint OffsetFrom(const CPoint& p) const { return CPoint{p.x - ix, p.y - iy}; }
  CIntSegment SegmentTo(const CPoint& p) const;
  CIntSegment SegmentThrough(const CPoint& p, const CIntRect& r) const;
};

CIntSegment RoundSegment(const CSegment& s);

bool IsNegativeSide(const CPointF& p0, const CPointF& p1, const CPointF& x);
inline bool IsNotNegativeSide(const CPointF& p0, const CPointF& p1, const CPointF& x) {
  return !IsNegativeSide(p0, p1, x);
}
// True when both end points of s project on the same side outside t.
bool SegmentProjectionsDisjoint(const CIntSegment& s, const CIntSegment& t);
// Crossing point of two integer segments; see the source for the collinear case.
bool IntersectIntSegments(CPoint& out, const CIntSegment& s1, const CIntSegment& s2);

// The crossings of l with two sides of a rectangle (a side parallel to l gives (0, 0)).
CSegment IntersectLineWithSides(const CLine& l, const CSegment& side1, const CSegment& side2);
// The line clipped to the rectangle's border; false when it misses the rectangle.
bool ClipLineToRect(CSegment& out, const CLine& l, const CIntRect& r);
bool ClipLineToRect(CIntSegment& out, const CLine& l, const CIntRect& r);
bool ClipLineToRect(CPointF& p1, CPointF& p2, const CLine& l, const CIntRect& r);

}  // namespace zqlib
