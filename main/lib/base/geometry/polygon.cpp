/*
 * Holds the editing operations of the polygon and the computation of its cached box, mean and
 * area. Edits change the points and drop the valid flag, and those that alter the number of points
 * also bring count_ back in step. The old cached numbers mostly stay readable until UpdateCache
 * recomputes them, so a caller must refresh before relying on them. Ids come from one atomic
 * counter shared by all polygons.
 */
#include "main/lib/base/geometry/polygon.h"

#include <atomic>
#include <limits>

#include "main/lib/base/geometry/math_helper.h"
#include "main/lib/base/geometry/wide_int.h"

namespace zqlib {

namespace {

using wide::i128;
using wide::SatAdd;
using wide::SatMul;

std::atomic<int64_t> g_polygonCounter{0};

// Relaxed order is enough because only the uniqueness of the number matters, not the order of
// other memory accesses. Copying a polygon keeps its id and takes none from here.
int64_t TakePolygonId() { return g_polygonCounter.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

CPolygon::CPolygon() : id_(TakePolygonId()) {}

CPolygon::CPolygon(const CIntRect& r) : id_(TakePolygonId()) {
  points_ = {CPoint{r.left, r.top}, CPoint{r.right, r.top}, CPoint{r.right, r.bottom},
             CPoint{r.left, r.bottom}};
  count_ = 4;
  // The cached right and bottom come out one past the largest coordinate, so a rectangle from 0 to
  // 10 reports 11.
  UpdateCache();
}

void CPolygon::RenewId() { id_ = TakePolygonId(); }

void CPolygon::Clear() {
  points_.clear();
  count_ = 0;
  cacheValid_ = false;
  ResetCacheValues();
}

void CPolygon::ResetCacheValues() {
  left_ = top_ = right_ = bottom_ = -1;
  area_ = -1;
  meanX_ = meanY_ = -1;
}

void CPolygon::PointsChanged() {
  count_ = static_cast<int32_t>(points_.size());
  cacheValid_ = false;
}

void CPolygon::AddPoint(const CPoint& p) {
  points_.push_back(p);
  PointsChanged();
}

void CPolygon::RemoveLastPoint() {
  if (points_.empty()) return;
  points_.pop_back();
  PointsChanged();
}

// An index outside the outline inserts nothing, yet the cache still becomes stale.
void CPolygon::InsertPointAfter(int32_t index, const CPoint& p) {
  if (index >= 0 && index < count_) points_.insert(points_.begin() + index + 1, p);
  PointsChanged();
}

void CPolygon::SetPoints(const std::vector<CPoint>& points) {
  points_ = points;
  PointsChanged();
}

void CPolygon::SetRect(const CIntRect& r) {
  // Also sets the cached values to -1, where SetPoints leaves the previous ones readable.
  Clear();
  points_ = {CPoint{r.left, r.top}, CPoint{r.right, r.top}, CPoint{r.right, r.bottom},
             CPoint{r.left, r.bottom}};
  PointsChanged();
}

void CPolygon::Scale(int32_t factor) {
  for (CPoint& p : points_)
    p = CPoint{SaturateTo64(static_cast<i128>(p.x) * factor), SaturateTo64(static_cast<i128>(p.y) * factor)};
  cacheValid_ = false;
}

void CPolygon::Scale(float factor) {
  for (CPoint& p : points_) {
    p.x = RoundHalfUp(static_cast<float>(p.x) * factor);
    p.y = RoundHalfUp(static_cast<float>(p.y) * factor);
  }
  cacheValid_ = false;
}

void CPolygon::Translate(int32_t dx, int32_t dy) {
  for (CPoint& p : points_) {
    p.x += dx;
    p.y += dy;
  }
  // The mean moves with the points and so stays usable without a refresh if it was current; the
  // box does not.
  meanX_ += dx;
  meanY_ += dy;
  cacheValid_ = false;
}

// Works from the cached mean, which must be current, and does not update it. A second call before
// UpdateCache would start from the old mean again.
void CPolygon::MoveMeanTo(int32_t x, int32_t y) {
  const int64_t dx = static_cast<int64_t>(static_cast<int32_t>(meanX_)) - x;
  const int64_t dy = static_cast<int64_t>(static_cast<int32_t>(meanY_)) - y;
  for (CPoint& p : points_) {
    p.x -= dx;
    p.y -= dy;
  }
  cacheValid_ = false;
}

void CPolygon::BlendToward(const CPoint& target, int32_t weight) {
  if (points_.empty()) {
    AddPoint(target);
    return;
  }
  // The weight is in 1/1024: 0 keeps each point, 1024 puts it on the target. With weight 256, 100
  // moves toward 200 as (100 * 768 + 256 * 200) / 1024 = 125.
  const i128 keep = 1024 - static_cast<i128>(weight);
  for (CPoint& p : points_) {
    p.x = SaturateTo64((p.x * keep + static_cast<i128>(weight) * target.x) / 1024);
    p.y = SaturateTo64((p.y * keep + static_cast<i128>(weight) * target.y) / 1024);
  }
  cacheValid_ = false;
}

bool CPolygon::UpdateCache() {
  left_ = top_ = std::numeric_limits<int32_t>::max();
  right_ = bottom_ = -1;
  const size_t n = points_.size();
  if (n == 0) return false;
  // The running maximum starts at -1, so an all-negative polygon ends with right/bottom 0.
  int64_t maxX = -1, maxY = -1;
  for (const CPoint& p : points_) {
    if (p.x < left_) left_ = p.x;
    if (p.y < top_) top_ = p.y;
    if (p.x > maxX) maxX = p.x;
    if (p.y > maxY) maxY = p.y;
  }
  right_ = maxX == std::numeric_limits<int64_t>::max() ? maxX : maxX + 1;
  bottom_ = maxY == std::numeric_limits<int64_t>::max() ? maxY : maxY + 1;

  if (n <= 2) {
    area_ = 1;
    if (n == 1) {
      meanX_ = points_[0].x;
      meanY_ = points_[0].y;
    } else {
      meanX_ = SaturateTo64((static_cast<i128>(points_[0].x) + points_[1].x) / 2);
      meanY_ = SaturateTo64((static_cast<i128>(points_[0].y) + points_[1].y) / 2);
    }
  } else {
    i128 sx = 0, sy = 0, s = 0;
    for (size_t i = 0; i < n; ++i) {
      const CPoint& a = points_[i];
      const CPoint& b = points_[(i + 1) % n];
      sx = SatAdd(sx, a.x);
      sy = SatAdd(sy, a.y);
      // Adds up cross products to twice the signed area. The square (0,0), (10,0), (10,10), (0,10)
      // gives 200 and area 100; the reverse order gives -200, whose sign is dropped below.
      s = SatAdd(s, SatAdd(SatMul(a.x, b.y), -SatMul(b.x, a.y)));
    }
    meanX_ = SaturateTo64(sx / static_cast<i128>(n));
    meanY_ = SaturateTo64(sy / static_cast<i128>(n));
    // Keeps the area of a degenerate outline at 1, as for one or two points, so a refreshed
    // polygon with points never reports 0.
    if (s >= -1 && s <= 1) {
      area_ = 1;
    } else {
      i128 half = s / 2;
      if (half < 0) half = -half;
      area_ = half > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(half);
    }
  }
  cacheValid_ = true;
  return true;
}

// Unlike Translate, leaves the result with a fresh cache; the copy carries the same id as the
// source.
void CPolygon::TranslatedCopy(CPolygon& out, int32_t dx, int32_t dy) const {
  out = *this;
  for (CPoint& p : out.points_) {
    p.x += dx;
    p.y += dy;
  }
  out.UpdateCache();
}

}  // namespace zqlib
