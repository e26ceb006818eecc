// Closest connections, distances and Join.
#include <gtest/gtest.h>

#include "main/lib/base/geometry/polygon.h"
#include "tests/main/lib/base/geometry/polygon_make.h"

namespace zqlib {
namespace {

TEST(PolygonShapeTest, DistancesAndClosestConnection) {
  const CPolygon triangle = Make({{0, 0}, {10, 0}, {0, 10}});
  const CPolygon twoPoints = Make({{50, 50}, {60, 60}});
  EXPECT_EQ(triangle.Distance2(twoPoints), -1);
  EXPECT_EQ(twoPoints.Distance2(triangle), -1);
  EXPECT_EQ(triangle.FacingDistance2(twoPoints), -1);
  int vo = 7, vi = 7, ei = 7;
  CPoint foot{-5, -5};
  EXPECT_EQ(ClosestConnection(vo, vi, ei, foot, triangle, twoPoints), -1);
  EXPECT_EQ(vo, 0);
  EXPECT_EQ(vi, 0);

  // A vertex of a lies nearest to an edge of b.
  CPolygon a = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  CPolygon b = Make({{13, -20}, {40, -20}, {40, 30}, {13, 30}});
  a.UpdateCache();
  b.UpdateCache();
  EXPECT_EQ(a.Distance2(b), 9);
  EXPECT_EQ(b.Distance2(a), 9);
  EXPECT_EQ(ClosestConnection(vo, vi, ei, foot, a, b), 9);
  EXPECT_EQ(vo, 0);
  EXPECT_EQ(vi, 1);  // (10, 0) comes before (10, 10)
  EXPECT_EQ(ei, 3);  // b's closing edge x = 13
  EXPECT_EQ(foot, (CPoint{13, 0}));
  // The reverse order finds b's edge through a's vertices: b's vertex side.
  EXPECT_EQ(ClosestConnection(vo, vi, ei, foot, b, a), 9);
  EXPECT_EQ(vo, 1);
  EXPECT_EQ(vi, 1);
  EXPECT_EQ(ei, 3);

  // Facing: only a's right half and b's left half take part. A far vertex of
  // b that would be nearer to a's back edge does not count.
  CPolygon c = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  CPolygon d = Make({{30, 0}, {40, 0}, {40, 10}, {30, 10}});
  c.UpdateCache();
  d.UpdateCache();
  EXPECT_EQ(c.FacingDistance2(d), 400);
  EXPECT_EQ(FacingClosestConnection(vo, vi, ei, foot, c, d), 400);
  EXPECT_EQ(vo, 1);
  EXPECT_EQ(vi, 0);  // (30, 0) onto c's edge 1, x = 10
  EXPECT_EQ(ei, 1);
  EXPECT_EQ(foot, (CPoint{10, 0}));
}

TEST(PolygonShapeTest, JoinOfTwoTriangles) {
  CPolygon a = Make({{0, 0}, {10, 0}, {0, 10}});
  const CPolygon b = Make({{20, 4}, {30, 0}, {30, 10}});
  a.UpdateCache();
  const int64_t id = a.GetId();
  a.Join(b);
  // b's vertex 0 is nearest to a's edge 0 (first of the ties at 116); the
  // foot (10, 0) is a's vertex 1 and is inserted all the same.
  const std::vector<CPoint> expected{{20, 4}, {30, 10}, {30, 0}, {20, 4}, {10, 0},
                                     {0, 0},  {0, 10},  {10, 0}, {10, 0}};
  EXPECT_EQ(a.Points(), expected);
  EXPECT_EQ(a.Count(), 9);
  EXPECT_EQ(a.GetId(), id);
  EXPECT_FALSE(a.IsCacheValid());
  EXPECT_EQ(a.Area(), -1);

  // Fewer than 3 points on either side.
  CPolygon small = Make({{1, 1}, {2, 2}});
  small.Join(b);
  EXPECT_EQ(small.Points(), b.Points());
  CPolygon c = b;
  c.Join(Make({{1, 1}, {2, 2}}));
  EXPECT_EQ(c.Points(), b.Points());
  // Joining a polygon with itself stays in bounds.
  CPolygon self = b;
  self.Join(self);
  EXPECT_EQ(self.Count(), 9);
}

}  // namespace
}  // namespace zqlib
