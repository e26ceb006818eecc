// Outside settings through the simple-motion configure step, then a few
// detect steps. Byte 0: width - 1 (1..64), byte 1: height - 1 (1..64),
// byte 2: the number of frames (low three bits); the rest is the tagged
// settings tree. Widths that are not a multiple of four take the row copy.
// Library exceptions are caught; the context must stay usable.
#include <cstdint>
#include <exception>
#include <memory>

#include "main/lib/alarm_mgr/simple_motion_context.h"
#include "main/lib/base/exception.h"
#include "main/lib/top/dll_main.h"
#include "tests/support/test_frame_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zqtest::TestFrameManager* frames = [] {
    zqlib::LibraryAttach();
    return new zqtest::TestFrameManager;
  }();
  if (size < 3) return 0;
  frames->ClearRecords();
  const int32_t width = (data[0] & 63) + 1;
  const int32_t height = (data[1] & 63) + 1;
  const int frameCount = data[2] & 7;
  const zqlib_buffer settings{data + 3, int64_t(size - 3)};
  zqlib::CSimpleMotionContext context;
  try {
    zqlib::ConfigureSimpleMotion(&context, &settings, width, height);
  } catch (const zqlib::CException&) {
  }
  uint32_t seed = data[0] * 131u + data[1];
  uint64_t now = 13'000'000'000'000;
  for (int i = 0; i < frameCount; ++i, now += 700) {
    // Every other frame has another size than the configured one.
    const int32_t w = i % 2 == 0 ? width : (width * 3) / 2 + 1;
    zqlib::CZQImage image;
    image.CreateBySizeInPixels(zqlib::PixelFormat::GRAY, w, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        *image.GetPtrAs<uint8_t>(x, y) = uint8_t(seed >> 24);
      }
    }
    try {
      zqlib::DetectSimpleMotion(
          &context, nullptr, [](void*, const void*, uint32_t) {}, &image, now);
    } catch (const zqlib::CException&) {
    }
  }
  return 0;
}
