#pragma once
// Polygons from point lists, for the polygon tests.
#include <initializer_list>
#include <vector>

#include "main/lib/base/geometry/polygon.h"

namespace zqlib {

inline CPolygon Make(std::initializer_list<CPoint> pts) {
  CPolygon p;
  p.SetPoints(std::vector<CPoint>(pts));
  return p;
}

}  // namespace zqlib
