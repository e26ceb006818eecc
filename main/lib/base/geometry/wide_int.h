// 128-bit helpers for products of 64-bit coordinates: saturating sums and
// products, and an exact sign of a*b - c*d.
#pragma once

#include <cstdint>

namespace zqlib::wide {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr i128 kI128Max = static_cast<i128>((~static_cast<u128>(0)) >> 1);
constexpr i128 kI128Min = -kI128Max - 1;

inline i128 SatAdd(i128 a, i128 b) {
  i128 r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI128Max : kI128Min;
  return r;
}

inline i128 SatMul(i128 a, i128 b) {
  i128 r;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kI128Min : kI128Max;
  return r;
}

// Sign of a*b - c*d for factors below 2^64 in magnitude, exact: each product
// is compared as sign and 128-bit magnitude, so nothing can overflow.
inline int CompareProducts(i128 a, i128 b, i128 c, i128 d) {
  // Factors below 2^62 (every int32-range polygon): the products fit 128 bits.
  constexpr i128 kSmall = static_cast<i128>(1) << 62;
  if (a > -kSmall && a < kSmall && b > -kSmall && b < kSmall && c > -kSmall && c < kSmall && d > -kSmall &&
      d < kSmall) {
    const i128 l = a * b, r = c * d;
    return l < r ? -1 : (l > r ? 1 : 0);
  }
  auto mag = [](i128 v) { return v < 0 ? static_cast<u128>(-v) : static_cast<u128>(v); };
  const int s1 = (a == 0 || b == 0) ? 0 : (((a < 0) != (b < 0)) ? -1 : 1);
  const int s2 = (c == 0 || d == 0) ? 0 : (((c < 0) != (d < 0)) ? -1 : 1);
  if (s1 != s2) return s1 < s2 ? -1 : 1;
  if (s1 == 0) return 0;
  const u128 m1 = mag(a) * mag(b);
  const u128 m2 = mag(c) * mag(d);
  if (m1 == m2) return 0;
  const int byMagnitude = m1 < m2 ? -1 : 1;
  return s1 > 0 ? byMagnitude : -byMagnitude;
}

}  // namespace zqlib::wide
