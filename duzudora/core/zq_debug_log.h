#pragma once
// The program's one channel for diagnostics: the debug settings record, the
// debug log (one line per message with local time, thread id and thread
// name), thread names, caller names, exception texts and the numbered log
// files. There are no log levels.
#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "duzudora/core/format.h"
#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_caller_names.h"
#include "duzudora/core/zq_debug_log_file.h"
#include "duzudora/core/zq_debug_options.h"
#include "duzudora/core/zq_exception_log.h"
#include "duzudora/core/zq_thread_names.h"
#include "duzudora/platform/win/win_system_time.h"

namespace duzudora {

struct TZQProgramVersionInfo {
  std::string FileDescription;
  std::string FileVersion;
};

// Facts of the running program, set at start-up.
const std::string& ProgramDir();      // with a trailing delimiter
const std::string& ProgramDataDir();  // base folder of the logs
extern std::string ProgramUserAppDataDir;
extern TZQProgramVersionInfo ProgramVersionInfo;
TUTCTime ProgramStartTime();

// ---- lines ---------------------------------------------------------------

// "mm.dd hh:nn:ss.zzz; {id}; name; text"
std::string FormatDebugLogLine(const SYSTEMTIME& aLocalTime, uint32_t aThreadId, std::string_view aThreadName,
                               std::string_view aText);

// Safe from any thread; never raises.
void LogDebugMessage(std::string_view aText);
void LogDebugMessageFmt(std::string_view aFormat, std::initializer_list<TFormatArg> aArgs);
// "<caller>: <formatted text>"
void LogCallerMessageFmt(std::string_view aFormat, std::initializer_list<TFormatArg> aArgs,
                         std::source_location aCaller = std::source_location::current());
// "<caller>(a, b, c)"
void LogCallerArgs(std::initializer_list<std::string_view> aArgs,
                   std::source_location aCaller = std::source_location::current());
void LogCallerArgs(std::span<const std::string> aArgs,
                   std::source_location aCaller = std::source_location::current());
// The debug output alone, while SendOutputDebugString is on.
void OutputDebugText(std::string_view aText);

}  // namespace duzudora
