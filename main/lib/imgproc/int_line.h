#pragma once
// A straight line a x + b y + c = 0 in integer pixel coordinates, with its
// crossing point in 1/64 pixel.
#include <cstdint>

#include "main/lib/base/geometry/geometry.h"

namespace zqlib {

class CIntLine2D {
 public:
  CIntLine2D() = default;
  // Through (x1, y1) and (x2, y2); x = x1 when the x coordinates agree, also
  // for one point given twice.
  CIntLine2D(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  explicit CIntLine2D(const CIntSegment& s) : CIntLine2D(s.x1, s.y1, s.x2, s.y2) {}
  bool operator==(const CIntLine2D&) const = default;

  // The crossing with other in units of 1/64 pixel, truncated toward zero
  // (saturated to int64); false with out untouched for parallel lines.
  bool Intersect(CPoint& out, const CIntLine2D& other) const;

  int64_t a() const { return a_; }
  int64_t b() const { return b_; }
  int64_t c() const { return c_; }

 private:
  // Wide enough that the line through any two int32 points is exact (c
  // saturates only at the very corners of the int32 plane); set only by the
  // constructors, which keeps every product of Intersect within 128 bits.
  int64_t a_ = 0;
  int64_t b_ = 0;
  int64_t c_ = 0;
};

}  // namespace zqlib
