/*
 * Keeps a ground quadrilateral and derives its two vanishing points and its horizon. SetSize has
 * to come before SetDefaultCorners, which reads width. SetCorner recomputes both vanishing points,
 * and GetHorizonLine combines them with the side directions.
 */
#include "main/lib/calib/geometry/perspective_quad.h"

namespace zqlib {

void CPerspectiveQuad::SetDefaultCorners() {
  const float q = static_cast<float>(width / 4);
  const float h = static_cast<float>(width / 2);
  ground[0] = CPointF{q, q};
  ground[1] = CPointF{h, q};
  ground[2] = CPointF{h, h};
  ground[3] = CPointF{q, h};
}

void CPerspectiveQuad::SetCorner(int index, const CPoint& p) {
  if (index < 0 || index > 3) return;
  ground[index] = CPointF{static_cast<float>(p.x), static_cast<float>(p.y)};
  // The sides are taken through the integer corners.
  const CLine p0p3 = CLine::ThroughPoints(CIntSegment(ground[0], ground[3]));
  const CLine p1p2 = CLine::ThroughPoints(CIntSegment(ground[1], ground[2]));
  vpFirst = CVanishingPoint(p0p3, p1p2);
  const CLine p0p1 = CLine::ThroughPoints(CIntSegment(ground[0], ground[1]));
  const CLine p3p2 = CLine::ThroughPoints(CIntSegment(ground[3], ground[2]));
  vpSecond = CVanishingPoint(p0p1, p3p2);
}

// Opposite sides must not meet: swapping corners 0 and 1 of a square turns P0-P3 and P1-P2 into
// its diagonals, which cross.
bool CPerspectiveQuad::IsValid() const {
  if (CSegment(ground[0], ground[3]).Intersects(CSegment(ground[1], ground[2]))) return false;
  return !CSegment(ground[2], ground[3]).Intersects(CSegment(ground[1], ground[0]));
}

bool CPerspectiveQuad::HasFiniteVanishingPoint() const {
  return !(vpFirst.atInfinity && vpSecond.atInfinity);
}

void CPerspectiveQuad::GetHorizonLine(CLine& out) const {
  // A point at infinity has no usable position, so the line runs through the finite one, parallel
  // to the sides P0-P1 and P3-P2.
  if (vpSecond.atInfinity) {
    out = CLine::ThroughPoints(vpFirst.x, vpFirst.y, vpFirst.x + (ground[0].x - ground[1].x),
                               vpFirst.y + (ground[0].y - ground[1].y));
  } else if (vpFirst.atInfinity) {
    out = CLine::ThroughPoints(vpSecond.x, vpSecond.y, vpSecond.x + (ground[0].x - ground[3].x),
                               vpSecond.y + (ground[0].y - ground[3].y));
  } else {
    out = CLine::ThroughPoints(vpSecond.x, vpSecond.y, vpFirst.x, vpFirst.y);
  }
}

}  // namespace zqlib
