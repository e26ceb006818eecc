#include "main/lib/base/geometry/polygon.h"

#include "main/lib/base/cdata/cdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <thread>

namespace zqlib {
namespace {

using i128 = __int128;

CPolygon Make(std::initializer_list<CPoint> pts) {
  CPolygon p;
  p.SetPoints(std::vector<CPoint>(pts));
  return p;
}

struct CacheCase {
  const char* name;
  CPolygon poly;
  int64_t left, top, right, bottom;
  int32_t area;
  int64_t meanX, meanY;
};

TEST(CPolygonTest, CacheTable) {
  CPolygon fromVirtual;
  fromVirtual.FromVirtual({8192, 16384, -1, 0, 16384, 16384}, 640);
  const CacheCase cases[] = {
      {"rectangle", CPolygon(CIntRect{10, 20, 30, 40}), 10, 20, 31, 41, 400, 20, 30},
      {"collinear points", Make({{0, 0}, {5, 5}, {10, 10}}), 0, 0, 11, 11, 1, 5, 5},
      {"single point", Make({{7, -3}}), 7, -3, 8, 0, 1, 7, -3},
      {"two points", Make({{1, 1}, {4, 6}}), 1, 1, 5, 7, 1, 2, 3},
      {"all negative: right and bottom stay 0", Make({{-10, -10}, {-5, -10}, {-5, -4}}), -10, -10, 0, 0, 15,
       -6, -8},
      {"virtual at size 640", fromVirtual, 0, 0, 641, 641, 102400, 320, 426},
      {"triangle, odd doubled area", Make({{0, 0}, {3, 0}, {0, 3}}), 0, 0, 4, 4, 4, 1, 1},
  };
  for (auto tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_TRUE(tc.poly.UpdateCache());
    EXPECT_TRUE(tc.poly.IsCacheValid());
    EXPECT_EQ(tc.poly.Left(), tc.left);
    EXPECT_EQ(tc.poly.Top(), tc.top);
    EXPECT_EQ(tc.poly.Right(), tc.right);
    EXPECT_EQ(tc.poly.Bottom(), tc.bottom);
    EXPECT_EQ(tc.poly.Area(), tc.area);
    EXPECT_EQ(tc.poly.MeanX(), tc.meanX);
    EXPECT_EQ(tc.poly.MeanY(), tc.meanY);
  }
}

TEST(CPolygonTest, ConstructionClearAndEmptyCache) {
  const CPolygon rect(CIntRect{10, 20, 30, 40});
  EXPECT_EQ(rect.Points(), (std::vector<CPoint>{{10, 20}, {30, 20}, {30, 40}, {10, 40}}));
  EXPECT_EQ(rect.Count(), 4);

  CPolygon p;
  EXPECT_EQ(p.Count(), 0);
  EXPECT_EQ(p.Area(), -1);
  EXPECT_EQ(p.Left(), -1);
  EXPECT_FALSE(p.IsCacheValid());
  EXPECT_FALSE(p.UpdateCache());
  EXPECT_EQ(p.Left(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(p.Right(), -1);
  EXPECT_EQ(p.Area(), -1);
  EXPECT_FALSE(p.IsCacheValid());

  CPolygon q = rect;
  EXPECT_EQ(q.GetId(), rect.GetId());
  EXPECT_TRUE(q.IsCacheValid());
  q.AddPoint(1, 1);
  EXPECT_FALSE(q.IsCacheValid());
  EXPECT_EQ(q.Area(), 400);  // stale values stay until the next UpdateCache
  q.Clear();
  EXPECT_EQ(q.Count(), 0);
  EXPECT_EQ(q.Area(), -1);
  EXPECT_EQ(q.MeanX(), -1);
  q.SetRect(CIntRect{0, 0, 2, 2});
  EXPECT_EQ(q.Count(), 4);
  q.UpdateCache();
  q.ResetCacheValues();
  EXPECT_TRUE(q.IsCacheValid());
  EXPECT_EQ(q.Bottom(), -1);
}

TEST(CPolygonTest, IdsComeFromOneCounterAcrossThreads) {
  const int64_t first = CPolygon().GetId();
  std::vector<std::thread> threads;
  std::vector<std::vector<int64_t>> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 1000; ++i) seen[t].push_back(CPolygon().GetId());
    });
  for (auto& th : threads) th.join();
  std::vector<int64_t> all;
  for (auto& v : seen) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_GT(all.front(), first);
  CPolygon p;
  const int64_t before = p.GetId();
  p.RenewId();
  EXPECT_GT(p.GetId(), before);
}

TEST(CPolygonTest, Editing) {
  CPolygon empty;
  empty.InsertPointAfter(0, CPoint{1, 1});
  EXPECT_EQ(empty.Count(), 0);
  empty.RemoveLastPoint();  // nothing to remove: no effect
  EXPECT_EQ(empty.Count(), 0);

  CPolygon p = Make({{0, 0}, {10, 0}, {10, 10}});
  p.InsertPointAfter(1, CPoint{12, 5});
  p.InsertPointAfter(4, CPoint{99, 99});
  p.InsertPointAfter(-1, CPoint{99, 99});
  EXPECT_EQ(p.Points(), (std::vector<CPoint>{{0, 0}, {10, 0}, {12, 5}, {10, 10}}));
  EXPECT_EQ(p.Count(), 4);
  p.RemoveLastPoint();
  EXPECT_EQ(p.Count(), 3);

  CPolygon blend = Make({{0, 0}, {1024, 2048}});
  blend.BlendToward(CPoint{512, -512}, 0);
  EXPECT_EQ(blend.Points(), (std::vector<CPoint>{{0, 0}, {1024, 2048}}));
  blend.BlendToward(CPoint{512, -512}, 1024);
  EXPECT_EQ(blend.Points(), (std::vector<CPoint>{{512, -512}, {512, -512}}));
  CPolygon half = Make({{0, 0}});
  half.BlendToward(CPoint{-3, 3}, 512);
  EXPECT_EQ(half.Points(), (std::vector<CPoint>{{-1, 1}}));
  CPolygon none;
  none.BlendToward(CPoint{4, 5}, 300);
  EXPECT_EQ(none.Points(), (std::vector<CPoint>{{4, 5}}));

  CPolygon s = Make({{1, -2}, {3, 4}});
  s.Scale(3);
  EXPECT_EQ(s.Points(), (std::vector<CPoint>{{3, -6}, {9, 12}}));
  s.Scale(0.5f);
  EXPECT_EQ(s.Points(), (std::vector<CPoint>{{2, -2}, {5, 6}}));

  CPolygon t = Make({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  t.UpdateCache();
  t.Translate(10, -1);
  EXPECT_EQ(t.Points()[2], (CPoint{14, 3}));
  EXPECT_EQ(t.MeanX(), 12);
  EXPECT_EQ(t.MeanY(), 1);
  EXPECT_FALSE(t.IsCacheValid());
  t.MoveMeanTo(0, 0);
  EXPECT_EQ(t.Points()[0], (CPoint{-2, -2}));

  CPolygon moved;
  Make({{0, 0}, {2, 0}, {2, 2}}).TranslatedCopy(moved, 5, 5);
  EXPECT_EQ(moved.Points()[1], (CPoint{7, 5}));
  EXPECT_TRUE(moved.IsCacheValid());
  EXPECT_EQ(moved.Left(), 5);
}

TEST(CPolygonTest, Int16FormsAndVirtualConversion) {
  CPolygon p;
  p.SetPoints(std::vector<int16_t>{1, 2, 3, 4, 5});  // the trailing 5 has no y
  EXPECT_EQ(p.Points(), (std::vector<CPoint>{{1, 2}, {3, 4}}));
  p.FromVirtual({8192, 16384, -1}, 640);
  EXPECT_EQ(p.Points(), (std::vector<CPoint>{{320, 640}}));
  p.FromVirtual({}, 640);
  EXPECT_EQ(p.Count(), 0);

  std::vector<int16_t> out{9, 9, 9};
  Make({{70000, -1}}).GetPoints(out);
  EXPECT_EQ(out, (std::vector<int16_t>{static_cast<int16_t>(70000), -1}));
  Make({{320, 640}}).ToVirtual(out, 640);
  EXPECT_EQ(out, (std::vector<int16_t>{8192, 16384}));
  Make({{320, 640}}).ToVirtual(out, 0);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0}));

  // Pixels inside the image survive the trip through virtual coordinates.
  for (int32_t size : {1, 7, 640, 1000, 1920}) {
    CPolygon px;
    for (int32_t v = 0; v < size; ++v) px.AddPoint(v, size - 1 - v);
    std::vector<int16_t> virt;
    px.ToVirtual(virt, size);
    CPolygon back;
    back.FromVirtual(virt, size);
    ASSERT_EQ(back.Points(), px.Points()) << size;
    CPolygon inPlace = px;
    inPlace.ScaleToVirtual(size);
    inPlace.ScaleFromVirtual(size);
    ASSERT_EQ(inPlace.Points(), px.Points()) << size;
  }
  CPolygon zero = Make({{5, 5}});
  zero.ScaleToVirtual(0);
  EXPECT_EQ(zero.Points()[0], (CPoint{0, 0}));
}

TEST(CPolygonTest, ToCDataIsOneKeylessInt16Array) {
  const CData node = Make({{1, 2}, {70000, -3}}).ToCData();
  ASSERT_EQ(node.GetCount(), 1u);
  EXPECT_EQ(node.GetElement(0).key, 0);
  ASSERT_EQ(node.GetElement(0).value.GetType(), CData::kShortArray);
  EXPECT_EQ(*node.GetElement(0).value.GetShortArray(),
            (std::vector<int16_t>{1, 2, static_cast<int16_t>(70000), -3}));
}

struct ContainsCase {
  CPoint p;
  bool inside;
};

// An L shape: the notch is the square (10..20, 10..20).
const CPolygon kL = Make({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});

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
    if ((yi > py) != (yj > py)) {
      const long double xCross = xi + (static_cast<long double>(py) - yi) * (xj - xi) / (yj - yi);
      if (px < xCross) in = !in;
    }
  }
  return in;
}

// Exact orientation: is p on an edge?
bool OnEdge(const std::vector<CPoint>& pts, const CPoint& p) {
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const i128 cross = (i128(pts[i].x) - pts[j].x) * (i128(p.y) - pts[j].y) -
                       (i128(pts[i].y) - pts[j].y) * (i128(p.x) - pts[j].x);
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
    if (OnEdge(pts, p)) continue;
    ASSERT_EQ(poly.Contains(p), OracleInside(pts, static_cast<double>(p.x), static_cast<double>(p.y)))
        << p.x << "," << p.y;
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

TEST(CPolygonTest, ContainsAgreesWithRayCasting) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> c(-50, 50);
  for (int round = 0; round < 10; ++round) {
    std::vector<CPoint> pts;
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

TEST(CPolygonTest, CacheNearTheInt32Ends) {
  const int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  CPolygon big(CIntRect{lo, lo, hi, hi});
  EXPECT_EQ(big.Area(), std::numeric_limits<int32_t>::max());  // saturated
  EXPECT_EQ(big.MeanX(), 0);                                   // (2*lo + 2*hi) / 4 truncated
  EXPECT_EQ(big.Right(), hi + 1);

  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int64_t> any(lo, hi);
  std::uniform_int_distribution<int64_t> small(-30000, 30000);
  for (int i = 0; i < 500; ++i) {
    std::vector<CPoint> pts;
    const bool wide = i % 2 == 0;
    for (int k = 0; k < 3 + i % 5; ++k)
      pts.push_back(wide ? CPoint{any(rng), any(rng)} : CPoint{small(rng), small(rng)});
    i128 s = 0, sx = 0, sy = 0;
    for (size_t k = 0; k < pts.size(); ++k) {
      const CPoint& a = pts[k];
      const CPoint& b = pts[(k + 1) % pts.size()];
      s += i128(a.x) * b.y - i128(b.x) * a.y;
      sx += a.x;
      sy += a.y;
    }
    i128 half = s / 2;
    if (half < 0) half = -half;
    const int32_t area = (s >= -1 && s <= 1) ? 1
                         : half > hi         ? static_cast<int32_t>(hi)
                                             : static_cast<int32_t>(half);
    CPolygon p;
    p.SetPoints(pts);
    p.UpdateCache();
    ASSERT_EQ(p.Area(), area) << i;
    ASSERT_EQ(p.MeanX(), static_cast<int64_t>(sx / static_cast<i128>(pts.size())));
    ASSERT_EQ(p.MeanY(), static_cast<int64_t>(sy / static_cast<i128>(pts.size())));
  }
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
  moved.UpdateCache();
  moved.Translate(-500, -500);
  EXPECT_FALSE(outer.ContainsPolygon(moved));

  const CPolygon crossing = Make({{50, 50}, {200, 50}, {200, 200}});
  EXPECT_TRUE(outer.AnyVertexInside(crossing));
  EXPECT_TRUE(inner.AnyVertexInside(outer));
  EXPECT_TRUE(outer.AnyVertexInside(inner));
  EXPECT_FALSE(inner.AnyVertexInside(Make({{500, 500}, {600, 500}, {600, 600}})));

  EXPECT_EQ(crossing.CountOutside(CIntRect{0, 0, 100, 100}), 2);
  EXPECT_EQ(inner.CountOutside(CIntRect{0, 0, 100, 100}), 0);
  EXPECT_EQ(outer.CountOutside(CIntRect{0, 0, 100, 100}), 3);
}

}  // namespace
}  // namespace zqlib
