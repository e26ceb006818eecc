/*
 * Packs a rectangle into a CData node, its four float coordinates widened to double.
 */
#include "main/lib/imgproc/float_rect.h"

namespace zqlib {

CData CFloatRect::ToCData() const {
  CData node(16);
  node.AddDouble(kTokenX0, x0);
  node.AddDouble(kTokenY0, y0);
  node.AddDouble(kTokenX1, x1);
  node.AddDouble(kTokenY1, y1);
  return node;
}

}  // namespace zqlib
