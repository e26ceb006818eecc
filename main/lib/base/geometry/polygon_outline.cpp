// Outline queries: convex hull, split by a line, extremes, nearest outline point.
#include <vector>

#include "main/lib/base/geometry/math_helper.h"
#include "main/lib/base/geometry/polygon.h"
#include "main/lib/base/geometry/polygon_internal.h"

namespace zqlib {

namespace {

using polygon_internal::Narrow;
using polygon_internal::SquaredDistance;
using wide::i128;
using wide::SatAdd;
using wide::SatMul;

}  // namespace

// Builds the hull in one pass with Melkman's algorithm, which relies on the outline not crossing
// itself. The caller's deque is scratch space for point indices: it is enlarged when needed and
// never shrunk, so it can be reused between calls. Fewer than four points are copied unchanged.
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
  // The first triangle is stored so that it turns right, whichever way the input runs. Point 2
  // stands at both ends, which closes the hull from the start.
  if (IsRightTurn(p[0], p[1], p[2])) {
    deque[front] = 2, deque[front + 1] = 0, deque[front + 2] = 1, deque[front + 3] = 2;
  } else {
    deque[front] = 2, deque[front + 1] = 1, deque[front + 2] = 0, deque[front + 3] = 2;
  }
  auto at = [&](size_t k) -> const CPoint& { return p[static_cast<size_t>(deque[k])]; };
  for (size_t i = 3; i < n; ++i) {
    const CPoint& q = p[i];
    // A point to the right of both edges that meet at the shared end point lies inside the hull so
    // far and changes nothing.
    if (IsRightTurn(at(back - 1), at(back), q) && IsRightTurn(at(front), at(front + 1), q)) continue;
    while (back - front + 1 > 2 && !IsRightTurn(at(back - 1), at(back), q)) --back;
    // The pops before this stop at two entries, so an edge is always left to test against.
    deque[++back] = static_cast<int>(i);
    while (back - front + 1 > 2 && !IsRightTurn(q, at(front), at(front + 1))) ++front;
    // The same index goes on both ends, which keeps the deque a closed outline for the next point.
    deque[--front] = static_cast<int>(i);
  }
  std::vector<CPoint> hull;
  hull.reserve(back - front);
  // The entry at back repeats the one at front and is left out. The hull is complete before out is
  // cleared.
  for (size_t k = front; k < back; ++k) hull.push_back(at(k));
  out.Clear();
  out.SetPoints(hull);
}

// Walks the outline and takes the crossings in pairs. The vertices between the two crossings of a
// pair go to second, the others to first, and both get the two crossing points. For the square
// (0,0), (10,0), (10,10), (0,10) and the line x = 5, first becomes (0,0), (5,0), (5,10), (0,10)
// and second (5,0), (10,0), (10,10), (5,10). Without a split, first is the whole polygon and
// second is empty.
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
      // The closing edge ends at vertex 0; n stands in for it so that the loop still runs up to
      // the last vertex.
      const size_t last = d.end == 0 ? n : d.end;
      for (size_t k = i + 1; k < last; ++k) b.push_back(pts[k]);
      b.push_back(d.p);
      next += 2;
      i = d.end;
      // The pair ended on the closing edge, so the outline is used up; going on would start again
      // at vertex 0.
      if (i == 0) break;
    } else {
      ++i;
    }
  }
  first.SetPoints(a);
  second.SetPoints(b);
}

// Compares dot products with dir, so dir need not have unit length. Ties keep the lowest index. An
// empty polygon gives 0 for both, which is then no valid index.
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

// An empty polygon leaves min and max as the caller passed them.
void CPolygon::ExtremePoints(CPoint& min, CPoint& max, const CPoint& dir) const {
  if (points_.empty()) return;
  int32_t lo = 0, hi = 0;
  ExtremeIndices(lo, hi, dir);
  min = points_[static_cast<size_t>(lo)];
  max = points_[static_cast<size_t>(hi)];
}

// Projects the two extreme points in the direction of s onto the line through s; the result may
// reach beyond the ends of s. An empty polygon leaves out unchanged, and a single point is
// returned as it is, without projection.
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
    // Runs through v in the direction (a, b) taken from along; the foot is where the two lines
    // meet.
    const CLine across =
        CLine::FromDirectionAndPoint(along.a(), along.b(), static_cast<float>(v.x), static_cast<float>(v.y));
    CPointF foot{};
    IntersectLines(foot, along, across);
    return foot;
  };
  out = CSegment(project(lo), project(hi));
}

// Tries each edge, the closing one included, and on a tie keeps the lowest edge index. An empty
// polygon returns the largest int32 value and leaves out and edge untouched.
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

// Uses the stored mean as it stands, without refreshing it. The result is (0, 0) when there are no
// points or when all of them lie on the mean.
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
