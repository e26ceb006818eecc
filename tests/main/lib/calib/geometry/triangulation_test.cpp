/*
 * Tests an estimator that triangulates scattered points in a rectangle and interpolates a vector
 * of values between them. Creating it with a rectangle seeds four corners and two triangles,
 * AddPoint refines them, and Finalize gives values to vertices that lack a full set. Estimate
 * interpolates in the first containing triangle, or takes the nearest full point when the query is
 * outside the seed rectangle. The first tests use small exact cases; the oracle tests compare
 * random point sets with brute-force answers in 128-bit integers.
 */
#include "main/lib/calib/geometry/triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace zqlib {
namespace {

using i128 = __int128;
using Triple = CTriangulation::Triple;

// A recognisable content for output vectors: finding it unchanged means that Estimate did not
// write at all, which differs from writing zeros or emptying the vector.
const std::vector<float> kUntouched{-7.0f, -7.0f};

// ---- exact cases ------------------------------------------------------------

TEST(CTriangulationTest, InactiveEstimatorDoesNothing) {
  // Built without a rectangle, the estimator has no corners and ignores points. Calls on it leave
  // their output arguments as they were, so the vector of one triple and the key 99 must survive.
  CTriangulation t;
  t.AddPoint(CPoint{5, 5}, {1.0f});
  EXPECT_EQ(t.PointCount(), 0u);
  EXPECT_FALSE(t.Finalize());
  std::vector<float> out = kUntouched;
  t.Estimate(CPoint{5, 5}, out);
  t.Estimate(CPoint{500, 500}, out);
  EXPECT_EQ(out, kUntouched);
  std::vector<Triple> triangles(1);
  t.GetTriangles(triangles);
  EXPECT_EQ(triangles.size(), 1u);
  uint64_t key = 99;
  EXPECT_FALSE(t.FindContainingTriangle(CPoint{5, 5}, key));
  EXPECT_EQ(key, 99u);
}

TEST(CTriangulationTest, SeedCornersAndTriangles) {
  CTriangulation t(CIntRect{10, 20, 110, 220}, 1);
  ASSERT_EQ(t.PointCount(), 4u);
  // The seed rectangle reaches one unit past the left and top, 10 - 1 = 9 and 20 - 1 = 19, but
  // uses right and bottom as given. Those two edges are exclusive, so every accepted point lies
  // strictly inside the corners.
  const CPoint c0{9, 19}, c1{110, 19}, c2{110, 220}, c3{9, 220};
  EXPECT_EQ(t.Point(0), c0);
  EXPECT_EQ(t.Point(1), c1);
  EXPECT_EQ(t.Point(2), c2);
  EXPECT_EQ(t.Point(3), c3);
  std::vector<Triple> triangles;
  t.GetTriangles(triangles);
  // The diagonal from c0 to c2 separates the two triangles, and their keys 0 and 1 follow the
  // order of this list.
  EXPECT_EQ(triangles, (std::vector<Triple>{{c0, c1, c2}, {c0, c2, c3}}));
  uint64_t key = 0;
  ASSERT_TRUE(t.FindContainingTriangle(CPoint{100, 30}, key));
  EXPECT_EQ(key, 0u);
  ASSERT_TRUE(t.FindContainingTriangle(CPoint{20, 200}, key));
  EXPECT_EQ(key, 1u);
  ASSERT_TRUE(t.FindContainingTriangle(CPoint{50, 50}, key));  // on the diagonal: the lower key
  EXPECT_EQ(key, 0u);
  // x = 8 is left of the seed corner at 9, so no triangle contains it.
  EXPECT_FALSE(t.FindContainingTriangle(CPoint{8, 50}, key));
}

TEST(CTriangulationTest, OneInteriorPointMakesFourTriangles) {
  CTriangulation t(CIntRect{0, 0, 100, 100}, 2);
  // (49, 49) lies on the diagonal from (-1, -1) to (100, 100), so both seed triangles are
  // replaced. The four new ones take keys 2 to 5; old keys are not reused.
  const CPoint p{49, 49};
  t.AddPoint(p, {3.0f, 4.0f});
  const CPoint c0{-1, -1}, c1{100, -1}, c2{100, 100}, c3{-1, 100};
  std::vector<Triple> triangles;
  t.GetTriangles(triangles);
  EXPECT_EQ(triangles, (std::vector<Triple>{{p, c0, c1}, {p, c2, c1}, {p, c0, c3}, {p, c3, c2}}));
  struct KeyCase {
    CPoint at;
    uint64_t key;
  };
  const KeyCase keys[] = {
      {{50, 10}, 2}, {{90, 50}, 3}, {{10, 50}, 4},
      {{50, 90}, 5}, {{10, 10}, 2},  // on the edge shared by keys 2 and 4
      {{49, 49}, 2},                 // the vertex of all four
  };
  for (const KeyCase& k : keys) {
    uint64_t key = 0;
    ASSERT_TRUE(t.FindContainingTriangle(k.at, key));
    EXPECT_EQ(key, k.key) << k.at.x << "," << k.at.y;
  }
  // No triangle has three valued vertices.
  EXPECT_FALSE(t.Finalize());
  std::vector<float> out = kUntouched;
  t.Estimate(CPoint{20, 70}, out);
  EXPECT_EQ(out, kUntouched);
  // Even a query exactly on p is answered through a triangle, not by looking up the point, so it
  // fails like any other query inside.
  t.Estimate(CPoint{49, 49}, out);
  EXPECT_EQ(out, kUntouched);
  // Outside the seed rectangle no triangle is needed, and p is the only full point.
  t.Estimate(CPoint{-500, 1000}, out);
  EXPECT_EQ(out, (std::vector<float>{3.0f, 4.0f}));
}

// The rectangle is half open: left and top belong to it, right and bottom do not. An empty or
// inverted rectangle therefore accepts no point, though its four corners are still seeded.
TEST(CTriangulationTest, WhichPointsAreTaken) {
  struct Case {
    const char* name;
    CIntRect rect;
    CPoint point;
    bool taken;
  };
  const Case cases[] = {
      {"left edge", {0, 0, 10, 10}, {0, 5}, true},       {"top edge", {0, 0, 10, 10}, {5, 0}, true},
      {"top-left corner", {0, 0, 10, 10}, {0, 0}, true}, {"right edge", {0, 0, 10, 10}, {10, 5}, false},
      {"bottom edge", {0, 0, 10, 10}, {5, 10}, false},   {"left of", {0, 0, 10, 10}, {-1, 5}, false},
      {"above", {0, 0, 10, 10}, {5, -1}, false},         {"last inside", {0, 0, 10, 10}, {9, 9}, true},
      {"empty width", {5, 0, 5, 10}, {5, 5}, false},     {"inverted height", {0, 8, 10, 2}, {5, 5}, false},
  };
  for (const Case& c : cases) {
    CTriangulation t(c.rect, 1);
    t.AddPoint(c.point, {1.0f});
    EXPECT_EQ(t.PointCount(), c.taken ? 5u : 4u) << c.name;
  }
}

TEST(CTriangulationTest, DuplicateKeepsTheFirstValues) {
  CTriangulation t(CIntRect{0, 0, 100, 100}, 1);
  t.AddPoint(CPoint{30, 30}, {1.0f});
  t.AddPoint(CPoint{30, 30}, {2.0f});
  ASSERT_EQ(t.PointCount(), 5u);
  // Added points are numbered after the four corners, so the first one has index 4.
  EXPECT_EQ(t.Values(4), std::vector<float>{1.0f});
  std::vector<float> out;
  // A query outside returns a stored vector unchanged, which makes it a direct way to see which
  // values were kept.
  t.Estimate(CPoint{-50, -50}, out);
  EXPECT_EQ(out, std::vector<float>{1.0f});
}

TEST(CTriangulationTest, SecondInitIsRefused) {
  CTriangulation t(CIntRect{0, 0, 100, 100}, 1);
  t.AddPoint(CPoint{30, 30}, {1.0f});
  // Neither the rectangle, the width nor the points may change once the estimator is active; the
  // later point shows that the first rectangle still decides what is accepted.
  t.Init(CIntRect{0, 0, 500, 500}, 3);
  EXPECT_EQ(t.PointCount(), 5u);
  EXPECT_EQ(t.ValuesPerPoint(), 1);
  EXPECT_EQ(t.TriangleCount(), 4u);
  t.AddPoint(CPoint{300, 300}, {1.0f});  // outside the first rectangle
  EXPECT_EQ(t.PointCount(), 5u);
}

TEST(CTriangulationTest, EmptyRectangleLeavesEstimatesUnchanged) {
  CTriangulation t(CIntRect{10, 10, 10, 20}, 2);
  t.AddPoint(CPoint{10, 15}, {1.0f, 2.0f});
  EXPECT_EQ(t.PointCount(), 4u);
  EXPECT_FALSE(t.Finalize());
  std::vector<float> out = kUntouched;
  t.Estimate(CPoint{9, 15}, out);  // inside the seed rectangle
  EXPECT_EQ(out, kUntouched);
  t.Estimate(CPoint{0, 0}, out);  // outside: no full point, so N zeros
  EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f}));
}

// Three points, plane values v = 2x - y + 5 and w = 1.
void AddPlanePoints(CTriangulation& t) {
  for (CPoint p : {CPoint{20, 20}, CPoint{80, 30}, CPoint{40, 90}}) {
    t.AddPoint(p, {static_cast<float>(2 * p.x - p.y + 5), 1.0f});
  }
}

// A width of zero or less is accepted without complaint. The points still carry two values each,
// so their length does not match either.
TEST(CTriangulationTest, ValuesPerPointWidths) {
  struct Case {
    const char* name;
    int32_t n;
    size_t expected;  // length of every estimate
  };
  const Case cases[] = {{"zero", 0, 0}, {"negative", -3, 0}};
  for (const Case& c : cases) {
    CTriangulation t(CIntRect{0, 0, 100, 100}, c.n);
    AddPlanePoints(t);
    EXPECT_EQ(t.Finalize(), c.n == 0) << c.name;  // a negative width never fills
    // One query inside, one on a point, one on a seed corner and one outside, so that both the
    // triangle path and the nearest-point path run.
    for (CPoint at : {CPoint{50, 50}, CPoint{20, 20}, CPoint{-1, -1}, CPoint{1000, -1000}}) {
      std::vector<float> out;
      t.Estimate(at, out);
      EXPECT_EQ(out.size(), c.expected) << c.name;
    }
  }
  // Inside, a negative width leaves the caller's vector alone.
  CTriangulation t(CIntRect{0, 0, 100, 100}, -1);
  AddPlanePoints(t);
  // This vector starts non-empty, because with an empty one leaving it alone and clearing it would
  // look the same.
  std::vector<float> out = kUntouched;
  t.Estimate(CPoint{50, 50}, out);
  EXPECT_EQ(out, kUntouched);
  // With width 0 an estimate inside empties it.
  CTriangulation z(CIntRect{0, 0, 100, 100}, 0);
  AddPlanePoints(z);
  // out still holds the untouched values from the query above, so finding it empty proves that
  // this call wrote to it.
  z.Estimate(CPoint{50, 50}, out);
  EXPECT_TRUE(out.empty());
}

float Plane(const CPoint& p) { return static_cast<float>(2 * p.x - p.y + 5); }

// Without Finalize, Estimate needs corner values for the duration of the call and must drop them
// afterwards. Otherwise a point added later would meet stale corners.
TEST(CTriangulationTest, TemporaryFillLeavesNoTrace) {
  CTriangulation t(CIntRect{0, 0, 100, 100}, 2);
  AddPlanePoints(t);
  for (CPoint at : {CPoint{50, 50}, CPoint{0, 99}, CPoint{99, 0}, CPoint{-1, -1}}) {
    std::vector<float> out;
    t.Estimate(at, out);
    ASSERT_EQ(out.size(), 2u);
    // At (50, 50) the plane gives 55. At the seed corner (-1, -1) it gives 4, a value that can
    // only come from extending the valued triangle.
    EXPECT_NEAR(out[0], Plane(at), 1e-3f);
    EXPECT_NEAR(out[1], 1.0f, 1e-5f);
  }
  // Checks that the corners are empty again after four estimates; Finalize then stores the same
  // kind of values permanently.
  for (int32_t corner = 0; corner < 4; ++corner) EXPECT_TRUE(t.Values(corner).empty()) << corner;
  ASSERT_TRUE(t.Finalize());
  for (int32_t corner = 0; corner < 4; ++corner) {
    ASSERT_EQ(t.Values(corner).size(), 2u);
    EXPECT_NEAR(t.Values(corner)[0], Plane(t.Point(corner)), 1e-3f) << corner;
  }
}

TEST(CTriangulationTest, FinalizeReplacesValuesOfTheWrongLength) {
  CTriangulation t(CIntRect{0, 0, 100, 100}, 2);
  AddPlanePoints(t);
  // Outside the circle of the valued triangle, which therefore stays.
  t.AddPoint(CPoint{95, 95}, {7.0f});
  // Indices 7 and 8 hold one and three values where the width is two. Such points shape the
  // triangulation but count as having no values until Finalize fills them.
  t.AddPoint(CPoint{2, 97}, {7.0f, 7.0f, 7.0f});
  ASSERT_EQ(t.PointCount(), 9u);
  ASSERT_TRUE(t.Finalize());
  for (int32_t i : {7, 8}) {
    ASSERT_EQ(t.Values(i).size(), 2u);
    // The plane gives 100 at (95, 95) and -88 at (2, 97), so the supplied 7.0 cannot pass.
    EXPECT_NEAR(t.Values(i)[0], Plane(t.Point(i)), 1e-3f);
    EXPECT_NEAR(t.Values(i)[1], 1.0f, 1e-5f);
  }
  // Corner values computed once stay when points arrive later.
  const std::vector<float> corner = t.Values(2);
  // The plane would give 95 here, so 1000 is far off it, and a recomputed corner 2 would change
  // visibly. Finalize can thus be called again, but it only fills what is still missing.
  t.AddPoint(CPoint{90, 90}, {1000.0f, 1000.0f});
  EXPECT_TRUE(t.Finalize());
  EXPECT_EQ(t.Values(2), corner);
}

TEST(CTriangulationTest, OutsideTakesTheNearestFullPoint) {
  CTriangulation t(CIntRect{0, 0, 100, 100}, 1);
  t.AddPoint(CPoint{10, 50}, {1.0f});
  t.AddPoint(CPoint{90, 50}, {2.0f});
  t.AddPoint(CPoint{50, 10}, {3.0f, 3.0f});  // not full: never the answer
  struct Case {
    CPoint at;
    float expected;
  };
  // For (50, -100) the point at (50, 10) is nearest but has the wrong length; the other two tie at
  // 40 * 40 + 150 * 150 = 24100. Near 2^63 a double cannot tell x = 10 from x = 90, and such a tie
  // would go to index 4, so the answer 2.0 for INT64_MAX needs exact integers.
  const Case cases[] = {
      {{-100, 50}, 1.0f},
      {{200, 50}, 2.0f},
      {{50, -100}, 1.0f},  // equally far from both: the first index
      {{INT64_MIN, INT64_MAX}, 1.0f},
      {{INT64_MAX, 0}, 2.0f},
  };
  for (const Case& c : cases) {
    std::vector<float> out;
    t.Estimate(c.at, out);
    EXPECT_EQ(out, std::vector<float>{c.expected}) << c.at.x << "," << c.at.y;
  }
}

// ---- against an oracle ---------------------------------------------------------

i128 Cross(const CPoint& o, const CPoint& a, const CPoint& b) {
  // Twice the signed area of o, a, b, positive or negative by winding and zero when they are on
  // one line. Each coordinate is widened before it is subtracted, so the products cannot overflow
  // 64 bits.
  return (i128(a.x) - o.x) * (i128(b.y) - o.y) - (i128(a.y) - o.y) * (i128(b.x) - o.x);
}

bool InTriangle(const Triple& t, const CPoint& p) {
  // GetTriangles returns both windings, for example {p, c0, c1} and {p, c2, c1}, so all signs may
  // agree either way. Zero counts as inside, which puts a point on a shared edge in both
  // triangles.
  const i128 s1 = Cross(t[0], t[1], p), s2 = Cross(t[1], t[2], p), s3 = Cross(t[2], t[0], p);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

// Positive when d lies strictly inside the circle through a, b, c.
i128 InCircle(const Triple& t, const CPoint& d) {
  // Each row is a vertex relative to d, together with its squared distance from d.
  i128 m[3][3];
  for (int i = 0; i < 3; ++i) {
    const i128 dx = i128(t[size_t(i)].x) - d.x, dy = i128(t[size_t(i)].y) - d.y;
    m[i][0] = dx;
    m[i][1] = dy;
    m[i][2] = dx * dx + dy * dy;
  }
  const i128 det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                   m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // The determinant's sign flips with the winding, so it is corrected here. For (0, 0), (2, 0),
  // (0, 2) and d = (1, 1), the circle's centre, it is 8.
  return Cross(t[0], t[1], t[2]) > 0 ? det : -det;
}

// Holds random distinct points with their values, keyed by coordinates because triangles come back
// as points rather than indices.
struct Fixture {
  static constexpr int64_t kW = 1920, kH = 1080;
  std::vector<CPoint> points;
  std::map<std::pair<int64_t, int64_t>, std::vector<float>> given;
  // Three planes, one per component.
  const double a[3] = {0.25, -1.5, 0.0};
  const double b[3] = {-0.75, 0.5, 0.0};
  const double c[3] = {100.0, 2000.0, 42.0};

  explicit Fixture(unsigned seed, int count = 200) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> x(0, kW - 1), y(0, kH - 1);
    while (points.size() < size_t(count)) {
      const CPoint p{x(rng), y(rng)};
      // A repeated point would be dropped by AddPoint, and the exact point and triangle counts
      // would no longer hold.
      if (given.count({p.x, p.y})) continue;
      points.push_back(p);
      given[{p.x, p.y}] = Linear(p);
    }
  }
  // For (100, 200) the three components are -25, 1950 and 42. The constant third one shows whether
  // the weights add up to one.
  std::vector<float> Linear(const CPoint& p) const {
    std::vector<float> v;
    for (int k = 0; k < 3; ++k)
      v.push_back(static_cast<float>(a[k] * double(p.x) + b[k] * double(p.y) + c[k]));
    return v;
  }
  // Adds the points in vector order, so points[i] has index 4 + i in the estimator.
  void Fill(CTriangulation& t) const {
    for (const CPoint& p : points) t.AddPoint(p, given.at({p.x, p.y}));
  }
};

TEST(CTriangulationOracleTest, TrianglesTileTheSeedRectangleAndAreDelaunay) {
  for (unsigned seed : {1u, 2u, 3u}) {
    Fixture f(seed);
    CTriangulation t(CIntRect{0, 0, Fixture::kW, Fixture::kH}, 3);
    f.Fill(t);
    ASSERT_EQ(t.PointCount(), 204u);
    std::vector<Triple> triangles;
    t.GetTriangles(triangles);
    EXPECT_EQ(triangles.size(), t.TriangleCount());
    // Euler: 2n + 2 triangles for n points inside a rectangle of four corners.
    EXPECT_EQ(triangles.size(), 2u * 200u + 2u) << seed;
    // Sums twice the area of each triangle without regard to winding. A gap lowers the total and
    // an overlap raises it; the seed rectangle measures 1921 by 1081, hence the + 1 on each side.
    i128 area2 = 0;
    for (const Triple& tri : triangles) {
      const i128 a = Cross(tri[0], tri[1], tri[2]);
      area2 += a < 0 ? -a : a;
    }
    EXPECT_TRUE(area2 == i128(2) * (Fixture::kW + 1) * (Fixture::kH + 1)) << seed;

    std::vector<CPoint> all;
    for (size_t i = 0; i < t.PointCount(); ++i) all.push_back(t.Point(int32_t(i)));
    for (const Triple& tri : triangles) {
      // Exact circumcentre and radius for the size of a float-rounding tie.
      const long double ax = tri[0].x, ay = tri[0].y, bx = tri[1].x, by = tri[1].y, cx = tri[2].x,
                        cy = tri[2].y;
      const long double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
      const long double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) +
                              (cx * cx + cy * cy) * (ay - by)) /
                             d;
      const long double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) +
                              (cx * cx + cy * cy) * (bx - ax)) /
                             d;
      const long double r = std::hypot(ax - ux, ay - uy);
      for (const CPoint& p : all) {
        // The triangle's own vertices give exactly zero and are skipped here, as are other points
        // on the circle.
        if (InCircle(tri, p) <= 0) continue;
        const long double inside = r - std::hypot(p.x - ux, p.y - uy);
        // A point may lie inside the circle only by a hundred-thousandth of the radius, for
        // example 0.01 px when r is 1000.
        EXPECT_LT(inside, r * 1e-5L) << "seed " << seed << " point " << p.x << "," << p.y;
      }
    }
  }
}

// The value the first triangle in key order that contains p gives.
std::vector<float> OracleInterpolation(
    const CTriangulation& t, const std::vector<Triple>& triangles,
    const std::map<std::pair<int64_t, int64_t>, std::vector<float>>& values, const CPoint& p) {
  for (const Triple& tri : triangles) {
    if (!InTriangle(tri, p)) continue;
    const CPoint &A = tri[0], &B = tri[1], &C = tri[2];
    // Each weight is zero along the side opposite its vertex and equals det at the vertex itself,
    // and the three add up to det.
    const i128 det = i128(A.x) * (C.y - B.y) + i128(B.x) * (A.y - C.y) + i128(C.x) * (B.y - A.y);
    const i128 wA = i128(C.y - B.y) * p.x + i128(B.x - C.x) * p.y + (i128(C.x) * B.y - i128(B.x) * C.y);
    const i128 wB = i128(A.y - C.y) * p.x + i128(C.x - A.x) * p.y + (i128(A.x) * C.y - i128(C.x) * A.y);
    const i128 wC = i128(B.y - A.y) * p.x + i128(A.x - B.x) * p.y + (i128(B.x) * A.y - i128(A.x) * B.y);
    std::vector<float> out;
    for (size_t k = 0; k < size_t(t.ValuesPerPoint()); ++k) {
      const float va = values.at({A.x, A.y})[k], vb = values.at({B.x, B.y})[k], vc = values.at({C.x, C.y})[k];
      // The results are compared with EXPECT_EQ, so the grouping of the float operations must
      // match the estimator's; adding in another order can change the last bit.
      out.push_back(det == 0 ? 0.0f : ((float(wA) * va + float(wB) * vb) + float(wC) * vc) / float(det));
    }
    return out;
  }
  return {};
}

TEST(CTriangulationOracleTest, LinearValuesAreReproducedEverywhere) {
  Fixture f(7);
  CTriangulation t(CIntRect{0, 0, Fixture::kW, Fixture::kH}, 3);
  f.Fill(t);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int64_t> x(-1, Fixture::kW), y(-1, Fixture::kH);
  std::vector<CPoint> queries{{-1, -1}, {Fixture::kW, -1}, {Fixture::kW, Fixture::kH}, {-1, Fixture::kH}};
  queries.insert(queries.end(), f.points.begin(), f.points.end());
  for (int i = 0; i < 500; ++i) queries.push_back(CPoint{x(rng), y(rng)});
  // Tolerance: float weights of up to ~2^22 against values of up to ~5000.
  const float tolerance = 0.05f;
  // The unfinalized pass has to come first, since Finalize cannot be undone. Both passes expect
  // the same answers, so temporary and permanent corner values must agree.
  for (bool finalized : {false, true}) {
    if (finalized) {
      ASSERT_TRUE(t.Finalize());
    }
    for (const CPoint& q : queries) {
      std::vector<float> out;
      t.Estimate(q, out);
      const std::vector<float> expected = f.Linear(q);
      ASSERT_EQ(out.size(), 3u);
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(out[k], expected[k], tolerance)
            << q.x << "," << q.y << " k " << k << " final " << finalized;
      }
    }
  }
}

TEST(CTriangulationOracleTest, EstimatesComeFromTheFirstContainingTriangle) {
  // Values that are not on one plane, so two triangles sharing an edge differ.
  Fixture f(5, 120);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> v(-100.0f, 100.0f);
  // The values are replaced before Fill, so the estimator receives two per point, matching the
  // width of 2.
  for (auto& [at, values] : f.given) values = {v(rng), v(rng)};
  CTriangulation t(CIntRect{0, 0, Fixture::kW, Fixture::kH}, 2);
  f.Fill(t);
  ASSERT_TRUE(t.Finalize());
  // The corners have no given values, so they are copied from the estimator. This needs the
  // preceding Finalize; without it the oracle would index empty vectors.
  auto values = f.given;
  for (int32_t corner = 0; corner < 4; ++corner)
    values[{t.Point(corner).x, t.Point(corner).y}] = t.Values(corner);
  std::vector<Triple> triangles;
  t.GetTriangles(triangles);
  // Vertices, edge midpoints (on shared edges) and centroids.
  std::vector<CPoint> queries;
  for (const Triple& tri : triangles) {
    for (size_t i = 0; i < 3; ++i) {
      const CPoint& a = tri[i];
      const CPoint& b = tri[(i + 1) % 3];
      queries.push_back(a);
      // Only midpoints with whole coordinates are used, because a rounded one would fall off the
      // shared edge where the choice of triangle matters.
      if ((a.x + b.x) % 2 == 0 && (a.y + b.y) % 2 == 0)
        queries.push_back(CPoint{(a.x + b.x) / 2, (a.y + b.y) / 2});
    }
    // The division truncates, so this may not be the exact centroid. That does no harm, as the
    // oracle finds the containing triangle for itself.
    queries.push_back(CPoint{(tri[0].x + tri[1].x + tri[2].x) / 3, (tri[0].y + tri[1].y + tri[2].y) / 3});
  }
  for (const CPoint& q : queries) {
    std::vector<float> out;
    t.Estimate(q, out);
    EXPECT_EQ(out, OracleInterpolation(t, triangles, values, q)) << q.x << "," << q.y;
  }
  // At a reference point v * det / det comes back within float rounding.
  for (const CPoint& p : f.points) {
    std::vector<float> out;
    t.Estimate(p, out);
    ASSERT_EQ(out.size(), 2u);
    for (size_t k = 0; k < 2; ++k) EXPECT_FLOAT_EQ(out[k], f.given.at({p.x, p.y})[k]);
  }
}

TEST(CTriangulationOracleTest, OutsideIsTheNearestFullPoint) {
  Fixture f(3, 60);
  CTriangulation t(CIntRect{0, 0, Fixture::kW, Fixture::kH}, 3);
  f.Fill(t);
  std::mt19937 rng(4);
  std::uniform_int_distribution<int64_t> far(-5000, 7000);
  for (bool finalized : {false, true}) {
    if (finalized) {
      ASSERT_TRUE(t.Finalize());
    }
    const size_t first = finalized ? 0 : 4;  // the corners count once filled
    for (int i = 0; i < 400; ++i) {
      CPoint q{far(rng), far(rng)};
      // Queries within the seed rectangle, its border included, are answered by interpolation and
      // are left out here.
      if (q.x >= -1 && q.x <= Fixture::kW && q.y >= -1 && q.y <= Fixture::kH) continue;
      size_t best = first;
      i128 bestD = -1;
      for (size_t k = first; k < t.PointCount(); ++k) {
        const CPoint& p = t.Point(int32_t(k));
        const i128 d = (i128(p.x) - q.x) * (p.x - q.x) + (i128(p.y) - q.y) * (p.y - q.y);
        // The strict comparison keeps the lower index when two points are equally far, the same
        // rule Estimate follows.
        if (bestD < 0 || d < bestD) {
          bestD = d;
          best = k;
        }
      }
      std::vector<float> out;
      t.Estimate(q, out);
      EXPECT_EQ(out, t.Values(int32_t(best))) << q.x << "," << q.y;
    }
  }
}

TEST(CTriangulationTest, FullInt32RangeStaysExact) {
  const int64_t lo = INT32_MIN, hi = INT32_MAX;
  // The seed corners fall at lo - 1, just below the int32 range, so coordinates have to be wider
  // than 32 bits.
  CTriangulation t(CIntRect{lo, lo, hi, hi}, 1);
  // The extremes sit within float rounding of the seed circle and stay
  // unconnected; the interior points are triangulated.
  const CPoint extremes[] = {{lo, lo}, {hi - 1, hi - 1}, {lo, hi - 1}, {hi - 1, lo}};
  const CPoint interior[] = {{0, 0}, {12345, -999999}, {-1000000000, 500000000}, {700000000, 900000000}};
  for (const CPoint& p : extremes) t.AddPoint(p, {static_cast<float>(p.x % 1000)});
  for (const CPoint& p : interior) t.AddPoint(p, {static_cast<float>(p.x % 1000)});
  EXPECT_EQ(t.PointCount(), 12u);
  std::vector<Triple> triangles;
  t.GetTriangles(triangles);
  i128 area2 = 0;
  for (const Triple& tri : triangles) {
    const i128 a = Cross(tri[0], tri[1], tri[2]);
    area2 += a < 0 ? -a : a;
  }
  // Each side is 2^32, so twice the area is 2^65, beyond any 64-bit type; starting the product
  // with i128 keeps it exact.
  EXPECT_TRUE(area2 == i128(2) * (hi - lo + 1) * (hi - lo + 1));
  ASSERT_TRUE(t.Finalize());
  // At a vertex the weights are exact: its own value comes back.
  for (const CPoint& p : interior) {
    std::vector<float> out;
    t.Estimate(p, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(p.x % 1000)) << p.x << "," << p.y;
  }
  for (const CPoint& p : extremes) {
    std::vector<float> out;
    t.Estimate(p, out);
    // These points are not vertices of any triangle, so their estimate is interpolated from others
    // and need not match their own value. Only its length is certain.
    EXPECT_EQ(out.size(), 1u);
  }
}

}  // namespace
}  // namespace zqlib
