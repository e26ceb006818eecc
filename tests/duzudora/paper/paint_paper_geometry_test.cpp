/*
 * Checks the geometry functions and colour constants of the paint paper against fixed values.
 * Points, segments and matrices go in directly, and no paper or device is made. The cases centre
 * on rounding, on points beyond the ends of a segment and on input that would divide by zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/d3d9/d3dx9_math.h"

namespace duzudora {
namespace {

void ExpectVec(const D3DXVECTOR2& a, float x, float y, const char* what) {
  EXPECT_NEAR(a.x, x, 1e-4) << what;
  EXPECT_NEAR(a.y, y, 1e-4) << what;
}

TEST(PaintPaperGeometry, UnitColours) {
  EXPECT_EQ(DefaultPolygonColor, 0x6000C800u);
  EXPECT_EQ(DefaultPolygonBorderColor, 0xFF00C800u);
  EXPECT_EQ(DefaultPolygonInactiveColor, 0x80808080u);
  EXPECT_EQ(DefaultPolygonInactiveBorderColor, 0x00808080u);
  EXPECT_EQ(StencilTextureTileSize, 8);
}

TEST(PaintPaperGeometry, DistancesAndConversions) {
  EXPECT_DOUBLE_EQ(VectorDistance({1, 2}, {4, 6}), 5.0);
  EXPECT_DOUBLE_EQ(PointDistance(TPoint{-1, -2}, TPoint{2, 2}), 5.0);
  // Halves to even.
  EXPECT_EQ(VectorToPoint({2.5f, -3.5f}), (TPoint{2, -4}));
  EXPECT_EQ(VectorToPoint({2.6f, 1.5f}), (TPoint{3, 2}));
  EXPECT_EQ(PointToVector({7, -8}), (D3DXVECTOR2{7, -8}));
  // Unlike VectorToPoint, the mid point keeps its halves.
  ExpectVec(MidPoint({0, 0}, {3, -5}), 1.5f, -2.5f, "mid point");
  EXPECT_TRUE(IsPointInRadius({10, 10}, 5.0, 13, 14));  // exactly 5
  EXPECT_FALSE(IsPointInRadius({10, 10}, 4.99, 13, 14));
}

TEST(PaintPaperGeometry, PositionsOnSegments) {
  const D3DXVECTOR2 a{0, 0}, b{10, 0};
  // position is the distance from a to p over the segment's length, signed by the side of a on
  // which p projects: (-4, 3) is 5 away and behind a, so -0.5. (0, 7) projects onto a itself and
  // gives 0 despite its distance of 7.
  struct Case {
    D3DXVECTOR2 p;
    double position, ratio;
    D3DXVECTOR2 closest, projected;
  } cases[] = {
      {{5, 3}, 5.830951894845301 / 10, 0.5, {5, 0}, {5, 0}},
      {{-4, 3}, -0.5, -0.4, {0, 0}, {-4, 0}},
      {{14, -3}, std::sqrt(205.0) / 10, 1.4, {10, 0}, {14, 0}},
      {{0, 7}, 0.0, 0.0, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(PositionOnSegment(a, b, c.p), c.position, 1e-6) << c.p.x << "," << c.p.y;
    EXPECT_NEAR(ProjectionRatio(a, b, c.p), c.ratio, 1e-6) << c.p.x << "," << c.p.y;
    // The closest point stops at the segment's ends while the projection runs on along the line:
    // (14, -3) gives (10, 0) and (14, 0).
    ExpectVec(ClosestPointOnSegment(a, b, c.p), c.closest.x, c.closest.y, "closest");
    ExpectVec(ProjectPointOnLine(a, b, c.p), c.projected.x, c.projected.y, "projected");
  }
  // A segment of length 0 gives its start and fractions of 0, never NaN.
  EXPECT_EQ(PositionOnSegment(a, a, {3, 4}), 0.0);
  EXPECT_EQ(ProjectionRatio(a, a, {3, 4}), 0.0);
  ExpectVec(ClosestPointOnSegment({2, 2}, {2, 2}, {3, 4}), 2, 2, "degenerate closest");
  ExpectVec(ProjectPointOnLine({2, 2}, {2, 2}, {3, 4}), 2, 2, "degenerate projection");
}

TEST(PaintPaperGeometry, TransformVectorDividesByW) {
  D3DXMATRIX m;
  const D3DXVECTOR2 centre{10, 10};
  // A quarter turn about (10, 10) takes the offset (10, 0) to (0, 10).
  D3DXMatrixTransformation2D(&m, nullptr, 0, nullptr, &centre, float(std::numbers::pi / 2), nullptr);
  ExpectVec(TransformVector({20, 10}, m), 10, 20, "rotation");
  D3DMATRIX scaled{};
  scaled.m[0][0] = scaled.m[1][1] = 1;
  scaled.m[3][3] = 2;
  ExpectVec(TransformVector({8, 6}, scaled), 4, 3, "w = 2");
  // A w of 0 must give the origin, not infinities.
  scaled.m[3][3] = 0;
  ExpectVec(TransformVector({8, 6}, scaled), 0, 0, "w = 0");
}

}  // namespace
}  // namespace duzudora
