/*
 * Passes exceptions to the host's optional hooks and keeps what a hook throws from reaching the
 * caller.
 */
#include "duzudora/core/zq_exception_hooks.h"

#include "duzudora/core/zq_debug_log.h"

namespace duzudora {

std::atomic<TUnhandledExceptionHook> UnhandledExceptionHook{nullptr};
std::atomic<TExceptionReportHook> ExceptionReportHook{nullptr};

void HandleExceptionByHook(const std::exception_ptr& E) {
  // One load serves both the null test and the call, so a hook changed in between cannot make the
  // call go through null.
  const TUnhandledExceptionHook hook = UnhandledExceptionHook.load();
  if (hook == nullptr) return;
  try {
    hook(E);
  } catch (...) {
    LogCurrentExceptionText();
  }
}

void HandleCurrentExceptionByHook() {
  if (std::exception_ptr e = std::current_exception()) HandleExceptionByHook(e);
}

void ReportExceptionByHook(const std::exception_ptr& E, const std::string& Category, uint32_t ACode) {
  const TExceptionReportHook hook = ExceptionReportHook.load();
  if (hook == nullptr) return;
  try {
    hook(E, Category, ACode);
  } catch (...) {
    LogCurrentExceptionText();
  }
}

}  // namespace duzudora
