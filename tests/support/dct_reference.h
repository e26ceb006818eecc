#pragma once
// The ITU-T T.81 inverse 8x8 DCT in double precision, as a yardstick for the
// library's fixed-point transform. Coefficients row-major by (u, v).
#include <array>
#include <cmath>
#include <cstdint>

namespace zqtest {

inline std::array<double, 64> ReferenceIdct(const std::array<int16_t, 64>& coef) {
  std::array<double, 64> out{};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      double s = 0;
      for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
          const double cu = u == 0 ? M_SQRT1_2 : 1.0;
          const double cv = v == 0 ? M_SQRT1_2 : 1.0;
          s += cu * cv * coef[size_t(8 * u + v)] * std::cos((2 * r + 1) * u * M_PI / 16) *
               std::cos((2 * c + 1) * v * M_PI / 16);
        }
      }
      out[size_t(8 * r + c)] = s / 4;
    }
  }
  return out;
}

}  // namespace zqtest
