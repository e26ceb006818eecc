#pragma once
// Exception texts and the loggers that hand each exception on to the fatal-error handler.
#include <exception>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

#include "duzudora/core/format.h"

namespace duzudora {

// ---- exceptions ----------------------------------------------------------

// "<class name>: <message>"; empty when it cannot be built.
std::string GetExceptionText(const std::exception& E);
// The same for the exception being handled; empty when there is none.
std::string GetCurrentExceptionText();

// Each logger then hands the exception to the fatal-error handler.
// "Error in <caller>: <exception text>"
void LogException(const std::exception& E, std::source_location aCaller = std::source_location::current());
void LogCurrentException(std::source_location aCaller = std::source_location::current());
// The caller as "<name>(ln=<line>)".
void LogCurrentExceptionWithLine(std::source_location aCaller = std::source_location::current());
void LogCurrentExceptionText();
// aText directly followed by the exception text.
void LogExceptionMsg(std::string_view aText, const std::exception& E);
void LogExceptionFmt(std::string_view aFormat, std::initializer_list<TFormatArg> aArgs,
                     const std::exception& E);

}  // namespace duzudora
