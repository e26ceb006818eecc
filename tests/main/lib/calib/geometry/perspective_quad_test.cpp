/*
 * Tests a ground quadrilateral that derives two vanishing points from its corners and, from those,
 * a horizon line. Corners go in through SetCorner, after which the vanishing points, validity and
 * horizon are read. The shapes are chosen so that each vanishing point is in turn finite or at
 * infinity, and the expected positions follow from simple geometry.
 */
#include "main/lib/calib/geometry/perspective_quad.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zqlib {
namespace {

// The size is set first and the corners follow in index order. Setting a corner also brings the
// vanishing points up to date, so the result is ready to query.
CPerspectiveQuad QuadOf(const CPoint (&corners)[4]) {
  CPerspectiveQuad q;
  q.SetSize(640, 480);
  for (int i = 0; i < 4; ++i) q.SetCorner(i, corners[i]);
  return q;
}

TEST(CPerspectiveQuadTest, DefaultCornersAndCornerIndex) {
  CPerspectiveQuad q;
  q.SetSize(640, 480);
  EXPECT_EQ(q.width, 640);
  EXPECT_EQ(q.height, 480);
  q.SetDefaultCorners();
  // Both axes use the width: 640 / 4 = 160 and 640 / 2 = 320. The height of 480 would have given
  // 120 and 240 for y.
  EXPECT_EQ(q.ground[0], (CPointF{160, 160}));
  EXPECT_EQ(q.ground[1], (CPointF{320, 160}));
  EXPECT_EQ(q.ground[2], (CPointF{320, 320}));
  EXPECT_EQ(q.ground[3], (CPointF{160, 320}));
  // The vanishing points are not touched.
  EXPECT_FALSE(q.vpFirst.atInfinity);
  EXPECT_EQ(q.vpFirst.x, 0);

  CPerspectiveQuad odd;
  odd.SetSize(-7, 0);
  odd.SetDefaultCorners();
  EXPECT_EQ(odd.ground[2], (CPointF{-3, -3}));  // truncation toward zero

  const CPerspectiveQuad before = q;
  // The corners are a square here, so computing the vanishing points would put them at infinity.
  // That atInfinity is still false shows that a bad index returns before any update.
  for (const int index : {-1, 4, 1000}) {
    q.SetCorner(index, CPoint{1, 2});
    EXPECT_EQ(q.ground, before.ground);
    EXPECT_FALSE(q.vpFirst.atInfinity);
  }
}

TEST(CPerspectiveQuadTest, VanishingPoints) {
  // A parallelogram: both at infinity, along the integer corners' sides.
  const CPerspectiveQuad par = QuadOf({{100, 100}, {300, 150}, {350, 350}, {150, 300}});
  EXPECT_TRUE(par.vpFirst.atInfinity);
  EXPECT_TRUE(par.vpSecond.atInfinity);
  EXPECT_EQ(par.vpFirst.dx, -50);  // P0 - P3
  EXPECT_EQ(par.vpFirst.dy, -200);
  EXPECT_EQ(par.vpSecond.dx, -200);  // P0 - P1
  EXPECT_EQ(par.vpSecond.dy, -50);
  EXPECT_FALSE(par.HasFiniteVanishingPoint());
  EXPECT_TRUE(par.IsValid());

  // A general quadrilateral: vpFirst where P0-P3 meets P1-P2, vpSecond where
  // P0-P1 meets P3-P2.
  const CPerspectiveQuad q = QuadOf({{100, 100}, {300, 120}, {260, 300}, {140, 280}});
  ASSERT_FALSE(q.vpFirst.atInfinity);
  ASSERT_FALSE(q.vpSecond.atInfinity);
  // Dividing the line's value by the length of (a, b) turns it into a distance in pixels, so the
  // 0.05 limit means the same for every side.
  auto on = [](const CPointF& a, const CPointF& b, float x, float y) {
    const CLine l = CLine::ThroughPoints(a, b);
    return std::fabs(l.ValueAt(x, y)) / std::hypot(l.a(), l.b());
  };
  EXPECT_LT(on(q.ground[0], q.ground[3], q.vpFirst.x, q.vpFirst.y), 0.05);
  EXPECT_LT(on(q.ground[1], q.ground[2], q.vpFirst.x, q.vpFirst.y), 0.05);
  EXPECT_LT(on(q.ground[0], q.ground[1], q.vpSecond.x, q.vpSecond.y), 0.05);
  EXPECT_LT(on(q.ground[3], q.ground[2], q.vpSecond.x, q.vpSecond.y), 0.05);
  EXPECT_TRUE(q.HasFiniteVanishingPoint());
}

TEST(CPerspectiveQuadTest, ValidityAndHorizon) {
  struct Case {
    const char* name;
    CPoint corners[4];
    bool valid;
    bool finite;
  };
  // Validity and a finite vanishing point are independent: both bow ties have a finite one and are
  // still rejected. Either direction round the square is accepted.
  const Case cases[] = {
      {"square seen head-on", {{100, 100}, {200, 100}, {200, 200}, {100, 200}}, true, false},
      {"trapezoid", {{100, 100}, {300, 100}, {250, 200}, {150, 200}}, true, true},
      {"bow tie (p0, p2, p1, p3 of a square)", {{100, 100}, {200, 200}, {200, 100}, {100, 200}}, false, true},
      {"square in the other direction", {{100, 100}, {100, 200}, {200, 200}, {200, 100}}, true, false},
      {"bow tie crossing at p0-p3", {{100, 100}, {200, 100}, {100, 200}, {200, 200}}, false, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const CPerspectiveQuad q = QuadOf(tc.corners);
    EXPECT_EQ(q.IsValid(), tc.valid);
    EXPECT_EQ(q.HasFiniteVanishingPoint(), tc.finite);
  }

  // Trapezoid with p0-p1 parallel to p3-p2: the horizon is the parallel to
  // p0-p1 through vpFirst, here y = 300.
  const CPerspectiveQuad trap = QuadOf({{100, 100}, {300, 100}, {250, 200}, {150, 200}});
  ASSERT_TRUE(trap.vpSecond.atInfinity);
  // The slanted sides each move in by 50 per 100 rows, so the 200 px gap at y = 100 closes 200
  // rows further on, at (200, 300).
  EXPECT_NEAR(trap.vpFirst.x, 200, 1e-3);
  EXPECT_NEAR(trap.vpFirst.y, 300, 1e-3);
  CLine h;
  trap.GetHorizonLine(h);
  // Sampling far to both sides tests the slope as well as the height; a slight tilt would show at
  // x = 5000.
  for (const float x : {-1000.0f, 0.0f, 200.0f, 5000.0f}) EXPECT_NEAR(h.YAt(x), 300, 1e-2);

  // The same turned: p0-p3 parallel to p1-p2, horizon through vpSecond
  // parallel to p0-p3 (x = 300).
  const CPerspectiveQuad side = QuadOf({{100, 100}, {200, 150}, {200, 250}, {100, 300}});
  // Sides 0-1 and 3-2 start 200 apart at x = 100 and close by 100 per 100 columns, so they meet at
  // x = 300.
  ASSERT_TRUE(side.vpFirst.atInfinity);
  ASSERT_FALSE(side.vpSecond.atInfinity);
  side.GetHorizonLine(h);
  EXPECT_TRUE(h.IsVertical());
  EXPECT_NEAR(h.XAt(0), 300, 1e-2);
  EXPECT_NEAR(h.XAt(999), 300, 1e-2);

  // Both finite: the line through both vanishing points.
  const CPerspectiveQuad gen = QuadOf({{100, 100}, {300, 120}, {260, 300}, {140, 280}});
  gen.GetHorizonLine(h);
  const float norm = std::hypot(h.a(), h.b());
  EXPECT_NEAR(h.ValueAt(gen.vpFirst.x, gen.vpFirst.y) / norm, 0, 1e-2);
  EXPECT_NEAR(h.ValueAt(gen.vpSecond.x, gen.vpSecond.y) / norm, 0, 1e-2);
}

}  // namespace
}  // namespace zqlib
