/*
 * Starts programs without waiting for them and maps the errno outcome to a Windows shell result;
 * it also reads the environment and the running program's path. ShellExecute builds the argument
 * vector and hands it to the replaceable spawner, or to PosixSpawn when none is set. Success means
 * only that the start was accepted, as the child's exit status is dropped.
 */
#include "duzudora/platform/shell/shell_execute.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace duzudora {

namespace {

std::mutex g_spawnerMutex;
ProcessSpawner g_spawner;

int PosixSpawn(const std::vector<std::string>& argv, const std::string& directory) {
  // The pointers borrow argv's strings, so argv must outlive the spawn call, and it must not be
  // empty because args[0] names the program.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
  // The child changes folder before the program starts, so a relative file name is resolved from
  // there.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
#else
  (void)directory;
#endif
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return rc;
  // Reap the child when it ends; nothing waits for its result.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

// Each failure maps to a value of 32 or less, so the "above 32" test holds: ENOENT gives 2, EACCES
// gives 5.
int32_t ShellResultFromErrno(int err) {
  switch (err) {
    case 0:
      return SHELL_EXECUTE_SUCCESS;
    case ENOENT:
    case ENOTDIR:
      return SE_ERR_FNF;
    case EACCES:
    case EPERM:
      return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case EAGAIN:
      return SE_ERR_OOM;
    default:
      return SE_ERR_NOASSOC;
  }
}

// A name that starts with '-' would read as an option.
std::string AsArgument(const std::string& file) {
  if (!file.empty() && file[0] == '-') return "./" + file;
  return file;
}

}  // namespace

ProcessSpawner SetProcessSpawner(ProcessSpawner spawner) {
  std::lock_guard lock(g_spawnerMutex);
  std::swap(g_spawner, spawner);
  return spawner;
}

int32_t ShellExecute(const char* operation, const std::string& file, const std::string& parameters,
                     const std::string& directory, int32_t /*showCmd*/) {
  // Null and "" both count as open; the comparison is case-sensitive, so "Open" is refused.
  if (operation != nullptr && *operation != '\0' && std::strcmp(operation, "open") != 0)
    return SE_ERR_NOASSOC;
  if (file.empty()) return SE_ERR_FNF;
  std::vector<std::string> argv;
  if (parameters.empty())
    argv = {"xdg-open", AsArgument(file)};
  else
    argv = {file, parameters};
  ProcessSpawner spawner;
  {
    std::lock_guard lock(g_spawnerMutex);
    // Calling a copy keeps the mutex free during the spawn, so the spawner may itself be replaced
    // meanwhile.
    spawner = g_spawner;
  }
  const int err = spawner ? spawner(argv, directory) : PosixSpawn(argv, directory);
  return ShellResultFromErrno(err);
}

std::string GetModuleFileName() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink cuts a long path silently and adds no NUL, so a completely filled buffer is treated
  // as truncated.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace duzudora

namespace duzudora {

std::string GetEnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string();
}

std::string GetModuleFolder() {
  const std::string exe = GetModuleFileName();
  const size_t slash = exe.find_last_of('/');
  // For "/opt/app/prog" the last slash is at 8, and nine characters give "/opt/app/".
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

}  // namespace duzudora
