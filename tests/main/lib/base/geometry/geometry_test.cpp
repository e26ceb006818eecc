/*
 * Pins down the conventions of the line, segment and vanishing point types: coefficient signs,
 * treatment of parallel input, end point rules, rounding and saturation. Lines are held as a*x +
 * b*y + c = 0, and most other operations are checked through lines or segments built from points.
 * Integer intersections are compared with an exact 128-bit calculation, and the CData conversions
 * are checked in both directions. Expected values include the order of result points and whether
 * an output is written on failure, since callers can depend on either.
 */
#include "main/lib/base/geometry/geometry.h"

#include "main/lib/base/cdata/cdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace zqlib {
namespace {

using i128 = __int128;

// Equals the default tolerance of CLine, so the cases at this value and one float step below it
// sit on either side of the limit.
constexpr float kEps = 1e-6f;

// The coefficients are compared as they are, not up to a factor, so a change of sign or scale
// fails even where the line stays the same.
struct LineCase {
  const char* name;
  CLine line;
  float a, b, c;
};

TEST(CLineTest, ConstructionForms) {
  const float below = std::nextafter(kEps, 0.0f);
  // Two points give a = y1 - y2 and b = x2 - x1: (1, 2) and (4, 8) yield -6, 3 and c = 0. A
  // vertical line is stored as 1, 0, -x1 instead. The direction form has the opposite signs, a =
  // dy and b = -dx, so direction (2, 3) through (1, 1) gives 3, -2, -1.
  const LineCase cases[] = {
      {"dx equal to eps is not vertical", CLine::ThroughPoints(0.0f, 0.0f, kEps, 1.0f), -1.0f, kEps, 0.0f},
      {"dx just below eps is vertical", CLine::ThroughPoints(2.0f, 0.0f, 2.0f + below, 7.0f), 1.0f, 0.0f,
       -2.0f},
      {"equal points give x = x1", CLine::ThroughPoints(CPointF{3, 4}, CPointF{3, 4}), 1.0f, 0.0f, -3.0f},
      {"general two points", CLine::ThroughPoints(CPoint{1, 2}, CPoint{4, 8}), -6.0f, 3.0f, 0.0f},
      {"integer segment", CLine::ThroughPoints(CIntSegment(0, 1, 2, 5)), -4.0f, 2.0f, -2.0f},
      {"direction and point", CLine::FromDirectionAndPoint(2, 3, 1, 1), 3.0f, -2.0f, -1.0f},
      {"bisector of a vertical pair", CLine::PerpendicularBisector(CPointF{1, 0}, CPointF{1, 4}), 0.0f, -1.0f,
       2.0f},
      {"bisector", CLine::PerpendicularBisector(CPointF{0, 0}, CPointF{4, 2}), -4.0f, -2.0f, 10.0f},
      {"slope and intercept", CLine::FromSlopeIntercept(2, 5), 2.0f, -1.0f, 5.0f},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_FLOAT_EQ(tc.line.a(), tc.a);
    EXPECT_FLOAT_EQ(tc.line.b(), tc.b);
    EXPECT_FLOAT_EQ(tc.line.c(), tc.c);
  }
  EXPECT_FLOAT_EQ(CLine::ThroughPoints(0, 0, 1, 1, 0.5f).eps(), 0.5f);
}

TEST(CLineTest, EvaluationOnAxisParallelLines) {
  const CLine vertical = CLine::ThroughPoints(5, 0, 5, 10);
  const CLine horizontal = CLine::ThroughPoints(0, 3, 10, 3);
  EXPECT_TRUE(vertical.IsVertical());
  EXPECT_FALSE(horizontal.IsVertical());
  // A vertical line has no single y and a horizontal one no single x; both queries answer 0
  // instead of dividing by zero. The caller must test for this, as 0 is also an ordinary result.
  EXPECT_EQ(vertical.YAt(7), 0.0f);
  EXPECT_FLOAT_EQ(vertical.XAt(123), 5.0f);
  EXPECT_EQ(horizontal.XAt(7), 0.0f);
  EXPECT_FLOAT_EQ(horizontal.YAt(42), 3.0f);

  const CLine diag = CLine::ThroughPoints(0, 1, 2, 5);  // y = 2x + 1
  EXPECT_FLOAT_EQ(diag.YAt(3), 7.0f);
  EXPECT_FLOAT_EQ(diag.XAt(7), 3.0f);
  EXPECT_FLOAT_EQ(diag.Slope(), 2.0f);
  EXPECT_FLOAT_EQ(diag.Intercept(), 1.0f);
  EXPECT_FLOAT_EQ(diag.SquaredDistance(0, 6), 5.0f);  // distance sqrt(5) from (0, 6)
  // The vector (1, 2) runs along the line, yet the angle is a quarter turn: it is measured against
  // the normal (a, b) = (-4, 2), whose dot product with (1, 2) is 0.
  EXPECT_FLOAT_EQ(diag.AngleTo(CPointF{1, 2}), 1.5707963f);

  CPointF p, plus, minus;
  float ux, uy;
  horizontal.GetPointAndDirection(p, ux, uy);
  EXPECT_EQ(p, (CPointF{0, 3}));
  EXPECT_EQ(ux, 1.0f);
  vertical.GetPointAndDirection(p, ux, uy);
  EXPECT_EQ(p, (CPointF{5, 0}));
  EXPECT_EQ(uy, 1.0f);
  // With a and b both zero there is no line, and the outputs become the origin and a zero
  // direction.
  CLine(0, 0, 1).GetPointAndDirection(p, ux, uy);
  EXPECT_EQ(p, (CPointF{0, 0}));
  EXPECT_EQ(ux, 0.0f);

  horizontal.PointsAlong(CPointF{1, 3}, 2, plus, minus);
  // One point lies 2 units to each side of (1, 3), at x = 3 and x = -1. Which of them is called
  // plus is left open by the fabs.
  EXPECT_FLOAT_EQ(std::fabs(plus.x - minus.x), 4.0f);
  EXPECT_FLOAT_EQ(plus.y, 3.0f);
  // Without a direction both outputs fall back to the given point.
  CLine(0, 0, 0).PointsAlong(CPointF{1, 3}, 2, plus, minus);
  EXPECT_EQ(plus, (CPointF{1, 3}));
  EXPECT_EQ(minus, (CPointF{1, 3}));

  const CLine par = diag.ParallelThrough(CPointF{0, 0});
  EXPECT_FLOAT_EQ(par.YAt(1), 2.0f);
}

TEST(CLineTest, IntersectLinesHonoursEpsStrictly) {
  const CLine l1(1, 0, -2);  // x = 2
  CPointF out{-7, -7};
  // The determinant is 1 * kEps, exactly the tolerance, and still counts as crossing. The second
  // line is kEps * y = 3 * kEps, hence y = 3.
  EXPECT_TRUE(IntersectLines(out, l1, CLine(0, kEps, -3 * kEps)));
  EXPECT_FLOAT_EQ(out.x, 2.0f);
  EXPECT_FLOAT_EQ(out.y, 3.0f);

  out = CPointF{-7, -7};
  EXPECT_FALSE(IntersectLines(out, l1, CLine(0, std::nextafter(kEps, 0.0f), -1)));
  // Lines taken as parallel leave the output alone, so a caller keeps whatever it held before.
  EXPECT_EQ(out, (CPointF{-7, -7}));
}

TEST(CVanishingPointTest, ParallelAndCrossingLines) {
  const CLine l1 = CLine::ThroughPoints(0, 0, 4, 2);
  const CLine l2 = CLine::ThroughPoints(0, 5, 4, 7);
  const CVanishingPoint inf(l1, l2);
  EXPECT_TRUE(inf.atInfinity);
  // For parallel lines the direction is (-b, a) of the first line, here (-4, -2), which is not
  // normalised.
  EXPECT_FLOAT_EQ(inf.dx, -l1.b());
  EXPECT_FLOAT_EQ(inf.dy, l1.a());

  const CVanishingPoint vp(CLine::ThroughPoints(0, 0, 10, 10), CLine::ThroughPoints(0, 20, 10, 9.4f));
  ASSERT_FALSE(vp.atInfinity);
  // The lines y = x and y = 20 - 1.06x meet at 20 / 2.06 = 9.7087. The integer position is rounded
  // to 10, and the offset is the point minus that position: 3 - 10 = -7 and 4 - 10 = -6.
  EXPECT_NEAR(vp.x, 9.708738f, 1e-4);
  EXPECT_EQ(vp.ix, 10);
  EXPECT_EQ(vp.iy, 10);
  EXPECT_EQ(vp.OffsetFrom(CPoint{3, 4}), (CPoint{-7, -6}));
  EXPECT_EQ(vp.SegmentTo(CPoint{1, 2}), CIntSegment(1, 2, 10, 10));
  EXPECT_EQ(vp.SegmentThrough(CPoint{1, 2}, CIntRect{0, 0, 100, 100}), CIntSegment(1, 2, 10, 10));

  // At infinity the segment runs through p in the direction, clipped to the rectangle.
  const CVanishingPoint horizontal(CLine(0, 1, -3), CLine(0, 1, -8));
  EXPECT_EQ(horizontal.SegmentThrough(CPoint{5, 4}, CIntRect{0, 0, 20, 10}), CIntSegment(20, 4, 0, 4));
  const CLine through = horizontal.LineThrough(CPoint{5, 4});
  EXPECT_NEAR(through.YAt(17), 4.0f, 1e-5);
  // A default vanishing point acts as the finite point (0, 0). With only the flag set it has no
  // direction to follow, and the result is the default segment.
  EXPECT_EQ(CVanishingPoint().SegmentThrough(CPoint{5, 4}, CIntRect{0, 0, 20, 10}), CIntSegment(5, 4, 0, 0));
  CVanishingPoint degenerate;
  degenerate.atInfinity = true;
  EXPECT_EQ(degenerate.SegmentThrough(CPoint{5, 4}, CIntRect{0, 0, 20, 10}), CIntSegment());

  // The line to a finite point is built with the vanishing point first.
  const CLine toVp = vp.LineThrough(CPointF{vp.x, 0});
  EXPECT_TRUE(toVp.IsVertical());
  EXPECT_FLOAT_EQ(toVp.c(), -vp.x);
}

// The flag writesOut is separate from hit because the point is also stored when the lines cross
// but the segments do not; it stays untouched for parallel and collinear input.
struct IntSegCase {
  const char* name;
  CIntSegment s1, s2;
  bool hit;
  bool writesOut;
  CPoint out;
};

TEST(IntersectIntSegmentsTest, Table) {
  // The second row crosses at (1.5, 0.5), truncated to (1, 0). The fifth has its lines meeting at
  // (2.5, 2.5), outside both segments, so (2, 2) is written although the answer is false. The end
  // point rule is one-sided: swapping the ends of s1 turns a touch at (10, 0) from a hit into a
  // miss.
  const IntSegCase cases[] = {
      {"crossing", {0, 0, 10, 10}, {0, 10, 10, 0}, true, true, {5, 5}},
      {"crossing, truncated point", {0, 0, 3, 1}, {0, 1, 3, 0}, true, true, {1, 0}},
      {"touching at the far end of both", {0, 0, 10, 0}, {5, 5, 10, 0}, true, true, {10, 0}},
      {"touching at the first end of s1 does not count", {10, 0, 0, 0}, {5, 5, 10, 0}, false, true, {10, 0}},
      {"lines cross outside the segments", {0, 0, 1, 1}, {5, 0, 6, -1}, false, true, {2, 2}},
      {"collinear overlapping", {0, 0, 10, 0}, {5, 0, 20, 0}, true, false, {}},
      {"collinear disjoint", {0, 0, 10, 0}, {15, 0, 20, 0}, false, false, {}},
      {"collinear vertical overlapping", {3, 0, 3, 10}, {3, 4, 3, 6}, true, false, {}},
      {"parallel", {0, 0, 10, 0}, {0, 1, 10, 1}, false, false, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CPoint out{-99, -99};
    EXPECT_EQ(IntersectIntSegments(out, tc.s1, tc.s2), tc.hit);
    EXPECT_EQ(out, (tc.writesOut ? tc.out : CPoint{-99, -99}));
  }
}

// Exact crossing point by the parametric form, truncated toward zero.
CPoint OracleCrossing(const CIntSegment& s1, const CIntSegment& s2) {
  // Solves s1.start + (num / den) * d1. Differences of int32 values need 33 bits and the final
  // products close to 100, hence 128-bit arithmetic throughout. The caller must rule out den == 0.
  const i128 d1x = i128(s1.x2) - s1.x1, d1y = i128(s1.y2) - s1.y1;
  const i128 d2x = i128(s2.x2) - s2.x1, d2y = i128(s2.y2) - s2.y1;
  const i128 den = d1x * d2y - d1y * d2x;
  const i128 num = (i128(s2.x1) - s1.x1) * d2y - (i128(s2.y1) - s1.y1) * d2x;
  return CPoint{static_cast<int64_t>((i128(s1.x1) * den + num * d1x) / den),
                static_cast<int64_t>((i128(s1.y1) * den + num * d1y) / den)};
}

TEST(IntersectIntSegmentsTest, CoordinatesNearTheInt32Ends) {
  // Starting at min + 1 makes the range symmetric, so the two diagonals cross at exactly (0, 0).
  const int32_t lo = std::numeric_limits<int32_t>::min() + 1, hi = std::numeric_limits<int32_t>::max();
  CPoint out;
  EXPECT_TRUE(IntersectIntSegments(out, CIntSegment(lo, lo, hi, hi), CIntSegment(lo, hi, hi, lo)));
  EXPECT_EQ(out, (CPoint{0, 0}));
  // Collinear pieces far apart on a long line: 32-bit products would wrap here.
  EXPECT_FALSE(IntersectIntSegments(out, CIntSegment(lo, 0, lo / 2, 0), CIntSegment(hi / 2, 0, hi, 0)));
  EXPECT_TRUE(IntersectIntSegments(out, CIntSegment(lo, 0, hi / 2, 0), CIntSegment(0, 0, hi, 0)));
  EXPECT_TRUE(
      SegmentProjectionsDisjoint(CIntSegment(lo, lo, lo / 2, lo / 2), CIntSegment(hi / 2, hi / 2, hi, hi)));

  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> any(lo, hi);
  for (int i = 0; i < 2000; ++i) {
    const CIntSegment s1(any(rng), any(rng), any(rng), any(rng));
    const CIntSegment s2(any(rng), any(rng), any(rng), any(rng));
    if (s1.x1 == s1.x2 || s2.x1 == s2.x2) continue;
    const i128 den =
        (i128(s1.x2) - s1.x1) * (i128(s2.y2) - s2.y1) - (i128(s1.y2) - s1.y1) * (i128(s2.x2) - s2.x1);
    // Parallel pairs have no crossing point, and the oracle would divide by zero.
    if (den == 0) continue;
    const CPoint expect = OracleCrossing(s1, s2);
    if (expect.x != static_cast<int64_t>(static_cast<int32_t>(expect.x))) continue;  // far outside: saturates
    // Only the written point matters here. Random segments often miss each other while their lines
    // cross, so the returned flag is ignored.
    IntersectIntSegments(out, s1, s2);
    ASSERT_EQ(out, expect) << i;
  }
}

TEST(CIntSegmentTest, IntersectLineCountsEndPoints) {
  const CIntSegment seg(0, 0, 10, 0);
  CPointF p;
  // Both end points count here, unlike in IntersectIntSegments, where the first end of s1 does
  // not.
  EXPECT_TRUE(seg.IntersectLine(p, CLine(1, 0, -10)));  // x = 10, the end point
  EXPECT_FLOAT_EQ(p.x, 10.0f);
  EXPECT_TRUE(seg.IntersectLine(p, CLine(1, 0, 0)));  // x = 0, the start point
  EXPECT_TRUE(seg.IntersectLine(p, CLine(1, 0, -4)));
  EXPECT_FALSE(seg.IntersectLine(p, CLine(1, 0, -11)));
  EXPECT_FALSE(seg.IntersectLine(p, CLine(1, 0, 1)));

  CPoint ip{5, 5};
  EXPECT_FALSE(seg.IntersectLine(ip, CLine(0, 1, -3)));  // parallel: the zero point is written
  EXPECT_EQ(ip, (CPoint{0, 0}));
  // The integer overload rounds the crossing: x = 2.6 becomes 3, where truncation would give 2.
  EXPECT_TRUE(seg.IntersectLine(ip, CLine::ThroughPoints(2.6f, -1.0f, 2.6f, 1.0f)));
  EXPECT_EQ(ip, (CPoint{3, 0}));
}

TEST(CSegmentTest, IntersectsWhenThePointLiesOnEitherSegment) {
  EXPECT_TRUE(CSegment(0, 0, 10, 10).Intersects(CSegment(0, 10, 10, 0)));
  // The crossing (5, 0) lies on the first segment only: still true.
  EXPECT_TRUE(CSegment(0, 0, 10, 0).Intersects(CSegment(5, 2, 5, 8)));
  EXPECT_TRUE(CSegment(5, 2, 5, 8).Intersects(CSegment(0, 0, 10, 0)));
  EXPECT_FALSE(CSegment(0, 0, 1, 0).Intersects(CSegment(5, 2, 5, 8)));
  EXPECT_FALSE(CSegment(0, 0, 10, 0).Intersects(CSegment(0, 1, 10, 1)));
}

TEST(ClipLineToRectTest, CrossedSidesAndMisses) {
  const CIntRect r{0, 0, 10, 10};
  CSegment s;
  // Horizontal line y = 5: right and left sides.
  ASSERT_TRUE(ClipLineToRect(s, CLine(0, 1, -5), r));
  // The point on the right side comes first and the left one second; callers that use the
  // direction of the clipped segment depend on this order.
  EXPECT_EQ(s, CSegment(10, 5, 0, 5));
  // Through the corner (0, 0): the corner sits on the non-negative side, so the
  // first crossed pair in the fixed order is top and right.
  const CLine diag = CLine::ThroughPoints(0, 0, 10, 5);
  ASSERT_TRUE(ClipLineToRect(s, diag, r));
  EXPECT_FLOAT_EQ(s.x1, 0.0f);
  EXPECT_FLOAT_EQ(s.y1, 0.0f);
  EXPECT_FLOAT_EQ(s.x2, 10.0f);
  EXPECT_FLOAT_EQ(s.y2, 5.0f);
  EXPECT_FALSE(ClipLineToRect(s, CLine(0, 1, -20), r));
  EXPECT_FALSE(ClipLineToRect(s, CLine(0, 0, 1), r));

  CIntSegment is;
  // The clipped ends are rounded, so x = 3.6 becomes 4, while the float overload below keeps 3.6.
  ASSERT_TRUE(ClipLineToRect(is, CLine(1, 0, -3.6f), r));
  EXPECT_EQ(is, CIntSegment(4, 0, 4, 10));
  CPointF p1, p2;
  ASSERT_TRUE(ClipLineToRect(p1, p2, CLine(1, 0, -3.6f), r));
  EXPECT_FLOAT_EQ(p1.x, 3.6f);
  EXPECT_FLOAT_EQ(p2.y, 10.0f);

  const CSegment sides =
      IntersectLineWithSides(CLine(0, 1, -5), CSegment(0, 0, 10, 0), CSegment(0, 0, 0, 10));
  EXPECT_EQ(sides, CSegment(0, 0, 0, 5));  // parallel side gives (0, 0)
}

TEST(CIntSegmentTest, VirtualConversions) {
  const CIntSegment virt(8192, 16384, 0, -1);
  // The virtual range is 16384 units for the whole size: 8192 * 640 / 16384 = 320, and -1 shrinks
  // to 0. The other way, 1 * 16384 / 640 = 25.6 is rounded to 26. A size of 0 gives the default
  // segment.
  EXPECT_EQ(virt.FromVirtual(640), CIntSegment(320, 640, 0, 0));
  EXPECT_EQ(CIntSegment(320, 640, 0, 1).ToVirtual(640), CIntSegment(8192, 16384, 0, 26));
  EXPECT_EQ(CIntSegment(320, 640, 7, 1).ToVirtual(0), CIntSegment());
  EXPECT_EQ(CIntSegment(3, 4, 8, -1).Midpoint(), (CPoint{5, 1}));
  const int32_t hi = std::numeric_limits<int32_t>::max();
  // The sum of two maximal coordinates does not fit in 32 bits, so the midpoint has to be computed
  // more widely.
  EXPECT_EQ(CIntSegment(hi, hi, hi, hi).Midpoint(), (CPoint{hi, hi}));
  // Rounding adds 0.5 and then truncates toward zero: 1.5 gives 2, and -1.7 becomes -1.2 and then
  // -1. The constructor from float points below only truncates, with NaN giving 0 and 1e20 the
  // int32 maximum.
  EXPECT_EQ(RoundSegment(CSegment(1.5f, -0.4f, -1.7f, 2.49f)), CIntSegment(2, 0, -1, 2));
  EXPECT_EQ(CIntSegment(CPointF{1.9f, -1.9f}, CPointF{NAN, 1e20f}),
            CIntSegment(1, -1, 0, std::numeric_limits<int32_t>::max()));
}

TEST(CIntSegmentTest, ToCDataWritesFourInt32InOrder) {
  const CData node = CIntSegment(1, -2, 30000, 7).ToCData();
  ASSERT_EQ(node.GetCount(), 4u);
  const char* keys[] = {"X0", "Y0", "X1", "Y1"};
  const int32_t values[] = {1, -2, 30000, 7};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(node.KeyText(i), keys[i]);
    // The element type matters as much as the value, because reading back accepts plain int32
    // elements only.
    EXPECT_EQ(node.GetElement(i).value.GetType(), CData::kInt);
    EXPECT_EQ(node.GetElement(i).value.GetInt(), values[i]);
  }
}

TEST(CIntSegmentTest, FromCDataTakesTopLevelInt32Only) {
  const Token x0 = TokenTable::Lookup("X0"), y0 = TokenTable::Lookup("Y0");
  const Token x1 = TokenTable::Lookup("X1"), y1 = TokenTable::Lookup("Y1");
  const auto ints = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    CData n;
    n.AddInt(x0, a);
    n.AddInt(y0, b);
    n.AddInt(x1, c);
    n.AddInt(y1, d);
    return n;
  };
  CData withDouble = ints(10, 20, 30, 0);
  // Index 3 is Y1, the last element added by the helper; it is replaced by a double under the same
  // key.
  withDouble.RemoveAt(3);
  withDouble.AddDouble(y1, 40.0);
  CData otherTypes;
  otherTypes.AddInt64(x0, 10);
  otherTypes.AddShort(y0, 20);
  otherTypes.AddString(x1, "30");
  otherTypes.AddInt(y1, 40);
  CData reordered;
  reordered.AddInt(y1, 4);
  reordered.AddInt(x1, 3);
  reordered.AddInt(y0, 2);
  reordered.AddInt(x0, 1);
  CData nested;
  // The inner node carries all four keys, yet only the Y1 beside it may be picked up.
  nested.AddNode(TokenTable::Lookup("Options"), ints(1, 2, 3, 4));
  nested.AddInt(y1, 9);
  struct Case {
    const char* name;
    CData node;
    CIntSegment expected;
  } cases[] = {
      {"int32 values", ints(10, 20, 30, 40), CIntSegment(10, 20, 30, 40)},
      {"a double counts as absent", withDouble, CIntSegment(10, 20, 30, 0)},
      {"int64, int16 and text count as absent", otherTypes, CIntSegment(0, 0, 0, 40)},
      {"empty tree", CData(), CIntSegment()},
      {"found by key, not position", reordered, CIntSegment(1, 2, 3, 4)},
      {"only the top level is read", nested, CIntSegment(0, 0, 0, 9)},
      {"what ToCData writes",
       CIntSegment(-5, 7, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()).ToCData(),
       CIntSegment(-5, 7, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CIntSegment(c.node), c.expected);
  }
}

TEST(SaturatingTruncTest, RangeEndsAndNaN) {
  EXPECT_EQ(SaturatingTrunc<int32_t>(3.99), 3);
  EXPECT_EQ(SaturatingTrunc<int32_t>(-3.99), -3);
  EXPECT_EQ(SaturatingTrunc<int32_t>(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(SaturatingTrunc<int32_t>(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(SaturatingTrunc<int64_t>(NAN), 0);
  // Ties go upward, not away from zero: 2.5 + 0.5 = 3, while -2.5 + 0.5 = -2.
  EXPECT_EQ(RoundHalfUp(2.5f), 3);
  EXPECT_EQ(RoundHalfUp(-2.5f), -2);
}

}  // namespace
}  // namespace zqlib
