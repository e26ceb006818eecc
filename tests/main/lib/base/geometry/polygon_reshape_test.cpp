// Morphing, subdividing, simplifying and thinning out.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "main/lib/base/geometry/polygon.h"
#include "tests/main/lib/base/geometry/polygon_make.h"

namespace zqlib {
namespace {

// The step runs in 1024ths: 0 keeps this outline's points and 1024 lands on the other's. When the
// counts differ, the outline with fewer points is first subdivided so that the points can be
// paired off.
TEST(PolygonShapeTest, MorphToward) {
  const CPolygon square = Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  const CPolygon triangle = Make({{10, 10}, {90, 10}, {50, 90}});

  // More points here: other's copy is subdivided (its longest edge, 2 -> 0).
  CPolygon m = square;
  m.MorphToward(triangle, 0);
  EXPECT_EQ(m.Points(), square.Points());
  m.MorphToward(triangle, 1024);
  CPolygon grown = triangle;
  grown.Subdivide(1);
  // The pairing may start at a different vertex than grown does, so both lists are sorted by x,
  // then y, and compared without regard to order. Sorting keeps repeated points, which a set would
  // hide.
  std::vector<CPoint> got = m.Points(), want = grown.Points();
  ASSERT_EQ(got.size(), want.size());
  std::sort(got.begin(), got.end(),
            [](auto& l, auto& r) { return std::pair(l.x, l.y) < std::pair(r.x, r.y); });
  std::sort(want.begin(), want.end(),
            [](auto& l, auto& r) { return std::pair(l.x, l.y) < std::pair(r.x, r.y); });
  EXPECT_EQ(got, want);

  // Fewer points here: this polygon is subdivided first.
  CPolygon t = triangle;
  // Even a step of 0 changes the point list here: three points become four before the blend, so
  // the result is grown and not triangle.
  t.MorphToward(square, 0);
  EXPECT_EQ(t.Points(), grown.Points());
  t = triangle;
  t.MorphToward(square, 1024);
  EXPECT_EQ(t.Count(), 4);
  // The set ignores which corner each point reached. With the count of 4 checked above, four
  // distinct corners also mean that no two points share one.
  std::set<std::pair<int64_t, int64_t>> landed;
  for (const auto& p : t.Points()) landed.insert({p.x, p.y});
  const std::set<std::pair<int64_t, int64_t>> corners{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  EXPECT_EQ(landed, corners);
  // Half way, same order: each point the truncated mean of its partners.
  CPolygon h = Make({{0, 0}, {10, 0}, {10, 10}});
  // 512 is half of 1024. The mean of 0 and 1 is 0.5 and that of 10 and 11 is 10.5; both lose their
  // fraction, so h does not move and the next call starts from the same points.
  h.MorphToward(Make({{1, 1}, {11, 1}, {11, 11}}), 512);
  EXPECT_EQ(h.Points(), (std::vector<CPoint>{{0, 0}, {10, 0}, {10, 10}}));
  h.MorphToward(Make({{2, 2}, {12, 2}, {12, 12}}), 512);
  EXPECT_EQ(h.Points(), (std::vector<CPoint>{{1, 1}, {11, 1}, {11, 11}}));

  // One point and no points.
  CPolygon one = Make({{0, 0}});
  one.MorphToward(Make({{100, 0}, {100, 100}, {0, 100}}), 256);  // a quarter of the way
  EXPECT_EQ(one.Points(), (std::vector<CPoint>{{25, 0}, {25, 25}, {0, 25}}));
  CPolygon s2 = square;
  // The single point is the target of all four corners: 0 goes to 500 and 100 to (100 + 1000) / 2
  // = 550.
  s2.MorphToward(Make({{1000, 1000}}), 512);
  EXPECT_EQ(s2.Points(), (std::vector<CPoint>{{500, 500}, {550, 500}, {550, 550}, {500, 550}}));
  CPolygon empty;
  CPolygon withMean = triangle;
  // The y mean is 110 / 3, truncated to 36. A full step must end on the triangle's own points.
  withMean.UpdateCache();  // mean (50, 36)
  empty.MorphToward(withMean, 1024);
  EXPECT_EQ(empty.Points(), triangle.Points());
  CPolygon none;
  none.MorphToward(CPolygon(), 512);
  EXPECT_EQ(none.Count(), 0);
}

TEST(PolygonShapeTest, SubdivideAndSimplify) {
  CPolygon square = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  // All four sides measure 10, and the first of them gets the midpoint.
  square.Subdivide(1);
  EXPECT_EQ(square.Points(), (std::vector<CPoint>{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}));
  // The closing edge is longest first (its midpoint goes at the end), then edge 1.
  CPolygon rect = Make({{0, 0}, {4, 0}, {4, 20}, {0, 21}});
  rect.Subdivide(2);
  EXPECT_EQ(rect.Points(), (std::vector<CPoint>{{0, 0}, {4, 0}, {4, 10}, {4, 20}, {0, 21}, {0, 10}}));
  CPolygon one = Make({{3, 3}});
  one.Subdivide(5);
  EXPECT_EQ(one.Count(), 1);

  // One outline for Simplify, the tolerance mode and the exact list of points that must survive,
  // in order.
  struct Case {
    const char* name;
    CPolygon poly;
    bool coarse;
    std::vector<CPoint> expected;
  };
  // Coarse mode forgives a small offset relative to the side: 1 in 1000 is dropped, while 11 in
  // 1000 exceeds one hundredth and stays. Exact mode keeps even the offset of 1.
  const Case cases[] = {
      {"exact: a side's midpoint goes",
       Make({{0, 0}, {10, 0}, {20, 0}, {20, 10}, {0, 10}}),
       false,
       {{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
      {"coarse: a side's midpoint goes",
       Make({{0, 0}, {10, 0}, {20, 0}, {20, 10}, {0, 10}}),
       true,
       {{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
      {"exact keeps a point one unit off a 1000 side",
       Make({{0, 0}, {500, 1}, {1000, 0}, {1000, 500}, {0, 500}}),
       false,
       {{0, 0}, {500, 1}, {1000, 0}, {1000, 500}, {0, 500}}},
      {"coarse drops it (1/1000 of the side)",
       Make({{0, 0}, {500, 1}, {1000, 0}, {1000, 500}, {0, 500}}),
       true,
       {{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}},
      {"coarse keeps a point beyond 1/100",
       Make({{0, 0}, {500, 11}, {1000, 0}, {1000, 500}, {0, 500}}),
       true,
       {{0, 0}, {500, 11}, {1000, 0}, {1000, 500}, {0, 500}}},
      {"four collinear points stay",
       Make({{0, 0}, {1, 0}, {2, 0}, {3, 0}}),
       false,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"the second pass starts at the second point",
       Make({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {5, 10}, {0, 10}}),
       false,
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"int16 mask extremes",
       Make({{-32768, -32768}, {0, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}}),
       true,
       {{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}}},
  };
  // Taken by value because the table is const and Simplify edits the polygon in place.
  for (auto tc : cases) {
    SCOPED_TRACE(tc.name);
    // Makes the cache valid first, so that the false flag checked below can only come from
    // Simplify.
    tc.poly.UpdateCache();
    tc.poly.Simplify(tc.coarse);
    EXPECT_EQ(tc.poly.Points(), tc.expected);
    EXPECT_EQ(tc.poly.Count(), static_cast<int32_t>(tc.expected.size()));
    EXPECT_FALSE(tc.poly.IsCacheValid());
  }
}

TEST(PolygonShapeTest, RemoveClosePoints) {
  struct Case {
    const char* name;
    int32_t minCount;
    int64_t minDistance2;
    std::vector<CPoint> expected;
  };
  const std::vector<CPoint> pts{{0, 0}, {1, 0}, {10, 0}, {10, 1}, {10, 10}, {0, 10}};
  const Case cases[] = {
      {"close points go", 3, 4, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"distance equal to the limit stays", 3, 1, pts},
      // After one drop 5 points remain, below 6: the rest stay.
      {"never below minCount", 6, 4, {{0, 0}, {10, 0}, {10, 1}, {10, 10}, {0, 10}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CPolygon p;
    p.SetPoints(pts);
    // The id must change on every call, even in the case where no point is dropped and for the
    // empty polygon at the end.
    const int64_t id = p.GetId();
    // Squared distances are compared strictly: (0, 0) to (1, 0) gives 1, which is below 4 and
    // drops the point, but is not below 1.
    p.RemoveClosePoints(tc.minCount, tc.minDistance2);
    EXPECT_EQ(p.Points(), tc.expected);
    EXPECT_NE(p.GetId(), id);
    EXPECT_TRUE(p.IsCacheValid());
  }
  CPolygon empty;
  const int64_t id = empty.GetId();
  empty.RemoveClosePoints(1, 1);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_NE(empty.GetId(), id);
}

}  // namespace
}  // namespace zqlib
