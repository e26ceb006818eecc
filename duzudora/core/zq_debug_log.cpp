#include "duzudora/core/zq_debug_log.h"

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "duzudora/core/program_folder.h"
#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_fatal_error_handler.h"
#include "duzudora/core/zq_log_line_gate.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/rtl/debug_hook.h"
#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/shell/shell_execute.h"
#include "duzudora/platform/win/win_debug.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

TZQDebugOptions DebugOptions;
std::string ProgramUserAppDataDir;
TZQProgramVersionInfo ProgramVersionInfo;

namespace {

constexpr const char* kUnknownProcLocation = "Unknown proc location";
constexpr const char* kInvalidProcLocation = "Invalid proc location";

std::atomic<bool> g_callStackInfoAvailable{true};
std::atomic<TZQCallStackSource> g_callStackSource{nullptr};
std::atomic<TUTCTime> g_programStartTime{0};

// The calling thread's name: the UTF-16 units kept, and their UTF-8 form
// that the lines use.
struct ThreadName {
  std::u16string units;
  std::string text;
};
thread_local ThreadName t_name;

// ---- the log file state, guarded by DebugLogLock -----------------------------

struct DebugLogState {
  std::shared_ptr<TCriticalSection> lock = TCriticalSection::Create();
  std::atomic<int> fd{-1};
  std::array<std::string, 10> names;
  int32_t index = 0;
  int32_t number = 1;
  int32_t size = 0;
};

DebugLogState& LogState() {
  static DebugLogState* state = new DebugLogState;  // lives to the process end
  return *state;
}

class LockGuard {
 public:
  explicit LockGuard(ICriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~LockGuard() { cs_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  ICriticalSection& cs_;
};

std::string Demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = (status == 0 && d) ? d : name;
  std::free(d);
  return out;
}

std::string ClassNameOf(const std::exception& E) {
  if (const auto* own = dynamic_cast<const Exception*>(&E)) return own->ClassName();
  return Demangle(typeid(E).name());
}

std::string CallerName(const std::source_location& loc) {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  return ProcNameFromSignature(loc.function_name());
}

std::string CallerLocation(const std::source_location& loc) {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  return Format("%s(ln=%d)", {ProcNameFromSignature(loc.function_name()), loc.line()});
}

// Frame `level` above the routine that called the public routine calling
// this (0: that routine).
__attribute__((noinline)) const void* ReturnAddress(int32_t level) {
  constexpr int kMax = 64;
  void* frames[kMax];
  const int n = ::backtrace(frames, kMax);
  const int want = level + 2;  // past this function and the public routine
  if (level < 0 || want >= n) return nullptr;
  return frames[want];
}

std::string ProcNameAt(const void* address) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_sname == nullptr)
    return kInvalidProcLocation;
  return ProcNameFromSignature(Demangle(info.dli_sname));
}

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
    if (!d.empty()) std::filesystem::create_directories(d, ec);
    return d;
  }();
  return dir;
}

TUTCTime ProgramStartTime() { return g_programStartTime.load(); }
void SetCallStackInfoAvailable(bool aAvailable) { g_callStackInfoAvailable.store(aAvailable); }
bool CallStackInfoAvailable() { return g_callStackInfoAvailable.load(); }

// ---- thread names ----------------------------------------------------------------

void SetCurrentThreadName(const std::string& aName, TZQThreadNameFlags aFlags) {
  std::u16string units = Utf8ToUtf16(aName);
  if (units.size() > kMaxThreadNameLength) {
    units.resize(kMaxThreadNameLength);
    // A pair cut in half would not survive the UTF-8 form.
    if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  }
  t_name.text = Utf16ToUtf8(units);
  t_name.units = std::move(units);
  if (!aFlags.Contains(TZQThreadNameFlag::tnDontDebugPrintName)) LogDebugMessage("New thread started");
  if (aFlags.Contains(TZQThreadNameFlag::tnForceSendNameToDebugger) ||
      (!aFlags.Contains(TZQThreadNameFlag::tnDontSendNameToDebugger) && IsDebuggerPresent()))
    SetKernelThreadName(aName);
}

std::string GetCurrentThreadName() {
  if (t_name.text.empty()) return std::to_string(GetCurrentThreadId());
  return t_name.text;
}

// ---- lines ---------------------------------------------------------------------

std::string FormatDebugLogLine(const SYSTEMTIME& t, uint32_t aThreadId, std::string_view aThreadName,
                               std::string_view aText) {
  char head[64];
  const int n =
      std::snprintf(head, sizeof head, "%02u.%02u %02u:%02u:%02u.%03u; {%u}; ", unsigned{t.wMonth} % 100,
                    unsigned{t.wDay} % 100, unsigned{t.wHour} % 100, unsigned{t.wMinute} % 100,
                    unsigned{t.wSecond} % 100, unsigned{t.wMilliseconds} % 1000, aThreadId);
  std::string line;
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

TZQThreadLogLineGate::TZQThreadLogLineGate(IZQLogLineGate* aGate)
    : previous_(std::exchange(t_logLineGate, aGate)) {}

TZQThreadLogLineGate::~TZQThreadLogLineGate() { t_logLineGate = previous_; }

void LogDebugMessage(std::string_view aText) {
  if (IZQLogLineGate* gate = t_logLineGate) {
    bool admitted = false;
    {
      TZQThreadLogLineGate ungated(nullptr);
      try {
        admitted = gate->AdmitLine();
      } catch (...) {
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
    if (s.size > kDebugLogFileMaxSize) {
      CloseDebugLogFile();
      OpenDebugLogFile();
    }
    const int fd = s.fd.load();
    if (fd >= 0) {
      s.size += static_cast<int32_t>(line.size());
      if (!WriteAllToFd(fd, line.data(), line.size()))
        throw Exception(Format("Write failed: %d", {Win32ErrorFromErrno(errno)}));
    }
  } catch (...) {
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

// ---- exceptions ------------------------------------------------------------------

std::string GetExceptionText(const std::exception& E) {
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
  HandOn(E);
}

void LogCurrentException(std::source_location aCaller) {
  try {
    LogDebugMessage(Format("Error in %s: %s", {CallerName(aCaller), GetCurrentExceptionText()}));
  } catch (...) {
  }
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
    LogDebugMessage(Format(aFormat, aArgs) + GetExceptionText(E));
  } catch (...) {
  }
  HandOn(E);
}

// ---- caller names ------------------------------------------------------------------

std::string ProcNameFromSignature(std::string_view sig) {
  // Template arguments GCC appends: " [with T = int]".
  if (const size_t with = sig.find(" [with "); with != std::string_view::npos) sig = sig.substr(0, with);
  // The parameter list: the last top-level "(...)".
  size_t end = sig.size();
  int depth = 0;
  for (size_t i = sig.size(); i-- > 0;) {
    if (sig[i] == ')') {
      if (depth++ == 0 && end == sig.size()) end = i;
    } else if (sig[i] == '(') {
      if (--depth == 0) {
        end = i;
        break;
      }
    }
  }
  if (depth != 0) end = sig.size();
  std::string_view name = sig.substr(0, end);
  // The return type: up to the last blank outside template brackets.
  int angle = 0;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<')
      ++angle;
    else if (name[i] == '>')
      --angle;
    else if (name[i] == ' ' && angle == 0 && !(i >= 8 && name.substr(i - 8, 8) == "operator"))
      start = i + 1;
  }
  name = name.substr(start);
  while (!name.empty() && (name.front() == '*' || name.front() == '&')) name.remove_prefix(1);
  if (name.substr(0, 10) == "duzudora::") name.remove_prefix(10);
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      out += '.';
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string ExtractShortProcName(std::string_view aName) {
  const size_t dot = aName.rfind('.');
  return std::string(dot == std::string_view::npos ? aName : aName.substr(dot + 1));
}

std::string CallerProcName(std::source_location aCaller) { return CallerName(aCaller); }
std::string CallerProcLocation(std::source_location aCaller) { return CallerLocation(aCaller); }

__attribute__((noinline)) std::string GetCallerProcName(int32_t aLevel, bool /*aFastStackWalk*/) {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  return ProcNameAt(ReturnAddress(aLevel));
}

__attribute__((noinline)) std::string GetCallerProcLocation(int32_t aLevel, bool /*aFastStackWalk*/) {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  const std::string name = ProcNameAt(ReturnAddress(aLevel));
  if (name == kInvalidProcLocation) return name;
  return Format("%s(ln=%d)", {name, 0});  // no line tables here
}

__attribute__((noinline)) std::string CallerOfCallerProcName() {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  return ProcNameAt(ReturnAddress(1));
}

__attribute__((noinline)) std::string GetCallerShortProcName(int32_t aLevel) {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  return ExtractShortProcName(ProcNameAt(ReturnAddress(aLevel + 1)));
}

TZQCallStackSource SetCallStackSource(TZQCallStackSource aSource) {
  return g_callStackSource.exchange(aSource);
}

__attribute__((noinline)) TZQCallStackLocationInfoArray GetCallStack(int32_t aIgnoreLevels) {
  TZQCallStackLocationInfoArray result;
  if (!g_callStackInfoAvailable.load()) return result;
  if (const TZQCallStackSource source = g_callStackSource.load()) return source(aIgnoreLevels);
  constexpr int kMax = 128;
  void* frames[kMax];
  const int n = ::backtrace(frames, kMax);
  for (int i = 1 + (aIgnoreLevels > 0 ? aIgnoreLevels : 0); i < n; ++i) {
    TZQCallStackLocationInfo info;
    info.Address = frames[i];
    Dl_info dl{};
    if (::dladdr(frames[i], &dl) != 0) {
      if (dl.dli_fname) info.ModuleName = dl.dli_fname;
      if (dl.dli_sname) {
        info.ProcedureName = ProcNameFromSignature(Demangle(dl.dli_sname));
        info.OffsetFromProcName = static_cast<int32_t>(static_cast<const char*>(frames[i]) -
                                                       static_cast<const char*>(dl.dli_saddr));
      }
    }
    result.push_back(std::move(info));
  }
  return result;
}

// ---- the log file ------------------------------------------------------------------

std::array<std::string, 10> MakeDebugLogFileNames(const std::string& aFileName) {
  const size_t slash = aFileName.find_last_of('/');
  size_t dot = aFileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = aFileName.size();
  std::array<std::string, 10> names;
  for (int i = 0; i < 10; ++i)
    names[static_cast<size_t>(i)] = aFileName.substr(0, dot) + std::to_string(i) + aFileName.substr(dot);
  return names;
}

void SetDebugLogFileNames(const std::array<std::string, 10>& aNames) {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  s.names = aNames;
}

void OpenDebugLogFile() {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  if (s.fd.load() >= 0) CloseDebugLogFile();
  const std::string name = s.names[static_cast<size_t>(s.index)];
  try {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Exception(Format("CreateFile failed: %d", {Win32ErrorFromErrno(errno)}));
    const std::string header = Format("### %s v%s, Started at %s, Log file no. %d ###",
                                      {GetModuleFileName(), ProgramVersionInfo.FileVersion,
                                       UTCTimeToStr(ProgramStartTime()), s.number}) +
                               "\r\n";
    if (!WriteAllToFd(fd, header.data(), header.size())) {
      const int err = errno;
      ::close(fd);
      throw Exception(Format("Write failed: %d", {Win32ErrorFromErrno(err)}));
    }
    s.size = static_cast<int32_t>(header.size());
    s.fd.store(fd);
  } catch (const std::exception& e) {
    s.fd.store(-1);
    LogExceptionMsg("Cannot open debug file(" + name + "): ", e);
  }
}

void CloseDebugLogFile() {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  const int fd = s.fd.exchange(-1);
  if (fd < 0) return;
  ::close(fd);
  ++s.number;
  s.index = s.index >= 9 ? 0 : s.index + 1;
}

bool IsDebugLogFileOpen() { return LogState().fd.load() >= 0; }

int32_t DebugLogFileIndex() {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  return s.index;
}

int32_t DebugLogFileNumber() {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  return s.number;
}

void SetDebugLogFileIndex(int32_t aIndex) {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  s.index = aIndex >= 0 && aIndex <= 9 ? aIndex : 0;
}

void SetDebugLogFileNumber(int32_t aNumber) {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  s.number = aNumber;
}

int32_t DebugLogFileSize() {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  return s.size;
}

void SetDebugLogFileSize(int32_t aSize) {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  s.size = aSize;
}

// ---- log folders ---------------------------------------------------------------------

void DeleteFolderFiles(const std::string& aPath) {
  if (DIR* dir = ::opendir(aPath.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (::fnmatch("*.zq*", e->d_name, FNM_CASEFOLD) != 0) continue;
      const std::string file = aPath + "/" + e->d_name;
      struct stat st {};
      // Files only; a folder or link that matches stays.
      if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(aPath.c_str());
}

void DeleteLogFolders(const std::string& aPath) {
  try {
    std::string path = aPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    std::vector<std::string> folders;
    if (DIR* dir = ::opendir(path.c_str())) {
      while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "..") continue;
        struct stat est {};
        const std::string full = path + "/" + name;
        if (::lstat(full.c_str(), &est) == 0 && S_ISDIR(est.st_mode)) folders.push_back(full);
      }
      ::closedir(dir);
    }
    for (const auto& f : folders) DeleteFolderFiles(f);
  } catch (...) {
    LogCurrentException();
  }
}

// ---- the settings tree ---------------------------------------------------------------

std::shared_ptr<IZQPackedCustomZQDataObject> DebugOptionsData;

namespace {

std::mutex g_programFileLock;
std::string g_programFileName;

std::string DebugProgramFileName() {
  std::lock_guard<std::mutex> guard(g_programFileLock);
  return g_programFileName.empty() ? GetModuleFileName() : g_programFileName;
}

// With the trailing delimiter.
std::string DebugDataDir() {
  std::lock_guard<std::mutex> guard(g_programFileLock);
  if (g_programFileName.empty()) return ProgramDataDir();
  const size_t slash = g_programFileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : g_programFileName.substr(0, slash + 1);
}

// The file name with its extension (after the last "." of the name part)
// replaced by aExt.
std::string ChangeFileExt(const std::string& aFileName, const std::string& aExt) {
  const size_t slash = aFileName.find_last_of('/');
  const size_t dot = aFileName.find_last_of('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? aFileName.substr(0, dot) : aFileName) + aExt;
}

bool IsFile(const std::string& aPath) {
  struct stat st {};
  return ::stat(aPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// One section of the tree: its keys bound to members of the record. The
// section joins the root when the builder goes.
class TSectionBuilder {
 public:
  TSectionBuilder(TZQPackedCustomZQDataObject& aRoot, const char* aName)
      : FRoot(aRoot),
        FSection(TZQPackedZQDataObject::CreateWithZQDataName(TZQSynchronType::stNoSynch, aName)) {}
  ~TSectionBuilder() { FRoot.Add(FSection); }
  TSectionBuilder(const TSectionBuilder&) = delete;
  TSectionBuilder& operator=(const TSectionBuilder&) = delete;

  TSectionBuilder& Boolean(const char* aKey, bool& aMember) {
    FSection->Add(TZQTSBooleanRef::Create(aMember, TZQSynchronType::stNoSynch, aKey));
    return *this;
  }
  TSectionBuilder& Integer(const char* aKey, int32_t& aMember) {
    FSection->Add(TZQTSIntegerRef::Create(aMember, TZQSynchronType::stNoSynch, aKey));
    return *this;
  }
  // A text, stored as UTF-16.
  TSectionBuilder& Text(const char* aKey, std::string& aMember) {
    FSection->Add(TZQTSTextRef::Create(aMember, TZQSynchronType::stNoSynch, aKey));
    return *this;
  }
  // An 8-bit text, stored as it is.
  TSectionBuilder& String(const char* aKey, std::string& aMember) {
    FSection->Add(TZQTSStringRef::Create(aMember, TZQSynchronType::stNoSynch, aKey));
    return *this;
  }

 private:
  TZQPackedCustomZQDataObject& FRoot;
  std::shared_ptr<TZQPackedZQDataObject> FSection;
};

}  // namespace

void SetDebugProgramFileName(const std::string& aFileName) {
  std::lock_guard<std::mutex> guard(g_programFileLock);
  g_programFileName = aFileName;
}

void TZQDebugOptions::Create(const IZQDataPtr& aData) {
  auto root = TZQPackedCustomZQDataObject::Create(TZQSynchronType::stNoSynch);
  DebugOptionsData = root;
  using S = TSectionBuilder;

  SendOutputDebugString = true;
  S(*root, "OutputDebugString").Boolean("Enabled", SendOutputDebugString);
  S(*root, "DebugMessagesLogFile").Boolean("Enabled", DebugLog.Enabled).Text("FileName", DebugLog.FileName);
  S(*root, "Dialogs").Boolean("ShowErrorDialogOnUnknownException", Dialogs.ShowErrorDialogOnUnknownException);
  CameraLog.FileSizeInMBs = 50;
  S(*root, "CameraLog")
      .Boolean("Enabled", CameraLog.Enabled)
      .Integer("LogFileSizeInMBs", CameraLog.FileSizeInMBs);
  CameraFramesLog.MaxFileNumber = 10;
  CameraFramesLog.RemoveFrameFromFrame = true;
  S(*root, "CameraFramesLog")
      .Boolean("Enabled", CameraFramesLog.Enabled)
      .Integer("MaxFileNumber", CameraFramesLog.MaxFileNumber)
      .Boolean("RemoveFrameFromFrame", CameraFramesLog.RemoveFrameFromFrame);
  S(*root, "CameraTest").Boolean("TestSetVideoAdjustment", CameraTest.TestSetVideoAdjustment);
  FrameRateGuard.Enabled = false;
  FrameRateGuard.WatchIntervalInMSecs = 0;
  FrameRateGuard.MinFrameCountInInterval = 0;
  S(*root, "FrameRateGuard")
      .Boolean("Enabled", FrameRateGuard.Enabled)
      // Stored as an integer value; the same bits.
      .Integer("WatchIntervalInMSecs", reinterpret_cast<int32_t&>(FrameRateGuard.WatchIntervalInMSecs))
      .Integer("MinFrameCountInInterval", FrameRateGuard.MinFrameCountInInterval);
  CommunicationLog.MaxFileNumber = 5000;
  CommunicationLog.LogRequests = true;
  CommunicationLog.LogResponses = true;
  CommunicationLog.LogEventReads = true;
  CommunicationLog.LogTestSignals = false;
  CommunicationLog.IncludeCallStackInRequest = false;
  CommunicationLog.DeleteLogFilesOnStartup = true;
  CommunicationLog.DeleteLogFilesOnShutdown = true;
  S(*root, "CommunicationLog")
      .Boolean("Enabled", CommunicationLog.Enabled)
      .Text("LogDir", CommunicationLog.LogDir)
      .Integer("MaxFileNumber", CommunicationLog.MaxFileNumber)
      .Boolean("LogRequests", CommunicationLog.LogRequests)
      .Boolean("LogResponses", CommunicationLog.LogResponses)
      .Boolean("LogEventReads", CommunicationLog.LogEventReads)
      .Boolean("LogTestSignals", CommunicationLog.LogTestSignals)
      .Boolean("IncludeCallStackInRequest", CommunicationLog.IncludeCallStackInRequest)
      .Boolean("DeleteLogFilesOnStartup", CommunicationLog.DeleteLogFilesOnStartup)
      .Boolean("DeleteLogFilesOnShutdown", CommunicationLog.DeleteLogFilesOnShutdown)
      .String("AutoOpenCommandDataRequest", CommunicationLog.AutoOpenCommandDataRequest)
      .String("AutoOpenCommandDataResponse", CommunicationLog.AutoOpenCommandDataResponse)
      .String("AutoOpenCommandDataEvent", CommunicationLog.AutoOpenCommandDataEvent);
  ZQLibLog.MaxFileNumber = 5000;
  ZQLibLog.DeleteLogFilesOnStartup = true;
  ZQLibLog.DeleteLogFilesOnShutdown = true;
  S(*root, "ZQLibLog")
      .Boolean("Enabled", ZQLibLog.Enabled)
      .Text("LogDir", ZQLibLog.LogDir)
      .Integer("MaxFileNumber", ZQLibLog.MaxFileNumber)
      .Boolean("DeleteLogFilesOnStartup", ZQLibLog.DeleteLogFilesOnStartup)
      .Boolean("DeleteLogFilesOnShutdown", ZQLibLog.DeleteLogFilesOnShutdown);
  S(*root, "ZQData").Boolean("ExceptOnTypeDifference", ZQData.ExceptOnTypeDifference);
  S(*root, "AlarmManagerLog")
      .Boolean("StoreEventsInEventLog", AlarmManagerLog.StoreEventsInEventLog)
      .Boolean("OnlyAlarm", AlarmManagerLog.OnlyAlarm);
  SiteManagerLog.MaxListLength = 1000;
  S(*root, "SiteManagerLog")
      .Boolean("Enabled", SiteManagerLog.Enabled)
      .Integer("MaxListLength", SiteManagerLog.MaxListLength);
  DomainManagerLog.MaxListLength = 1000;
  S(*root, "DomainManagerLog")
      .Boolean("Enabled", DomainManagerLog.Enabled)
      .Integer("MaxListLength", DomainManagerLog.MaxListLength);
  S(*root, "Client")
      .Boolean("EnableSecurityRightsPage", Client.EnableSecurityRightsPage)
      .Boolean("RealTimeLPRQueryFilter", Client.RealTimeLPRQueryFilter)
      .Boolean("ShowUnsupportedDetectors", Client.ShowUnsupportedDetectors)
      .Boolean("ShowDetectorsUnsupportedByServer", Client.ShowDetectorsUnsupportedByServer)
      .Boolean("ShowDebugFrameInfo", Client.ShowDebugFrameInfo)
      .Boolean("ShowDisableRenderingOptions", Client.ShowDisableRenderingOptions)
      .Boolean("DontPaintLabelToExportedImages", Client.DontPaintLabelToExportedImages)
      .Boolean("SkipVersionCheck", Client.SkipVersionCheck);
  S(*root, "Server")
      .Text("StartupTab", Server.StartupTab)
      .Integer("LimitCameraBandwidthForClientVideoMonitoringInKbps",
               Server.LimitCameraBandwidthForClientVideoMonitoringInKbps);

  root->LoadFromZQDataIfGiven(aData);
  // Shifted in 32 bits, then widened with its sign.
  CameraLog.FileSize =
      static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(CameraLog.FileSizeInMBs) << 20));
  root->SaveToZQData(aData);
  ZQData.ExceptOnTypeDifference = ZQData.ExceptOnTypeDifference || DebugHook.load() != 0;
  Init();
}

void TZQDebugOptions::Init() {
  if (!DebugLog.Enabled && IsFile(ChangeFileExt(DebugProgramFileName(), ".debug.txt")))
    DebugLog.Enabled = true;
  const std::string dataDir = DebugDataDir();
  if (DebugLog.FileName.empty()) {
    std::string subDir = DebugLog.SubDir;
    if (!subDir.empty() && subDir.back() != '/') subDir += '/';
    DebugLog.FileName = dataDir + subDir + "Debug.log";
  }
  try {
    const std::filesystem::path folder = std::filesystem::path(DebugLog.FileName).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
  } catch (...) {
    LogCurrentException();
  }
  if (CommunicationLog.LogDir.empty()) CommunicationLog.LogDir = dataDir + "CommunicationLog";
  if (CommunicationLog.DeleteLogFilesOnStartup) DeleteLogFolders(CommunicationLog.LogDir);
  if (ZQLibLog.LogDir.empty()) ZQLibLog.LogDir = dataDir + "ZQLibLog";
  if (ZQLibLog.DeleteLogFilesOnStartup) DeleteLogFolders(ZQLibLog.LogDir);
  if (!DebugLog.Enabled) return;

  const std::array<std::string, 10> names = MakeDebugLogFileNames(DebugLog.FileName);
  SetDebugLogFileNames(names);
  for (const std::string& name : names) {
    if (!IsFile(name)) continue;
    try {
      const std::string bak = ChangeFileExt(name, ".bak");
      if (IsFile(bak) && ::unlink(bak.c_str()) != 0)
        throw Exception(Format("DeleteFile failed: %d", {Win32ErrorFromErrno(errno)}));
      if (::rename(name.c_str(), bak.c_str()) != 0)
        throw Exception(Format("MoveFile failed: %d", {Win32ErrorFromErrno(errno)}));
    } catch (const std::exception& e) {
      LogExceptionMsg("Cannot delete debug file (" + name + "): ", e);
    }
  }
  SetDebugLogFileIndex(0);
  SetDebugLogFileNumber(1);
  OpenDebugLogFile();
  if (IsDebugLogFileOpen()) {
    LogDebugMessage("{DEBUG FILE OPENED}");
    LogDebugMessage("ProgramUserAppDataDir set to: \"" + ProgramUserAppDataDir + "\"");
  }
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

const bool g_started = (StartUp(), true);

}  // namespace

}  // namespace duzudora
