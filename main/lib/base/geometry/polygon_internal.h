// Helpers the polygon's shape algorithms share (polygon_*.cpp only).
#pragma once

#include <cstdint>

#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/geometry/wide_int.h"

namespace zqlib::polygon_internal {

using wide::i128;
using wide::SatAdd;
using wide::SatMul;

// ---- shape algorithms --------------------------------------------------------

inline int32_t Narrow(int64_t v) { return static_cast<int32_t>(v); }

inline i128 SquaredDistance(const CPoint& a, const CPoint& b) {
  const i128 dx = static_cast<i128>(a.x) - b.x, dy = static_cast<i128>(a.y) - b.y;
  return SatAdd(SatMul(dx, dx), SatMul(dy, dy));
}

}  // namespace zqlib::polygon_internal
