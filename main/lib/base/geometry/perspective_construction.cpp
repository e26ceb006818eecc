/*
 * Finds points purely by intersecting lines drawn toward vanishing points, each step feeding the
 * next and the first failure ending the chain.
 */
#include "main/lib/base/geometry/perspective_construction.h"

namespace zqlib {

bool ConstructPerspectivePoint(CPointF& out, const CPointF& a, const CPointF& b, const CPointF& c,
                               const CVanishingPoint& v1, const CVanishingPoint& v2,
                               const CVanishingPoint& v3) {
  CPointF x, y;
  if (!IntersectLines(x, v1.LineThrough(b), v2.LineThrough(a))) return false;
  if (!IntersectLines(y, v3.LineThrough(x), v1.LineThrough(c))) return false;
  return IntersectLines(out, v3.LineThrough(a), v2.LineThrough(y));
}

bool IntersectTowardsVanishingPoints(CPointF& out, const CPointF& p, const CPointF& q,
                                     const CVanishingPoint& vq, const CVanishingPoint& vp) {
  // vq precedes vp in the parameters although p precedes q; both share one type, so a swapped call
  // still compiles.
  return IntersectLines(out, vp.LineThrough(p), vq.LineThrough(q));
}

}  // namespace zqlib
