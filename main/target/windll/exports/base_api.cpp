// Context, registration and coordinate exports.
#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/logger.h"
#include "main/lib/top/dll_main.h"
#include "main/target/windll/export_frame.h"
#include "zqlib.h"

extern "C" {

zqlib_context* zqlib_context_create(void) {
  // The token made at load (or by an earlier call) is replaced, not freed:
  // the host may still hold it. Unloading frees it.
  return reinterpret_cast<zqlib_context*>(zqlib::CreateLibraryContext());
}

void zqlib_context_destroy(void) { zqlib::DestroyLibraryContext(); }

zqlib_avframe_free_fn zqlib_registerAVFrameMgr(zqlib_avframe_alloc_fn alloc, zqlib_avframe_free_fn freeFrame,
                                               zqlib_debug_output_fn debugOutput, bool keepExisting) {
  return zqlib::RegisterAVFrameMgr(alloc, freeFrame, debugOutput, keepExisting);
}

void zqlib_registerExceptionHandler(zqlib_exception_handler_fn handler) {
  zqlib::RegisterExceptionHandler(handler);
}

void zqlib_registerLogger(zqlib_log_fn fn) {
  // A null function would crash the next log line: ignore it.
  if (fn == nullptr) return;
  zqlib::GetLogger()->AddLogStream(new zqlib::CFunctionLogStream(fn));
}

int32_t zqlib_getPixelXByVirtualX(int32_t virtualX, int32_t width) {
  return static_cast<int32_t>(zqlib::PixelFromVirtual(virtualX, width));
}

int32_t zqlib_getPixelYByVirtualY(int32_t virtualY, int32_t height) {
  return static_cast<int32_t>(zqlib::PixelFromVirtual(virtualY, height));
}

// A size of 0 gives 0 rather than a division trap in the host.
int32_t zqlib_getVirtualXByPixelX(int32_t pixelX, int32_t width) {
  return static_cast<int32_t>(zqlib::VirtualFromPixel(pixelX, width));
}

int32_t zqlib_getVirtualYByPixelY(int32_t pixelY, int32_t height) {
  return static_cast<int32_t>(zqlib::VirtualFromPixel(pixelY, height));
}

}  // extern "C"
