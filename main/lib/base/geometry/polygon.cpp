#include "main/lib/base/geometry/polygon.h"

#include <atomic>
#include <limits>
#include <memory>
#include <utility>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/geometry/math_helper.h"
#include "main/lib/base/geometry/wide_int.h"

namespace zqlib {

namespace {

using wide::CompareProducts;
using wide::i128;
using wide::SatAdd;
using wide::SatMul;

std::atomic<int64_t> g_polygonCounter{0};

int64_t TakePolygonId() { return g_polygonCounter.fetch_add(1, std::memory_order_relaxed); }

bool CrossingTest(const std::vector<CPoint>& pts, const CPoint& p) {
  bool inside = false;
  const size_t n = pts.size();
  if (n == 0) return false;
  const CPoint* prev = &pts[n - 1];
  for (size_t i = 0; i < n; ++i) {
    const CPoint& cur = pts[i];
    if ((cur.y <= p.y && p.y < prev->y) || (prev->y <= p.y && p.y < cur.y)) {
      const i128 dyEdge = static_cast<i128>(prev->y) - cur.y;
      // u = (p.y - cur.y) * (prev.x - cur.x), v = (p.x - cur.x) * (prev.y - cur.y)
      const int cmp = CompareProducts(static_cast<i128>(p.y) - cur.y, static_cast<i128>(prev->x) - cur.x,
                                      static_cast<i128>(p.x) - cur.x, dyEdge);
      if ((dyEdge > 0 && cmp > 0) || (dyEdge <= 0 && cmp < 0)) inside = !inside;
    }
    prev = &cur;
  }
  return inside;
}

}  // namespace

CPolygon::CPolygon() : id_(TakePolygonId()) {}

CPolygon::CPolygon(const CIntRect& r) : id_(TakePolygonId()) {
  points_ = {CPoint{r.left, r.top}, CPoint{r.right, r.top}, CPoint{r.right, r.bottom},
             CPoint{r.left, r.bottom}};
  count_ = 4;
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

void CPolygon::InsertPointAfter(int32_t index, const CPoint& p) {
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
  points_ = {CPoint{r.left, r.top}, CPoint{r.right, r.top}, CPoint{r.right, r.bottom},
             CPoint{r.left, r.bottom}};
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

void CPolygon::Translate(int32_t dx, int32_t dy) {
  for (CPoint& p : points_) {
    p.x += dx;
    p.y += dy;
  }
  meanX_ += dx;
  meanY_ += dy;
  cacheValid_ = false;
}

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
  node.AddShortArray(0, std::move(xy));
  return node;
}

bool CPolygon::Contains(const CPoint& p) const { return CrossingTest(points_, p); }

bool CPolygon::ContainsPolygon(const CPolygon& other) const {
  if (&other == this) return false;
  if (other.left_ < left_ || other.top_ < top_ || right_ < other.right_ || bottom_ < other.bottom_)
    return false;
  if (other.points_.empty()) return false;
  for (const CPoint& p : other.points_)
    if (!Contains(p)) return false;
  return true;
}

bool CPolygon::AnyVertexInside(const CPolygon& other) const {
  for (const CPoint& p : points_)
    if (other.Contains(p)) return true;
  for (const CPoint& p : other.points_)
    if (Contains(p)) return true;
  return false;
}

int32_t CPolygon::CountOutside(const CIntRect& r) const {
  const CPolygon rect(r);
  int32_t outside = 0;
  for (const CPoint& p : points_)
    if (!rect.Contains(p)) ++outside;
  return outside;
}

void CPolygon::TranslatedCopy(CPolygon& out, int32_t dx, int32_t dy) const {
  out = *this;
  for (CPoint& p : out.points_) {
    p.x += dx;
    p.y += dy;
  }
  out.UpdateCache();
}

// ---- shape algorithms --------------------------------------------------------

namespace {

int32_t Narrow(int64_t v) { return static_cast<int32_t>(v); }

i128 SquaredDistance(const CPoint& a, const CPoint& b) {
  const i128 dx = static_cast<i128>(a.x) - b.x, dy = static_cast<i128>(a.y) - b.y;
  return SatAdd(SatMul(dx, dx), SatMul(dy, dy));
}

// Sign of d . u, exact for any 64-bit coordinates.
int DotSign(i128 dx, i128 dy, i128 ux, i128 uy) { return CompareProducts(dx, ux, -dy, uy); }

// Which vertices of a face b (dirSign -1: d . (v - mean) <= 0) or of b face a
// (dirSign +1: d . (w - mean) > 0); all of them when none does.
std::vector<char> FacingMask(const CPolygon& poly, i128 dx, i128 dy, int dirSign) {
  const auto& pts = poly.Points();
  std::vector<char> mask(pts.size(), 0);
  bool any = false;
  for (size_t i = 0; i < pts.size(); ++i) {
    const int sign = DotSign(dx, dy, static_cast<i128>(pts[i].x) - poly.MeanX(),
                             static_cast<i128>(pts[i].y) - poly.MeanY());
    const bool faces = dirSign < 0 ? sign <= 0 : sign > 0;
    mask[i] = faces ? 1 : 0;
    any = any || faces;
  }
  if (!any) std::fill(mask.begin(), mask.end(), 1);
  return mask;
}

struct PairScan {
  int64_t best = 0;
  bool found = false;
  int vertexIndex = 0;
  int edgeIndex = 0;
};

// Vertices of v against the edges of e (closing edge included); masks select
// the vertices and the edges' start points taken part. Strict comparison: the
// first pair found wins.
bool ScanVertexEdge(PairScan& scan, const std::vector<CPoint>& v, const std::vector<CPoint>& e,
                    const std::vector<char>* vMask, const std::vector<char>* eMask) {
  bool improved = false;
  const size_t ne = e.size();
  for (size_t i = 0; i < v.size(); ++i) {
    if (vMask && !(*vMask)[i]) continue;
    for (size_t j = 0; j < ne; ++j) {
      if (eMask && !(*eMask)[j]) continue;
      const CPoint& s = e[j];
      const CPoint& t = e[(j + 1) % ne];
      const int64_t d = PointSegmentDistance2(s.x, s.y, t.x, t.y, v[i].x, v[i].y);
      if (!scan.found || d < scan.best) {
        scan.found = true;
        scan.best = d;
        scan.vertexIndex = static_cast<int>(i);
        scan.edgeIndex = static_cast<int>(j);
        improved = true;
      }
    }
  }
  return improved;
}

CPoint FootOnEdge(const std::vector<CPoint>& e, int edge, const CPoint& p) {
  const CPoint& s = e[static_cast<size_t>(edge)];
  const CPoint& t = e[(static_cast<size_t>(edge) + 1) % e.size()];
  CPoint foot;
  ClosestPointOnSegment(foot, Narrow(s.x), Narrow(s.y), Narrow(t.x), Narrow(t.y), Narrow(p.x), Narrow(p.y));
  return foot;
}

int64_t Connect(int& vertexOfOther, int& vertexIndex, int& edgeIndex, CPoint* foot, const CPolygon& a,
                const CPolygon& b, bool facing) {
  if (a.Points().size() <= 2 || b.Points().size() <= 2) {
    vertexIndex = 0;
    vertexOfOther = 0;
    return -1;
  }
  std::vector<char> maskA, maskB;
  if (facing) {
    const i128 dx = static_cast<i128>(a.MeanX()) - b.MeanX();
    const i128 dy = static_cast<i128>(a.MeanY()) - b.MeanY();
    maskA = FacingMask(a, dx, dy, -1);
    maskB = FacingMask(b, dx, dy, +1);
  }
  const std::vector<char>* ma = facing ? &maskA : nullptr;
  const std::vector<char>* mb = facing ? &maskB : nullptr;
  PairScan scan;
  if (ScanVertexEdge(scan, b.Points(), a.Points(), mb, ma)) {
    vertexOfOther = 1;
    vertexIndex = scan.vertexIndex;
    edgeIndex = scan.edgeIndex;
    if (foot) *foot = FootOnEdge(a.Points(), edgeIndex, b.Points()[static_cast<size_t>(vertexIndex)]);
  }
  if (ScanVertexEdge(scan, a.Points(), b.Points(), ma, mb)) {
    vertexOfOther = 0;
    vertexIndex = scan.vertexIndex;
    edgeIndex = scan.edgeIndex;
    if (foot) *foot = FootOnEdge(b.Points(), edgeIndex, a.Points()[static_cast<size_t>(vertexIndex)]);
  }
  return scan.best;
}

}  // namespace

int64_t ClosestConnection(int& vertexOfOther, int& vertexIndex, int& edgeIndex, CPoint& foot,
                          const CPolygon& a, const CPolygon& b) {
  return Connect(vertexOfOther, vertexIndex, edgeIndex, &foot, a, b, false);
}

int64_t FacingClosestConnection(int& vertexOfOther, int& vertexIndex, int& edgeIndex, CPoint& foot,
                                const CPolygon& a, const CPolygon& b) {
  return Connect(vertexOfOther, vertexIndex, edgeIndex, &foot, a, b, true);
}

int64_t CPolygon::Distance2(const CPolygon& other) const {
  int vo = 0, vi = 0, ei = 0;
  return Connect(vo, vi, ei, nullptr, *this, other, false);
}

int64_t CPolygon::FacingDistance2(const CPolygon& other) const {
  int vo = 0, vi = 0, ei = 0;
  return Connect(vo, vi, ei, nullptr, *this, other, true);
}

void CPolygon::Join(const CPolygon& other) {
  if (other.points_.size() < 3) return;
  if (points_.size() < 3) {
    SetPoints(other.points_);
    return;
  }
  int vertexOfOther = 0, k = 0, e = 0;
  CPoint foot;
  ClosestConnection(vertexOfOther, k, e, foot, *this, other);
  const std::vector<CPoint>& v = vertexOfOther ? other.points_ : points_;
  const std::vector<CPoint>& edges = vertexOfOther ? points_ : other.points_;
  const size_t nv = v.size(), ne = edges.size();
  std::vector<CPoint> outline;
  outline.reserve(nv + ne + 3);
  // All of V backwards from its vertex k and back to it, the foot, all of E
  // backwards from the edge's start point, the foot again.
  for (size_t t = 0; t <= nv; ++t) outline.push_back(v[(static_cast<size_t>(k) + nv - t % nv) % nv]);
  outline.push_back(foot);
  for (size_t t = 0; t < ne; ++t) outline.push_back(edges[(static_cast<size_t>(e) + ne - t) % ne]);
  outline.push_back(foot);
  ResetCacheValues();
  points_ = std::move(outline);
  PointsChanged();
}

void CPolygon::MorphToward(const CPolygon& other, int32_t weight) {
  if (points_.empty() && other.points_.empty()) return;
  if (points_.empty()) {
    const CPoint mean{other.meanX_, other.meanY_};
    SetPoints(other.points_);
    BlendToward(mean, 1024 - weight);
    return;
  }
  if (other.points_.empty()) {
    BlendToward(CPoint{meanX_, meanY_}, weight);
    return;
  }
  if (points_.size() == 1) {
    const CPoint p = points_[0];
    SetPoints(other.points_);
    BlendToward(p, 1024 - weight);
    return;
  }
  if (other.points_.size() == 1) {
    BlendToward(other.points_[0], weight);
    return;
  }
  // The partner points are copied: other may be this polygon.
  std::vector<CPoint> partner;
  if (points_.size() < other.points_.size()) {
    partner = other.points_;
    Subdivide(static_cast<int32_t>(other.points_.size() - points_.size()));
  } else if (other.points_.size() < points_.size()) {
    CPolygon grown(other);
    grown.Subdivide(static_cast<int32_t>(points_.size() - other.points_.size()));
    partner = std::move(grown.points_);
  } else {
    partner = other.points_;
  }
  const size_t n = points_.size();
  i128 same = 0, reversed = 0;
  for (size_t i = 0; i < n; ++i) {
    same = SatAdd(same, SquaredDistance(points_[i], partner[i]));
    reversed = SatAdd(reversed, SquaredDistance(points_[i], partner[(n - i) % n]));
  }
  const bool reverse = reversed < same;
  const i128 keep = 1024 - static_cast<i128>(weight);
  for (size_t i = 0; i < n; ++i) {
    const CPoint& q = partner[reverse ? (n - i) % n : i];
    CPoint& p = points_[i];
    p.x = SaturateTo64(SatAdd(SatMul(p.x, keep), SatMul(weight, q.x)) / 1024);
    p.y = SaturateTo64(SatAdd(SatMul(p.y, keep), SatMul(weight, q.y)) / 1024);
  }
  cacheValid_ = false;
}

void CPolygon::Subdivide(int32_t n) {
  if (points_.size() < 2) return;
  for (int32_t step = 0; step < n; ++step) {
    const size_t count = points_.size();
    size_t longest = 0;
    i128 longestLength = -1;
    for (size_t i = 0; i < count; ++i) {
      const i128 len = SquaredDistance(points_[i], points_[(i + 1) % count]);
      if (len > longestLength) {
        longestLength = len;
        longest = i;
      }
    }
    const CPoint& a = points_[longest];
    const CPoint& b = points_[(longest + 1) % count];
    const CPoint mid{SaturateTo64((static_cast<i128>(a.x) + b.x) / 2),
                     SaturateTo64((static_cast<i128>(a.y) + b.y) / 2)};
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(longest) + 1, mid);
  }
  PointsChanged();
}

void CPolygon::Simplify(bool coarse) {
  for (size_t pass = 0; points_.size() > 4; ++pass) {
    const std::vector<CPoint> old = points_;
    const size_t n = old.size();
    const size_t s = pass % 2;  // passes start alternately at the first and the second point
    std::vector<CPoint> kept{old[s], old[s + 1]};
    kept.reserve(n);
    for (size_t j = 2; j < n; ++j) {
      const CPoint& t = (j + s == n) ? old[0] : old[j + s];
      const CPoint& a = kept[kept.size() - 2];
      const CPoint& b = kept.back();
      const int tolerance = (coarse && j % 2 == 0) ? 1 : 0;
      if (Deviates(a, b, t, tolerance)) {
        kept.push_back(t);
      } else {
        kept.back() = t;
      }
    }
    const bool removed = kept.size() < n;
    points_ = std::move(kept);
    if (!removed) break;
  }
  PointsChanged();
}

void CPolygon::RemoveClosePoints(int32_t minCount, int64_t minDistance2) {
  std::vector<CPoint> kept;
  if (!points_.empty()) {
    const int64_t n = static_cast<int64_t>(points_.size());
    kept.push_back(points_[0]);
    CPoint reference = points_[0];
    int64_t dropped = 0;
    for (size_t i = 1; i < points_.size(); ++i) {
      if (n - dropped < minCount) {
        kept.push_back(points_[i]);
        continue;
      }
      if (SquaredDistance(points_[i], reference) < minDistance2) {
        ++dropped;
      } else {
        kept.push_back(points_[i]);
        reference = points_[i];
      }
    }
  }
  CPolygon fresh;
  fresh.SetPoints(kept);
  fresh.UpdateCache();
  *this = std::move(fresh);
}

void CPolygon::ConvexHull(CPolygon& out, std::vector<int>& deque) const {
  const size_t n = points_.size();
  if (n < 4) {
    out = *this;
    return;
  }
  if (deque.size() < 4 * n) deque.resize(4 * n);
  const std::vector<CPoint>& p = points_;
  // Each point moves either end by at most one entry, so starting in the
  // middle of 4n entries neither end can leave the list.
  size_t front = 2 * n, back = front + 3;
  if (IsRightTurn(p[0], p[1], p[2])) {
    deque[front] = 2, deque[front + 1] = 0, deque[front + 2] = 1, deque[front + 3] = 2;
  } else {
    deque[front] = 2, deque[front + 1] = 1, deque[front + 2] = 0, deque[front + 3] = 2;
  }
  auto at = [&](size_t k) -> const CPoint& { return p[static_cast<size_t>(deque[k])]; };
  for (size_t i = 3; i < n; ++i) {
    const CPoint& q = p[i];
    if (IsRightTurn(at(back - 1), at(back), q) && IsRightTurn(at(front), at(front + 1), q)) continue;
    while (back - front + 1 > 2 && !IsRightTurn(at(back - 1), at(back), q)) --back;
    deque[++back] = static_cast<int>(i);
    while (back - front + 1 > 2 && !IsRightTurn(q, at(front), at(front + 1))) ++front;
    deque[--front] = static_cast<int>(i);
  }
  std::vector<CPoint> hull;
  hull.reserve(back - front);
  for (size_t k = front; k < back; ++k) hull.push_back(at(k));
  out.Clear();
  out.SetPoints(hull);
}

void CPolygon::SplitByLine(CPolygon& first, CPolygon& second, const CLine& line) const {
  // first or second may be this polygon.
  const CPolygon whole = *this;
  const std::vector<CPoint>& pts = whole.points_;
  first.Clear();
  second.Clear();
  const size_t n = pts.size();

  std::vector<char> hit(n, 0);
  std::vector<CPoint> at(n);
  for (size_t i = 0; i < n; ++i) {
    const CIntSegment edge(pts[i], pts[(i + 1) % n]);
    hit[i] = edge.IntersectLine(at[i], line) ? 1 : 0;
  }
  // A line through a vertex meets both edges there: keep the crossing of the
  // edge that ends at the vertex, so each vertex counts once.
  struct Crossing {
    CPoint p;
    size_t start, end;
  };
  std::vector<Crossing> crossings;
  for (size_t i = 0; i < n; ++i) {
    if (!hit[i]) continue;
    const size_t prev = (i + n - 1) % n;
    if (prev != i && at[i] == pts[i] && hit[prev] && at[prev] == pts[i]) continue;
    crossings.push_back(Crossing{at[i], i, (i + 1) % n});
  }
  // No crossing, or an odd count (a touch): nothing to split.
  if (crossings.empty() || crossings.size() % 2 != 0) {
    first = whole;
    return;
  }
  std::vector<CPoint> a, b;
  size_t next = 0;
  for (size_t i = 0; i < n;) {
    a.push_back(pts[i]);
    if (next + 1 < crossings.size() && crossings[next].start == i) {
      const Crossing& c = crossings[next];
      const Crossing& d = crossings[next + 1];
      a.push_back(c.p);
      a.push_back(d.p);
      b.push_back(c.p);
      const size_t last = d.end == 0 ? n : d.end;
      for (size_t k = i + 1; k < last; ++k) b.push_back(pts[k]);
      b.push_back(d.p);
      next += 2;
      i = d.end;
      if (i == 0) break;
    } else {
      ++i;
    }
  }
  first.SetPoints(a);
  second.SetPoints(b);
}

void CPolygon::ExtremeIndices(int32_t& min, int32_t& max, const CPoint& dir) const {
  min = 0;
  max = 0;
  if (points_.size() < 2) return;
  auto dot = [&](const CPoint& p) { return SatAdd(SatMul(p.x, dir.x), SatMul(p.y, dir.y)); };
  i128 lo = dot(points_[0]), hi = lo;
  for (size_t i = 1; i < points_.size(); ++i) {
    const i128 d = dot(points_[i]);
    if (d < lo) {
      lo = d;
      min = static_cast<int32_t>(i);
    }
    if (d > hi) {
      hi = d;
      max = static_cast<int32_t>(i);
    }
  }
}

void CPolygon::ExtremePoints(CPoint& min, CPoint& max, const CPoint& dir) const {
  if (points_.empty()) return;
  int32_t lo = 0, hi = 0;
  ExtremeIndices(lo, hi, dir);
  min = points_[static_cast<size_t>(lo)];
  max = points_[static_cast<size_t>(hi)];
}

void CPolygon::ExtentOnSegment(CSegment& out, const CIntSegment& s) const {
  if (points_.empty()) return;
  if (points_.size() == 1) {
    const CPointF p{static_cast<float>(points_[0].x), static_cast<float>(points_[0].y)};
    out = CSegment(p, p);
    return;
  }
  CPoint lo, hi;
  ExtremePoints(lo, hi, CPoint{static_cast<int64_t>(s.x2) - s.x1, static_cast<int64_t>(s.y2) - s.y1});
  const CLine along = CLine::ThroughPoints(s);
  auto project = [&](const CPoint& v) {
    const CLine across =
        CLine::FromDirectionAndPoint(along.a(), along.b(), static_cast<float>(v.x), static_cast<float>(v.y));
    CPointF foot{};
    IntersectLines(foot, along, across);
    return foot;
  };
  out = CSegment(project(lo), project(hi));
}

int64_t CPolygon::NearestOutlinePoint(CPoint& out, int32_t& edge, int32_t x, int32_t y) const {
  const size_t n = points_.size();
  if (n == 0) return 2147483647;
  int64_t best = 0;
  for (size_t i = 0; i < n; ++i) {
    const CPoint& a = points_[i];
    const CPoint& b = points_[(i + 1) % n];
    CPoint c;
    const int64_t d = ClosestPointOnSegment(c, Narrow(a.x), Narrow(a.y), Narrow(b.x), Narrow(b.y), x, y);
    if (i == 0 || d < best) {
      best = d;
      out = c;
      edge = static_cast<int32_t>(i);
    }
  }
  return best;
}

CPoint CPolygon::FarthestFromMean() const {
  const CPoint mean{meanX_, meanY_};
  CPoint result{0, 0};
  i128 best = 0;
  for (const CPoint& p : points_) {
    const i128 d = SquaredDistance(p, mean);
    if (d > best) {
      best = d;
      result = p;
    }
  }
  return result;
}

}  // namespace zqlib
