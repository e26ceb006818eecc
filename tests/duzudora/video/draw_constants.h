#pragma once
// Colours and glyphs the drawing tests share.
#include <cstdint>

namespace duzudora::test {

inline constexpr uint32_t kClear = 0xFF102030u;  // the colour a target is cleared to
inline constexpr char16_t kBlock = u'\u2588';    // fills its whole cell with ink

}  // namespace duzudora::test
