/*
 * Tests the integer and float geometry helpers, a table search, the choice of a dominant class and
 * interpolation in virtual coordinates, mostly by tables of named cases. Many cases sit exactly on
 * a limit or need more than 32 or 64 bits, so a change in comparison or integer width shows up as
 * a wrong result. Randomised tests add two consistency checks: shifting the coordinates must not
 * change an answer, and the integer closest point must follow the float one. Output parameters are
 * preset to odd values where it matters whether a function wrote them.
 */
#include "main/lib/base/geometry/math_helper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "tests/main/lib/base/log_capture.h"

namespace zqlib {
namespace {

using testing_support::LogCapture;

// The callable returns double so that bool, integer and float results fit in one table. Cases with
// an output point or a second result fold it into that number, as a wrong foot turning into -1,
// which no squared distance can be.
struct HelperCase {
  const char* name;
  std::function<double()> actual;
  double expected;
};

TEST(MathHelperTest, HelperTable) {
  const CPoint a{0, 0}, b{10, 0}, c{20, 0};
  // A right turn means a negative cross product, and zero counts as not right. The two predicates
  // are therefore exact opposites for collinear points.
  const HelperCase cases[] = {
      {"collinear points are no right turn", [&] { return IsRightTurn(a, b, c); }, 0},
      {"collinear points are not-right", [&] { return IsNotRightTurn(a, b, c); }, 1},
      // y grows downwards in the image: (0,0) -> (10,0) -> (10,-5) has cross -50
      {"clockwise turn",
       [&] {
         return IsRightTurn(a, b, CPoint{10, -5});
       },
       1},
      {"counter-clockwise turn",
       [&] {
         return IsRightTurn(a, b, CPoint{10, 5});
       },
       0},
      // -2^60 + 1: a 32-bit cross product would wrap to +1.
      {"turn beyond 32 bits",
       [] {
         return IsRightTurn({0, 0}, {1 << 30, 1}, {-1, -(1 << 30)});
       },
       1},
      {"turn at the int64 extremes",
       [] {
         // The x difference is 2 * big = 2^64 - 2. In 64 bits it would wrap to -2, flip the sign
         // of the cross product and report a right turn.
         const int64_t big = std::numeric_limits<int64_t>::max();
         return IsRightTurn({-big, -big}, {big, -big}, {big, -big + 1});
       },
       0},
      {"point above P1 takes the perpendicular case", [] { return PointSegmentDistance2(0, 0, 10, 0, 0, 7); },
       49},
      {"perpendicular case truncates", [] { return PointSegmentDistance2(0, 0, 3, 1, 1, 2); }, 2},
      {"beyond P1", [] { return PointSegmentDistance2(0, 0, 10, 0, -3, 4); }, 25},
      {"beyond P2", [] { return PointSegmentDistance2(0, 0, 10, 0, 13, 4); }, 25},
      {"degenerate segment", [] { return PointSegmentDistance2(2, 2, 2, 2, 5, 6); }, 25},
      {"horizontal segment, foot inside",
       [] {
         // The point (4, 9) projects to (4, 5) inside the segment, so the squared distance is 4 *
         // 4 = 16.
         CPoint out;
         const int64_t d = ClosestPointOnSegment(out, 0, 5, 10, 5, 4, 9);
         return (out == CPoint{4, 5}) ? static_cast<double>(d) : -1.0;
       },
       16},
      {"horizontal segment, beyond the end",
       [] {
         // The foot at x = 14 is past the end and is pulled back to (10, 5), giving 4 * 4 + 3 * 3
         // = 25.
         CPoint out;
         const int64_t d = ClosestPointOnSegment(out, 0, 5, 10, 5, 14, 8);
         return (out == CPoint{10, 5}) ? static_cast<double>(d) : -1.0;
       },
       25},
      {"float: vertical segment keeps the foot beyond the ends",
       [] {
         // In contrast to the integer cases, the foot is not limited to y = 10: it stays at (3,
         // 20), and only the x offset of 2 counts.
         CPointF out;
         const float d = ClosestPointOnSegmentF(out, 3, 0, 3, 10, 5, 20);
         return (out == CPointF{3, 20}) ? d : -1.0f;
       },
       4},
      {"float: nearer end by x", [] { return PointSegmentDistance2F(10, 0, 0, 0, -3, 4); }, 25},
      {"float segment distance: end points of both",
       [] { return SegmentDistance2F(0, 0, 10, 0, 5, 3, 5, 10); }, 9},
      {"integer segment distance", [] { return SegmentDistance2(0, 0, 10, 0, 12, 0, 12, 10); }, 4},
      {"Angle of (0, 1) with eps 1e-6", [] { return Angle(0, 1, 1e-6f); }, 1.5707963f},
      {"Angle of (0, -1) with eps 1e-6", [] { return Angle(0, -1, 1e-6f); }, -1.5707963f},
      {"Angle of (0, 1) with eps 0", [] { return Angle(0, 1, 0); }, 0},
      {"Angle in the left half plane", [] { return Angle(-1, 0, 0); }, 3.1415925f},
      {"Angle in the right half plane", [] { return Angle(1, 1, 0); }, std::atan(1.0f)},
      {"DominantClass never returns an excluded class 0",
       [] {
         // Class 0 has the most but is excluded, and class 1 with 5 of 100 misses its share of 8
         // %. Class 2 with 5 is chosen, packed as 2 * 1000 + 5.
         const int64_t counts[11] = {90, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0};
         int chosen = 99;
         const int64_t best = DominantClass(100, chosen, 0, 4, counts);
         return chosen * 1000 + static_cast<double>(best);
       },
       2005},
      {"Dot",
       [] {
         int64_t out = 0;
         const int64_t r = Dot(out, {3, 4}, {5, -6});
         return r == out ? static_cast<double>(r) : 0.0;
       },
       -9},
      {"Deviates for equal ends",
       [] {
         // The segment has no length to measure a deviation against, and the result is true even
         // with tolerance 0.
         return Deviates({1, 1}, {50, 50}, {1, 1}, 0);
       },
       1},
      {"Deviates: collinear point",
       [] {
         return Deviates({0, 0}, {5, 5}, {10, 10}, 0);
       },
       0},
      {"Deviates: 1/100 of the distance is not more",
       [] {
         // The middle argument is the tested point. It lies 1 away from a segment of length 100,
         // exactly the permitted 1/100; the comparison is strict, so this does not deviate.
         return Deviates({0, 0}, {50, 1}, {100, 0}, 1);
       },
       0},
      {"Deviates: just over 1/100",
       [] {
         return Deviates({0, 0}, {50, 2}, {100, 0}, 1);
       },
       1},
      // int16 mask coordinates: f^2 * 10000 needs more than 64 bits.
      {"Deviates: mask extremes",
       [] {
         return Deviates({-32768, -32768}, {32767, -32767}, {32767, 32767}, 1);
       },
       1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_DOUBLE_EQ(tc.actual(), tc.expected);
  }
}

// Small coordinates take a short path; far ones the wide one. Both are exact,
// so moving a case far away changes nothing.
TEST(MathHelperTest, FarCoordinatesGiveTheSameAnswers) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int64_t> c(-3000, 3000);
  // The shifts cover coordinates around the 32-bit range and far beyond it, while 2^61 plus 3000
  // still fits in int64_t. Moving x up and y down by the same amount keeps every difference, and
  // hence every expected answer.
  for (const int64_t shift : {int64_t{1} << 20, int64_t{1} << 29, int64_t{1} << 40, int64_t{1} << 61}) {
    SCOPED_TRACE(shift);
    for (int i = 0; i < 500; ++i) {
      const CPoint a{c(rng), c(rng)}, b{c(rng), c(rng)}, p{c(rng), c(rng)};
      const CPoint fa{a.x + shift, a.y - shift}, fb{b.x + shift, b.y - shift}, fp{p.x + shift, p.y - shift};
      ASSERT_EQ(IsRightTurn(a, b, p), IsRightTurn(fa, fb, fp));
      ASSERT_EQ(PointSegmentDistance2(a.x, a.y, b.x, b.y, p.x, p.y),
                PointSegmentDistance2(fa.x, fa.y, fb.x, fb.y, fp.x, fp.y));
      // Tolerance 0 asks for exact collinearity; the larger values also bring the segment length
      // into the comparison.
      for (const int tolerance : {0, 1, 25})
        ASSERT_EQ(Deviates(a, p, b, tolerance), Deviates(fa, fp, fb, tolerance));
    }
  }
}

TEST(MathHelperTest, LineCoefficientsAndHorizon) {
  int64_t a = 0, b = 0, c = 0;
  IntLineCoefficients(a, b, c, {1, 2}, {4, 8});
  EXPECT_EQ(a, -6);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(c, 0);
  // Both points lie on a*x + b*y + c = 0.
  IntLineCoefficients(a, b, c, {3000000000, -7}, {-5, 2000000000});
  // The first x exceeds the int32 range and c reaches about 6.0e18, not far below the int64 limit
  // of 9.2e18. The check itself sums in 128 bits so that it cannot wrap to a false zero.
  const __int128 v1 = static_cast<__int128>(a) * 3000000000 + static_cast<__int128>(b) * -7 + c;
  const __int128 v2 = static_cast<__int128>(a) * -5 + static_cast<__int128>(b) * 2000000000 + c;
  EXPECT_TRUE(v1 == 0 && v2 == 0);

  // A trapezoid: AB parallel to CD, AD and BC meeting below.
  CQuad q;
  // The corners run round the quadrilateral, so AB is q[0]q[1] and CD is q[2]q[3]. AD is x = -y /
  // 2 and BC is x = 20 - y, which meet at V2 = (-20, 40); the horizon is thus y = 40.
  q[0] = {0, 0};
  q[1] = {20, 0};
  q[2] = {10, 10};
  q[3] = {-5, 10};
  CLine horizon;
  q.Horizon(horizon);
  CPointF v1p, v2p;
  ASSERT_TRUE(IntersectLines(v2p, CLine::ThroughPoints(q[0], q[3]), CLine::ThroughPoints(q[1], q[2])));
  // AB parallel to CD: the horizon is the parallel to AB through V2.
  EXPECT_NEAR(horizon.ValueAt(v2p.x, v2p.y), 0, 1e-3);
  EXPECT_NEAR(horizon.ValueAt(v2p.x + 100, v2p.y), 0, 1e-3);
  // Rules out a line whose coefficients are all close to zero, which would pass the two checks
  // before it at any point.
  EXPECT_GT(std::fabs(horizon.ValueAt(v2p.x, v2p.y + 1)), 0.5f);

  // A general quadrilateral: the line through both vanishing points.
  q[3] = {0, 10};
  q[2] = {12, 8};
  q.Horizon(horizon);
  ASSERT_TRUE(IntersectLines(v1p, CLine::ThroughPoints(q[0], q[1]), CLine::ThroughPoints(q[2], q[3])));
  ASSERT_TRUE(IntersectLines(v2p, CLine::ThroughPoints(q[0], q[3]), CLine::ThroughPoints(q[1], q[2])));
  // The value of a*x + b*y + c grows with the coefficients. Dividing by the length of (a, b) turns
  // it into a distance, so the limit of 0.01 is in coordinate units. Here the vanishing points are
  // (60, 0) and (0, 20).
  const float scale = std::hypot(horizon.a(), horizon.b());
  EXPECT_NEAR(horizon.ValueAt(v1p.x, v1p.y) / scale, 0, 1e-2);
  EXPECT_NEAR(horizon.ValueAt(v2p.x, v2p.y) / scale, 0, 1e-2);
}

TEST(MathHelperTest, IsOnSegmentResultsAndLogLines) {
  struct Case {
    const char* name;
    CPoint p;
    bool result;
    CPoint out;
    const char* logged;  // nullptr: nothing
  };
  const CPoint a{10, 10}, b{30, 10};
  // Shows whether the output was written: a point off the line leaves it alone, whereas a point
  // past an end returns false but still stores that end.
  const CPoint untouched{-77, -77};
  const Case cases[] = {
      {"p equal to a", a, true, a, nullptr},
      {"inside", {20, 10}, true, {20, 10}, nullptr},
      {"within tolerance off the line", {20, 11}, true, {20, 11}, nullptr},
      {"off the line", {20, 13}, false, untouched, "Nincs rajta 0 d = 60.000!\n"},
      {"beyond a", {5, 10}, false, a, "Nincs rajta 1!\n"},
      {"beyond b", {35, 10}, false, b, "Nincs rajta 2!\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    LogCapture log;
    CPoint out = untouched;
    // The tolerance is not a plain distance here. The logged d = 60 for the point 3 units off is 3
    // times the length 20, so 1 unit off gives 20 and passes the limit of 25.
    EXPECT_EQ(IsOnSegment(out, tc.p, a, b, 25.0f), tc.result);
    EXPECT_EQ(out, tc.out);
    if (tc.logged) {
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Lines()[0].first, 1);
      EXPECT_EQ(log.Lines()[0].second, tc.logged);
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
  // A vertical segment measures the x offset only.
  LogCapture log;
  CPoint out;
  // The point is 3 units beside the line x = 4. The length of 100 does not enter, so d is 3 and
  // exceeds the tolerance of 2.
  EXPECT_FALSE(IsOnSegment(out, {7, 50}, {4, 0}, {4, 100}, 2.0f));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].second, "Nincs rajta 0 d = 3.000!\n");
}

TEST(MathHelperTest, FindInTable) {
  struct Case {
    const char* name;
    std::vector<float> table;
    float value;
    int index;
  };
  // An ascending table gives the i with table[i] < value <= table[i + 1], so 2 falls in interval 1
  // and the first key itself gives -1. A descending table gives table[i] >= value > table[i + 1],
  // so its first key gives 0. A single element follows the descending rule.
  const std::vector<float> up{0, 1, 2, 4};
  const std::vector<float> down{4, 2, 1, 0};
  const Case cases[] = {
      {"ascending, below all", up, -1, -1},
      {"ascending, equal to the first", up, 0, -1},
      {"ascending, inside", up, 1.5f, 1},
      {"ascending, equal to an inner key", up, 2, 1},
      {"ascending, equal to the last", up, 4, 2},
      {"ascending, above all", up, 9, 3},
      {"descending, above all", down, 9, -1},
      {"descending, equal to the first", down, 4, 0},
      {"descending, inside", down, 1.5f, 1},
      {"descending, equal to an inner key", down, 2, 1},
      {"descending, equal to the last", down, 0, 3},
      {"descending, below all", down, -1, 3},
      {"one element, below", {5}, 3, 0},
      {"one element, equal", {5}, 5, 0},
      {"one element, above", {5}, 7, -1},
      {"empty table", {}, 1, -1},
      {"NaN value", up, std::nanf(""), -1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The preset shows that the index is written for an empty table and for NaN as well, where it
    // becomes -1.
    int index = 1234;
    FindInTable(index, tc.table, tc.value);
    EXPECT_EQ(index, tc.index);
  }
}

TEST(MathHelperTest, DominantClassSharesAndExclusions) {
  struct Case {
    const char* name;
    int total;
    std::array<int64_t, 11> counts;
    int excluded1, excluded2;
    int chosen;
    int64_t best;
  };
  // Each class needs a minimum share of the total before its count can win: 8 % for class 1 and 30
  // % for class 7, while class 10 already passes with 3 of 100. Among those that pass, the largest
  // count wins and the lower class keeps a tie. An exclusion of -1 excludes nothing.
  const Case cases[] = {
      {"nothing counted", 100, {}, -1, -1, -1, 0},
      {"class 1 exactly at its 8 %", 100, {0, 8}, -1, -1, 1, 8},
      {"class 1 just below its 8 %", 100, {0, 7}, -1, -1, -1, 0},
      {"class 7 needs 30 %", 100, {0, 0, 0, 0, 0, 0, 0, 29, 0, 0, 3}, -1, -1, 10, 3},
      // The share is a float: 0.3f * 100 is a little above 30.
      {"class 7 at 30 % misses", 100, {0, 0, 0, 0, 0, 0, 0, 30, 0, 0, 3}, -1, -1, 10, 3},
      {"class 7 at 31 %", 100, {0, 0, 0, 0, 0, 0, 0, 31, 0, 0, 3}, -1, -1, 7, 31},
      {"a later class wins only with more", 100, {25, 0, 0, 25, 0, 0, 0, 0, 0, 0, 0}, -1, -1, 0, 25},
      {"a later larger class wins", 100, {25, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0}, -1, -1, 3, 26},
      {"both exclusions skip", 100, {40, 0, 0, 30, 0, 0, 0, 0, 0, 0, 5}, 0, 3, 10, 5},
      {"an excluded class does not raise the bar", 100, {90, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0}, 0, -1, 2, 20},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // When no class qualifies, chosen must be overwritten with -1 and the returned count is 0.
    int chosen = 42;
    EXPECT_EQ(DominantClass(tc.total, chosen, tc.excluded1, tc.excluded2, tc.counts.data()), tc.best);
    EXPECT_EQ(chosen, tc.chosen);
  }
}

TEST(MathHelperTest, InterpolateVirtual) {
  struct Case {
    const char* name;
    int32_t x0, y0, x1, y1, xv, size;
    int32_t expected;
  };
  // Virtual 8192 is pixel 512, halfway, so y = 100 + 200 / 2 = 200. Beyond the second end the line
  // is extended, not clamped: 32768 is pixel 2048 and gives 500. In the truncation case the end x
  // = 3 maps to 48, and -40 / 48 becomes 0, where rounding down would give -1.
  const Case cases[] = {
      // size 1024: pixel x maps to 16x in virtual space.
      {"midway", 0, 100, 1024, 300, 8192, 1024, 200},
      {"at the first end", 0, 100, 1024, 300, 0, 1024, 100},
      {"beyond the second end", 0, 100, 1024, 300, 32768, 1024, 500},
      {"truncates toward zero", 0, 0, 3, -1, 40, 1024, 0},
      {"ends meeting in virtual space give y0", 7, 11, 7, 99, 5000, 1024, 11},
      {"size 0 gives y0", 0, 11, 10, 99, 5000, 0, 11},
      {"huge slope saturates", 0, 0, 1, 2147483647, 16384 * 1000, 16384, 2147483647},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(InterpolateVirtual(tc.x0, tc.y0, tc.x1, tc.y1, tc.xv, tc.size), tc.expected);
  }
}

// The integer closest point keeps its slope in 1/64 units; with 64-bit
// products it follows the float form on steep and long segments too.
TEST(MathHelperTest, ClosestPointOnSteepAndLongSegments) {
  std::mt19937 rng(59);
  // A run of at most 20 against a rise of at least 1000 keeps each slope at 50 or more, where a
  // small error in the slope would shift the foot visibly.
  std::uniform_int_distribution<int32_t> base(0, 20000), run(1, 20), rise(1000, 20000), off(-3000, 3000);
  std::uniform_int_distribution<int32_t> sign(0, 1);
  double worst = 0;
  for (int i = 0; i < 2000; ++i) {
    const int32_t x1 = base(rng), y1 = base(rng);
    const int32_t dx = run(rng) * (sign(rng) ? 1 : -1), dy = rise(rng) * (sign(rng) ? 1 : -1);
    const int32_t x2 = x1 + dx, y2 = y1 + dy;
    // Points along and beyond the segment, off it to either side.
    const double t = std::uniform_real_distribution<double>(-0.3, 1.3)(rng);
    const int32_t px = static_cast<int32_t>(x1 + t * dx) + off(rng);
    // The offset in y is a tenth of that in x, so the point moves mainly sideways and stays near
    // the chosen place along the segment.
    const int32_t py = static_cast<int32_t>(y1 + t * dy) + off(rng) / 10;
    // The float form picks an end by x alone, which a steep segment hardly
    // changes: near an end it may keep the foot a unit or two beyond it.
    const double len = std::hypot(dx, dy);
    // Projects the point on the segment's direction, in length units from the first end: 0 is that
    // end and len the other.
    const double along = ((static_cast<double>(px) - x1) * dx + (static_cast<double>(py) - y1) * dy) / len;
    if (std::fabs(along) < 3 || std::fabs(along - len) < 3) continue;
    CPoint out;
    const int64_t d = ClosestPointOnSegment(out, x1, y1, x2, y2, px, py);
    CPointF ref;
    ClosestPointOnSegmentF(ref, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                           static_cast<float>(y2), static_cast<float>(px), static_cast<float>(py));
    // Each coordinate of the foot is a truncating division: within one unit each.
    const double err = std::max(std::fabs(static_cast<double>(out.x) - ref.x),
                                std::fabs(static_cast<double>(out.y) - ref.y));
    worst = std::max(worst, err);
    ASSERT_LE(err, 1.0) << x1 << "," << y1 << " " << x2 << "," << y2 << " p " << px << "," << py;
    const double dx2 = static_cast<double>(px) - out.x, dy2 = static_cast<double>(py) - out.y;
    // The returned value is the squared distance to the truncated point, not to the true foot, so
    // it can be recomputed exactly from the output.
    ASSERT_EQ(d, static_cast<int64_t>(dx2 * dx2 + dy2 * dy2));
  }
  // dx = 1, dy = 2000: m^2 = 128000^2 does not fit 32 bits. The true foot is
  // (100.4999, 999.99), truncated.
  CPoint out;
  // The distance again follows the truncated foot: from (90, 1000) to (100, 999) it is 10 * 10 + 1
  // * 1 = 101, whereas the true foot would give about 110.
  EXPECT_EQ(ClosestPointOnSegment(out, 100, 0, 101, 2000, 90, 1000), 101);
  EXPECT_EQ(out, (CPoint{100, 999}));
  RecordProperty("worst_error", std::to_string(worst));
}

}  // namespace
}  // namespace zqlib
