#pragma once
// Colours travel as type codes: the single bits 1, 4, 8, ... 1024 as
// themselves and 2 as 11.
#include <cstdint>

namespace zqlib {

constexpr bool IsPlainColorCode(int32_t code) noexcept {
  switch (code) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
    case 128:
    case 256:
    case 512:
    case 1024:
      return true;
    default:
      return false;
  }
}

// Any code that names no colour reads as 1.
constexpr int32_t ColorFromTypeCode(int32_t code) noexcept {
  return code == 11 ? 2 : IsPlainColorCode(code) ? code : 1;
}

// Any value that is no colour writes as 0.
constexpr int32_t TypeCodeFromColor(int32_t color) noexcept {
  return color == 2 ? 11 : IsPlainColorCode(color) ? color : 0;
}

}  // namespace zqlib
