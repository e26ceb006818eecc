#pragma once
// Colours and mouse buttons that several paper tests name alike; one
// definition keeps the unity build of the suite free of clashes.
#include <cstdint>

#include "duzudora/platform/vcl/mouse_types.h"

namespace duzudora::test {

inline constexpr uint32_t kRed = 0xFFFF0000u;
inline constexpr uint32_t kBlue = 0xFF0000FFu;
inline constexpr auto mbLeft = TMouseButton::mbLeft;
inline constexpr auto mbRight = TMouseButton::mbRight;

}  // namespace duzudora::test
