#pragma once
// A rectangle of two float corners.
#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/geometry/geometry.h"

namespace zqlib {

struct CFloatRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool operator==(const CFloatRect&) const = default;

  // "X0", "Y0", "X1", "Y1" as doubles, in that order.
  CData ToCData() const;
  CPointF GetCenter() const { return CPointF{(x0 + x1) * 0.5f, (y0 + y1) * 0.5f}; }
};

}  // namespace zqlib
