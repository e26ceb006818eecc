/*
 * Turns detector points by a quarter turn by going from virtual units to pixels, rotating there
 * and going back at the new width; arrays and masks run each point through the same function.
 */
#include "duzudora/video/zq_virtual_rotation.h"

#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {
// Wraps as the original's unchecked integer arithmetic; camera geometry can
// hold anything.
int32_t Minus(int32_t A, int32_t B) {
  return static_cast<int32_t>(static_cast<uint32_t>(A) - static_cast<uint32_t>(B));
}
}  // namespace

void RotateVirtualPoint(int32_t& X, int32_t& Y, TZQRotationType ARotation, int32_t ANewWidth,
                        int32_t AOldWidth) {
  if (ARotation != TZQRotationType::rt90 && ARotation != TZQRotationType::rt270) return;
  if (ANewWidth <= 0 || AOldWidth <= 0) return;
  const TPoint pixel = VirtualToPixel({X, Y}, AOldWidth);
  // In pixels, with ANewWidth 100 and AOldWidth 200, (10, 20) becomes (80, 10) for rt90 and (20,
  // 190) for rt270.
  const TPoint turned = ARotation == TZQRotationType::rt90 ? TPoint{Minus(ANewWidth, pixel.Y), pixel.X}
                                                           : TPoint{pixel.Y, Minus(AOldWidth, pixel.X)};
  const TPoint result = PixelToVirtual(turned, ANewWidth);
  X = result.X;
  Y = result.Y;
}

void RotateVirtualPoints(TInt16Array& APoints, TZQRotationType ARotation, int32_t ANewWidth,
                         int32_t AOldWidth) {
  // Testing i + 1 instead of size() - 1 keeps an empty array from wrapping the unsigned bound.
  for (size_t i = 0; i + 1 < APoints.size(); i += 2) {
    int32_t x = APoints[i];
    int32_t y = APoints[i + 1];
    RotateVirtualPoint(x, y, ARotation, ANewWidth, AOldWidth);
    APoints[i] = static_cast<int16_t>(x);
    APoints[i + 1] = static_cast<int16_t>(y);
  }
}

// Works in place, so a second call turns the zones again.
void RotateMask(TZQMask& AMask, TZQRotationType ARotation, int32_t ANewWidth, int32_t AOldWidth) {
  for (auto& polygon : AMask)
    for (TPoint& point : polygon) RotateVirtualPoint(point.X, point.Y, ARotation, ANewWidth, AOldWidth);
}

}  // namespace duzudora
