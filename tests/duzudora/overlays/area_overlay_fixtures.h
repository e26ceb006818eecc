#pragma once
// Second-generation zone results for the area overlay tests: a zone given
// in pixels of the 64 x 48 test device, and colours as blended over it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_simple_motion_info.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_display_utils.h"
#include "tests/support/overlay_device.h"

namespace duzudora::test {

// The rectangle as an Int16 array of virtual x, y pairs at AWidth pixels.
inline std::vector<int16_t> ZoneArray(const TRect& APixels, int32_t AWidth = 64) {
  const TPoint a = PixelToVirtual({APixels.Left, APixels.Top}, AWidth);
  const TPoint b = PixelToVirtual({APixels.Right, APixels.Bottom}, AWidth);
  return {int16_t(a.X), int16_t(a.Y), int16_t(b.X), int16_t(a.Y),
          int16_t(b.X), int16_t(b.Y), int16_t(a.X), int16_t(b.Y)};
}

// AColor (ARGB) blended by its alpha over ABelow's colour.
inline uint32_t Over(uint32_t AColor, uint32_t ABelow = 0xFF000000u) {
  const uint32_t a = AColor >> 24;
  uint32_t result = 0xFF000000u;
  for (const int shift : {16, 8, 0}) {
    const uint32_t top = (AColor >> shift) & 0xFFu;
    const uint32_t below = (ABelow >> shift) & 0xFFu;
    result |= ((top * a + below * (255u - a)) / 255u) << shift;
  }
  return result;
}

// Red, green and blue within one step of rounding (the back buffer's alpha
// is blended too and tells nothing about the colour).
inline ::testing::AssertionResult NearColor(uint32_t AActual, uint32_t AExpected) {
  for (const int shift : {16, 8, 0}) {
    if (std::abs(int32_t((AActual >> shift) & 0xFFu) - int32_t((AExpected >> shift) & 0xFFu)) > 1)
      return ::testing::AssertionFailure() << std::hex << AActual << " is not " << AExpected;
  }
  return ::testing::AssertionSuccess();
}

// AInfo drawn while hidden must leave the cleared device black; then the
// host's settings show its mask and it is drawn again.
inline void DrawHiddenThenShown(IZQTorvikMotionInfo& AInfo, TOverlayTestDevice& ADevice) {
  ADevice.Clear(0xFF000000u);
  AInfo.Draw(ADevice.DirectX(), ADevice.RenderData());
  EXPECT_EQ(ADevice.CountPixels(0xFF000000u), ADevice.Width() * ADevice.Height());
  TZQMaskDisplayDetectorSettings settings;
  settings.ShowMask = true;
  AInfo.UpdateSettings(&settings);
  AInfo.Draw(ADevice.DirectX(), ADevice.RenderData());
}

}  // namespace duzudora::test
