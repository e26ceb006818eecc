/*
 * Builds debug log lines, sends them to the debug output and, while a log file is open, appends
 * them to that file. The caller variants only compose a text and hand it to LogDebugMessage, which
 * asks the calling thread's gate, formats the line, then writes it under the lock of the shared
 * LogState. Once the file has grown past its limit, LogDebugMessage moves on to the next one
 * before writing. Static initialisation runs StartUp, which sets the start time and settings used
 * here.
 */
#include "duzudora/core/zq_debug_log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

#include "duzudora/core/program_folder.h"
#include "duzudora/core/zq_debug_log_internal.h"
#include "duzudora/core/zq_log_line_gate.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/win/win_debug.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

// Defined in the start-up's unit, so that they are built before it runs.
TZQDebugOptions DebugOptions;
std::string ProgramUserAppDataDir;
TZQProgramVersionInfo ProgramVersionInfo;
std::shared_ptr<IZQPackedCustomZQDataObject> DebugOptionsData;

namespace {

std::atomic<TUTCTime> g_programStartTime{0};

void StartUp();

}  // namespace

const std::string& ProgramDir() {
  static const std::string dir = ProgramFolder();
  return dir;
}

const std::string& ProgramDataDir() {
  static const std::string dir = [] {
    std::string d = ProgramFolder();
    std::error_code ec;
    // A failure lands in ec and is dropped, so a folder that cannot be made still yields its path.
    if (!d.empty()) std::filesystem::create_directories(d, ec);
    return d;
  }();
  return dir;
}

TUTCTime ProgramStartTime() { return g_programStartTime.load(); }

// ---- lines ---------------------------------------------------------------------

std::string FormatDebugLogLine(const SYSTEMTIME& t, uint32_t aThreadId, std::string_view aThreadName,
                               std::string_view aText) {
  char head[64];
  // The modulo caps every time field, so the head takes at most 34 characters and fits the buffer.
  const int n =
      std::snprintf(head, sizeof head, "%02u.%02u %02u:%02u:%02u.%03u; {%u}; ", unsigned{t.wMonth} % 100,
                    unsigned{t.wDay} % 100, unsigned{t.wHour} % 100, unsigned{t.wMinute} % 100,
                    unsigned{t.wSecond} % 100, unsigned{t.wMilliseconds} % 1000, aThreadId);
  std::string line;
  // The last 2 leaves room for the line break that LogDebugMessage appends.
  line.reserve(static_cast<size_t>(n) + aThreadName.size() + 2 + aText.size() + 2);
  line.append(head, static_cast<size_t>(n));
  line.append(aThreadName);
  line.append("; ");
  line.append(aText);
  return line;
}

void OutputDebugText(std::string_view aText) {
  if (DebugOptions.SendOutputDebugString) OutputDebugString(aText);
}

namespace {
thread_local IZQLogLineGate* t_logLineGate = nullptr;
}  // namespace

// Scopes nest by remembering the previous gate, so they must end in reverse order on the thread
// that made them. The gate is not owned and must outlive the scope.
TZQThreadLogLineGate::TZQThreadLogLineGate(IZQLogLineGate* aGate)
    : previous_(std::exchange(t_logLineGate, aGate)) {}

TZQThreadLogLineGate::~TZQThreadLogLineGate() { t_logLineGate = previous_; }

void LogDebugMessage(std::string_view aText) {
  if (IZQLogLineGate* gate = t_logLineGate) {
    bool admitted = false;
    {
      // Lifts the gate while it decides; a line logged inside AdmitLine would otherwise ask the
      // same gate again without end.
      TZQThreadLogLineGate ungated(nullptr);
      try {
        admitted = gate->AdmitLine();
      } catch (...) {
        // A gate that fails lets the line through rather than losing it.
        admitted = true;
      }
    }
    if (!admitted) return;
  }
  std::string line;
  try {
    line = FormatDebugLogLine(GetLocalTime(), GetCurrentThreadId(), GetCurrentThreadName(), aText);
    OutputDebugText(line);
  } catch (...) {
    return;
  }
  DebugLogState& s = LogState();
  if (s.fd.load() < 0) return;
  try {
    line += "\r\n";
    LockGuard guard(*s.lock);
    // Checked before the write, so a file may pass the limit by its last line.
    if (s.size > kDebugLogFileMaxSize) {
      CloseDebugLogFile();
      OpenDebugLogFile();
    }
    // Read again under the lock, since another thread may have closed the file or the reopening
    // may have failed.
    const int fd = s.fd.load();
    if (fd >= 0) {
      s.size += static_cast<int32_t>(line.size());
      if (!WriteAllToFd(fd, line.data(), line.size()))
        throw Exception(Format("Write failed: %d", {Win32ErrorFromErrno(errno)}));
    }
  } catch (...) {
    // Goes to the debug output alone; logging it would try the failing file again.
    OutputDebugText(Format("Cannot write debug file: %s", {GetCurrentExceptionText()}));
  }
}

void LogDebugMessageFmt(std::string_view aFormat, std::initializer_list<TFormatArg> aArgs) {
  LogDebugMessage(Format(aFormat, aArgs));
}

void LogCallerMessageFmt(std::string_view aFormat, std::initializer_list<TFormatArg> aArgs,
                         std::source_location aCaller) {
  LogDebugMessage(Format("%s: %s", {CallerName(aCaller), Format(aFormat, aArgs)}));
}

namespace {
template <class Range>
void LogCallerArgsOf(const Range& aArgs, const std::source_location& aCaller) {
  std::string text = CallerName(aCaller) + "(";
  bool first = true;
  for (std::string_view a : aArgs) {
    if (!first) text += ", ";
    text += a;
    first = false;
  }
  text += ")";
  LogDebugMessage(text);
}
}  // namespace

void LogCallerArgs(std::initializer_list<std::string_view> aArgs, std::source_location aCaller) {
  LogCallerArgsOf(aArgs, aCaller);
}

void LogCallerArgs(std::span<const std::string> aArgs, std::source_location aCaller) {
  LogCallerArgsOf(aArgs, aCaller);
}

// ---- start-up ------------------------------------------------------------------------

namespace {

void StartUp() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  DebugOptions.SendOutputDebugString = true;
  ProgramDir();
  ProgramDataDir();
  SetCurrentThreadName("Main");
  g_programStartTime.store(UTCNow());
  SystemFacts();
  LogState();
  g_callStackInfoAvailable.store(true);
}

// Must stay below the globals above, as a unit's dynamic initialisers run in order of definition.
const bool g_started = (StartUp(), true);

}  // namespace

}  // namespace duzudora
