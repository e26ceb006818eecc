// Outline queries: convex hull, split by a line, extremes, nearest point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>

#include "main/lib/base/geometry/polygon.h"
#include "tests/main/lib/base/geometry/polygon_make.h"

namespace zqlib {
namespace {

// Shoelace sum over all edges, with the modulus supplying the closing one. The sign tells the
// direction of the walk: (0, 0), (100, 0), (100, 100), (0, 100) sums to 20000 and gives +10000,
// the reverse order -10000. An empty list gives 0.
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

// Hull vertices by brute force: (i, j) is a hull edge when every other point
// lies strictly to one side or on the segment between them.
std::set<std::pair<int64_t, int64_t>> BruteHull(const std::vector<CPoint>& p) {
  // The points must be distinct: for two equal points cross, dot and len are all 0, and the pair
  // would pass as an edge. The triple loop is cubic in the number of points, which is bearable at
  // the 500 used here.
  std::set<std::pair<int64_t, int64_t>> out;
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      if (i == j) continue;
      bool edge = true;
      for (size_t k = 0; k < n && edge; ++k) {
        if (k == i || k == j) continue;
        const int64_t cross = (p[j].x - p[i].x) * (p[k].y - p[i].y) - (p[j].y - p[i].y) * (p[k].x - p[i].x);
        // Only one sign is rejected, so a hull edge of a non-flat outline is accepted in one of
        // its two directions. That is enough, as both ends are inserted.
        if (cross < 0) edge = false;
        if (cross == 0) {
          const int64_t dot = (p[k].x - p[i].x) * (p[j].x - p[i].x) + (p[k].y - p[i].y) * (p[j].y - p[i].y);
          const int64_t len = (p[j].x - p[i].x) * (p[j].x - p[i].x) + (p[j].y - p[i].y) * (p[j].y - p[i].y);
          // A collinear point beyond either end means the pair is not the whole edge. With (0, 0),
          // (5, 0) and (10, 0), the pair of the first two has dot 50 > len 25 and fails, while the
          // outer pair has dot 50 within len 100 and passes. Points in the middle of an edge thus
          // stay out of the set.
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

// Both ends count as on the segment. Plain int64_t is enough for the coordinates of these tests,
// which stay near 30000 at most.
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
      for (int i = 0; i < n; ++i) {
        // Rising angles around (20000, 20000) keep the outline free of self-intersections, while
        // the random radius makes it concave. With radius 1000 and 500 points, neighbours are
        // still about 12 units apart, so rounding does not produce equal points, which BruteHull
        // could not handle.
        const double a = phase + 2 * M_PI * i / n;
        const double r = radius(rng);
        pts.push_back(CPoint{std::lround(20000 + r * std::cos(a)), std::lround(20000 + r * std::sin(a))});
      }
      // Odd rounds walk the outline the other way, so the hull must not depend on orientation.
      if (round % 2) std::reverse(pts.begin(), pts.end());
      SCOPED_TRACE(::testing::Message() << "n " << n << " round " << round);
      CPolygon poly;
      poly.SetPoints(pts);
      // The work buffer and the hull start with leftovers, to show that old contents do not leak
      // into the result. The buffer ends up with four entries per point.
      std::vector<int> work(3, -1);
      CPolygon hull;
      hull.AddPoint(CPoint{1, 1});
      poly.ConvexHull(hull, work);
      EXPECT_EQ(work.size(), 4u * n);
      EXPECT_EQ(hull.Area(), -1);
      const auto expected = BruteHull(pts);
      std::set<std::pair<int64_t, int64_t>> got;
      for (const auto& p : hull.Points()) got.insert({p.x, p.y});
      EXPECT_EQ(got.size(), hull.Points().size()) << "a hull vertex repeats";
      for (const auto& e : expected) EXPECT_TRUE(got.count(e)) << "missing " << e.first << "," << e.second;
      // Anything else must lie on the hull's boundary (a collinear point).
      const auto& h = hull.Points();
      for (const auto& p : h) {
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
  u.ConvexHull(u, work);
  std::set<std::pair<int64_t, int64_t>> got;
  for (const auto& p : u.Points()) got.insert({p.x, p.y});
  // Comparing sets leaves the start vertex and the direction of the hull open.
  EXPECT_EQ(got, (std::set<std::pair<int64_t, int64_t>>{{0, 0}, {30, 0}, {30, 30}, {0, 30}}));
}

// Line value sign of every point of a part: all on one side (rounded
// crossings may sit half a unit off the line).
int SideOf(const std::vector<CPoint>& pts, const CLine& l) {
  // Dividing by the length of (a, b) turns the line value into a distance, so the line must not be
  // degenerate. Rounding moves a crossing by up to 0.5 in x and in y, at most about 0.71 in all,
  // hence the 0.75 band. The result is 2 for points on both sides and 0 when all are within the
  // band.
  const float norm = std::hypot(l.a(), l.b());
  bool neg = false, pos = false;
  for (const auto& p : pts) {
    const float v = l.ValueAt(static_cast<float>(p.x), static_cast<float>(p.y)) / norm;
    if (v < -0.75f) neg = true;
    if (v > 0.75f) pos = true;
  }
  if (neg && pos) return 2;
  return neg ? -1 : (pos ? 1 : 0);
}

TEST(PolygonShapeTest, SplitByLine) {
  // split is false where the line misses the outline or only touches it at a vertex. The line from
  // (0, 110) to (100, 90), for instance, meets the triangle just at its tip (50, 100) and cuts
  // nothing off.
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
    CPolygon first = Make({{9, 9}}), second = Make({{9, 9}});
    tc.poly.SplitByLine(first, second, tc.line);
    if (!tc.split) {
      // Without a cut the first part is the source polygon and the second is empty; the (9, 9)
      // placed in both beforehand must be gone.
      EXPECT_EQ(first.Points(), tc.poly.Points());
      EXPECT_EQ(second.Count(), 0);
      continue;
    }
    ASSERT_GE(first.Count(), 3);
    ASSERT_GE(second.Count(), 3);
    // The tight tolerance works because each rounded crossing in the table still lies on its edge:
    // (48.33, 0) becomes (48, 0) on a horizontal edge, and the sloping edges are met at whole
    // coordinates. A new case whose crossing rounds off its edge would change the total area.
    EXPECT_NEAR(std::fabs(SignedArea(first.Points())) + std::fabs(SignedArea(second.Points())),
                std::fabs(SignedArea(tc.poly.Points())), 1e-9);
    const int s1 = SideOf(first.Points(), tc.line), s2 = SideOf(second.Points(), tc.line);
    EXPECT_NE(s1, 2);
    EXPECT_NE(s2, 2);
    EXPECT_NE(s1, s2);
  }
  // The walk for a line through no vertex, point by point.
  CPolygon first, second;
  // The line x = 50 cuts edge 0 at (50, 0) and edge 2 at (50, 100). The first part starts at
  // vertex 0, jumps from one crossing to the other and closes; the second takes the vertices in
  // between. Both crossings appear in both parts, and the direction of the walk is kept.
  square.SplitByLine(first, second, CLine::ThroughPoints(50.0f, -10.0f, 50.0f, 110.0f));
  EXPECT_EQ(first.Points(), (std::vector<CPoint>{{0, 0}, {50, 0}, {50, 100}, {0, 100}}));
  EXPECT_EQ(second.Points(), (std::vector<CPoint>{{50, 0}, {100, 0}, {100, 100}, {50, 100}}));
  // Written over the source polygon.
  CPolygon self = square;
  self.SplitByLine(self, second, CLine::ThroughPoints(50.0f, -10.0f, 50.0f, 110.0f));
  EXPECT_EQ(self.Points(), (std::vector<CPoint>{{0, 0}, {50, 0}, {50, 100}, {0, 100}}));
  // Degenerate outlines stay in bounds.
  for (const auto& poly : {Make({{5, 5}}), Make({{0, 0}, {10, 0}}), CPolygon()}) {
    poly.SplitByLine(first, second, CLine::ThroughPoints(5.0f, -10.0f, 5.0f, 10.0f));
  }
}

TEST(PolygonShapeTest, ExtremesAndOutlineQueries) {
  const CPolygon square = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  CPoint lo{-1, -1}, hi{-1, -1};
  square.ExtremePoints(lo, hi, CPoint{1, 0});
  EXPECT_EQ(lo, (CPoint{0, 0}));   // tie with (0, 10): the first
  EXPECT_EQ(hi, (CPoint{10, 0}));  // tie with (10, 10)
  int32_t iLo = -1, iHi = -1;
  // The dot products with (-1, -1) are 0, -10, -20 and -10, so the lowest is at index 2 and the
  // highest at index 0.
  square.ExtremeIndices(iLo, iHi, CPoint{-1, -1});
  EXPECT_EQ(iLo, 2);
  EXPECT_EQ(iHi, 0);
  // An empty polygon sets both indices to 0, so index 0 does not prove that a vertex exists.
  // ExtremePoints below leaves its outputs untouched instead.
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
  // The projection is onto the endless line, not clamped to the segment: (10, -10) lies before its
  // start (20, 0). The ends are ordered along the segment's direction.
  square.ExtentOnSegment(shadow, CIntSegment(20, 0, 30, 10));
  EXPECT_NEAR(shadow.x1, 10, 1e-4);
  EXPECT_NEAR(shadow.y1, -10, 1e-4);
  EXPECT_NEAR(shadow.x2, 20, 1e-4);
  EXPECT_NEAR(shadow.y2, 0, 1e-4);
  // A single point comes back as it is, without projection, which would have given (13.5, -6.5).
  Make({{3, 4}}).ExtentOnSegment(shadow, CIntSegment(20, 0, 30, 10));
  EXPECT_EQ(shadow, CSegment(3, 4, 3, 4));

  // The centre is equally near all four edges: the first wins.
  CPoint out{-1, -1};
  int32_t edge = -1;
  // The return value is the squared distance, 5 * 5 here.
  EXPECT_EQ(square.NearestOutlinePoint(out, edge, 5, 5), 25);
  EXPECT_EQ(out, (CPoint{5, 0}));
  EXPECT_EQ(edge, 0);
  EXPECT_EQ(square.NearestOutlinePoint(out, edge, 12, 7), 4);
  EXPECT_EQ(out, (CPoint{10, 7}));
  EXPECT_EQ(edge, 1);
  // With no edge to measure, the result is the largest int32 value.
  EXPECT_EQ(CPolygon().NearestOutlinePoint(out, edge, 1, 1), 2147483647);

  CPolygon cached = square;
  cached.UpdateCache();  // mean (5, 5): every corner equally far
  EXPECT_EQ(cached.FarthestFromMean(), (CPoint{0, 0}));
  CPolygon kite = Make({{0, 0}, {10, 0}, {30, 10}, {0, 10}});
  // The cache supplies the mean, so it must be updated first. Here the mean is (10, 5), and the
  // squared distances are 125, 25, 425 and 125.
  kite.UpdateCache();
  EXPECT_EQ(kite.FarthestFromMean(), (CPoint{30, 10}));
  CPolygon dot = Make({{4, 4}});
  dot.UpdateCache();
  // For a single point the answer is (0, 0), not the point itself.
  EXPECT_EQ(dot.FarthestFromMean(), (CPoint{0, 0}));
}

}  // namespace
}  // namespace zqlib
