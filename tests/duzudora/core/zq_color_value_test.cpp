/*
 * Checks ColorValueToARGB with a table of float channels, whose bytes end up in the order alpha,
 * red, green, blue.
 */
#include "duzudora/core/zq_color_value.h"

#include <gtest/gtest.h>

#include <limits>

namespace duzudora {
namespace {

TEST(ColorValueTest, ChannelsConvertAndClamp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A channel is scaled by 255 and rounded: 0.5 gives 127.5 and becomes 0x80. Values outside 0..1
  // are clamped, and NaN gives 0.
  const struct {
    float R, G, B, A;
    uint32_t Expected;
  } cases[] = {
      {0, 200 / 255.0f, 0, 96 / 255.0f, 0x6000C800u},
      {1, 0, 0, 0.5f, 0x80FF0000u},
      {0, 200 / 255.0f, 0, 0.5f, 0x8000C800u},
      {0, 1, 0, 0.3f, 0x4D00FF00u},
      {0, 0.75f, 0, 0.5f, 0x8000BF00u},
      {1.5f, -0.5f, 2, -1, 0x00FF00FFu},
      {inf, -inf, nan, 1, 0xFFFF0000u},
      {1.0f, 0.0f, 0.0f, 1.0f, 0xFFFF0000u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColorValueToARGB(c.R, c.G, c.B, c.A), c.Expected)
        << c.R << " " << c.G << " " << c.B << " " << c.A;
}

}  // namespace
}  // namespace duzudora
