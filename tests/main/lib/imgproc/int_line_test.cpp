/*
 * Checks how CIntLine2D derives the coefficients of a x + b y + c = 0 from two integer points, and
 * how Intersect turns two such lines into a point. Both tests run tables of named cases that
 * include the ends of the int32 range, where differences and products outgrow narrower types.
 */
#include "main/lib/imgproc/int_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zqlib {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// In general a = y1 - y2, b = x2 - x1 and c = x1 y2 - x2 y1, with no common factor removed: (1, 2)
// and (4, 8) give -6, 3, 0. Equal x values, including a repeated point, give 1, 0, -x instead.
TEST(CIntLine2DTest, ThroughTwoPoints) {
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2;
    int64_t a, b, c;
  } cases[] = {
      {"vertical", 2, 3, 2, 9, 1, 0, -2},
      {"one point twice is vertical", 5, -5, 5, -5, 1, 0, -5},
      {"through the origin", 0, 0, 4, 2, -2, 4, 0},
      {"general", 1, 2, 4, 8, -6, 3, 0},
      {"horizontal", 0, 3, 1, 3, 0, 1, -3},
      // a and b span 2^32 - 1; c = x1 y2 - x2 y1 = 2^62 - (2^31 - 1)^2.
      {"corners of the int32 plane", kMin, kMax, kMax, kMin, 4294967295LL, 4294967295LL, 4294967295LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor from a segment must agree with the one from four coordinates.
    for (const CIntLine2D& l :
         {CIntLine2D(c.x1, c.y1, c.x2, c.y2), CIntLine2D(CIntSegment(c.x1, c.y1, c.x2, c.y2))}) {
      EXPECT_EQ(l.a(), c.a);
      EXPECT_EQ(l.b(), c.b);
      EXPECT_EQ(l.c(), c.c);
    }
  }
}

TEST(CIntLine2DTest, IntersectInSixtyFourthsOfAPixel) {
  // Prefilled into out so that a miss can be seen to leave it unchanged.
  const CPoint untouched{-77, -77};
  struct Case {
    const char* name;
    // Coordinates of the result are multiplied by 64, so (2, 3) is expected as (128, 192).
    // Coinciding lines count as a miss, just like parallel ones.
    CIntLine2D l1, l2;
    bool hit;
    CPoint out;
  } cases[] = {
      {"x = 2 and y = 3", CIntLine2D(2, 0, 2, 5), CIntLine2D(0, 3, 1, 3), true, {128, 192}},
      {"parallel verticals", CIntLine2D(2, 0, 2, 5), CIntLine2D(5, 1, 5, 9), false, untouched},
      {"parallel slopes", CIntLine2D(0, 0, 2, 1), CIntLine2D(0, 5, 4, 7), false, untouched},
      {"the same line", CIntLine2D(0, 0, 2, 1), CIntLine2D(4, 2, 6, 3), false, untouched},
      // (-1, -1/3): -64 / 3 truncates toward zero to -21.
      {"truncation toward zero", CIntLine2D(0, 0, 3, 1), CIntLine2D(-1, 0, -1, 4), true, {-64, -21}},
      {"truncation toward zero, other order",
       CIntLine2D(-1, 0, -1, 4),
       CIntLine2D(0, 0, 3, 1),
       true,
       {-64, -21}},
      // The numerator alone is 6e18; times 64 it needs more than 64 bits.
      {"far from the origin",
       CIntLine2D(-2000000000, -2000000000, 2000000000, 2000000000),
       CIntLine2D(1500000000, 0, 1500000000, 5),
       true,
       {96000000000LL, 96000000000LL}},
      {"parallel far out", CIntLine2D(0, 0, kMax, 1), CIntLine2D(0, 1, kMax, 2), false, untouched},
      // Crossing at (-M (M - 1), -(M - 1)) with M = 2^31 - 1: x saturates.
      {"nearly parallel, x beyond int64",
       CIntLine2D(0, 0, kMax, 1),
       CIntLine2D(0, 1, kMax - 1, 2),
       true,
       {std::numeric_limits<int64_t>::min(), -137438953344LL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPoint out = untouched;
    EXPECT_EQ(c.l1.Intersect(out, c.l2), c.hit);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace zqlib
