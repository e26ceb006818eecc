// Scale-down exports.
#include "main/lib/base/fpu_guard.h"
#include "main/target/windll/export_frame.h"
#include "main/target/windll/scale_down.h"
#include "zqlib.h"

namespace {
constexpr const char* kSource = "main/target/windll/imgproc_api";
}

extern "C" {

int32_t zqlib_getScaleDownByPixel1(int32_t target, int32_t width, int32_t height) {
  zqlib::CFpuGuard guard;
  return zqlib::ScaleDownByPixel(target, width, height);
}

int32_t zqlib_getScaleDownByPixel3(int32_t target, int32_t pixelFormat, int32_t width,
                                   int32_t height) {
  return zqlib::RunGuardedExport(__func__, kSource, __LINE__, int32_t{0}, [&] {
    return zqlib::ScaleDownByPixelFormat(target, pixelFormat, width, height);
  });
}

}  // extern "C"
