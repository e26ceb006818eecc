#pragma once
// What every export shares: the host's callback slots and the wrapper that
// puts the floating-point guard and the failure barrier around an export's
// body. The slots live here, in the internals, because the image code
// allocates through them.
#include <cstdint>
#include <utility>

#include "main/lib/base/fpu_guard.h"
#include "zqlib.h"

namespace zqlib {

// zqlib_registerAVFrameMgr: with keepExisting only empty slots are filled;
// otherwise all three take the new values, nulls included. Returns the free
// callback registered before.
zqlib_avframe_free_fn RegisterAVFrameMgr(zqlib_avframe_alloc_fn alloc, zqlib_avframe_free_fn freeFrame,
                                         zqlib_debug_output_fn debugOutput, bool keepExisting);
// Replaces the handler; null removes it.
void RegisterExceptionHandler(zqlib_exception_handler_fn handler);

// The host's frame manager; null / nothing while none is registered.
AVFrame* AVFrameMgrAlloc(uint32_t dx, uint32_t dy, uint32_t pixelFormat);
void AVFrameMgrFree(AVFrame* frame);
void CallExceptionHandler(const char* text);

// Reports the exception being handled: one level-1 log line naming the
// export, then the exception handler with the exception's text. Never throws.
void ReportExportFailure(const char* exportName, const char* source, int line) noexcept;

// Runs an export's body under the floating-point guard and the failure
// barrier; after a failure returns `failure`.
template <class R, class Body>
R RunGuardedExport(const char* exportName, const char* source, int line, R failure, Body&& body) {
  CFpuGuard guard;
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    ReportExportFailure(exportName, source, line);
    return failure;
  }
}

template <class Body>
void RunGuardedExport(const char* exportName, const char* source, int line, Body&& body) {
  CFpuGuard guard;
  try {
    std::forward<Body>(body)();
  } catch (...) {
    ReportExportFailure(exportName, source, line);
  }
}

}  // namespace zqlib
