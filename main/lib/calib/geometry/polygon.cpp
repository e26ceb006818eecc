/*
 * Stores and edits an integer polygon, answers containment questions about it and converts it to
 * and from 16-bit coordinate pairs. Edits work on points_ and clear cacheValid_; UpdateCache then
 * derives box, mean and area from the points. Contains works from the points alone, but
 * ContainsPolygon and MoveMeanTo read cached values, so UpdateCache has to run before them. Area,
 * blending and the crossing test compute in 128 bits.
 */
#include "main/lib/calib/geometry/polygon.h"

#include <atomic>
#include <limits>
#include <memory>

#include "main/lib/base/cdata/cdata.h"

namespace zqlib {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

std::atomic<int64_t> g_polygonCounter{0};

// Relaxed order is enough: the atomic increment alone makes the ids distinct, and no other data is
// published through the counter.
int64_t TakePolygonId() { return g_polygonCounter.fetch_add(1, std::memory_order_relaxed); }

constexpr i128 kI128Max = static_cast<i128>((~static_cast<u128>(0)) >> 1);
constexpr i128 kI128Min = -kI128Max - 1;

// An addition can overflow only when both operands have the same sign, so the sign of b alone
// picks the limit.
i128 SatAdd(i128 a, i128 b) {
  i128 r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI128Max : kI128Min;
  return r;
}

i128 SatMul(i128 a, i128 b) {
  i128 r;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kI128Min : kI128Max;
  return r;
}

// Sign of a*b - c*d for factors below 2^64 in magnitude, exact: each product
// is compared as sign and 128-bit magnitude, so nothing can overflow.
int CompareProducts(i128 a, i128 b, i128 c, i128 d) {
  // Factors below 2^62 (every int32-range polygon): the products fit 128 bits.
  constexpr i128 kSmall = static_cast<i128>(1) << 62;
  if (a > -kSmall && a < kSmall && b > -kSmall && b < kSmall && c > -kSmall && c < kSmall && d > -kSmall &&
      d < kSmall) {
    const i128 l = a * b, r = c * d;
    return l < r ? -1 : (l > r ? 1 : 0);
  }
  auto mag = [](i128 v) { return v < 0 ? static_cast<u128>(-v) : static_cast<u128>(v); };
  // Signs are compared first, with zero as a class of its own; magnitudes matter only when both
  // products have the same nonzero sign.
  const int s1 = (a == 0 || b == 0) ? 0 : (((a < 0) != (b < 0)) ? -1 : 1);
  const int s2 = (c == 0 || d == 0) ? 0 : (((c < 0) != (d < 0)) ? -1 : 1);
  if (s1 != s2) return s1 < s2 ? -1 : 1;
  if (s1 == 0) return 0;
  const u128 m1 = mag(a) * mag(b);
  const u128 m2 = mag(c) * mag(d);
  if (m1 == m2) return 0;
  const int byMagnitude = m1 < m2 ? -1 : 1;
  // For two negative products the larger magnitude is the smaller value, so the result is
  // reversed.
  return s1 > 0 ? byMagnitude : -byMagnitude;
}

// Counts the edges that cross the horizontal line through p to its right and toggles inside at
// each. In the square (0,0), (4,0), (4,4), (0,4) the point (0,2) toggles on the right edge only
// and is inside, while (4,2) toggles on none and is outside.
bool CrossingTest(const std::vector<CPoint>& pts, const CPoint& p) {
  bool inside = false;
  const size_t n = pts.size();
  if (n == 0) return false;
  const CPoint* prev = &pts[n - 1];
  for (size_t i = 0; i < n; ++i) {
    const CPoint& cur = pts[i];
    // The half-open range counts a vertex shared by a rising and a falling edge consistently and
    // skips horizontal edges, so dyEdge is not zero below.
    if ((cur.y <= p.y && p.y < prev->y) || (prev->y <= p.y && p.y < cur.y)) {
      const i128 dyEdge = static_cast<i128>(prev->y) - cur.y;
      // u = (p.y - cur.y) * (prev.x - cur.x), v = (p.x - cur.x) * (prev.y - cur.y)
      const int cmp = CompareProducts(static_cast<i128>(p.y) - cur.y, static_cast<i128>(prev->x) - cur.x,
                                      static_cast<i128>(p.x) - cur.x, dyEdge);
      // Multiplying the comparison with the edge's x at height p.y by dyEdge avoids a division,
      // but a negative dyEdge reverses the inequality.
      if ((dyEdge > 0 && cmp > 0) || (dyEdge <= 0 && cmp < 0)) inside = !inside;
    }
    prev = &cur;
  }
  return inside;
}

}  // namespace

CPolygon::CPolygon() : id_(TakePolygonId()) {}

CPolygon::CPolygon(const CIntRect& r) : id_(TakePolygonId()) {
  points_ = {CPoint{r.left, r.top}, CPoint{r.right, r.top}, CPoint{r.right, r.bottom}, CPoint{r.left, r.bottom}};
  count_ = 4;
  UpdateCache();
}

void CPolygon::RenewId() { id_ = TakePolygonId(); }

// The id stays; RenewId is the call that gives an existing polygon a new identity.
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

// Shared last step of the edits that can alter the number of points; count_ has to follow points_,
// since InsertPointAfter checks its index against it.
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

void CPolygon::InsertPointAfter(int32_t index, const CPoint& p) {
  // An index outside 0..count_-1 inserts nothing, yet the cache still becomes stale.
  if (index >= 0 && index < count_) points_.insert(points_.begin() + index + 1, p);
  PointsChanged();
}

void CPolygon::SetPoints(const std::vector<CPoint>& points) {
  points_ = points;
  PointsChanged();
}

void CPolygon::SetPoints(const std::vector<int16_t>& xy) {
  points_.clear();
  points_.reserve(xy.size() / 2);
  for (size_t i = 0; i + 1 < xy.size(); i += 2) points_.push_back(CPoint{xy[i], xy[i + 1]});
  PointsChanged();
}

void CPolygon::FromVirtual(const std::vector<int16_t>& xy, int32_t size) {
  points_.clear();
  points_.reserve(xy.size() / 2);
  auto conv = [size](int16_t v) { return static_cast<int32_t>(PixelFromVirtual(v, size)); };
  for (size_t i = 0; i + 1 < xy.size(); i += 2) points_.push_back(CPoint{conv(xy[i]), conv(xy[i + 1])});
  PointsChanged();
}

void CPolygon::SetRect(const CIntRect& r) {
  Clear();
  points_ = {CPoint{r.left, r.top}, CPoint{r.right, r.top}, CPoint{r.right, r.bottom}, CPoint{r.left, r.bottom}};
  PointsChanged();
}

void CPolygon::ScaleFromVirtual(int32_t size) {
  for (CPoint& p : points_) p = CPoint{PixelFromVirtual(p.x, size), PixelFromVirtual(p.y, size)};
  cacheValid_ = false;
}

void CPolygon::ScaleToVirtual(int32_t size) {
  for (CPoint& p : points_) p = CPoint{VirtualFromPixel(p.x, size), VirtualFromPixel(p.y, size)};
  cacheValid_ = false;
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

// The mean moves along with the points, so MoveMeanTo can follow without another UpdateCache if
// the mean was current before.
void CPolygon::Translate(int32_t dx, int32_t dy) {
  for (CPoint& p : points_) {
    p.x += dx;
    p.y += dy;
  }
  meanX_ += dx;
  meanY_ += dy;
  cacheValid_ = false;
}

// Shifts the points by the difference between the cached mean and the target: with mean x 10 and
// target 25, dx is -15 and each x grows by 15. The cached mean itself keeps its old value until
// UpdateCache.
void CPolygon::MoveMeanTo(int32_t x, int32_t y) {
  const int64_t dx = static_cast<int64_t>(static_cast<int32_t>(meanX_)) - x;
  const int64_t dy = static_cast<int64_t>(static_cast<int32_t>(meanY_)) - y;
  for (CPoint& p : points_) {
    p.x -= dx;
    p.y -= dy;
  }
  cacheValid_ = false;
}

// Moves each vertex weight/1024 of the way to target: x = 100 with target 200 and weight 256 gives
// (100*768 + 256*200)/1024 = 125. Weight 0 changes nothing and 1024 puts the vertices on the
// target. The division truncates toward zero.
void CPolygon::BlendToward(const CPoint& target, int32_t weight) {
  if (points_.empty()) {
    AddPoint(target);
    return;
  }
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
  // Right and bottom are exclusive, one past the largest coordinate, except at the int64 limit,
  // where adding one would overflow.
  right_ = maxX == std::numeric_limits<int64_t>::max() ? maxX : maxX + 1;
  bottom_ = maxY == std::numeric_limits<int64_t>::max() ? maxY : maxY + 1;

  // One or two points enclose nothing; their area is set to 1, the same floor that a degenerate
  // larger polygon gets below.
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
      // Shoelace sum, twice the signed area: the square from (0,0) to (4,4) gives 0 + 16 + 16 + 0
      // = 32, so area 16. The sign depends on the winding and is dropped below.
      s = SatAdd(s, SatAdd(SatMul(a.x, b.y), -SatMul(b.x, a.y)));
    }
    meanX_ = SaturateTo64(sx / static_cast<i128>(n));
    meanY_ = SaturateTo64(sy / static_cast<i128>(n));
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

void CPolygon::GetPoints(std::vector<int16_t>& xy) const {
  xy.clear();
  xy.reserve(points_.size() * 2);
  // The pairs are 16-bit, so only coordinates within -32768..32767 come through unchanged.
  for (const CPoint& p : points_) {
    xy.push_back(static_cast<int16_t>(p.x));
    xy.push_back(static_cast<int16_t>(p.y));
  }
}

void CPolygon::ToVirtual(std::vector<int16_t>& xy, int32_t size) const {
  xy.clear();
  xy.reserve(points_.size() * 2);
  for (const CPoint& p : points_) {
    xy.push_back(static_cast<int16_t>(VirtualFromPixel(p.x, size)));
    xy.push_back(static_cast<int16_t>(VirtualFromPixel(p.y, size)));
  }
}

CData CPolygon::ToCData() const {
  CData node;
  auto xy = std::make_unique<CData::ShortArray>();
  GetPoints(*xy);
  // The array is handed over with the move; xy must not be used afterwards.
  node.AddShortArray(0, std::move(xy));
  return node;
}

bool CPolygon::Contains(const CPoint& p) const { return CrossingTest(points_, p); }

// The box comparison is a cheap rejection on the cached values of both polygons. After it each
// vertex of other is tested, so a rectangle does not contain an equal copy of itself: its right
// and bottom corners count as outside.
bool CPolygon::ContainsPolygon(const CPolygon& other) const {
  if (&other == this) return false;
  if (other.left_ < left_ || other.top_ < top_ || right_ < other.right_ || bottom_ < other.bottom_) return false;
  if (other.points_.empty()) return false;
  for (const CPoint& p : other.points_)
    if (!Contains(p)) return false;
  return true;
}

// Looks at vertices only, in both directions, because a small polygon inside a large one shows up
// in just one of them. Two bars crossing like a plus sign give false.
bool CPolygon::AnyVertexInside(const CPolygon& other) const {
  for (const CPoint& p : points_)
    if (other.Contains(p)) return true;
  for (const CPoint& p : other.points_)
    if (Contains(p)) return true;
  return false;
}

int32_t CPolygon::CountOutside(const CIntRect& r) const {
  // Going through a polygon applies the border rule of Contains, so a point at r.right or r.bottom
  // counts as outside. The temporary also takes an id from the counter.
  const CPolygon rect(r);
  int32_t outside = 0;
  for (const CPoint& p : points_)
    if (!rect.Contains(p)) ++outside;
  return outside;
}

void CPolygon::TranslatedCopy(CPolygon& out, int32_t dx, int32_t dy) const {
  // The assignment copies the id too, so out shares the identity of this polygon until RenewId is
  // called on it.
  out = *this;
  for (CPoint& p : out.points_) {
    p.x += dx;
    p.y += dy;
  }
  // Unlike Translate, the copy gets a fresh cache at once, unless it has no points.
  out.UpdateCache();
}

}  // namespace zqlib
