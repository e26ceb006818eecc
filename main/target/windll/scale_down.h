#pragma once
// Power-of-two reduction factors that bring a picture near a target size.
#include <cstdint>

namespace zqlib {

// Target, width and height in pixels; 0 for a target or size not above 0.
int32_t ScaleDownByPixel(int32_t target, int32_t width, int32_t height);
// The same choice made in samples of the PixelFormat; 0 when a size does not
// divide into samples. An unknown PixelFormat throws CException.
int32_t ScaleDownByPixelFormat(int32_t target, int32_t pixelFormat, int32_t width, int32_t height);

}  // namespace zqlib
