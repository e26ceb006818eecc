#pragma once
// Tables of the library's PixelFormat ids (0 BOOL8 .. 8 YUV420BLOCK).
#include <cstdint>

namespace zqlib {

constexpr uint32_t kPixelFormatCount = 9;

// Pixels across / down that one sample of the format covers; an id above 8
// throws CException "Invalid range".
int32_t GetSampleDx(uint32_t pixelFormat);
int32_t GetSampleDy(uint32_t pixelFormat);

}  // namespace zqlib
