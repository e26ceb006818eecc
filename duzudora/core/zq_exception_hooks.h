#pragma once
// Two optional process-wide hooks through which units hand exceptions to the
// host program. Both are unset at start and this program sets neither; a
// host sets them at start-up, before other threads run.
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace duzudora {

using TUnhandledExceptionHook = void (*)(const std::exception_ptr& E);
using TExceptionReportHook = void (*)(const std::exception_ptr& E, const std::string& Category,
                                      uint32_t ACode);

extern std::atomic<TUnhandledExceptionHook> UnhandledExceptionHook;
extern std::atomic<TExceptionReportHook> ExceptionReportHook;

// Calls UnhandledExceptionHook when set; an exception of the hook is logged
// and goes no further.
void HandleExceptionByHook(const std::exception_ptr& E);
// The same for the exception being handled, if any.
void HandleCurrentExceptionByHook();
// Calls ExceptionReportHook when set; an exception of the hook is logged and
// goes no further.
void ReportExceptionByHook(const std::exception_ptr& E, const std::string& Category, uint32_t ACode);

}  // namespace duzudora
