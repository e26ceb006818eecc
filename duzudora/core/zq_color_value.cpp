#include "duzudora/core/zq_color_value.h"

#include "duzudora/core/zq_rounding.h"

namespace duzudora {

uint8_t ColorChannelToByte(float aChannel) {
  if (aChannel > 1.0f) return 255;
  // NaN fails every comparison; it lands here as a channel that is off.
  if (!(aChannel >= 0.0f)) return 0;
  return uint8_t(Trunc(double(aChannel) * 255.0 + 0.5));
}

uint32_t ColorValueToARGB(float aR, float aG, float aB, float aA) {
  return uint32_t(ColorChannelToByte(aA)) << 24 | uint32_t(ColorChannelToByte(aR)) << 16 |
         uint32_t(ColorChannelToByte(aG)) << 8 | uint32_t(ColorChannelToByte(aB));
}

}  // namespace duzudora
