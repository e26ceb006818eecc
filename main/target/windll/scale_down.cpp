#include "main/target/windll/scale_down.h"

#include "main/lib/base/pixel_format.h"

namespace zqlib {

namespace {

// Halves the compared side `larger` (and the other side with it) while it
// stays above the target and both sides stay even; then undoes the last
// halving when the size before it was nearer the target. Equal distances
// keep the smaller picture.
int32_t ChooseFactor(int64_t larger, int64_t smaller, int64_t target) {
  if (larger < target) return 1;
  int64_t factor = 1;
  const bool odd = (larger & 1) != 0 || (smaller & 1) != 0;
  if (larger != target && !odd) {
    do {
      larger >>= 1;
      smaller >>= 1;
      factor *= 2;
    } while (larger > target && (larger & 1) == 0 && (smaller & 1) == 0);
  }
  if (target - larger <= 2 * larger - target) return static_cast<int32_t>(factor);
  return static_cast<int32_t>(factor / 2);
}

}  // namespace

int32_t ScaleDownByPixel(int32_t target, int32_t width, int32_t height) {
  if (target <= 0 || width <= 0 || height <= 0) return 0;
  return width >= height ? ChooseFactor(width, height, target) : ChooseFactor(height, width, target);
}

int32_t ScaleDownByPixelFormat(int32_t target, int32_t pixelFormat, int32_t width, int32_t height) {
  const int32_t dx = GetSampleDx(static_cast<uint32_t>(pixelFormat));
  const int32_t dy = GetSampleDy(static_cast<uint32_t>(pixelFormat));
  if (width % dx != 0 || height % dy != 0) return 0;
  const int32_t w = width / dx;
  const int32_t h = height / dy;
  // The side compared with the target is chosen in pixels.
  const bool across = width >= height;
  const int32_t targetSamples = across ? target / dx : target / dy;
  if (w <= 0 || h <= 0 || targetSamples <= 0) return 0;
  return across ? ChooseFactor(w, h, targetSamples) : ChooseFactor(h, w, targetSamples);
}

}  // namespace zqlib
