#pragma once
// Pascal's Round and Trunc for drawing code. Round goes to the nearest
// integer with halves to even, as the FPU does by default. Pascal raises on
// NaN and on results outside the target type; geometry from a camera can be
// anything, so here NaN gives 0 and everything else saturates.
#include <cmath>
#include <cstdint>
#include <limits>

namespace duzudora {

namespace rounding_detail {
template <typename T>
constexpr T Saturate(double aWhole) {
  // aWhole is already integral (or infinite); compare in double, where both
  // limits of int32 are exact and int64's upper one rounds up to 2^63.
  if (std::isnan(aWhole)) return 0;
  if (aWhole <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (aWhole >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return T(aWhole);
}
}  // namespace rounding_detail

inline int64_t RoundInt64(double aValue) {
  return rounding_detail::Saturate<int64_t>(std::nearbyint(aValue));
}
inline int32_t Round(double aValue) { return rounding_detail::Saturate<int32_t>(std::nearbyint(aValue)); }
inline int64_t TruncInt64(double aValue) { return rounding_detail::Saturate<int64_t>(std::trunc(aValue)); }
inline int32_t Trunc(double aValue) { return rounding_detail::Saturate<int32_t>(std::trunc(aValue)); }

}  // namespace duzudora
