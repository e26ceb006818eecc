// Containment: the crossing test against ray casting, and the polygon queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "main/lib/base/geometry/polygon.h"
#include "tests/main/lib/base/geometry/polygon_make.h"

namespace zqlib {
namespace {

using i128 = __int128;

// One probe of kL: a point and the answer Contains must give for it.
struct ContainsCase {
  CPoint p;
  bool inside;
};

// An L shape: the notch is the square (10..20, 10..20).
const CPolygon kL = Make({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});

// Borders at the low x or low y side belong to the polygon, those at the high side do not: (0, 5)
// is in, (20, 5) is out. The notch follows the same rule, so (9, 10) is in while (10, 10), where
// both notch edges meet, is out.
TEST(CPolygonTest, ContainsBorderRule) {
  const ContainsCase cases[] = {
      {{0, 0}, true},    {{5, 0}, true},    {{0, 5}, true},   {{19, 5}, true},   {{20, 5}, false},
      {{5, 19}, true},   {{5, 20}, false},  {{15, 9}, true},  {{15, 10}, false}, {{9, 15}, true},
      {{10, 15}, false}, {{15, 15}, false}, {{-1, 5}, false}, {{10, 10}, false}, {{9, 10}, true},
  };
  for (const auto& tc : cases) EXPECT_EQ(kL.Contains(tc.p), tc.inside) << tc.p.x << "," << tc.p.y;
  EXPECT_FALSE(CPolygon().Contains(CPoint{0, 0}));
}

// Plain ray casting toward +x with exact rational comparisons.
bool OracleInside(const std::vector<CPoint>& pts, double px, double py) {
  bool in = false;
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const double xi = static_cast<double>(pts[i].x), yi = static_cast<double>(pts[i].y);
    const double xj = static_cast<double>(pts[j].x), yj = static_cast<double>(pts[j].y);
    // The half-open comparison counts a vertex at height py for just one of two edges passing
    // through it. It also rejects horizontal edges, so the division below never sees yj == yi.
    if ((yi > py) != (yj > py)) {
      const long double xCross = xi + (static_cast<long double>(py) - yi) * (xj - xi) / (yj - yi);
      // Each edge crossed to the right of the point flips the state, so an odd number of crossings
      // means inside, also for outlines that intersect themselves.
      if (px < xCross) in = !in;
    }
  }
  return in;
}

// Exact orientation: is p on an edge?
bool OnEdge(const std::vector<CPoint>& pts, const CPoint& p) {
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    // Casting the first operand makes the subtraction 128 bits wide. Near the int32 ends a
    // difference approaches 2^32 and a product 2^64, which int64_t cannot hold.
    const i128 cross = (i128(pts[i].x) - pts[j].x) * (i128(p.y) - pts[j].y) -
                       (i128(pts[i].y) - pts[j].y) * (i128(p.x) - pts[j].x);
    // A zero cross product holds along the endless line through the edge; the box limits it to the
    // segment itself.
    const bool within = std::min(pts[i].x, pts[j].x) <= p.x && p.x <= std::max(pts[i].x, pts[j].x) &&
                        std::min(pts[i].y, pts[j].y) <= p.y && p.y <= std::max(pts[i].y, pts[j].y);
    if (cross == 0 && within) return true;
  }
  return false;
}

void CheckAgainstOracle(const std::vector<CPoint>& pts, int64_t lo, int64_t hi, uint32_t seed) {
  CPolygon poly;
  poly.SetPoints(pts);
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> coord(lo, hi);
  int checked = 0;
  for (int i = 0; i < 4000; ++i) {
    const CPoint p{coord(rng), coord(rng)};
    // Border points are skipped because their answer depends on the border rule, which
    // ContainsBorderRule checks separately.
    if (OnEdge(pts, p)) continue;
    ASSERT_EQ(poly.Contains(p), OracleInside(pts, static_cast<double>(p.x), static_cast<double>(p.y)))
        << p.x << "," << p.y;
    ++checked;
  }
  // Guards against a run that passes only because nearly all samples were skipped.
  EXPECT_GT(checked, 1000);
}

TEST(CPolygonTest, ContainsAgreesWithRayCasting) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> c(-50, 50);
  for (int round = 0; round < 10; ++round) {
    std::vector<CPoint> pts;
    // Random vertices give 3 to 12 corners with no care for self-intersection, so the even-odd
    // rule is tested too. Samples reach 10 units past the vertex range.
    for (int i = 0; i < 3 + round; ++i) pts.push_back(CPoint{c(rng), c(rng)});
    CheckAgainstOracle(pts, -60, 60, 100 + round);
  }
}

TEST(CPolygonTest, ContainsNearTheInt32Ends) {
  const int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  const std::vector<CPoint> tri{{lo, lo}, {hi, lo + 7}, {3, hi}};
  CheckAgainstOracle(tri, lo, hi, 5);
  const std::vector<CPoint> star{{lo, 0}, {-5, -5}, {0, lo}, {5, -5}, {hi, 0}, {5, 5}, {0, hi}, {-5, 5}};
  CheckAgainstOracle(star, lo, hi, 6);
}

TEST(CPolygonTest, PolygonQueries) {
  CPolygon outer(CIntRect{0, 0, 100, 100});
  CPolygon inner(CIntRect{10, 10, 20, 20});
  EXPECT_FALSE(outer.ContainsPolygon(outer));
  EXPECT_TRUE(outer.ContainsPolygon(inner));
  EXPECT_FALSE(inner.ContainsPolygon(outer));
  CPolygon copy = outer;
  EXPECT_FALSE(outer.ContainsPolygon(copy));  // its right/bottom borders are outside
  CPolygon empty;
  empty.UpdateCache();
  EXPECT_FALSE(outer.ContainsPolygon(empty));
  // Stale boxes are compared as they are: points back inside, box still far away.
  CPolygon moved = inner;
  moved.Translate(500, 500);
  // The cache must be updated between the two moves, so that the box is taken at the far position.
  moved.UpdateCache();
  moved.Translate(-500, -500);
  EXPECT_FALSE(outer.ContainsPolygon(moved));

  const CPolygon crossing = Make({{50, 50}, {200, 50}, {200, 200}});
  EXPECT_TRUE(outer.AnyVertexInside(crossing));
  // Only inner's corners lie in outer, yet both call directions expect true, so the vertices of
  // both polygons matter.
  EXPECT_TRUE(inner.AnyVertexInside(outer));
  EXPECT_TRUE(outer.AnyVertexInside(inner));
  EXPECT_FALSE(inner.AnyVertexInside(Make({{500, 500}, {600, 500}, {600, 600}})));

  EXPECT_EQ(crossing.CountOutside(CIntRect{0, 0, 100, 100}), 2);
  EXPECT_EQ(inner.CountOutside(CIntRect{0, 0, 100, 100}), 0);
  // Only (0, 0) counts as inside; the other three corners lie on the right or bottom border.
  EXPECT_EQ(outer.CountOutside(CIntRect{0, 0, 100, 100}), 3);
}

}  // namespace
}  // namespace zqlib
