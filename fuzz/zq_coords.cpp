// Any four integers through the coordinate and scale-down exports. Within the
// picture a pixel goes to virtual and back to itself; a scale-down factor is
// 0 or a power of two, 1 when the picture is below the target already.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zqlib.h"

namespace {

bool ZeroOrPowerOfTwo(int32_t v) { return v >= 0 && (v & (v - 1)) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t v[4] = {};
  std::memcpy(v, data, size < sizeof v ? size : sizeof v);
  const int32_t a = v[0], b = v[1], c = v[2], d = v[3];

  (void)zqlib_getPixelXByVirtualX(a, b);
  (void)zqlib_getPixelYByVirtualY(c, d);
  (void)zqlib_getVirtualXByPixelX(a, b);
  (void)zqlib_getVirtualYByPixelY(c, d);
  // Up to 16384 pixels each pixel has a virtual coordinate of its own.
  if (b > 0 && b <= 16384 && a >= 0 && a <= b) {
    if (zqlib_getPixelXByVirtualX(zqlib_getVirtualXByPixelX(a, b), b) != a) std::abort();
    if (zqlib_getPixelYByVirtualY(zqlib_getVirtualYByPixelY(a, b), b) != a) std::abort();
  }

  const int32_t one = zqlib_getScaleDownByPixel1(a, b, c);
  if (!ZeroOrPowerOfTwo(one)) std::abort();
  if ((a <= 0 || b <= 0 || c <= 0) != (one == 0)) std::abort();
  if (a > 0 && b > 0 && c > 0 && (b > c ? b : c) < a && one != 1) std::abort();
  // Formats 0 to 8 and one unknown id, which the barrier turns into 0.
  const int32_t three = zqlib_getScaleDownByPixel3(a, int32_t(uint32_t(d) % 10), b, c);
  if (!ZeroOrPowerOfTwo(three)) std::abort();
  return 0;
}
