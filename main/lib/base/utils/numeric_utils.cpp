/*
 * Holds small independent helpers for random numbers, size reduction and plane geometry; they
 * share no state beyond the C runtime's random generator.
 */
#include "main/lib/base/utils/numeric_utils.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "main/lib/base/fpu_guard.h"
#include "main/lib/base/small_helpers.h"

namespace zqlib {

uint32_t RandomInRange(int base, int range) {
  static std::once_flag seeded;
  std::call_once(seeded, SeedRandomFromTime);
  const int64_t r = std::rand() & 0x7FFF;  // glibc gives 31 bits: take 15
  // The product is formed in 64 bits so that it cannot overflow. Base 10, range 6 and r = 32767
  // give 196602 / 32768 = 5, hence 15.
  return static_cast<uint32_t>(base + (static_cast<int64_t>(range) * r) / 32768);
}

int ScaleDownFactor(int target, int width, int height) {
  unsigned saved = 0;
  SaveFpuControlAndMask(saved);
  int result;
  if (target <= 0 || width <= 0 || height <= 0) {
    result = 0;
  } else if (width <= target) {
    result = 1;
  } else {
    // Halving stops at the first odd side. For target 500, 1200 x 800 ends at 300 x 200 with
    // factor 4; 500 - 300 exceeds 600 - 500, so 2 is returned.
    int factor = 1;
    while (width > target && width % 2 == 0 && height % 2 == 0) {
      width /= 2;
      height /= 2;
      factor *= 2;
    }
    // One step back when the previous width was nearer to the target.
    result = (width < target && target - width > 2 * width - target) ? factor / 2 : factor;
  }
  RestoreFpuControl(saved);
  return result;
}

float VectorLength(float x, float y) { return std::sqrt(x * x + y * y); }

VectorI64 Perpendicular(const VectorI64& v, bool counterClockwise) {
  return counterClockwise ? VectorI64{-v.y, v.x} : VectorI64{v.y, -v.x};
}

bool ProjectionOutsideSegment(const VectorI64& point, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Unsigned arithmetic makes the 32-bit wrap defined.
  const uint32_t px = static_cast<uint32_t>(point.x);
  const uint32_t py = static_cast<uint32_t>(point.y);
  const uint32_t dx = static_cast<uint32_t>(x1) - static_cast<uint32_t>(x0);
  const uint32_t dy = static_cast<uint32_t>(y1) - static_cast<uint32_t>(y0);
  const uint32_t s0 = dx * (px - static_cast<uint32_t>(x0)) + dy * (py - static_cast<uint32_t>(y0));
  const uint32_t s1 = dx * (px - static_cast<uint32_t>(x1)) + dy * (py - static_cast<uint32_t>(y1));
  // Equal signs mean that both ends lie on the same side of the projection. Without wrap, a
  // projection exactly on the first end has s0 = 0 and s1 < 0 and counts as outside; on the second
  // end it counts as inside.
  return (static_cast<int32_t>(s0) > 0) == (static_cast<int32_t>(s1) > 0);
}

std::array<float, 4> ToFloat4(int32_t a, int32_t b, int32_t c, int32_t d) {
  return {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d)};
}

}  // namespace zqlib
