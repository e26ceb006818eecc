/*
 * Keeps the host's callbacks in four process-wide pointers and puts null checks between them and
 * the library. Registration writes the slots, and the alloc, free and handler wrappers read them
 * without a lock. A failing export enters ReportExportFailure from its catch block, which sends
 * the text to the log first and to the host's handler second.
 */
#include "main/target/windll/export_frame.h"

#include <exception>

#include "main/lib/base/exception.h"
#include "main/lib/base/logger.h"

namespace zqlib {

namespace {

// Plain process-wide slots: registration belongs before concurrent use.
zqlib_avframe_alloc_fn gAlloc = nullptr;
zqlib_avframe_free_fn gFree = nullptr;
zqlib_debug_output_fn gDebugOutput = nullptr;  // kept, never called
zqlib_exception_handler_fn gExceptionHandler = nullptr;

template <class Fn>
void Fill(Fn& slot, Fn value, bool keepExisting) {
  if (!keepExisting || slot == nullptr) slot = value;
}

}  // namespace

zqlib_avframe_free_fn RegisterAVFrameMgr(zqlib_avframe_alloc_fn alloc, zqlib_avframe_free_fn freeFrame,
                                         zqlib_debug_output_fn debugOutput, bool keepExisting) {
  // Read before the slots are filled, since Fill may overwrite gFree.
  const zqlib_avframe_free_fn previous = gFree;
  Fill(gAlloc, alloc, keepExisting);
  Fill(gFree, freeFrame, keepExisting);
  Fill(gDebugOutput, debugOutput, keepExisting);
  return previous;
}

void RegisterExceptionHandler(zqlib_exception_handler_fn handler) { gExceptionHandler = handler; }

AVFrame* AVFrameMgrAlloc(uint32_t dx, uint32_t dy, uint32_t pixelFormat) {
  return gAlloc != nullptr ? gAlloc(dx, dy, pixelFormat) : nullptr;
}

void AVFrameMgrFree(AVFrame* frame) {
  if (gFree != nullptr) gFree(frame);
}

void CallExceptionHandler(const char* text) {
  if (gExceptionHandler != nullptr) gExceptionHandler(text);
}

void ReportExportFailure(const char* exportName, const char* source, int line) noexcept {
  const char* format = "Unknown exception (%s)!";
  const char* text = "Unknown exception!";
  try {
    // Rethrows the exception in flight to learn its type, so a catch block must be active;
    // otherwise the throw ends the process. The caller's handler keeps the exception alive, so
    // text stays valid below.
    throw;
  } catch (const CException& e) {
    format = "CException (%s): '%s'!";
    text = e.what();
  } catch (const std::exception& e) {
    format = "std::exception (%s): '%s'!";
    text = e.what();
  } catch (...) {
  }
  // Reporting must not fail the export a second time.
  try {
    GetLogger()->Log(kLogError, source, line, format, exportName, text);
  } catch (...) {
  }
  try {
    CallExceptionHandler(text);
  } catch (...) {
  }
}

}  // namespace zqlib
