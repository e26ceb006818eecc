// The simple-motion exports: a handle is a CSimpleMotionContext.
#include <memory>

#include "main/lib/alarm_mgr/simple_motion_context.h"
#include "main/lib/base/fpu_guard.h"
#include "main/target/windll/export_frame.h"
#include "zqlib.h"

namespace {

constexpr const char* kSource = "main/target/windll/vca_api";

// Null passes through unchanged, so the functions that receive the result see a null context as it
// is.
zqlib::CSimpleMotionContext* ContextOf(zqlib_simplemotion* handle) {
  return reinterpret_cast<zqlib::CSimpleMotionContext*>(handle);
}

}  // namespace

extern "C" {

zqlib_simplemotion* zqlib_simplemotion_create(void) {
  return zqlib::RunGuardedExport(__func__, kSource, __LINE__, static_cast<zqlib_simplemotion*>(nullptr), [] {
    // Running out of memory or a throwing constructor ends in the barrier and gives the host a
    // null handle.
    return reinterpret_cast<zqlib_simplemotion*>(std::make_unique<zqlib::CSimpleMotionContext>().release());
  });
}

void zqlib_simplemotion_configure(zqlib_simplemotion* context, const zqlib_buffer* settings, int32_t width,
                                  int32_t height) {
  // The settings block and the sizes are handed over unchecked; whatever the call throws is
  // reported by the barrier, and the host gets no return value to test.
  zqlib::RunGuardedExport(__func__, kSource, __LINE__,
                          [&] { zqlib::ConfigureSimpleMotion(ContextOf(context), settings, width, height); });
}

bool zqlib_simplemotion_detect(zqlib_simplemotion* context, void* ctx, zqlib_write_fn write,
                               zqlib_image* image, uint64_t captureTime) {
  // False is also the failure value, so a host that must tell an error from a plain false result
  // needs the log or the exception handler.
  return zqlib::RunGuardedExport(__func__, kSource, __LINE__, false, [&] {
    return zqlib::DetectSimpleMotion(ContextOf(context), ctx, write,
                                     reinterpret_cast<zqlib::CZQImage*>(image), captureTime);
  });
}

void zqlib_simplemotion_destroy(zqlib_simplemotion* context) {
  zqlib::CFpuGuard guard;
  // Accepts null, and leaves the caller's variable pointing at freed memory.
  delete ContextOf(context);
}

}  // extern "C"
