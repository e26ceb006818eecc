#pragma once
// A scripted service-control manager for tests: one service, whose states
// come from a script, and a record of every call.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/platform/svc/service_control.h"

namespace duzudora {

class FakeServiceControlManager final : public ServiceControlManager {
 public:
  struct Script {
    uint32_t openManagerError = 0;  // nonzero: OpenSCManager fails with it
    uint32_t openServiceError = 0;
    std::string binaryPath;
    // States answered by successive status queries; the last one repeats.
    std::deque<uint32_t> states{SERVICE_STOPPED};
    uint32_t waitHint = 0;
    int failStatusQueryNumber = 0;  // 1-based query that fails; 0 none
    uint32_t statusError = 0;
    uint32_t stopError = 0;
    uint32_t deleteError = 0;
    uint32_t configError = 0;  // the second (sized) configuration query fails
  };

  explicit FakeServiceControlManager(Script aScript) : script_(std::move(aScript)) {}

  std::vector<std::string> Calls();
  bool Deleted();

  SC_HANDLE OpenSCManager(uint32_t aAccess) override;
  SC_HANDLE OpenService(SC_HANDLE aManager, const std::string& aName, uint32_t aAccess) override;
  bool QueryServiceStatusEx(SC_HANDLE aService, SERVICE_STATUS_PROCESS& aStatus) override;
  bool ControlService(SC_HANDLE aService, uint32_t aControl, SERVICE_STATUS& aStatus) override;
  bool DeleteService(SC_HANDLE aService) override;
  bool QueryServiceConfig(SC_HANDLE aService, QUERY_SERVICE_CONFIG* aConfig, uint32_t aBufSize,
                          uint32_t& aBytesNeeded) override;
  bool CloseServiceHandle(SC_HANDLE aHandle) override;

 private:
  static constexpr SC_HANDLE kManager = 0x100;
  static constexpr SC_HANDLE kService = 0x200;
  bool Fail(uint32_t aCode);

  std::mutex mutex_;
  Script script_;
  std::vector<std::string> calls_;
  int statusQueries_ = 0;
  bool deleted_ = false;
};

}  // namespace duzudora
