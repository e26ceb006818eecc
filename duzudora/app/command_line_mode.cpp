/*
 * Runs the packet-driver service mode: RunCommandLineMode picks the switch, installing goes
 * through one SADP start-and-stop cycle, and removal goes through the service control manager.
 * Removal opens "npf", checks by path that the service belongs to this program, stops it if it
 * runs, waits for the stop and then deletes it. The path helpers at the top serve that ownership
 * check. Failed steps pass their error on through GetLastError, so helpers put the code back after
 * logging. The poll's sleep function is the one piece of shared state here and can be swapped.
 */
#include "duzudora/app/command_line_mode.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/sadp/sadp.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

namespace {

// Just the rights that removal uses: delete, stop, and reading status and configuration. 0x10000 +
// 0x20 + 0x4 + 0x1 gives the 0x10025 asserted below.
constexpr uint32_t kNpfAccess = DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG;
static_assert(kNpfAccess == 0x10025);

void DefaultSleep(uint32_t ms) { Sleep(ms); }
std::atomic<TServiceSleepFunc> g_sleep{&DefaultSleep};

// Folds A to Z only; other characters, accented letters included, must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// aName must be given in lower case, since only the parameter is folded. "/InstallNPF" matches
// "installnpf"; "--installnpf" does not, because just one leading character is dropped.
bool IsSwitch(const std::string& aParam, const char* aName) {
  if (aParam.size() < 2 || (aParam[0] != '-' && aParam[0] != '/')) return false;
  const std::string rest = aParam.substr(1);
  const std::string name = aName;
  if (rest.size() != name.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i)
    if (Lower(rest[i]) != name[i]) return false;
  return true;
}

// Components of a Windows path, lower case; quotes, "\??\" prefixes, "."
// and ".." resolved.
std::vector<std::string> PathComponents(std::string path) {
  size_t first = path.find_first_not_of(" \t");
  path = first == std::string::npos ? std::string() : path.substr(first);
  // A quoted path ends at its closing quote, so arguments after it are dropped. Without a closing
  // quote the rest of the text is taken. The quote has to go first, or the prefix test below would
  // not see the start of the path.
  if (!path.empty() && path[0] == '"') {
    const size_t close = path.find('"', 1);
    path = path.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  // Both prefixes are four characters long, which the substr(4) relies on.
  for (const char* prefix : {"\\??\\", "\\\\?\\"}) {
    if (path.rfind(prefix, 0) == 0) path = path.substr(4);
  }
  std::vector<std::string> parts;
  std::string part;
  // Ends one component. Empty parts from doubled separators vanish, and ".." takes back the part
  // before it: "C:\Apps\x\..\Duz" gives "c:", "apps", "duz".
  auto flush = [&] {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : path) {
    if (c == '\\' || c == '/')
      flush();
    else
      part += Lower(c);
  }
  // The last component has no separator after it, so it is added here.
  flush();
  return parts;
}

// No components at all, or just a drive such as "c:".
bool IsRoot(const std::vector<std::string>& parts) {
  return parts.empty() || (parts.size() == 1 && parts[0].size() == 2 && parts[0][1] == ':');
}

}  // namespace

// The atomic exchange hands back the previous function, so a caller can restore it later.
TServiceSleepFunc SetServiceModeSleep(TServiceSleepFunc aSleep) {
  return g_sleep.exchange(aSleep ? aSleep : &DefaultSleep);
}

bool IsPathInFolder(const std::string& aPath, const std::string& aFolder) {
  const std::vector<std::string> folder = PathComponents(aFolder);
  // An empty component list would be a prefix of every path, and a bare drive would take in
  // everything on it.
  if (IsRoot(folder)) return false;
  const std::vector<std::string> path = PathComponents(aPath);
  // Whole components are compared, so "C:\Apps\Duz2\a.sys" is not in "C:\Apps\Duz". The size test
  // must come first, because std::equal reads as many items from path as folder holds.
  return path.size() >= folder.size() && std::equal(folder.begin(), folder.end(), path.begin());
}

// "C:\Apps\Duz\" gives "C:\Apps", and "C:\Apps" gives "C:", which IsPathInFolder then refuses as a
// root.
std::string ParentFolder(const std::string& aFolder) {
  std::string f = aFolder;
  while (f.size() > 1 && (f.back() == '\\' || f.back() == '/')) f.pop_back();
  const size_t sep = f.find_last_of("\\/");
  if (sep == std::string::npos) return {};
  return f.substr(0, sep == 0 ? 1 : sep);
}

bool RunCommandLineMode(std::span<const std::string> aParams, uint32_t& aExitCode) {
  if (aParams.empty()) return false;
  // Searched in a pass of its own, before the other switch, so the order on the command line does
  // not matter.
  for (const auto& p : aParams) {
    if (IsSwitch(p, "installnpf")) {
      // A driver that already passes the check is not installed again.
      aExitCode = CheckPacketDriver() ? 0 : InstallPacketDriver();
      return true;
    }
  }
  for (const auto& p : aParams) {
    if (IsSwitch(p, "uninstallnpf")) {
      aExitCode = UninstallPacketDriver();
      return true;
    }
  }
  return false;
}

// AInstallNPF is handed to SADP_Start_V30: CheckPacketDriver passes 0 and InstallPacketDriver 1.
// The library is stopped only after a successful start.
uint32_t SADPStartStop(int32_t AInstallNPF) {
  if (SADP_Start_V30(nullptr, AInstallNPF, nullptr)) {
    SADP_Stop();
    return 0;
  }
  const uint32_t code = SADP_GetLastError();
  LogCallerMessageFmt("SADP_Start failed: %d", {code});
  return code;
}

bool CheckPacketDriver() { return SADPStartStop(0) == 0; }

uint32_t InstallPacketDriver() { return SADPStartStop(1); }

bool QueryServiceState(SC_HANDLE AService, uint32_t& AState, uint32_t& AWaitHint) {
  SERVICE_STATUS_PROCESS status{};
  if (!CurrentServiceControlManager().QueryServiceStatusEx(AService, status)) {
    // Saved before logging and set again afterwards, since the log call may change the thread's
    // last error and UninstallPacketDriver reads it after a false return.
    const uint32_t err = GetLastError();
    LogCallerMessageFmt("QueryServiceStatusEx failed: %d", {err});
    SetLastError(err);
    return false;
  }
  AState = status.dwCurrentState;
  AWaitHint = status.dwWaitHint;
  return true;
}

bool StopService(SC_HANDLE AService) {
  SERVICE_STATUS status{};
  if (!CurrentServiceControlManager().ControlService(AService, SERVICE_CONTROL_STOP, status)) {
    const uint32_t err = GetLastError();
    LogCallerMessageFmt("StopService failed: %d", {err});
    SetLastError(err);
    return false;
  }
  return true;
}

// Failures answer false as well, so a service whose path cannot be read is not removed.
bool IsServiceOfProgram(SC_HANDLE AService, const std::string& AProgramFolder) {
  ServiceControlManager& scm = CurrentServiceControlManager();
  uint32_t needed = 0;
  // The call without a buffer is expected to fail and to report the needed size.
  if (scm.QueryServiceConfig(AService, nullptr, 0, needed)) return false;  // no size learnt
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  QUERY_SERVICE_CONFIG config;
  if (!scm.QueryServiceConfig(AService, &config, needed, needed)) {
    LogCallerMessageFmt("QueryServiceConfig failed: %d", {GetLastError()});
    return false;
  }
  if (IsPathInFolder(config.BinaryPathName, AProgramFolder)) return true;
  return IsPathInFolder(config.BinaryPathName, ParentFolder(AProgramFolder));
}

bool IsServiceOfProgram(SC_HANDLE AService) { return IsServiceOfProgram(AService, ProgramDir()); }

uint32_t UninstallPacketDriver() { return UninstallPacketDriver(ProgramDir()); }

uint32_t UninstallPacketDriver(const std::string& AProgramFolder) {
  ServiceControlManager& scm = CurrentServiceControlManager();
  const SC_HANDLE manager = scm.OpenSCManager(SC_MANAGER_ALL_ACCESS);
  if (manager == 0) {
    const uint32_t err = GetLastError();
    LogCallerMessageFmt("OpenSCManager failed: %d", {err});
    return err;
  }
  const SC_HANDLE service = scm.OpenService(manager, "npf", kNpfAccess);
  if (service == 0) {
    const uint32_t err = GetLastError();
    LogCallerMessageFmt("OpenService failed: %d", {err});
    scm.CloseServiceHandle(manager);
    return err;
  }

  // Stays 0 when the service is not this program's or is left alone in another state.
  uint32_t result = 0;
  uint32_t state = 0, waitHint = 0;
  // The lambda lets each step return early while both handles are still closed below.
  [&] {
    if (!IsServiceOfProgram(service, AProgramFolder)) return;  // another installation's service
    if (!QueryServiceState(service, state, waitHint)) {
      result = GetLastError();
      return;
    }
    if (state == SERVICE_RUNNING) {
      if (!StopService(service) || !QueryServiceState(service, state, waitHint)) {
        result = GetLastError();
        return;
      }
    }
    // A tenth of the wait hint, held between 1 and 10 seconds: a hint of 30000 ms polls every 3000
    // ms, a hint of 0 every 1000 ms.
    const uint32_t interval = std::clamp<uint32_t>(waitHint / 10, 1000, 10000);
    // A service may stay stop-pending for good: give up after the longer of
    // the fixed limit and its own wait hint.
    uint64_t limit = std::max<uint64_t>(kServiceStopTimeoutMs, waitHint);
    uint64_t waited = 0;
    while (state == SERVICE_STOP_PENDING) {
      if (waited >= limit) {
        LogCallerMessageFmt("Service stop timed out after %d ms", {waited});
        result = ERROR_SERVICE_REQUEST_TIMEOUT;
        return;
      }
      g_sleep.load()(interval);
      // Counts the requested sleeps, not measured time: with 1000 ms steps and a 60000 ms limit,
      // the wait ends after 60 sleeps.
      waited += interval;
      if (!QueryServiceState(service, state, waitHint)) {
        result = GetLastError();
        return;
      }
      // A longer hint reported during the wait extends the limit; a shorter one never cuts it.
      limit = std::max<uint64_t>(limit, waitHint);
    }
    if (!QueryServiceState(service, state, waitHint)) {
      result = GetLastError();
      return;
    }
    if (state != SERVICE_STOPPED) return;  // paused or started again: left alone
    if (!scm.DeleteService(service)) {
      result = GetLastError();
      LogCallerMessageFmt("DeleteService failed: %d", {result});
    }
  }();
  scm.CloseServiceHandle(service);
  scm.CloseServiceHandle(manager);
  return result;
}

}  // namespace duzudora
