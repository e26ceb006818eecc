#pragma once
// The colour arithmetic every conversion shares: full-range BT.601 in 8-bit
// fixed point. All values are signed 32-bit; >> is an arithmetic shift.
#include <cstdint>

namespace zqlib {

inline uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline int32_t LumaOfRGB(int32_t r, int32_t g, int32_t b) { return (77 * r + 150 * g + 29 * b) >> 8; }
inline int32_t UOfRGB(int32_t r, int32_t g, int32_t b) { return ((128 * b - 85 * g - 43 * r) >> 8) + 128; }
inline int32_t VOfRGB(int32_t r, int32_t g, int32_t b) { return ((128 * r - 107 * g - 21 * b) >> 8) + 128; }

// Within 0..255 for 8-bit inputs, so no clamping.
inline void RGBToYUV(int32_t r, int32_t g, int32_t b, uint8_t& y, uint8_t& u, uint8_t& v) {
  y = uint8_t(LumaOfRGB(r, g, b));
  u = uint8_t(UOfRGB(r, g, b));
  v = uint8_t(VOfRGB(r, g, b));
}

inline void YUVToRGB(int32_t y, int32_t u, int32_t v, uint8_t& b, uint8_t& g, uint8_t& r) {
  const int32_t cu = u - 128;
  const int32_t cv = v - 128;
  const int32_t y8 = 256 * y;
  b = Clamp255((y8 + 454 * cu) >> 8);
  g = Clamp255((y8 - 88 * cu - 183 * cv) >> 8);
  r = Clamp255((y8 + 359 * cv) >> 8);
}

inline int32_t PairAverage(int32_t a, int32_t b) { return (a + b + 1) >> 1; }

}  // namespace zqlib
