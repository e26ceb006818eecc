/*
 * Checks the geometric operations of CPolygon: distances, joining, morphing, simplifying, convex
 * hulls, splitting by a line and outline queries. Tests build small outlines with Make, run an
 * operation and compare the resulting points, mostly exactly and in order. Hulls and splits are
 * also held against independent calculations: BruteHull and OnSegment judge the hull, while
 * SignedArea and SideOf check that the parts of a split keep the total area and lie on opposite
 * sides. Where a test relies on cached values such as the mean, it calls UpdateCache before the
 * query. The random outlines come from a fixed seed, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>

#include "main/lib/base/geometry/polygon.h"

namespace zqlib {
namespace {

// Points keep the order given, which matters because the tests refer to vertices and edges by
// index; edge i runs from point i to the next one, and the last edge closes the outline.
CPolygon Make(std::initializer_list<CPoint> pts) {
  CPolygon p;
  p.SetPoints(std::vector<CPoint>(pts));
  return p;
}

// Shoelace sum over the edges, with the modulo adding the closing edge. The sign follows the
// winding, so callers take the absolute value. The square of side 100 gives 0 + 10000 + 10000 + 0,
// halved to 10000. An empty list skips the loop and gives 0.
double SignedArea(const std::vector<CPoint>& pts) {
  double s = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const CPoint& a = pts[i];
    const CPoint& b = pts[(i + 1) % pts.size()];
    s += static_cast<double>(a.x) * static_cast<double>(b.y) -
         static_cast<double>(b.x) * static_cast<double>(a.y);
  }
  return s / 2;
}

TEST(PolygonShapeTest, DistancesAndClosestConnection) {
  const CPolygon triangle = Make({{0, 0}, {10, 0}, {0, 10}});
  const CPolygon twoPoints = Make({{50, 50}, {60, 60}});
  EXPECT_EQ(triangle.Distance2(twoPoints), -1);
  EXPECT_EQ(twoPoints.Distance2(triangle), -1);
  EXPECT_EQ(triangle.FacingDistance2(twoPoints), -1);
  // Start values that no correct answer would leave behind: after the failed call below, vo and vi
  // must have been reset to 0.
  int vo = 7, vi = 7, ei = 7;
  CPoint foot{-5, -5};
  EXPECT_EQ(ClosestConnection(vo, vi, ei, foot, triangle, twoPoints), -1);
  EXPECT_EQ(vo, 0);
  EXPECT_EQ(vi, 0);

  // A vertex of a lies nearest to an edge of b.
  CPolygon a = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  // The edge x = 13 spans y from -20 to 30, so a's right corners project onto its inside, 3 units
  // away, while b's own corners are much farther off: (13, -20) to (10, 0) is 409 squared.
  CPolygon b = Make({{13, -20}, {40, -20}, {40, 30}, {13, 30}});
  a.UpdateCache();
  b.UpdateCache();
  EXPECT_EQ(a.Distance2(b), 9);
  EXPECT_EQ(b.Distance2(a), 9);
  // vo tells which argument owns the vertex, 0 for the first and 1 for the second. vi indexes that
  // polygon's vertices and ei the other polygon's edges, so swapping the arguments below changes
  // vo but not vi or ei.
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
  // The vertex (10, 0) of c is just as near to d's edge x = 30. The reported connection is the one
  // with the vertex on the second polygon, hence vo is 1.
  EXPECT_EQ(FacingClosestConnection(vo, vi, ei, foot, c, d), 400);
  EXPECT_EQ(vo, 1);
  EXPECT_EQ(vi, 0);  // (30, 0) onto c's edge 1, x = 10
  EXPECT_EQ(ei, 1);
  EXPECT_EQ(foot, (CPoint{10, 0}));
}

// Join makes one outline by walking a bridge between the two polygons out and back. Both triangles
// are walked backwards here, so their areas keep the same sign, and the two bridge passes cancel
// in the area sum.
TEST(PolygonShapeTest, JoinOfTwoTriangles) {
  CPolygon a = Make({{0, 0}, {10, 0}, {0, 10}});
  const CPolygon b = Make({{20, 4}, {30, 0}, {30, 10}});
  a.UpdateCache();
  // Join keeps the id, unlike RemoveClosePoints, but the cached values must go: Area falls back to
  // -1 instead of showing the old triangle's area.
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
  // The side with fewer than 3 points is discarded: here the other outline replaces it, and in the
  // reverse case c stays as it was.
  small.Join(b);
  EXPECT_EQ(small.Points(), b.Points());
  CPolygon c = b;
  c.Join(Make({{1, 1}, {2, 2}}));
  EXPECT_EQ(c.Points(), b.Points());
  // Joining a polygon with itself stays in bounds.
  CPolygon self = b;
  // Source and target are the same object, so Join must not read points it has already
  // overwritten. The count is 3 + 3 points, plus b's start vertex repeated and the foot inserted
  // twice.
  self.Join(self);
  EXPECT_EQ(self.Count(), 9);
}

TEST(PolygonShapeTest, MorphToward) {
  const CPolygon square = Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  const CPolygon triangle = Make({{10, 10}, {90, 10}, {50, 90}});

  // More points here: other's copy is subdivided (its longest edge, 2 -> 0).
  CPolygon m = square;
  // A step of 0 leaves this outline alone, and since it already has more points than the triangle,
  // its count stays 4 as well.
  m.MorphToward(triangle, 0);
  EXPECT_EQ(m.Points(), square.Points());
  m.MorphToward(triangle, 1024);
  CPolygon grown = triangle;
  grown.Subdivide(1);
  std::vector<CPoint> got = m.Points(), want = grown.Points();
  ASSERT_EQ(got.size(), want.size());
  // Sorted because the morph may pair the points from another starting vertex. The comparison then
  // asks only for the same points, with the same repeats.
  std::sort(got.begin(), got.end(),
            [](auto& l, auto& r) { return std::pair(l.x, l.y) < std::pair(r.x, r.y); });
  std::sort(want.begin(), want.end(),
            [](auto& l, auto& r) { return std::pair(l.x, l.y) < std::pair(r.x, r.y); });
  EXPECT_EQ(got, want);

  // Fewer points here: this polygon is subdivided first.
  CPolygon t = triangle;
  t.MorphToward(square, 0);
  EXPECT_EQ(t.Points(), grown.Points());
  // Starts again from three points, since the call above has already added a fourth to t.
  t = triangle;
  t.MorphToward(square, 1024);
  EXPECT_EQ(t.Count(), 4);
  std::set<std::pair<int64_t, int64_t>> landed;
  for (const auto& p : t.Points()) landed.insert({p.x, p.y});
  const std::set<std::pair<int64_t, int64_t>> corners{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  EXPECT_EQ(landed, corners);
  // Half way, same order: each point the truncated mean of its partners.
  CPolygon h = Make({{0, 0}, {10, 0}, {10, 10}});
  h.MorphToward(Make({{1, 1}, {11, 1}, {11, 11}}), 512);
  EXPECT_EQ(h.Points(), (std::vector<CPoint>{{0, 0}, {10, 0}, {10, 10}}));
  // The first half step left h unchanged, so this blends (0, 0) with (2, 2) to (1, 1) and (10, 10)
  // with (12, 12) to (11, 11), with no fraction to lose.
  h.MorphToward(Make({{2, 2}, {12, 2}, {12, 12}}), 512);
  EXPECT_EQ(h.Points(), (std::vector<CPoint>{{1, 1}, {11, 1}, {11, 11}}));

  // One point and no points.
  CPolygon one = Make({{0, 0}});
  // The single point splits into as many points as the other outline has, each moving on its own:
  // 100 * 256 / 1024 = 25.
  one.MorphToward(Make({{100, 0}, {100, 100}, {0, 100}}), 256);  // a quarter of the way
  EXPECT_EQ(one.Points(), (std::vector<CPoint>{{25, 0}, {25, 25}, {0, 25}}));
  CPolygon s2 = square;
  s2.MorphToward(Make({{1000, 1000}}), 512);
  EXPECT_EQ(s2.Points(), (std::vector<CPoint>{{500, 500}, {550, 500}, {550, 550}, {500, 550}}));
  CPolygon empty;
  CPolygon withMean = triangle;
  withMean.UpdateCache();  // mean (50, 36)
  empty.MorphToward(withMean, 1024);
  EXPECT_EQ(empty.Points(), triangle.Points());
  CPolygon none;
  // With no points on either side there is nothing to start from or to aim at, and the result
  // stays empty.
  none.MorphToward(CPolygon(), 512);
  EXPECT_EQ(none.Count(), 0);
}

TEST(PolygonShapeTest, SubdivideAndSimplify) {
  CPolygon square = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  square.Subdivide(1);
  EXPECT_EQ(square.Points(), (std::vector<CPoint>{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}));
  // The closing edge is longest first (its midpoint goes at the end), then edge 1.
  CPolygon rect = Make({{0, 0}, {4, 0}, {4, 20}, {0, 21}});
  // The longest edge is chosen anew for each added point. The closing edge of length 21 is halved
  // at 10.5, stored as 10; its halves are then shorter than edge 1 with 20, which is split next.
  rect.Subdivide(2);
  EXPECT_EQ(rect.Points(), (std::vector<CPoint>{{0, 0}, {4, 0}, {4, 10}, {4, 20}, {0, 21}, {0, 10}}));
  CPolygon one = Make({{3, 3}});
  // A single point has no edge to split, so even five requested points add none.
  one.Subdivide(5);
  EXPECT_EQ(one.Count(), 1);

  // One Simplify call: the outline, the tolerance mode and the points that must remain in order.
  struct Case {
    const char* name;
    CPolygon poly;
    bool coarse;
    std::vector<CPoint> expected;
  };
  // The outlines with an offset of 1 and of 11 on a side of 1000 bracket the coarse limit of one
  // hundredth. The last outline spans the whole int16 range, where a side is 65535 long and its
  // products no longer fit in 32 bits.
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
  for (auto tc : cases) {
    SCOPED_TRACE(tc.name);
    // Without this the flag could already be false, and the last check would say nothing about
    // Simplify.
    tc.poly.UpdateCache();
    tc.poly.Simplify(tc.coarse);
    EXPECT_EQ(tc.poly.Points(), tc.expected);
    EXPECT_EQ(tc.poly.Count(), static_cast<int32_t>(tc.expected.size()));
    EXPECT_FALSE(tc.poly.IsCacheValid());
  }
}

// Points nearer than a limit to their neighbour are dropped. The call gives the polygon a new id
// and leaves a valid cache whether or not anything was dropped.
TEST(PolygonShapeTest, RemoveClosePoints) {
  struct Case {
    const char* name;
    // Tested before a drop, not after it: six points with a minimum of 6 still lose one and end at
    // five.
    int32_t minCount;
    // Squared distance; only points strictly below it are dropped, so 1 against a limit of 1
    // stays.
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
    const int64_t id = p.GetId();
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

// Hull vertices by brute force: (i, j) is a hull edge when every other point
// lies strictly to one side or on the segment between them.
std::set<std::pair<int64_t, int64_t>> BruteHull(const std::vector<CPoint>& p) {
  // Holds corners only. A point in the middle of a hull side never gets in, because a pair that
  // uses it as an end is turned down by the collinear test below.
  std::set<std::pair<int64_t, int64_t>> out;
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    // Ordered pairs are tried, so a one-sided test is enough: a hull side fails in one direction
    // and passes in the other.
    for (size_t j = 0; j < n; ++j) {
      if (i == j) continue;
      bool edge = true;
      for (size_t k = 0; k < n && edge; ++k) {
        if (k == i || k == j) continue;
        const int64_t cross = (p[j].x - p[i].x) * (p[k].y - p[i].y) - (p[j].y - p[i].y) * (p[k].x - p[i].x);
        if (cross < 0) edge = false;
        // On the same line, the third point must lie between the two. For (0, 0) and (5, 0) with a
        // third point (10, 0), dot is 50 and len is 25, so the pair is only part of a longer side
        // and is rejected.
        if (cross == 0) {
          const int64_t dot = (p[k].x - p[i].x) * (p[j].x - p[i].x) + (p[k].y - p[i].y) * (p[j].y - p[i].y);
          const int64_t len = (p[j].x - p[i].x) * (p[j].x - p[i].x) + (p[j].y - p[i].y) * (p[j].y - p[i].y);
          if (dot < 0 || dot > len) edge = false;
        }
      }
      if (edge) {
        out.insert({p[i].x, p[i].y});
        out.insert({p[j].x, p[j].y});
      }
    }
  }
  return out;
}

// The zero cross product puts q on the line through a and b, and the bounding box cuts that line
// down to the segment, ends included. Integers make the test exact.
bool OnSegment(const CPoint& a, const CPoint& b, const CPoint& q) {
  const int64_t cross = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
  return cross == 0 && std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
         q.y <= std::max(a.y, b.y);
}

TEST(PolygonShapeTest, ConvexHullMatchesBruteForceOnStarPolygons) {
  std::mt19937 rng(1959);
  const int sizes[] = {4, 5, 6, 9, 17, 40, 120, 500};
  for (const int n : sizes) {
    for (int round = 0; round < 6; ++round) {
      std::uniform_real_distribution<double> radius(1000, 10000);
      std::vector<CPoint> pts;
      const double phase = std::uniform_real_distribution<double>(0, 6.28)(rng);
      // The angle grows steadily round the centre (20000, 20000) while the radius varies, so the
      // outline has random notches but its sides do not cross.
      for (int i = 0; i < n; ++i) {
        const double a = phase + 2 * M_PI * i / n;
        const double r = radius(rng);
        pts.push_back(CPoint{std::lround(20000 + r * std::cos(a)), std::lround(20000 + r * std::sin(a))});
      }
      // Odd rounds run the other way round, so the hull is tested for both windings.
      if (round % 2) std::reverse(pts.begin(), pts.end());
      SCOPED_TRACE(::testing::Message() << "n " << n << " round " << round);
      CPolygon poly;
      poly.SetPoints(pts);
      // The work buffer has the wrong size and junk in it, and the hull holds a leftover point.
      // Both must be replaced: (1, 1) lies outside every outline here and would fail the checks
      // below.
      std::vector<int> work(3, -1);
      CPolygon hull;
      hull.AddPoint(CPoint{1, 1});
      poly.ConvexHull(hull, work);
      EXPECT_EQ(work.size(), 4u * n);
      EXPECT_EQ(hull.Area(), -1);
      const auto expected = BruteHull(pts);
      std::set<std::pair<int64_t, int64_t>> got;
      for (const auto& p : hull.Points()) got.insert({p.x, p.y});
      // A set drops repeats, so equal sizes prove that the hull lists each vertex once.
      EXPECT_EQ(got.size(), hull.Points().size()) << "a hull vertex repeats";
      for (const auto& e : expected) EXPECT_TRUE(got.count(e)) << "missing " << e.first << "," << e.second;
      // Anything else must lie on the hull's boundary (a collinear point).
      const auto& h = hull.Points();
      for (const auto& p : h) {
        // Corners are already accounted for. What is left may only be a point on a hull side,
        // which the brute force leaves out on purpose.
        if (expected.count({p.x, p.y})) continue;
        bool onEdge = false;
        for (size_t i = 0; i < h.size() && !onEdge; ++i) onEdge = OnSegment(h[i], h[(i + 1) % h.size()], p);
        EXPECT_TRUE(onEdge) << "not a hull point " << p.x << "," << p.y;
      }
    }
  }
  // Fewer than 4 points: a copy.
  const CPolygon tri = Make({{0, 0}, {5, 0}, {0, 5}});
  CPolygon out;
  std::vector<int> work;
  tri.ConvexHull(out, work);
  EXPECT_EQ(out.Points(), tri.Points());
  // A concave outline loses its notch; the hull may be written over the source.
  CPolygon u = Make({{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}});
  // The notch points (20, 10) and (10, 10) go, and so do (20, 30) and (10, 30), which lie on the
  // side between two corners. Source and result are the same object.
  u.ConvexHull(u, work);
  std::set<std::pair<int64_t, int64_t>> got;
  for (const auto& p : u.Points()) got.insert({p.x, p.y});
  EXPECT_EQ(got, (std::set<std::pair<int64_t, int64_t>>{{0, 0}, {30, 0}, {30, 30}, {0, 30}}));
}

// Line value sign of every point of a part: all on one side (rounded
// crossings may sit half a unit off the line).
int SideOf(const std::vector<CPoint>& pts, const CLine& l) {
  // Dividing by the length of (a, b) turns the line value into a distance in units, so one limit
  // suits lines of any scale.
  const float norm = std::hypot(l.a(), l.b());
  bool neg = false, pos = false;
  for (const auto& p : pts) {
    const float v = l.ValueAt(static_cast<float>(p.x), static_cast<float>(p.y)) / norm;
    // Rounding moves a crossing by at most half a unit in x and in y, about 0.71 units in all, so
    // 0.75 ignores it.
    if (v < -0.75f) neg = true;
    if (v > 0.75f) pos = true;
  }
  // 2 means points on both sides, which a correct part must not have; 0 means that no point is
  // clearly off the line.
  if (neg && pos) return 2;
  return neg ? -1 : (pos ? 1 : 0);
}

TEST(PolygonShapeTest, SplitByLine) {
  struct Case {
    const char* name;
    CPolygon poly;
    CLine line;
    bool split;
  };
  const CPolygon square = Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  const CPolygon triangle = Make({{0, 0}, {100, 0}, {50, 100}});
  const CPolygon hexagon = Make({{20, 0}, {80, 0}, {100, 50}, {80, 100}, {20, 100}, {0, 50}});
  const CPolygon u = Make({{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}});
  // The lines pass through no vertex, one or two, with vertex 0 and the closing edge tried on
  // their own because the walk wraps there. The concave outline has area 700 and is cut at y = 20
  // into 500 below and 200 above, so one output must hold both upper prongs.
  const Case cases[] = {
      {"square, no vertex", square, CLine::ThroughPoints(50.0f, -10.0f, 30.0f, 110.0f), true},
      {"square, through the closing edge", square, CLine::ThroughPoints(-10.0f, 40.0f, 110.0f, 60.0f), true},
      {"square, two vertices (diagonal)", square, CLine::ThroughPoints(0.0f, 0.0f, 100.0f, 100.0f), true},
      {"square, the other diagonal", square, CLine::ThroughPoints(100.0f, 0.0f, 0.0f, 100.0f), true},
      {"triangle through one vertex", triangle, CLine::ThroughPoints(50.0f, 100.0f, 50.0f, -10.0f), true},
      {"triangle through vertex 0", triangle, CLine::ThroughPoints(0.0f, 0.0f, 75.0f, 50.0f), true},
      {"hexagon, one vertex and one edge", hexagon, CLine::ThroughPoints(100.0f, 50.0f, 50.0f, 100.0f), true},
      {"hexagon, opposite vertices", hexagon, CLine::ThroughPoints(0.0f, 50.0f, 100.0f, 50.0f), true},
      {"concave, crossed four times", u, CLine::ThroughPoints(-5.0f, 20.0f, 40.0f, 20.0f), true},
      {"tangent at a vertex", triangle, CLine::ThroughPoints(0.0f, 110.0f, 100.0f, 90.0f), false},
      {"tangent at vertex 0", square, CLine::ThroughPoints(-10.0f, 10.0f, 10.0f, -10.0f), false},
      {"missing line", square, CLine::ThroughPoints(-10.0f, 200.0f, 110.0f, 250.0f), false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Both outputs start with a leftover point that has to be gone afterwards.
    CPolygon first = Make({{9, 9}}), second = Make({{9, 9}});
    tc.poly.SplitByLine(first, second, tc.line);
    if (!tc.split) {
      // A line that misses or only touches the outline gives the whole polygon as the first part
      // and an empty second one.
      EXPECT_EQ(first.Points(), tc.poly.Points());
      EXPECT_EQ(second.Count(), 0);
      continue;
    }
    ASSERT_GE(first.Count(), 3);
    ASSERT_GE(second.Count(), 3);
    // The sum is exact despite rounding: in these cases a rounded crossing slides along a
    // horizontal or vertical side, and the crossings on slanted sides fall on whole coordinates.
    EXPECT_NEAR(std::fabs(SignedArea(first.Points())) + std::fabs(SignedArea(second.Points())),
                std::fabs(SignedArea(tc.poly.Points())), 1e-9);
    const int s1 = SideOf(first.Points(), tc.line), s2 = SideOf(second.Points(), tc.line);
    EXPECT_NE(s1, 2);
    EXPECT_NE(s2, 2);
    EXPECT_NE(s1, s2);
  }
  // The walk for a line through no vertex, point by point.
  CPolygon first, second;
  // The first part starts at vertex 0, leaves at the crossing (50, 0) and re-enters at (50, 100).
  // The second runs from the first crossing to the second.
  square.SplitByLine(first, second, CLine::ThroughPoints(50.0f, -10.0f, 50.0f, 110.0f));
  EXPECT_EQ(first.Points(), (std::vector<CPoint>{{0, 0}, {50, 0}, {50, 100}, {0, 100}}));
  EXPECT_EQ(second.Points(), (std::vector<CPoint>{{50, 0}, {100, 0}, {100, 100}, {50, 100}}));
  // Written over the source polygon.
  CPolygon self = square;
  // The first output is the source itself, so its points must not be lost before the second part
  // is built.
  self.SplitByLine(self, second, CLine::ThroughPoints(50.0f, -10.0f, 50.0f, 110.0f));
  EXPECT_EQ(self.Points(), (std::vector<CPoint>{{0, 0}, {50, 0}, {50, 100}, {0, 100}}));
  // Degenerate outlines stay in bounds.
  for (const auto& poly : {Make({{5, 5}}), Make({{0, 0}, {10, 0}}), CPolygon()}) {
    // Run only to see that one, two and no points do not break the walk; the results are not
    // checked.
    poly.SplitByLine(first, second, CLine::ThroughPoints(5.0f, -10.0f, 5.0f, 10.0f));
  }
}

TEST(PolygonShapeTest, ExtremesAndOutlineQueries) {
  const CPolygon square = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  CPoint lo{-1, -1}, hi{-1, -1};
  // The points are ranked by their dot product with the direction. Along (1, 0) these are 0, 10,
  // 10, 0.
  square.ExtremePoints(lo, hi, CPoint{1, 0});
  EXPECT_EQ(lo, (CPoint{0, 0}));   // tie with (0, 10): the first
  EXPECT_EQ(hi, (CPoint{10, 0}));  // tie with (10, 10)
  int32_t iLo = -1, iHi = -1;
  // The dot products with (-1, -1) are 0, -10, -20, -10, so corner 2 is lowest and corner 0
  // highest.
  square.ExtremeIndices(iLo, iHi, CPoint{-1, -1});
  EXPECT_EQ(iLo, 2);
  EXPECT_EQ(iHi, 0);
  // An empty polygon yields index 0 for both, which names no point, so a caller has to check the
  // count. ExtremePoints below leaves its outputs untouched instead.
  CPolygon().ExtremeIndices(iLo, iHi, CPoint{1, 0});
  EXPECT_EQ(iLo, 0);
  EXPECT_EQ(iHi, 0);
  lo = hi = CPoint{-7, -7};
  CPolygon().ExtremePoints(lo, hi, CPoint{1, 0});
  EXPECT_EQ(lo, (CPoint{-7, -7}));
  EXPECT_EQ(hi, (CPoint{-7, -7}));
  Make({{3, 4}}).ExtremePoints(lo, hi, CPoint{1, 0});
  EXPECT_EQ(lo, (CPoint{3, 4}));
  EXPECT_EQ(hi, (CPoint{3, 4}));

  // Shadow on the line y = x - 20: (0, 0) projects to (10, -10), (10, 10) to (20, 0).
  CSegment shadow;
  // The shadow falls on the whole line and is not clipped to the segment, which starts only at
  // (20, 0).
  square.ExtentOnSegment(shadow, CIntSegment(20, 0, 30, 10));
  EXPECT_NEAR(shadow.x1, 10, 1e-4);
  EXPECT_NEAR(shadow.y1, -10, 1e-4);
  EXPECT_NEAR(shadow.x2, 20, 1e-4);
  EXPECT_NEAR(shadow.y2, 0, 1e-4);
  // A single point is returned as it is, not projected onto the line.
  Make({{3, 4}}).ExtentOnSegment(shadow, CIntSegment(20, 0, 30, 10));
  EXPECT_EQ(shadow, CSegment(3, 4, 3, 4));

  // The centre is equally near all four edges: the first wins.
  CPoint out{-1, -1};
  int32_t edge = -1;
  // The distance is to the outline, not to the area: a point inside gives 25, not 0.
  EXPECT_EQ(square.NearestOutlinePoint(out, edge, 5, 5), 25);
  EXPECT_EQ(out, (CPoint{5, 0}));
  EXPECT_EQ(edge, 0);
  EXPECT_EQ(square.NearestOutlinePoint(out, edge, 12, 7), 4);
  EXPECT_EQ(out, (CPoint{10, 7}));
  EXPECT_EQ(edge, 1);
  // With no edges the result is the largest int32, so a search for the minimum passes over it.
  EXPECT_EQ(CPolygon().NearestOutlinePoint(out, edge, 1, 1), 2147483647);

  CPolygon cached = square;
  cached.UpdateCache();  // mean (5, 5): every corner equally far
  EXPECT_EQ(cached.FarthestFromMean(), (CPoint{0, 0}));
  CPolygon kite = Make({{0, 0}, {10, 0}, {30, 10}, {0, 10}});
  // The mean is (40 / 4, 20 / 4) = (10, 5). Corner (30, 10) is 425 away squared, against 125 for
  // the next ones.
  kite.UpdateCache();
  EXPECT_EQ(kite.FarthestFromMean(), (CPoint{30, 10}));
  CPolygon dot = Make({{4, 4}});
  dot.UpdateCache();
  // The only point is its own mean, at distance 0, and the answer is then (0, 0) and not the
  // point.
  EXPECT_EQ(dot.FarthestFromMean(), (CPoint{0, 0}));
}

}  // namespace
}  // namespace zqlib
