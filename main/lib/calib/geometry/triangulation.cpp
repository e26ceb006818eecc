/*
 * Builds a triangle mesh over a rectangle by incremental Delaunay insertion and interpolates a
 * vector of floats at a queried point. Init comes first and creates two seed triangles; an
 * accepted point then replaces the triangles whose circumcircle holds it by a fan around it.
 * Estimate finds the triangle containing the query, by a scan or through a lazily built grid, and
 * blends the values of its corners. Triangles and edges hold indices and read points and values
 * through their owner, so points_ and values_ have to stay parallel. Finalize fills in values that
 * points lack.
 */
#include "main/lib/calib/geometry/triangulation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zqlib {

namespace {

using i128 = __int128;

// With coordinates up to 2^30 - 1, differences stay below 2^31, their products below 2^62 and the
// difference of two products below 2^63, so Cross is exact in int64_t.
constexpr int64_t kSmall = (int64_t{1} << 30) - 1;
// Below this many triangles a plain scan beats building the grid.
constexpr size_t kGridMinTriangles = 32;

int64_t Clamp(int64_t v) {
  return std::clamp(v, -CTriangulation::kCoordinateLimit, CTriangulation::kCoordinateLimit);
}
CPoint Clamp(const CPoint& p) { return CPoint{Clamp(p.x), Clamp(p.y)}; }

bool IsSmall(const CPoint& p) { return p.x >= -kSmall && p.x <= kSmall && p.y >= -kSmall && p.y <= kSmall; }

CPointF ToFloat(const CPoint& p) { return CPointF{static_cast<float>(p.x), static_cast<float>(p.y)}; }

// (v - u) x (p - u); exact in I for the coordinates the caller admits.
template <class I>
I Cross(const CPoint& u, const CPoint& v, const CPoint& p) {
  return (I(v.x) - I(u.x)) * (I(p.y) - I(u.y)) - (I(v.y) - I(u.y)) * (I(p.x) - I(u.x));
}

// The point is inside when it lies on the same side of all three edges, whichever way the triangle
// winds. For (0,0), (4,0), (0,4) and p = (1,1) the products are 4, 8 and 4. Zero counts for both
// signs, so a point on a shared edge belongs to both neighbours and the search order decides.
template <class I>
bool ContainsIn(const CPoint& a, const CPoint& b, const CPoint& c, const CPoint& p) {
  const I s1 = Cross<I>(a, b, p);
  const I s2 = Cross<I>(b, c, p);
  const I s3 = Cross<I>(c, a, p);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

i128 SquaredDistance(const CPoint& a, const CPoint& b) {
  const i128 dx = i128(a.x) - b.x;
  const i128 dy = i128(a.y) - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

// ---- CEdge ----------------------------------------------------------------

const CPoint& CEdge::FirstPoint() const { return owner_->Point(first_); }
const CPoint& CEdge::SecondPoint() const { return owner_->Point(second_); }

// Compares coordinates in either direction, because two neighbouring triangles may list their
// common edge in opposite order.
bool CEdge::operator==(const CEdge& other) const {
  const CPoint& a = FirstPoint();
  const CPoint& b = SecondPoint();
  const CPoint& c = other.FirstPoint();
  const CPoint& d = other.SecondPoint();
  return (a == c && b == d) || (a == d && b == c);
}

// ---- CTriangle ------------------------------------------------------------

const CPoint& CTriangle::PointA() const { return owner_->Point(a_); }
const CPoint& CTriangle::PointB() const { return owner_->Point(b_); }
const CPoint& CTriangle::PointC() const { return owner_->Point(c_); }

// Takes the three vertices one at a time and refuses a repeated index. The triangle counts as
// having its third vertex only after the circumcircle is computed.
bool CTriangle::AddVertex(int32_t index) {
  if (!hasA_) {
    a_ = index;
    hasA_ = true;
    return true;
  }
  if (!hasB_) {
    if (index == a_) return false;
    b_ = index;
    hasB_ = true;
    return true;
  }
  if (hasC_) return false;
  // Has to be stored before ComputeCircumcircle, which reads it through PointC.
  c_ = index;
  if (index == a_ || index == b_) return false;
  ComputeCircumcircle();
  hasC_ = true;
  return true;
}

// The centre is where two perpendicular bisectors meet: for (0,0), (4,0), (0,4) these are x = 2
// and y = x, giving (2,2) and a radius of sqrt(8), about 2.83.
void CTriangle::ComputeCircumcircle() {
  const CPointF a = ToFloat(PointA());
  const CPointF b = ToFloat(PointB());
  const CPointF c = ToFloat(PointC());
  CPointF centre{cx_, cy_};
  // Collinear vertices: the bisectors are parallel and the centre stays.
  IntersectLines(centre, CLine::PerpendicularBisector(a, b), CLine::PerpendicularBisector(b, c),
                 CLine::kDefaultEps);
  cx_ = centre.x;
  cy_ = centre.y;
  const float dx = a.x - cx_;
  const float dy = a.y - cy_;
  radius_ = std::sqrt(dx * dx + dy * dy);
}

bool CTriangle::HasValues(int32_t n) const {
  if (n < 0 || !IsComplete()) return false;
  const auto size = static_cast<size_t>(n);
  return owner_->Values(a_).size() == size && owner_->Values(b_).size() == size &&
         owner_->Values(c_).size() == size;
}

// The comparison is strict: for the circle around (2,2) through (0,0), the point (4,4) is exactly
// as far away and does not count as inside. AddPoint then leaves such a triangle in place.
bool CTriangle::CircleContains(const CPoint& p) const {
  const CPointF q = ToFloat(p);
  const float dx = q.x - cx_;
  const float dy = q.y - cy_;
  return std::sqrt(dx * dx + dy * dy) < radius_;
}

bool CTriangle::Contains(const CPoint& p) const {
  if (!IsComplete()) return false;
  return ContainsIn<i128>(PointA(), PointB(), PointC(), Clamp(p));
}

// Unnormalised barycentric weights; their sum is det, and weight/det is the share of a vertex. For
// (0,0), (4,0), (0,4) and the point (1,1) they are -8, -4 and -4 with det -16, so the shares are
// 1/2, 1/4 and 1/4. Both signs flip with the winding, which the division cancels.
CBarycentricWeights CTriangle::Weights(const CPoint& point) const {
  const CPoint p = Clamp(point);
  const i128 x0 = PointA().x, y0 = PointA().y;
  const i128 x1 = PointB().x, y1 = PointB().y;
  const i128 x2 = PointC().x, y2 = PointC().y;
  CBarycentricWeights w;
  w.det = x0 * (y2 - y1) + x1 * (y0 - y2) + x2 * (y1 - y0);
  w.wA = (y2 - y1) * p.x + (x1 - x2) * p.y + (x2 * y1 - x1 * y2);
  w.wB = (y0 - y2) * p.x + (x2 - x0) * p.y + (x0 * y2 - x2 * y0);
  w.wC = (y1 - y0) * p.x + (x0 - x1) * p.y + (x1 * y0 - x0 * y1);
  return w;
}

// Index i must be valid for the values of all three vertices; the callers here check HasValues
// first. Vertex values 10, 20 and 40 with shares 1/2, 1/4 and 1/4 give 20. Outside the triangle
// the same formula extrapolates, which FillMissingValues uses.
float CTriangle::Interpolate(const CPoint& p, int32_t i) const {
  const CBarycentricWeights w = Weights(p);
  // Collinear vertices have no area to divide by.
  if (w.det == 0) return 0.0f;
  const auto at = static_cast<size_t>(i);
  const float vA = owner_->Values(a_)[at];
  const float vB = owner_->Values(b_)[at];
  const float vC = owner_->Values(c_)[at];
  return ((static_cast<float>(w.wA) * vA + static_cast<float>(w.wB) * vB) + static_cast<float>(w.wC) * vC) /
         static_cast<float>(w.det);
}

// Measures to the nearest vertex, not to the nearest edge, and stays squared so that the
// comparison is exact.
i128 CTriangle::MinSquaredDistance(const CPoint& point) const {
  const CPoint p = Clamp(point);
  return std::min({SquaredDistance(p, PointA()), SquaredDistance(p, PointB()), SquaredDistance(p, PointC())});
}

// ---- CTriangulation -------------------------------------------------------

CTriangulation::CTriangulation() = default;

CTriangulation::CTriangulation(const CIntRect& rectangle, int32_t valuesPerPoint) {
  Init(rectangle, valuesPerPoint);
}

// A negative valuesPerPoint_ makes every vector count as incomplete.
bool CTriangulation::IsFull(const std::vector<float>& v) const {
  return valuesPerPoint_ >= 0 && v.size() == static_cast<size_t>(valuesPerPoint_);
}

void CTriangulation::Init(const CIntRect& rectangle, int32_t valuesPerPoint) {
  // A second Init would stack a second set of corners on the first.
  if (active_) return;
  rectangle_ =
      CIntRect{Clamp(rectangle.left), Clamp(rectangle.top), Clamp(rectangle.right), Clamp(rectangle.bottom)};
  valuesPerPoint_ = valuesPerPoint;
  active_ = true;
  const CIntRect& r = rectangle_;
  // The corners lie just outside the accepted points: a rectangle from 0 to 100 has corners at -1
  // and 100 and takes points from 0 to 99. An accepted point is therefore strictly inside the seed
  // square or rectangle.
  points_ = {CPoint{r.left - 1, r.top - 1}, CPoint{r.right, r.top - 1}, CPoint{r.right, r.bottom},
             CPoint{r.left - 1, r.bottom}};
  // Corners start without values; until they are filled, a triangle touching one fails HasValues
  // when values are expected.
  values_.assign(4, {});
  smallCoordinates_ = std::all_of(points_.begin(), points_.end(), IsSmall);
  slots_.clear();
  // The two triangles share the diagonal from corner 0 to corner 2 and together cover the whole
  // rectangle.
  const std::array<int32_t, 3> seeds[2] = {{0, 1, 2}, {0, 2, 3}};
  for (uint64_t key = 0; key < 2; ++key) {
    CTriangle t(this);
    for (int32_t index : seeds[key]) t.AddVertex(index);
    slots_.push_back(Slot{key, true, t});
  }
  liveTriangles_ = 2;
  lastKey_ = 1;
  Changed();
}

// Keys only grow and new slots go to the end, so slots_ stays in ascending key order.
void CTriangulation::StoreTriangle(const CTriangle& triangle) {
  ++lastKey_;
  slots_.push_back(Slot{lastKey_, true, triangle});
  ++liveTriangles_;
}

// The grid stores slot indices, so it must be dropped whenever slots_ changes.
void CTriangulation::Changed() {
  grid_.built = false;
  queriesSinceChange_ = 0;
}

// Waits until dead slots outnumber live ones by more than 64, so the cost of moving slots is
// spread over many insertions: with 100 live, 164 dead ones stay and 165 are removed. Order and
// keys survive but slot indices shift, so Changed has to follow.
void CTriangulation::CompactIfSparse() {
  const size_t dead = slots_.size() - liveTriangles_;
  if (dead <= liveTriangles_ + 64) return;
  std::erase_if(slots_, [](const Slot& s) { return !s.alive; });
}

void CTriangulation::AddPoint(const CPoint& point, const std::vector<float>& values) {
  if (!active_) return;
  const CIntRect& r = rectangle_;
  if (point.x < r.left || point.x >= r.right || point.y < r.top || point.y >= r.bottom) return;
  // A repeated position is ignored together with its values; the first ones stay.
  if (std::find(points_.begin(), points_.end(), point) != points_.end()) return;

  // The point must be stored before any triangle is made with it, because AddVertex reads its
  // coordinates through the owner to compute the circumcircle.
  points_.push_back(point);
  values_.push_back(values);
  const auto n = static_cast<int32_t>(points_.size() - 1);
  if (!IsSmall(point)) smallCoordinates_ = false;

  pending_.clear();
  boundary_.clear();
  // An edge shared by two removed triangles is toggled twice and vanishes, which leaves the
  // outline of the hole. If both seed triangles go, the diagonal cancels and four outer edges
  // remain.
  const auto toggle = [this](int32_t first, int32_t second) {
    const CEdge edge(this, first, second);
    const auto it = std::find(boundary_.begin(), boundary_.end(), edge);
    if (it != boundary_.end()) {
      boundary_.erase(it);
    } else {
      boundary_.push_back(edge);
    }
  };
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (!s.alive || !s.triangle.CircleContains(point)) continue;
    pending_.push_back(i);
    toggle(s.triangle.A(), s.triangle.B());
    toggle(s.triangle.A(), s.triangle.C());
    toggle(s.triangle.C(), s.triangle.B());
  }
  // The triangles are unchanged here, so an existing grid stays valid; the stored values can still
  // serve EstimateFromNearestPoint.
  if (pending_.empty()) return;  // a point in no circumcircle stays unconnected

  // Dead slots keep their place, so the other indices and the key order hold until
  // CompactIfSparse.
  for (size_t i : pending_) slots_[i].alive = false;
  liveTriangles_ -= pending_.size();
  // Joining the new point to each outline edge closes the hole; four edges after removing both
  // seeds give four triangles.
  for (const CEdge& edge : boundary_) {
    CTriangle t(this);
    t.AddVertex(n);
    t.AddVertex(edge.First());
    t.AddVertex(edge.Second());
    StoreTriangle(t);
  }
  CompactIfSparse();
  Changed();
}

// More than two live triangles means that the seeds have been split by an inserted point. Unlike
// the fill inside Estimate, this one is kept.
bool CTriangulation::Finalize() {
  if (!active_ || liveTriangles_ <= 2) return false;
  return FillMissingValues();
}

// Considers only triangles whose three vertices have full values. On a tie the earlier slot wins.
// The result points into slots_ and is valid until that changes.
const CTriangle* CTriangulation::FindNearestCompleteTriangle(const CPoint& p) const {
  const CTriangle* best = nullptr;
  i128 bestDistance = 0;
  for (const Slot& s : slots_) {
    if (!s.alive || !s.triangle.IsComplete() || !s.triangle.HasValues(valuesPerPoint_)) continue;
    const i128 d = s.triangle.MinSquaredDistance(p);
    if (best == nullptr || d < bestDistance) {
      best = &s.triangle;
      bestDistance = d;
    }
  }
  return best;
}

// Goes through the points in index order, and a filled point can complete triangles used for later
// ones, so the order affects the result. A triangle once found stays complete, so false can come
// only at the first gap, before anything has been filled.
bool CTriangulation::FillMissingValues() {
  for (size_t i = 0; i < points_.size(); ++i) {
    if (IsFull(values_[i])) continue;
    values_[i].clear();
    const CTriangle* t = FindNearestCompleteTriangle(points_[i]);
    if (t == nullptr) return false;
    std::vector<float> filled;
    filled.reserve(static_cast<size_t>(valuesPerPoint_));
    for (int32_t k = 0; k < valuesPerPoint_; ++k) filled.push_back(t->Interpolate(points_[i], k));
    values_[i] = std::move(filled);
  }
  return true;
}

int32_t CTriangulation::CellX(int64_t x) const {
  const double c = (static_cast<double>(x) - grid_.x0) * grid_.sx;
  // The negated test also sends a NaN to cell 0.
  if (!(c >= 0)) return 0;
  // The far border maps to exactly nx and belongs to the last cell: with x0 = 0, width 100 and 10
  // cells, x = 37 falls in cell 3 and x = 100 in cell 9.
  if (c >= grid_.nx) return grid_.nx - 1;
  return static_cast<int32_t>(c);
}

int32_t CTriangulation::CellY(int64_t y) const {
  const double c = (static_cast<double>(y) - grid_.y0) * grid_.sy;
  if (!(c >= 0)) return 0;
  if (c >= grid_.ny) return grid_.ny - 1;
  return static_cast<int32_t>(c);
}

// Cells come from one monotone map of each axis, so a triangle's box and any
// point inside it land in overlapping cell ranges; each cell lists its
// triangles in slot (key) order.
void CTriangulation::BuildGrid() const {
  Grid& g = grid_;
  // Set before the work is done, so an attempt given up below is not repeated on each query;
  // usable stays false until Changed allows a new one.
  g.built = true;
  g.usable = false;
  int64_t minX = points_[0].x, maxX = minX, minY = points_[0].y, maxY = minY;
  for (size_t i = 1; i < 4; ++i) {
    minX = std::min(minX, points_[i].x);
    maxX = std::max(maxX, points_[i].x);
    minY = std::min(minY, points_[i].y);
    maxY = std::max(maxY, points_[i].y);
  }
  const double w = static_cast<double>(maxX) - static_cast<double>(minX);
  const double h = static_cast<double>(maxY) - static_cast<double>(minY);
  const auto cells = static_cast<double>(liveTriangles_);
  double nx = 1, ny = 1;
  if (w > 0 && h > 0) {
    // Aims at about one roughly square cell per live triangle: 200 triangles in a box of 200 by
    // 100 give nx = sqrt(400) = 20 and ny = 10.
    nx = std::sqrt(cells * w / h);
    ny = cells / std::max(nx, 1.0);
  } else if (w > 0) {
    nx = cells;
  } else if (h > 0) {
    ny = cells;
  }
  g.nx = static_cast<int32_t>(std::clamp(nx, 1.0, 2048.0));
  g.ny = static_cast<int32_t>(std::clamp(ny, 1.0, 2048.0));
  g.x0 = static_cast<double>(minX);
  g.y0 = static_cast<double>(minY);
  g.sx = w > 0 ? g.nx / w : 0;
  g.sy = h > 0 ? g.ny / h : 0;

  const size_t cellCount = static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny);
  g.start.assign(cellCount + 1, 0);
  struct Box {
    int32_t x0, x1, y0, y1;
  };
  std::vector<Box> boxes(slots_.size());
  size_t total = 0;
  const size_t limit = 16 * liveTriangles_ + 4096;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (!s.alive || !s.triangle.IsComplete()) continue;
    const CPoint& a = s.triangle.PointA();
    const CPoint& b = s.triangle.PointB();
    const CPoint& c = s.triangle.PointC();
    Box& box = boxes[i];
    box.x0 = CellX(std::min({a.x, b.x, c.x}));
    box.x1 = CellX(std::max({a.x, b.x, c.x}));
    box.y0 = CellY(std::min({a.y, b.y, c.y}));
    box.y1 = CellY(std::max({a.y, b.y, c.y}));
    total += static_cast<size_t>(box.x1 - box.x0 + 1) * static_cast<size_t>(box.y1 - box.y0 + 1);
    if (total > limit) return;  // long thin triangles: a scan is as good
    // Each count goes one place past its cell, so the running sum below turns it into offsets:
    // counts 2, 0, 3 become 0, 2, 2, 5, and cell c owns the entries from start[c] up to start[c +
    // 1].
    for (int32_t y = box.y0; y <= box.y1; ++y) {
      for (int32_t x = box.x0; x <= box.x1; ++x) ++g.start[static_cast<size_t>(y) * g.nx + x + 1];
    }
  }
  for (size_t c = 0; c < cellCount; ++c) g.start[c + 1] += g.start[c];
  g.slots.resize(total);
  // A separate write position for each cell, so that start keeps the offsets the queries need.
  std::vector<uint32_t> fill(g.start.begin(), g.start.end() - 1);
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (!s.alive || !s.triangle.IsComplete()) continue;
    const Box& box = boxes[i];
    for (int32_t y = box.y0; y <= box.y1; ++y) {
      for (int32_t x = box.x0; x <= box.x1; ++x)
        g.slots[fill[static_cast<size_t>(y) * g.nx + x]++] = static_cast<uint32_t>(i);
    }
  }
  g.usable = true;
}

// Expects a clamped point. The first hit is the lowest slot, as in the grid search, so both pick
// the same triangle on a shared edge.
int64_t CTriangulation::FindContainingSlotLinear(const CPoint& p) const {
  const bool small = smallCoordinates_ && IsSmall(p);
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (!s.alive || !s.triangle.IsComplete()) continue;
    const CTriangle& t = s.triangle;
    if (small ? ContainsIn<int64_t>(t.PointA(), t.PointB(), t.PointC(), p)
              : ContainsIn<i128>(t.PointA(), t.PointB(), t.PointC(), p)) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

// Though const, a query counts itself and may build the grid. The counter is tested last, so it
// advances only while a grid would be worthwhile and can be indexed with 32 bits. The second such
// query after a change builds it; a single query between insertions just scans.
int64_t CTriangulation::FindContainingSlot(const CPoint& point) const {
  const CPoint p = Clamp(point);
  if (!grid_.built && liveTriangles_ >= kGridMinTriangles && slots_.size() <= UINT32_MAX &&
      ++queriesSinceChange_ >= 2) {
    BuildGrid();
  }
  if (!grid_.built || !grid_.usable) return FindContainingSlotLinear(p);
  // Every triangle lies within the seed corners' box.
  const CPoint& c0 = points_[0];
  const CPoint& c2 = points_[2];
  // CellX and CellY would pull an outside point into a border cell, so it is answered here.
  if (p.x < std::min(c0.x, c2.x) || p.x > std::max(c0.x, c2.x) || p.y < std::min(c0.y, c2.y) ||
      p.y > std::max(c0.y, c2.y)) {
    return -1;
  }
  const bool small = smallCoordinates_ && IsSmall(p);
  const size_t cell = static_cast<size_t>(CellY(p.y)) * grid_.nx + CellX(p.x);
  for (uint32_t at = grid_.start[cell]; at < grid_.start[cell + 1]; ++at) {
    const uint32_t i = grid_.slots[at];
    // No test for alive is needed: BuildGrid lists live, complete triangles, and Changed drops the
    // grid after a replacement.
    const CTriangle& t = slots_[i].triangle;
    if (small ? ContainsIn<int64_t>(t.PointA(), t.PointB(), t.PointC(), p)
              : ContainsIn<i128>(t.PointA(), t.PointB(), t.PointC(), p)) {
      return i;
    }
  }
  return -1;
}

bool CTriangulation::FindContainingTriangle(const CPoint& p, uint64_t& key) const {
  if (!active_) return false;
  const int64_t slot = FindContainingSlot(p);
  if (slot < 0) return false;
  // The key rather than the slot index is returned because compaction moves slots but keeps keys.
  key = slots_[static_cast<size_t>(slot)].key;
  return true;
}

void CTriangulation::EstimateFromNearestPoint(const CPoint& point, std::vector<float>& out) const {
  const CPoint p = Clamp(point);
  size_t best = 0;
  bool found = false;
  i128 bestDistance = 0;
  for (size_t i = 0; i < points_.size(); ++i) {
    if (!IsFull(values_[i])) continue;
    const i128 d = SquaredDistance(p, points_[i]);
    if (!found || d < bestDistance) {
      best = i;
      bestDistance = d;
      found = true;
    }
  }
  // If no point has full values, best is still 0 and the incomplete vector of that corner is
  // replaced by zeros.
  out = values_[best];
  if (!IsFull(out)) out.assign(static_cast<size_t>(std::max(valuesPerPoint_, 0)), 0.0f);
}

// Interpolates inside a triangle with full values and falls back to the nearest valued point
// outside the mesh. Without Init, out is left untouched.
void CTriangulation::Estimate(const CPoint& p, std::vector<float>& out) {
  if (!active_) return;
  const int64_t slot = FindContainingSlot(p);
  if (slot < 0) {
    EstimateFromNearestPoint(p, out);
    return;
  }
  const CTriangle& t = slots_[static_cast<size_t>(slot)].triangle;
  if (t.HasValues(valuesPerPoint_)) {
    out.clear();
    out.reserve(static_cast<size_t>(valuesPerPoint_));
    for (int32_t i = 0; i < valuesPerPoint_; ++i) out.push_back(t.Interpolate(p, i));
    return;
  }
  // With only the seed triangles there is nothing to fill from, and out keeps its content.
  if (liveTriangles_ <= 2) return;
  // A temporary fill: after it the stored values come back.
  std::vector<std::vector<float>> saved = values_;
  if (!FillMissingValues()) return;
  // Recurses one level only: the slots have not changed and each vertex now has full values, so
  // the branch above returns.
  Estimate(p, out);
  values_ = std::move(saved);
}

// Lists the live triangles in key order, including those that touch the four corners added by
// Init.
void CTriangulation::GetTriangles(std::vector<Triple>& out) const {
  if (!active_) return;
  out.clear();
  for (const Slot& s : slots_) {
    if (!s.alive || !s.triangle.IsComplete()) continue;
    out.push_back(Triple{s.triangle.PointA(), s.triangle.PointB(), s.triangle.PointC()});
  }
}

}  // namespace zqlib
