// Point and polygon containment: the even-odd crossing test and the queries built on it.
#include "main/lib/base/geometry/polygon.h"
#include "main/lib/base/geometry/wide_int.h"

namespace zqlib {

namespace {

using wide::CompareProducts;
using wide::i128;

bool CrossingTest(const std::vector<CPoint>& pts, const CPoint& p) {
  bool inside = false;
  const size_t n = pts.size();
  if (n == 0) return false;
  const CPoint* prev = &pts[n - 1];
  for (size_t i = 0; i < n; ++i) {
    const CPoint& cur = pts[i];
    // Each edge includes its lower y and excludes its upper one, so a vertex shared by two edges
    // is not counted twice and horizontal edges are skipped.
    if ((cur.y <= p.y && p.y < prev->y) || (prev->y <= p.y && p.y < cur.y)) {
      const i128 dyEdge = static_cast<i128>(prev->y) - cur.y;
      // u = (p.y - cur.y) * (prev.x - cur.x), v = (p.x - cur.x) * (prev.y - cur.y)
      const int cmp = CompareProducts(static_cast<i128>(p.y) - cur.y, static_cast<i128>(prev->x) - cur.x,
                                      static_cast<i128>(p.x) - cur.x, dyEdge);
      // Toggles when p lies left of the crossing. Multiplying out the division by dyEdge reverses
      // the comparison for a negative dyEdge, hence the two cases.
      if ((dyEdge > 0 && cmp > 0) || (dyEdge <= 0 && cmp < 0)) inside = !inside;
    }
    prev = &cur;
  }
  return inside;
}

}  // namespace

bool CPolygon::Contains(const CPoint& p) const { return CrossingTest(points_, p); }

bool CPolygon::ContainsPolygon(const CPolygon& other) const {
  if (&other == this) return false;
  // Quick rejection on the cached boxes, so both polygons need a current cache. An equal copy of a
  // rectangle passes here but fails below, as its right and bottom corners count as outside.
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
  // Going through a polygon applies the same border rule: for 0 to 10, (0,0) is inside and (10,10)
  // outside. The temporary uses up one id.
  const CPolygon rect(r);
  int32_t outside = 0;
  for (const CPoint& p : points_)
    if (!rect.Contains(p)) ++outside;
  return outside;
}

}  // namespace zqlib
