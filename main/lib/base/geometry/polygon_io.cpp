// The polygon's int16 forms, in pixel and in virtual coordinates, and its CData form.
#include <memory>
#include <utility>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/geometry/polygon.h"

namespace zqlib {

// Values are taken in x, y pairs. The loop needs both halves of a pair, so an odd last value is
// ignored: five values give two points.
void CPolygon::SetPoints(const std::vector<int16_t>& xy) {
  points_.clear();
  points_.reserve(xy.size() / 2);
  for (size_t i = 0; i + 1 < xy.size(); i += 2) points_.push_back(CPoint{xy[i], xy[i + 1]});
  PointsChanged();
}

// Pairs are read as in SetPoints, but each value is converted from virtual to pixel units for the
// given size before it is stored.
void CPolygon::FromVirtual(const std::vector<int16_t>& xy, int32_t size) {
  points_.clear();
  points_.reserve(xy.size() / 2);
  auto conv = [size](int16_t v) { return static_cast<int32_t>(PixelFromVirtual(v, size)); };
  for (size_t i = 0; i + 1 < xy.size(); i += 2) points_.push_back(CPoint{conv(xy[i]), conv(xy[i + 1])});
  PointsChanged();
}

// Works in place and keeps the number and order of points, so only the cached values are marked
// stale.
void CPolygon::ScaleFromVirtual(int32_t size) {
  for (CPoint& p : points_) p = CPoint{PixelFromVirtual(p.x, size), PixelFromVirtual(p.y, size)};
  cacheValid_ = false;
}

void CPolygon::ScaleToVirtual(int32_t size) {
  for (CPoint& p : points_) p = CPoint{VirtualFromPixel(p.x, size), VirtualFromPixel(p.y, size)};
  cacheValid_ = false;
}

// The casts keep the low 16 bits, so coordinates outside the int16 range wrap: 40000 comes out as
// -25536.
void CPolygon::GetPoints(std::vector<int16_t>& xy) const {
  xy.clear();
  xy.reserve(points_.size() * 2);
  for (const CPoint& p : points_) {
    xy.push_back(static_cast<int16_t>(p.x));
    xy.push_back(static_cast<int16_t>(p.y));
  }
}

// Conversion comes before narrowing, so it is the virtual value that has to fit 16 bits, not the
// pixel coordinate.
void CPolygon::ToVirtual(std::vector<int16_t>& xy, int32_t size) const {
  xy.clear();
  xy.reserve(points_.size() * 2);
  for (const CPoint& p : points_) {
    xy.push_back(static_cast<int16_t>(VirtualFromPixel(p.x, size)));
    xy.push_back(static_cast<int16_t>(VirtualFromPixel(p.y, size)));
  }
}

// The points go under key 0 as one flat short array, which the node takes over; they are subject
// to the narrowing in GetPoints.
CData CPolygon::ToCData() const {
  CData node;
  auto xy = std::make_unique<CData::ShortArray>();
  GetPoints(*xy);
  node.AddShortArray(0, std::move(xy));
  return node;
}

}  // namespace zqlib
