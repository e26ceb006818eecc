/*
 * Checks the conversion of a polyline into a band of coloured triangles with optional border
 * lines, and the drawing of those triangles into a count map. The geometry cases look at winding,
 * vertex positions and colours, while the smoothing case calls the point generator directly.
 * Winding ties the halves together: the tessellator has to emit triangles with a negative
 * SignedArea, because the map filler ignores the opposite winding.
 */
#include "duzudora/video/zq_thick_path.h"

#include <gtest/gtest.h>

#include <cmath>

#include "duzudora/video/zq_display_utils.h"

namespace duzudora {
namespace {

// Twice the triangle's area, with the winding as its sign. Corners (1,1), (6,1), (1,4) give
// (1-6)*(4-1) - (4-1)*(1-1) = -15, and swapping the last two gives +15. The casts to double keep
// the float coordinates from losing precision in the products.
double SignedArea(const TZQPathVertex* t) {
  const D3DXVECTOR2 &a = t[0].Pos, &b = t[1].Pos, &c = t[2].Pos;
  return (double(c.x) - b.x) * (double(c.y) - a.y) - (double(c.y) - b.y) * (double(c.x) - a.x);
}

TEST(ThickPath, StraightSegmentGivesTwoTrianglesAndFourBorders) {
  const D3DXVECTOR2 points[] = {{0, 0}, {10, 0}};
  const uint32_t colors[] = {0xFF00FF00};
  const TZQThickPathGeometry g = TessellateThickPath(2, false, points, colors, 0xFFFF0000);
  ASSERT_EQ(g.TriangleCount(), 2);
  EXPECT_EQ(g.BorderLineCount(), 4);
  for (int t = 0; t < 2; ++t) {
    EXPECT_LT(SignedArea(&g.Triangles[3 * t]), 0);
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(g.Triangles[3 * t + v].Color, 0xFF00FF00u);
      // The width argument is the offset to each side of the path, so width 2 makes a band 4 units
      // across.
      EXPECT_EQ(std::fabs(g.Triangles[3 * t + v].Pos.y), 2.0f);
    }
  }
  // A border colour of 0 turns the border lines off.
  EXPECT_EQ(TessellateThickPath(2, false, points, colors, 0).BorderLineCount(), 0);
  EXPECT_EQ(TessellateThickPath(2, false, std::span(points, 1), colors, 0).TriangleCount(), 0);
}

// Every band's triangles keep one winding: a twisted band would flip one.
void ExpectUntwisted(const TZQThickPathGeometry& g, int triangles) {
  ASSERT_EQ(g.TriangleCount(), triangles);
  for (int t = 0; t < triangles; ++t) EXPECT_LT(SignedArea(&g.Triangles[3 * t]), 0) << "triangle " << t;
}

TEST(ThickPath, TurnsDoNotTwistTheBand) {
  const D3DXVECTOR2 rightAngle[] = {{0, 0}, {20, 0}, {20, 20}};
  ExpectUntwisted(TessellateThickPath(2, false, rightAngle, {}, 0), 4);
  const D3DXVECTOR2 sharp[] = {{0, 0}, {20, 0}, {2, 5}, {30, 10}};
  ExpectUntwisted(TessellateThickPath(2, false, sharp, {}, 0), 6);
  // The right-angle join lies on the outer corner.
  const TZQThickPathGeometry g = TessellateThickPath(2, false, rightAngle, {}, 0);
  // The path runs right and then towards larger y, so the outer corner of the join is (20+2, 0-2)
  // = (22,-2).
  bool corner = false;
  for (const auto& v : g.Triangles) corner |= std::fabs(v.Pos.x - 22) < 1e-4 && std::fabs(v.Pos.y + 2) < 1e-4;
  EXPECT_TRUE(corner);
}

TEST(ThickPath, ShortSegmentsAreSkippedAndColorsFollowSegments) {
  // The middle segment is just 0.0005 long and yields no triangles, which leaves two segments of
  // two triangles each.
  const D3DXVECTOR2 points[] = {{0, 0}, {10, 0}, {10.0005f, 0}, {20, 0}};
  const uint32_t colors[] = {1, 2, 3};
  const TZQThickPathGeometry g = TessellateThickPath(1, false, points, colors, 0);
  ASSERT_EQ(g.TriangleCount(), 4);
  EXPECT_EQ(g.Triangles[0].Color, 1u);
  // Vertex 9 starts the second triangle of the last segment. Its colour is 3, not 2, because a
  // skipped segment still uses up its colour.
  EXPECT_EQ(g.Triangles[9].Color, 3u);
  // A single colour serves the whole path.
  const uint32_t one[] = {7};
  EXPECT_EQ(TessellateThickPath(1, false, points, one, 0).Triangles[9].Color, 7u);
}

TEST(ThickPath, SmoothingPutsCatmullRomPointsOnEachSpan) {
  const D3DXVECTOR2 points[] = {{0, 0}, {10, 0}, {60, 10}, {100, 100}, {110, 100}};
  const std::vector<D3DXVECTOR2> path = ThickPathPoints(true, points);
  // Spans 1 and 2: n = round(distance / 10) clamped to 2..7.
  const int n1 = std::clamp(int(std::nearbyint(PointDistance(points[1], points[2]) / 10)), 2, 7);
  // The spans measure about 51.0 and 98.5, so the first rounds to 5 and the second rounds to 10
  // and is clamped to 7.
  const int n2 = std::clamp(int(std::nearbyint(PointDistance(points[2], points[3]) / 10)), 2, 7);
  EXPECT_EQ(n1, 5);
  EXPECT_EQ(n2, 7);
  // 1 + 6 + 8 = 15 points: the first input point, span 1 sampled at both ends and between, then
  // eight more.
  ASSERT_EQ(path.size(), size_t(1 + (n1 + 1) + (n2 + 1)));
  EXPECT_EQ(path[0], points[0]);
  for (int i = 0; i <= n1; ++i) {
    D3DXVECTOR2 expected;
    D3DXVec2CatmullRom(&expected, &points[0], &points[1], &points[2], &points[3], float(i) / float(n1));
    EXPECT_EQ(path[size_t(1 + i)], expected) << i;
  }
  EXPECT_EQ(path[1], points[1]);
  EXPECT_EQ(path.back(), points[4]);  // the last pending point is the last input point
  EXPECT_EQ(ThickPathPoints(false, points).size(), 5u);
  // Three points are too few for a four-point Catmull-Rom span, so they come back unsmoothed.
  EXPECT_EQ(ThickPathPoints(true, std::span(points, 3)).size(), 3u);
}

TEST(ThickPathMemImage, FillsOnlyNegativeWindingAndStaysInside) {
  TZQMemImage counts;
  ASSERT_TRUE(counts.SetSize(8, 6, 4, 1));
  const TZQPathVertex negative[] = {{{1, 1}}, {{6, 1}}, {{1, 4}}};
  ASSERT_LT(SignedArea(negative), 0);
  const TZQPathVertex positive[] = {{{1, 1}}, {{1, 4}}, {{6, 1}}};
  FillTrianglesIntoMemImage(positive, counts);
  EXPECT_EQ(counts.GetMaxValue(0), 0u);
  FillTrianglesIntoMemImage(negative, counts);
  FillTrianglesIntoMemImage(negative, counts);
  EXPECT_EQ(counts.GetValue(1, 1, 0), 2u);
  EXPECT_EQ(counts.GetValue(6, 1, 0), 2u);
  // Corners lying exactly on cells are filled, and two fills add up to 2.
  EXPECT_EQ(counts.GetValue(1, 4, 0), 2u);
  EXPECT_EQ(counts.GetValue(6, 4, 0), 0u);
  EXPECT_EQ(counts.GetValue(0, 0, 0), 0u);

  TZQMemImage mask;
  ASSERT_TRUE(mask.SetSize(8, 6, 1, 1));
  mask.FIsBinary = true;
  FillTrianglesIntoMemImage(negative, mask);
  FillTrianglesIntoMemImage(negative, mask);
  EXPECT_EQ(mask.GetValue(2, 2, 0), 1u);
  // A binary map stays at 1 where the counting map above reached 2.
  EXPECT_EQ(mask.GetMaxValue(0), 1u);

  // A triangle far larger than the map: every cell once, nothing beyond.
  TZQMemImage small;
  ASSERT_TRUE(small.SetSize(5, 3, 4, 1));
  const TZQPathVertex huge[] = {{{-100, -100}}, {{300, -100}}, {{-100, 300}}};
  FillTrianglesIntoMemImage(huge, small);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(small.GetValue(x, y, 0), 1u);
  }
}

TEST(ThickPathMemImage, DrawThickPathCountsItsBand) {
  TZQMemImage m;
  ASSERT_TRUE(m.SetSize(20, 10, 4, 1));
  const D3DXVECTOR2 points[] = {{2, 5}, {17, 5}};
  DrawThickPath(2, false, points, {}, m);
  // These are lower bounds, so a cell covered by both triangles of the band also passes. The band
  // spans y 3 to 7, which puts (10,3) right on its edge.
  EXPECT_GE(m.GetValue(10, 5, 0), 1u);
  EXPECT_GE(m.GetValue(10, 3, 0), 1u);
  EXPECT_EQ(m.GetValue(10, 0, 0), 0u);
  // The path ends at x = 17 with a flat end: a cap as long as the offset would reach x = 19.
  EXPECT_EQ(m.GetValue(19, 5, 0), 0u);
}

}  // namespace
}  // namespace duzudora
