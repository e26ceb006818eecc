// Point constructions by lines drawn toward vanishing points: the height
// transfer of a perspective zone and the meeting point of two such lines.
#pragma once

#include "main/lib/base/geometry/geometry.h"

namespace zqlib {

// X = line(B -> v1) x line(A -> v2); Y = line(X -> v3) x line(C -> v1);
// out = line(A -> v3) x line(Y -> v2). False when any pair is parallel; out is
// written only by the last step.
bool ConstructPerspectivePoint(CPointF& out, const CPointF& a, const CPointF& b, const CPointF& c,
                               const CVanishingPoint& v1, const CVanishingPoint& v2,
                               const CVanishingPoint& v3);

// out = line(P -> vp) x line(Q -> vq); false (out untouched) when parallel.
bool IntersectTowardsVanishingPoints(CPointF& out, const CPointF& p, const CPointF& q,
                                     const CVanishingPoint& vq, const CVanishingPoint& vp);

}  // namespace zqlib
