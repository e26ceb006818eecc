/*
 * Maps thread, process and last-error calls onto Linux. The last error is kept per thread and
 * stored as given, so converting an errno value is left to the caller.
 */
#include "duzudora/platform/win/win_thread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>

#include <chrono>
#include <thread>

#include "duzudora/platform/win/win_types.h"

namespace duzudora {

namespace {
thread_local uint32_t t_lastError = ERROR_SUCCESS;
}

void Sleep(uint32_t milliseconds) {
  // Zero gives up the time slice without a timed wait.
  if (milliseconds == 0) {
    ::sched_yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// True means the yield call succeeded, not that another thread ran.
bool SwitchToThread() { return ::sched_yield() == 0; }

uint32_t GetCurrentThreadId() {
  // Cached per thread, so only the first call enters the kernel.
  thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
  return id;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

uint32_t Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      // EEXIST (17), for example, becomes 0x20000011.
      return 0x20000000u | static_cast<uint32_t>(err);  // customer bit: errno kept
  }
}

}  // namespace duzudora
