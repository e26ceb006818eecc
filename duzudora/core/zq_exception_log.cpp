// Exception texts and the exception loggers.
#include "duzudora/core/zq_exception_log.h"

#include <exception>
#include <string>
#include <typeinfo>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_debug_log_internal.h"
#include "duzudora/core/zq_fatal_error_handler.h"
#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

namespace {

std::string ClassNameOf(const std::exception& E) {
  // The program's own exceptions name themselves; others get the demangled name of their dynamic
  // type, which typeid finds because std::exception is polymorphic.
  if (const auto* own = dynamic_cast<const Exception*>(&E)) return own->ClassName();
  return Demangle(typeid(E).name());
}

}  // namespace

// ---- exceptions ------------------------------------------------------------------

std::string GetExceptionText(const std::exception& E) {
  // Joining the strings can itself fail for lack of memory; that yields an empty text rather than
  // a second exception.
  try {
    return ClassNameOf(E) + ": " + E.what();
  } catch (...) {
    return {};
  }
}

std::string GetCurrentExceptionText() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return {};
  try {
    // An exception not derived from std::exception has no what() to read, so it ends in the
    // catch-all and gives an empty text.
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return GetExceptionText(e);
  } catch (...) {
    return {};
  }
}

namespace {

// Every logged exception passes the fatal-error handler; a failure there is
// swallowed.
void HandOn(const std::exception& E) {
  try {
    TFatalErrorHandler::HandleException(E);
  } catch (...) {
  }
}

void HandOnCurrent() {
  try {
    TFatalErrorHandler::HandleCurrentException();
  } catch (...) {
  }
}

}  // namespace

void LogException(const std::exception& E, std::source_location aCaller) {
  try {
    LogDebugMessage(Format("Error in %s: %s", {CallerName(aCaller), GetExceptionText(E)}));
  } catch (...) {
  }
  // Outside the try block, so an exception that could not be logged still reaches the fatal-error
  // handler.
  HandOn(E);
}

void LogCurrentException(std::source_location aCaller) {
  try {
    LogDebugMessage(Format("Error in %s: %s", {CallerName(aCaller), GetCurrentExceptionText()}));
  } catch (...) {
  }
  // The inner catch has ended by now, so the current exception is again the one the caller is
  // handling, even when logging failed.
  HandOnCurrent();
}

void LogCurrentExceptionWithLine(std::source_location aCaller) {
  try {
    LogDebugMessage(Format("Error in %s: %s", {CallerLocation(aCaller), GetCurrentExceptionText()}));
  } catch (...) {
  }
  HandOnCurrent();
}

void LogCurrentExceptionText() {
  try {
    LogDebugMessage(GetCurrentExceptionText());
  } catch (...) {
  }
  HandOnCurrent();
}

void LogExceptionMsg(std::string_view aText, const std::exception& E) {
  try {
    LogDebugMessage(std::string(aText) + GetExceptionText(E));
  } catch (...) {
  }
  HandOn(E);
}

void LogExceptionFmt(std::string_view aFormat, std::initializer_list<TFormatArg> aArgs,
                     const std::exception& E) {
  try {
    // Only the prefix is formatted; percent signs in the exception text are joined on afterwards
    // and stay as they are.
    LogDebugMessage(Format(aFormat, aArgs) + GetExceptionText(E));
  } catch (...) {
  }
  HandOn(E);
}

}  // namespace duzudora
