// The numbered debug log files and the cleaning of log folders.
#include "duzudora/core/zq_debug_log_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_debug_log_internal.h"
#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/shell/shell_execute.h"
#include "duzudora/platform/win/win_debug.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

// Never deleted, so code that logs during static destruction still finds a live state.
DebugLogState& LogState() {
  static DebugLogState* state = new DebugLogState;  // lives to the process end
  return *state;
}

// ---- the log file ------------------------------------------------------------------

std::array<std::string, 10> MakeDebugLogFileNames(const std::string& aFileName) {
  const size_t slash = aFileName.find_last_of('/');
  size_t dot = aFileName.find_last_of('.');
  // A dot inside a folder name is no extension: "/a.b/zq" gives "/a.b/zq0", while "/a/zq.log"
  // gives "/a/zq0.log" to "/a/zq9.log".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = aFileName.size();
  std::array<std::string, 10> names;
  for (int i = 0; i < 10; ++i)
    names[static_cast<size_t>(i)] = aFileName.substr(0, dot) + std::to_string(i) + aFileName.substr(dot);
  return names;
}

void SetDebugLogFileNames(const std::array<std::string, 10>& aNames) {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  // An open file keeps its old name; the new names count from the next opening.
  s.names = aNames;
}

// Callers may already hold the lock, as LogDebugMessage does, and CloseDebugLogFile takes it once
// more, so it has to be re-entrant.
void OpenDebugLogFile() {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  // Closing advances the index, so the name is picked only afterwards. With index 3 and number 7
  // open, a second call opens name 4 as file no. 8.
  if (s.fd.load() >= 0) CloseDebugLogFile();
  const std::string name = s.names[static_cast<size_t>(s.index)];
  try {
    // Truncation discards what an earlier round left under this name.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Exception(Format("CreateFile failed: %d", {Win32ErrorFromErrno(errno)}));
    const std::string header = Format("### %s v%s, Started at %s, Log file no. %d ###",
                                      {GetModuleFileName(), ProgramVersionInfo.FileVersion,
                                       UTCTimeToStr(ProgramStartTime()), s.number}) +
                               "\r\n";
    if (!WriteAllToFd(fd, header.data(), header.size())) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      throw Exception(Format("Write failed: %d", {Win32ErrorFromErrno(err)}));
    }
    s.size = static_cast<int32_t>(header.size());
    // Published last, so the unlocked checks see an open file only once its header is written.
    s.fd.store(fd);
  } catch (const std::exception& e) {
    // File output then stays off until the next successful opening; LogDebugMessage does not retry
    // while no file is open.
    s.fd.store(-1);
    LogExceptionMsg("Cannot open debug file(" + name + "): ", e);
  }
}

void CloseDebugLogFile() {
  DebugLogState& s = LogState();
  LockGuard guard(*s.lock);
  const int fd = s.fd.exchange(-1);
  // A repeated close changes nothing, so number and index advance once per opened file.
  if (fd < 0) return;
  ::close(fd);
  ++s.number;
  // The index wraps while the number keeps growing: index 9 with number 12 becomes index 0 with
  // number 13.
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
  // Keeps the index within the ten names; 10 or -1 becomes 0. While a file is open, closing it
  // still adds one, so setting 5 makes the next file 6.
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
  // LogDebugMessage compares this count, not the real file length, so a value above the limit
  // makes the next line switch files.
  s.size = aSize;
}

// ---- log folders ---------------------------------------------------------------------

void DeleteFolderFiles(const std::string& aPath) {
  if (DIR* dir = ::opendir(aPath.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      // Files that do not match stay, and the final rmdir then fails and leaves the folder in
      // place.
      if (::fnmatch("*.zq*", e->d_name, FNM_CASEFOLD) != 0) continue;
      const std::string file = aPath + "/" + e->d_name;
      struct stat st {};
      // A matching folder stays; a link goes itself, never what it points to.
      if (::lstat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(file.c_str());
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
    // Collected first, so that no folder is removed while its parent is still being read.
    std::vector<std::string> folders;
    if (DIR* dir = ::opendir(path.c_str())) {
      while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Only the parent is skipped. The "." entry passes, so matching files directly in the base
        // folder go too, while rmdir refuses a path ending in "." and the base folder remains.
        if (name == "..") continue;
        struct stat est {};
        const std::string full = path + "/" + name;
        // Does not follow links, so a link to a folder elsewhere is not entered.
        if (::lstat(full.c_str(), &est) == 0 && S_ISDIR(est.st_mode)) folders.push_back(full);
      }
      ::closedir(dir);
    }
    for (const auto& f : folders) DeleteFolderFiles(f);
  } catch (...) {
    LogCurrentException();
  }
}

}  // namespace duzudora
