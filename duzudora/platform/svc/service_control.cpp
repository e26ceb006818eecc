/*
 * Keeps the one process-wide service manager and supplies a default that opens a manager handle
 * but no service. Callers go through CurrentServiceControlManager, which creates the default on
 * first use and again after the manager was set to null.
 */
#include "duzudora/platform/svc/service_control.h"

#include <mutex>

#include "duzudora/platform/win/win_thread.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

namespace {

// Linux has no Windows services: the manager opens, "npf" does not exist.
class MachineServiceControlManager final : public ServiceControlManager {
 public:
  SC_HANDLE OpenSCManager(uint32_t) override { return 1; }
  SC_HANDLE OpenService(SC_HANDLE aManager, const std::string&, uint32_t) override {
    // A zero manager handle is reported as such, ahead of the missing service.
    SetLastError(aManager == 0 ? ERROR_INVALID_HANDLE : ERROR_SERVICE_DOES_NOT_EXIST);
    return 0;
  }
  bool QueryServiceStatusEx(SC_HANDLE, SERVICE_STATUS_PROCESS&) override { return Invalid(); }
  bool ControlService(SC_HANDLE, uint32_t, SERVICE_STATUS&) override { return Invalid(); }
  bool DeleteService(SC_HANDLE) override { return Invalid(); }
  bool QueryServiceConfig(SC_HANDLE, QUERY_SERVICE_CONFIG*, uint32_t, uint32_t&) override {
    return Invalid();
  }
  // 1 is the only handle given out; closing it changes no state.
  bool CloseServiceHandle(SC_HANDLE aHandle) override { return aHandle == 1 || Invalid(); }

 private:
  static bool Invalid() {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
};

std::mutex g_serviceMutex;
std::shared_ptr<ServiceControlManager> g_manager;

}  // namespace

std::shared_ptr<ServiceControlManager> SetServiceControlManager(
    std::shared_ptr<ServiceControlManager> aManager) {
  std::lock_guard lock(g_serviceMutex);
  std::swap(g_manager, aManager);
  return aManager;
}

ServiceControlManager& CurrentServiceControlManager() {
  std::lock_guard lock(g_serviceMutex);
  if (!g_manager) g_manager = std::make_shared<MachineServiceControlManager>();
  // The reference outlives the lock but owns nothing, so it must not be used once a replaced
  // manager's last shared_ptr is gone.
  return *g_manager;
}

}  // namespace duzudora
