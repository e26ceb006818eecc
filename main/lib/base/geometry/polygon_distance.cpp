// Closest vertex-edge connections between polygons, their distances, and Join.
#include <algorithm>
#include <utility>
#include <vector>

#include "main/lib/base/geometry/math_helper.h"
#include "main/lib/base/geometry/polygon.h"
#include "main/lib/base/geometry/polygon_internal.h"

namespace zqlib {

namespace {

using polygon_internal::Narrow;
using wide::CompareProducts;
using wide::i128;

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

}  // namespace zqlib
