// Construction, identity, editing and the cache of CPolygon.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <thread>

#include "main/lib/base/geometry/polygon.h"
#include "tests/main/lib/base/geometry/polygon_make.h"

namespace zqlib {
namespace {

using i128 = __int128;

// An outline with the cached values that UpdateCache must work out for it.
struct CacheCase {
  const char* name;
  CPolygon poly;
  // Left and top are the smallest coordinates; right and bottom are one past the largest, but not
  // below 0. The point (7, -3) gives right 8 and bottom 0.
  int64_t left, top, right, bottom;
  // Absolute area without its fraction and at least 1: a doubled area of 9 gives 4, and collinear
  // points give 1.
  int32_t area;
  // Average of the vertices, not the centroid, truncated towards zero: -20 / 3 gives -6.
  int64_t meanX, meanY;
};

TEST(CPolygonTest, CacheTable) {
  CPolygon fromVirtual;
  // The list holds x and y in turn, scaled so that 16384 becomes 640. The points are (320, 640),
  // (0, 0) and (640, 640), with -1 ending up at 0.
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
  // An empty polygon reports failure and stays invalid, yet the bounds are written: Left holds its
  // search start value.
  EXPECT_FALSE(p.UpdateCache());
  EXPECT_EQ(p.Left(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(p.Right(), -1);
  EXPECT_EQ(p.Area(), -1);
  EXPECT_FALSE(p.IsCacheValid());

  // A copy shares the id and the valid cache; the rectangle constructor has already filled that
  // cache.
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
  // Only the numbers are reset, not the flag, so a valid flag does not promise usable values after
  // this call.
  q.ResetCacheValues();
  EXPECT_TRUE(q.IsCacheValid());
  EXPECT_EQ(q.Bottom(), -1);
}

TEST(CPolygonTest, IdsComeFromOneCounterAcrossThreads) {
  const int64_t first = CPolygon().GetId();
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread appends to its own entry, so no lock is
  // needed.
  std::vector<std::vector<int64_t>> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 1000; ++i) seen[t].push_back(CPolygon().GetId());
    });
  for (auto& th : threads) th.join();
  std::vector<int64_t> all;
  for (auto& v : seen) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  // After sorting, equal ids would be neighbours; finding none proves all 4000 distinct.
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
  // The new point becomes index 2. With four points the valid indices are 0 to 3, so 4 and -1 are
  // ignored.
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
  // Half of -3 is -1.5, which is truncated to -1; rounding down would give -2.
  half.BlendToward(CPoint{-3, 3}, 512);
  EXPECT_EQ(half.Points(), (std::vector<CPoint>{{-1, 1}}));
  CPolygon none;
  // With no points to blend, the target itself is added, whatever the step.
  none.BlendToward(CPoint{4, 5}, 300);
  EXPECT_EQ(none.Points(), (std::vector<CPoint>{{4, 5}}));

  CPolygon s = Make({{1, -2}, {3, 4}});
  s.Scale(3);
  EXPECT_EQ(s.Points(), (std::vector<CPoint>{{3, -6}, {9, 12}}));
  // The float version adds 0.5 and truncates: 1.5 becomes 2, but -3 becomes -2.5 and then -2. The
  // integer version above is exact.
  s.Scale(0.5f);
  EXPECT_EQ(s.Points(), (std::vector<CPoint>{{2, -2}, {5, 6}}));

  CPolygon t = Make({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  t.UpdateCache();
  // The cached mean moves with the points from (2, 2) to (12, 1) even though the cache is marked
  // invalid. MoveMeanTo below relies on it and shifts by (-12, -1).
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
    // One product can reach 2^62, so a sum over several edges needs more than 64 bits.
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
    // The same rules as for the table: a doubled area of -1, 0 or 1 counts as 1, and anything
    // beyond int32 is cut to its maximum.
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

}  // namespace
}  // namespace zqlib
