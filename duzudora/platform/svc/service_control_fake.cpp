/*
 * Imitates a manager with a single service, driven by a script. Each service-control call is
 * logged first, so failed calls appear in the log too; a wrong handle is then reported ahead of
 * any scripted error. The two handles are fixed constants, and whether they are open is not
 * tracked.
 */
#include "duzudora/platform/svc/service_control_fake.h"

#include "duzudora/platform/win/win_thread.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

// The constant false lets a bool call set the error and return in one statement.
bool FakeServiceControlManager::Fail(uint32_t aCode) {
  SetLastError(aCode);
  return false;
}

std::vector<std::string> FakeServiceControlManager::Calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool FakeServiceControlManager::Deleted() {
  std::lock_guard lock(mutex_);
  return deleted_;
}

SC_HANDLE FakeServiceControlManager::OpenSCManager(uint32_t aAccess) {
  std::lock_guard lock(mutex_);
  calls_.push_back("OpenSCManager(" + std::to_string(aAccess) + ")");
  // The comma drops Fail's false and returns 0, the "no handle" value.
  if (script_.openManagerError != 0) return Fail(script_.openManagerError), 0;
  return kManager;
}

SC_HANDLE FakeServiceControlManager::OpenService(SC_HANDLE aManager, const std::string& aName,
                                                 uint32_t aAccess) {
  std::lock_guard lock(mutex_);
  // The name is only logged: any name opens the one service.
  calls_.push_back("OpenService(" + aName + "," + std::to_string(aAccess) + ")");
  if (aManager != kManager) return Fail(ERROR_INVALID_HANDLE), 0;
  if (script_.openServiceError != 0) return Fail(script_.openServiceError), 0;
  return kService;
}

bool FakeServiceControlManager::QueryServiceStatusEx(SC_HANDLE aService, SERVICE_STATUS_PROCESS& aStatus) {
  std::lock_guard lock(mutex_);
  calls_.push_back("QueryServiceStatusEx");
  if (aService != kService) return Fail(ERROR_INVALID_HANDLE);
  // Only queries with the right handle count, and a failing one uses up no state. With states {3,
  // 1} and failure number 2, the answers are 3, an error, then 1. Counting starts at 1, so 0
  // matches no query.
  if (++statusQueries_ == script_.failStatusQueryNumber) return Fail(script_.statusError);
  aStatus = SERVICE_STATUS_PROCESS{};
  // The script must hold at least one state, as front() on an empty deque is undefined.
  aStatus.dwCurrentState = script_.states.front();
  aStatus.dwWaitHint = script_.waitHint;
  if (script_.states.size() > 1) script_.states.pop_front();
  return true;
}

bool FakeServiceControlManager::ControlService(SC_HANDLE aService, uint32_t aControl,
                                               SERVICE_STATUS& aStatus) {
  std::lock_guard lock(mutex_);
  calls_.push_back("ControlService(" + std::to_string(aControl) + ")");
  if (aService != kService) return Fail(ERROR_INVALID_HANDLE);
  if (script_.stopError != 0) return Fail(script_.stopError);
  aStatus = SERVICE_STATUS{};
  // Stopping does not alter the scripted states; later queries go on through the list as before.
  aStatus.dwCurrentState = SERVICE_STOP_PENDING;
  return true;
}

bool FakeServiceControlManager::DeleteService(SC_HANDLE aService) {
  std::lock_guard lock(mutex_);
  calls_.push_back("DeleteService");
  if (aService != kService) return Fail(ERROR_INVALID_HANDLE);
  if (script_.deleteError != 0) return Fail(script_.deleteError);
  // Deletion is only noted for Deleted(); the service handle keeps working afterwards.
  deleted_ = true;
  return true;
}

bool FakeServiceControlManager::QueryServiceConfig(SC_HANDLE aService, QUERY_SERVICE_CONFIG* aConfig,
                                                   uint32_t aBufSize, uint32_t& aBytesNeeded) {
  std::lock_guard lock(mutex_);
  calls_.push_back("QueryServiceConfig(" + std::to_string(aBufSize) + ")");
  if (aService != kService) return Fail(ERROR_INVALID_HANDLE);
  // The Win32 record: nine fields and the UTF-16 texts behind them.
  const uint32_t needed = 36 + 2 * static_cast<uint32_t>(script_.binaryPath.size() + 1);
  if (aConfig == nullptr || aBufSize < needed) {
    aBytesNeeded = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // Checked after the size, so a sizing call still gets its byte count when a configuration error
  // is scripted.
  if (script_.configError != 0) return Fail(script_.configError);
  aConfig->BinaryPathName = script_.binaryPath;
  return true;
}

bool FakeServiceControlManager::CloseServiceHandle(SC_HANDLE aHandle) {
  std::lock_guard lock(mutex_);
  calls_.push_back(aHandle == kManager   ? "CloseServiceHandle(manager)"
                   : aHandle == kService ? "CloseServiceHandle(service)"
                                         : "CloseServiceHandle(?)");
  // Fail runs only for an unknown handle, so a valid close leaves the last error untouched.
  return aHandle == kManager || aHandle == kService || Fail(ERROR_INVALID_HANDLE);
}

}  // namespace duzudora
