// A ground quadrilateral as drawn in the image with the vanishing points of
// its two pairs of opposite sides, kept current as corners move.
#pragma once

#include <cstdint>

#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/geometry/math_helper.h"

namespace zqlib {

class CPerspectiveQuad {
 public:
  CQuad ground;              // P0..P3 in order around the quadrilateral
  CVanishingPoint vpFirst;   // lines P0-P3 and P1-P2
  CVanishingPoint vpSecond;  // lines P0-P1 and P3-P2
  int32_t width = 0;
  int32_t height = 0;

  void SetSize(int32_t w, int32_t h) {
    width = w;
    height = h;
  }
  // A square of half the width at a quarter of it; the vanishing points are
  // left as they are.
  void SetDefaultCorners();
  // Corner index (0..3; any other index does nothing), then both vanishing points.
  void SetCorner(int index, const CPoint& p);

  // False when either pair of opposite sides crosses (corners out of order).
  bool IsValid() const;
  // False only for a parallelogram.
  bool HasFiniteVanishingPoint() const;
  // The vanishing line of the quadrilateral's plane.
  void GetHorizonLine(CLine& out) const;
};

}  // namespace zqlib
