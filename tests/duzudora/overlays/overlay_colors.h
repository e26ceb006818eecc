#pragma once
// Colours that many overlay tests name alike; one definition keeps the
// unity build of the suite free of clashes.
#include <cstdint>

namespace duzudora::test {

inline constexpr uint32_t kBlack = 0xFF000000u;
inline constexpr uint32_t kRed = 0xFFFF0000u;
inline constexpr uint32_t kGreenBorder = 0xFF00FF00u;
// The box behind overlay texts.
inline constexpr uint32_t kTextBorder = 0xFF606060u;
// Half-transparent colours of quiet and crossed tripwire lines.
inline constexpr uint32_t kLineGreen = 0x8000FF00u;
inline constexpr uint32_t kLineRed = 0x80FF0000u;

}  // namespace duzudora::test
