#pragma once
// Colours given as four Singles (r, g, b, a, each 0..1) as one ARGB value.
#include <cstdint>

namespace duzudora {

// Channel by channel: above 1 gives 255, below 0 gives 0 (NaN too), else
// Trunc(c * 255 + 0.5) in double.
uint8_t ColorChannelToByte(float aChannel);
uint32_t ColorValueToARGB(float aR, float aG, float aB, float aA);

}  // namespace duzudora
