#pragma once
// The program's one channel for diagnostics: the debug settings record, the
// debug log (one line per message with local time, thread id and thread
// name), thread names, caller names, exception texts and the numbered log
// files. There are no log levels.
#include <array>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "duzudora/core/format.h"
#include "duzudora/core/utc_time.h"
#include "duzudora/platform/win/win_system_time.h"

namespace duzudora {

class IZQData;
class IZQPackedCustomZQDataObject;

struct TZQDebugOptions {
  // Binds every setting to its key in the settings tree aData, takes what the
  // tree holds, writes every setting back (so the tree lists them all with
  // their values), derives the rest and calls Init.
  void Create(const std::shared_ptr<IZQData>& aData);
  // Starts the file log: the switch file, file and folder names, cleaning of
  // the log folders, ".bak" copies of the previous run's files and the first
  // log file.
  void Init();

  bool SendOutputDebugString = false;
  struct {
    bool Enabled = false;
    std::string SubDir;
    std::string FileName;
  } DebugLog;
  struct {
    bool ShowErrorDialogOnUnknownException = false;
  } Dialogs;
  struct {
    bool Enabled = false;
    int32_t FileSizeInMBs = 0;
    int64_t FileSize = 0;
  } CameraLog;
  struct {
    bool Enabled = false;
    int32_t MaxFileNumber = 0;
    bool RemoveFrameFromFrame = false;
  } CameraFramesLog;
  struct {
    bool TestSetVideoAdjustment = false;
  } CameraTest;
  struct {
    bool Enabled = false;
    uint32_t WatchIntervalInMSecs = 0;
    int32_t MinFrameCountInInterval = 0;
  } FrameRateGuard;
  struct {
    bool Enabled = false;
    std::string LogDir;
    int32_t MaxFileNumber = 0;
    bool LogRequests = false;
    bool LogResponses = false;
    bool LogEventReads = false;
    bool LogTestSignals = false;
    bool IncludeCallStackInRequest = false;
    bool DeleteLogFilesOnStartup = false;
    bool DeleteLogFilesOnShutdown = false;
    std::string AutoOpenCommandDataRequest;  // 8-bit texts
    std::string AutoOpenCommandDataResponse;
    std::string AutoOpenCommandDataEvent;
  } CommunicationLog;
  struct {
    bool Enabled = false;
    std::string LogDir;
    int32_t MaxFileNumber = 0;
    bool DeleteLogFilesOnStartup = false;
    bool DeleteLogFilesOnShutdown = false;
  } ZQLibLog;
  struct {
    bool ExceptOnTypeDifference = false;
  } ZQData;
  struct {
    bool StoreEventsInEventLog = false;
    bool OnlyAlarm = false;
  } AlarmManagerLog;
  struct {
    bool Enabled = false;
    int32_t MaxListLength = 0;
  } SiteManagerLog;
  struct {
    bool Enabled = false;
    int32_t MaxListLength = 0;
  } DomainManagerLog;
  struct {
    bool EnableSecurityRightsPage = false;
    bool RealTimeLPRQueryFilter = false;
    bool ShowUnsupportedDetectors = false;
    bool ShowDetectorsUnsupportedByServer = false;
    bool ShowDebugFrameInfo = false;
    bool ShowDisableRenderingOptions = false;
    bool DontPaintLabelToExportedImages = false;
    bool SkipVersionCheck = false;
  } Client;
  struct {
    std::string StartupTab;
    int32_t LimitCameraBandwidthForClientVideoMonitoringInKbps = 0;
  } Server;
};

// The process-wide settings; the start-up switches the debugger output on.
extern TZQDebugOptions DebugOptions;
// The settings tree that TZQDebugOptions::Create built (null before).
extern std::shared_ptr<IZQPackedCustomZQDataObject> DebugOptionsData;

// The program file beside which the debug settings look for the switch file
// ("<program>.debug.txt") and whose folder holds the logs; empty: the running
// program and ProgramDataDir. Tests point it into a folder of their own.
void SetDebugProgramFileName(const std::string& aFileName);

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
// Off: the caller and call-stack routines give their fixed texts.
void SetCallStackInfoAvailable(bool aAvailable);
bool CallStackInfoAvailable();

// ---- thread names --------------------------------------------------------

enum class TZQThreadNameFlag : uint8_t {
  tnDontDebugPrintName,
  tnDontSendNameToDebugger,
  tnForceSendNameToDebugger
};

class TZQThreadNameFlags {
 public:
  TZQThreadNameFlags() = default;
  TZQThreadNameFlags(std::initializer_list<TZQThreadNameFlag> aFlags) {
    for (auto f : aFlags) FBits |= static_cast<uint8_t>(1u << static_cast<unsigned>(f));
  }
  bool Contains(TZQThreadNameFlag f) const { return FBits & (1u << static_cast<unsigned>(f)); }
  TZQThreadNameFlags With(TZQThreadNameFlag f) const {
    TZQThreadNameFlags r = *this;
    r.FBits |= static_cast<uint8_t>(1u << static_cast<unsigned>(f));
    return r;
  }

 private:
  uint8_t FBits = 0;
};

inline constexpr size_t kMaxThreadNameLength = 255;  // UTF-16 units

// Keeps the first 255 UTF-16 units of the name for the calling thread; logs
// "New thread started" unless told not to; tells the debugger (the kernel's
// thread name) when one is attached or when forced.
void SetCurrentThreadName(const std::string& aName, TZQThreadNameFlags aFlags = {});
// The calling thread's name, or its id in decimal when it has none.
std::string GetCurrentThreadName();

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

// ---- caller names and call stacks ------------------------------------------

// The procedure name of a compiler signature ("void duzudora::TFoo::Bar(int)"
// gives "TFoo.Bar").
std::string ProcNameFromSignature(std::string_view aSignature);
// The text after the last ".".
std::string ExtractShortProcName(std::string_view aName);

std::string CallerProcName(std::source_location aCaller = std::source_location::current());
std::string CallerProcLocation(std::source_location aCaller = std::source_location::current());
// Frames counted from the routine that calls these (0 = that routine).
std::string GetCallerProcName(int32_t aLevel, bool aFastStackWalk = false);
std::string GetCallerProcLocation(int32_t aLevel, bool aFastStackWalk = false);
std::string CallerOfCallerProcName();
std::string GetCallerShortProcName(int32_t aLevel);

struct TZQCallStackLocationInfo {
  const void* Address = nullptr;
  std::string UnitName;
  std::string ProcedureName;
  int32_t OffsetFromProcName = 0;
  int32_t LineNumber = 0;
  int32_t OffsetFromLineNumber = 0;
  std::string SourceName;
  std::string DebugInfo;
  std::string ModuleName;
};
using TZQCallStackLocationInfoArray = std::vector<TZQCallStackLocationInfo>;
// Frames counted from the routine that calls it; aIgnoreLevels more left out.
TZQCallStackLocationInfoArray GetCallStack(int32_t aIgnoreLevels);

// Where GetCallStack takes its frames from. A replaced source gets the
// caller's aIgnoreLevels and answers for the calling thread (tests give each
// thread the stack its log lines should name). nullptr: the process's own
// stack. Returns the previous source.
using TZQCallStackSource = TZQCallStackLocationInfoArray (*)(int32_t aIgnoreLevels);
TZQCallStackSource SetCallStackSource(TZQCallStackSource aSource);

// ---- the log file --------------------------------------------------------

inline constexpr int32_t kDebugLogFileMaxSize = 50000000;

// "Debug.log" gives Debug0.log .. Debug9.log; a name without an extension
// gets the digits appended.
std::array<std::string, 10> MakeDebugLogFileNames(const std::string& aFileName);
void SetDebugLogFileNames(const std::array<std::string, 10>& aNames);
// Closes an open file and creates the current numbered one with its header.
void OpenDebugLogFile();
// Closes the file and moves on to the next number and index.
void CloseDebugLogFile();
bool IsDebugLogFileOpen();
int32_t DebugLogFileIndex();
int32_t DebugLogFileNumber();
void SetDebugLogFileIndex(int32_t aIndex);
void SetDebugLogFileNumber(int32_t aNumber);
int32_t DebugLogFileSize();
void SetDebugLogFileSize(int32_t aSize);

// Deletes the "*.zq*" files of every subfolder of aPath (and of aPath
// itself) and removes the emptied subfolders. Never raises.
void DeleteLogFolders(const std::string& aPath);
void DeleteFolderFiles(const std::string& aPath);

}  // namespace duzudora
