#include "main/lib/base/geometry/perspective_construction.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace zqlib {
namespace {

// The homography taking the unit square to the quadrilateral q0..q3
// ((0,0) -> q0, (1,0) -> q1, (1,1) -> q2, (0,1) -> q3), in double.
struct Homography {
  std::array<double, 9> h{};

  static Homography SquareTo(const std::array<std::array<double, 2>, 4>& q) {
    const double x0 = q[0][0], y0 = q[0][1], x1 = q[1][0], y1 = q[1][1];
    const double x2 = q[2][0], y2 = q[2][1], x3 = q[3][0], y3 = q[3][1];
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double det = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / det;
    const double hh = (dx1 * sy - sx * dy1) / det;
    Homography m;
    m.h = {x1 - x0 + g * x1, x3 - x0 + hh * x3, x0, y1 - y0 + g * y1, y3 - y0 + hh * y3, y0, g, hh, 1};
    return m;
  }
  // A point (w = 1) or a direction (w = 0) of the plane.
  std::array<double, 3> Map(double u, double v, double w) const {
    return {h[0] * u + h[1] * v + h[2] * w, h[3] * u + h[4] * v + h[5] * w, h[6] * u + h[7] * v + h[8] * w};
  }
  CPointF Point(double u, double v) const {
    const auto p = Map(u, v, 1);
    return CPointF{static_cast<float>(p[0] / p[2]), static_cast<float>(p[1] / p[2])};
  }
  // The vanishing point of a direction, through two image lines of it.
  CVanishingPoint Vanishing(double du, double dv) const {
    const CLine l1 = CLine::ThroughPoints(Point(0, 0), Point(du, dv));
    const CLine l2 = CLine::ThroughPoints(Point(-dv, du), Point(du - dv, dv + du));
    return CVanishingPoint(l1, l2);
  }
};

TEST(PerspectiveConstructionTest, PointOnSyntheticGrid) {
  // A ground square seen in perspective.
  const Homography hom = Homography::SquareTo({{{200, 300}, {420, 310}, {380, 160}, {250, 150}}});
  // Spot check of the homography itself.
  const CPointF c2 = hom.Point(1, 1);
  ASSERT_NEAR(c2.x, 380, 1e-3);
  ASSERT_NEAR(c2.y, 160, 1e-3);

  // V1, V2: the two axes; V3: the diagonal direction (1, 2) of the plane.
  const CVanishingPoint v1 = hom.Vanishing(1, 0), v2 = hom.Vanishing(0, 1), v3 = hom.Vanishing(1, 2);
  ASSERT_FALSE(v1.atInfinity);
  ASSERT_FALSE(v2.atInfinity);
  ASSERT_FALSE(v3.atInfinity);
  const auto ideal = hom.Map(1, 0, 0);  // the image of the u direction's point at infinity
  ASSERT_NEAR(v1.x, ideal[0] / ideal[2], 0.05);
  ASSERT_NEAR(v1.y, ideal[1] / ideal[2], 0.05);
  // In the plane: X = (A.u, B.v); Y = X + t (1, 2) with Y.v = C.v; out = A + t (1, 2).
  const double au = 0.25, av = 0.125, bu = 0.75, bv = 0.25, cu = 0.5, cv = 0.625;
  const double t = (cv - bv) / 2;
  const CPointF expected = hom.Point(au + t, av + 2 * t);
  CPointF out{-1, -1};
  ASSERT_TRUE(
      ConstructPerspectivePoint(out, hom.Point(au, av), hom.Point(bu, bv), hom.Point(cu, cv), v1, v2, v3));
  EXPECT_NEAR(out.x, expected.x, 1e-3);
  EXPECT_NEAR(out.y, expected.y, 1e-3);

  // Two lines toward the axes' vanishing points meet at (Q.u, P.v).
  CPointF meet;
  ASSERT_TRUE(IntersectTowardsVanishingPoints(meet, hom.Point(0.2, 0.7), hom.Point(0.9, 0.1), v2, v1));
  const CPointF grid = hom.Point(0.9, 0.7);
  EXPECT_NEAR(meet.x, grid.x, 1e-3);
  EXPECT_NEAR(meet.y, grid.y, 1e-3);
}

TEST(PerspectiveConstructionTest, ParallelLinesFail) {
  // V1 and V2 both at infinity in the same direction: step 1 is parallel.
  const CVanishingPoint same(CLine::ThroughPoints(0.0f, 0.0f, 1.0f, 1.0f),
                             CLine::ThroughPoints(0.0f, 5.0f, 1.0f, 6.0f));
  ASSERT_TRUE(same.atInfinity);
  const CVanishingPoint up(CLine::ThroughPoints(0.0f, 0.0f, 0.0f, 1.0f),
                           CLine::ThroughPoints(3.0f, 0.0f, 3.0f, 1.0f));
  CPointF out{-7, -7};
  EXPECT_FALSE(ConstructPerspectivePoint(out, {0, 0}, {5, 1}, {2, 9}, same, same, up));
  EXPECT_EQ(out, (CPointF{-7, -7}));
  // Step 2 parallel: V3 equal to V1.
  const CVanishingPoint across(CLine::ThroughPoints(0.0f, 0.0f, 1.0f, 0.0f),
                               CLine::ThroughPoints(0.0f, 4.0f, 1.0f, 4.0f));
  EXPECT_FALSE(ConstructPerspectivePoint(out, {0, 0}, {5, 1}, {2, 9}, across, up, across));
  EXPECT_EQ(out, (CPointF{-7, -7}));
  // Affine axes: the grid of a parallelogram, where the construction is a plain translation.
  const CVanishingPoint diag(CLine::ThroughPoints(0.0f, 0.0f, 1.0f, 2.0f),
                             CLine::ThroughPoints(5.0f, 0.0f, 6.0f, 2.0f));
  ASSERT_TRUE(ConstructPerspectivePoint(out, {1, 1}, {4, 3}, {7, 7}, across, up, diag));
  EXPECT_NEAR(out.x, 3, 1e-5);  // A + t (1, 2) with t = (7 - 3) / 2
  EXPECT_NEAR(out.y, 5, 1e-5);

  EXPECT_FALSE(IntersectTowardsVanishingPoints(out, {0, 0}, {5, 0}, same, same));
  EXPECT_NEAR(out.x, 3, 1e-5);
}

}  // namespace
}  // namespace zqlib
