/*
 * Turns an exception into an encrypted dump file whose name is reserved on disk before the
 * contents are built. DumpException first obtains an empty file from GetExceptionDumpFileName,
 * then WriteExceptionDump builds the container and saves it over that file; when this returns
 * False the file is deleted again. Two thread-local variables steer the work: one remembers the
 * exception whose call stack was last collected, the other keeps one dump from starting inside
 * another on the same thread.
 */
#include "duzudora/core/zq_exception_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "duzudora/core/format.h"
#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_keys.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/win/win_system_time.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

std::string ExceptionDumpFolder;

namespace {

constexpr int32_t kMaxDumpSuffix = 100000;

// The exception whose stack this thread last wrote. While it is the one
// being handled it is pinned, so its address cannot come back for another.
struct LastWrittenStack {
  // Compared by address only, never dereferenced.
  const std::exception* exception = nullptr;
  std::exception_ptr pin;
};
thread_local LastWrittenStack t_lastWritten;
thread_local bool t_dumping = false;

// Rethrowing is the way to reach the object behind an exception_ptr. The pointer is returned only
// when E is that very object; for another exception, or outside a handler, the result is null and
// nothing is pinned.
std::exception_ptr PinIfCurrent(const std::exception& E) {
  std::exception_ptr current = std::current_exception();
  if (!current) return nullptr;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    if (&e == &E) return current;
  } catch (...) {
  }
  return nullptr;
}

std::vector<std::string> CallStackLines() {
  std::vector<std::string> lines;
  for (const TZQCallStackLocationInfo& frame : GetCallStack(2)) {
    lines.push_back(Format(
        "[%p] %s %s + $%x",
        {frame.Address, frame.ModuleName,
         frame.ProcedureName.empty() ? std::string("?") : frame.ProcedureName, frame.OffsetFromProcName}));
  }
  return lines;
}

std::vector<std::string> DumpLines(const std::exception& E) {
  std::vector<std::string> lines{GetExceptionText(E)};
  // The text line goes into every dump, the stack only when E differs from the remembered
  // exception. The record is updated after the lines are collected, so a failure there leaves the
  // stack to the next attempt.
  if (t_lastWritten.exception != &E) {
    std::vector<std::string> stack = CallStackLines();
    lines.insert(lines.end(), stack.begin(), stack.end());
    t_lastWritten.exception = &E;
    t_lastWritten.pin = PinIfCurrent(E);
  }
  return lines;
}

IZQDataPtr BuildDump(const std::exception& E) {
  std::vector<std::string> lines = DumpLines(E);
  IZQDataPtr dump = CreateZQData();
  dump->WriteUTCTime("DateTime", UTCNow());
  dump->WriteText("FileDescription", Utf8ToUtf16(ProgramVersionInfo.FileDescription));
  dump->WriteText("FileVersion", Utf8ToUtf16(ProgramVersionInfo.FileVersion));
  dump->WriteInteger("ThreadID", static_cast<int32_t>(GetCurrentThreadId()));
  dump->WriteText("ThreadName", Utf8ToUtf16(GetCurrentThreadName()));
  dump->WriteZQData("ExceptionStack")->AddTexts(lines);
  return dump;
}

// Creates the file only when no file of that name exists: 0, else errno.
int CreateExclusively(const std::string& aFileName) {
  // O_EXCL makes the check for the name and the creation one step. The descriptor is closed at
  // once because the empty file only holds the name for the later save.
  const int fd = ::open(aFileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace

std::string GetExceptionDumpFileName() {
  std::string folder = ExceptionDumpFolder;
  if (folder.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) return {};
  if (folder.back() != '/') folder += '/';

  // 5 March 2024, 07:08:09 gives "240305_07-08-09".
  const SYSTEMTIME t = GetLocalTime();
  const std::string base = folder + Format("%.2d%.2d%.2d_%.2d-%.2d-%.2d",
                                           {t.wYear % 100, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
  int err = CreateExclusively(base + ".zqe");
  if (err == 0) return base + ".zqe";
  // Only a taken name leads to another try; a different error, such as a missing permission, ends
  // the loop and gives an empty name.
  for (int32_t n = 2; err == EEXIST && n <= kMaxDumpSuffix; ++n) {
    const std::string name = base + "(" + std::to_string(n) + ").zqe";
    err = CreateExclusively(name);
    if (err == 0) return name;
  }
  return {};
}

bool WriteExceptionDump(const std::exception* E, const std::string& AFileName) {
  if (E == nullptr || AFileName.empty()) return false;
  IZQDataPtr dump;
  // Building and saving are caught apart, so the log tells which of the two failed.
  try {
    dump = BuildDump(*E);
  } catch (const std::exception& x) {
    LogExceptionFmt("DumpException(%s): ", {GetExceptionText(*E)}, x);
    return false;
  }
  try {
    dump->SaveToEncryptedFile(AFileName, DataKeyPair());
    LogDebugMessageFmt("Exception (%s) dump file created (%s).", {GetExceptionText(*E), AFileName});
    return true;
  } catch (const std::exception& x) {
    LogExceptionFmt("Cannot dump exception (%s) to file (%s): ", {GetExceptionText(*E), AFileName}, x);
    return false;
  }
}

void DumpException(std::string& AFileName, const std::exception& E) {
  AFileName.clear();
  // A failure logged while dumping comes back here through the fatal-error
  // handler; it is not dumped again.
  if (t_dumping) return;
  t_dumping = true;
  try {
    AFileName = GetExceptionDumpFileName();
    if (!AFileName.empty() && !WriteExceptionDump(&E, AFileName)) {
      ::unlink(AFileName.c_str());
      AFileName.clear();
    }
  } catch (...) {
    LogCurrentExceptionText();
  }
  t_dumping = false;
}

}  // namespace duzudora
