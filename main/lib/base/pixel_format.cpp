/*
 * Looks up how many pixels one sample covers, in two tables indexed by the format id.
 */
#include "main/lib/base/pixel_format.h"

#include "main/lib/base/exception.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/base/pixel_format";
constexpr int32_t kSampleDx[kPixelFormatCount] = {1, 1, 1, 1, 2, 2, 1, 2, 16};
constexpr int32_t kSampleDy[kPixelFormatCount] = {1, 1, 1, 1, 1, 1, 1, 2, 16};

}  // namespace

// The parameter is unsigned, so PixelFormat::NONE (-1) converted to it becomes a huge id and
// throws too.
int32_t GetSampleDx(uint32_t pixelFormat) {
  if (pixelFormat >= kPixelFormatCount) {
    throw ConstructException("Invalid range", "GetSampleDx", kSource, 507);
  }
  return kSampleDx[pixelFormat];
}

int32_t GetSampleDy(uint32_t pixelFormat) {
  if (pixelFormat >= kPixelFormatCount) {
    throw ConstructException("Invalid range", "GetSampleDy", kSource, 516);
  }
  return kSampleDy[pixelFormat];
}

}  // namespace zqlib
