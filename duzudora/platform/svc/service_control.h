#pragma once
// The Windows service-control calls the packet-driver service mode makes,
// with Win32 error codes through GetLastError. The default manager answers
// as a Windows machine without the "npf" service; tests install a scripted
// one.
#include <cstdint>
#include <memory>
#include <string>

namespace duzudora {

using SC_HANDLE = uintptr_t;  // 0: no handle

inline constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr uint32_t SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr uint32_t SERVICE_QUERY_STATUS = 0x0004;
inline constexpr uint32_t SERVICE_STOP = 0x0020;
inline constexpr uint32_t DELETE = 0x10000;

inline constexpr uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr uint32_t SC_STATUS_PROCESS_INFO = 0;

inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_START_PENDING = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr uint32_t SERVICE_RUNNING = 4;
inline constexpr uint32_t SERVICE_PAUSED = 7;

inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_SERVICE_REQUEST_TIMEOUT = 1053;

// 36 bytes, as QueryServiceStatusEx fills it.
struct SERVICE_STATUS_PROCESS {
  uint32_t dwServiceType;
  uint32_t dwCurrentState;
  uint32_t dwControlsAccepted;
  uint32_t dwWin32ExitCode;
  uint32_t dwServiceSpecificExitCode;
  uint32_t dwCheckPoint;
  uint32_t dwWaitHint;
  uint32_t dwProcessId;
  uint32_t dwServiceFlags;
};
static_assert(sizeof(SERVICE_STATUS_PROCESS) == 36);

struct SERVICE_STATUS {
  uint32_t dwServiceType, dwCurrentState, dwControlsAccepted, dwWin32ExitCode, dwServiceSpecificExitCode,
      dwCheckPoint, dwWaitHint;
};

// The part of a service's configuration the program reads.
struct QUERY_SERVICE_CONFIG {
  std::string BinaryPathName;  // UTF-8 form of the Windows path
};

class ServiceControlManager {
 public:
  virtual ~ServiceControlManager() = default;
  // Each failing call leaves its Win32 code in GetLastError.
  virtual SC_HANDLE OpenSCManager(uint32_t aAccess) = 0;
  virtual SC_HANDLE OpenService(SC_HANDLE aManager, const std::string& aName, uint32_t aAccess) = 0;
  virtual bool QueryServiceStatusEx(SC_HANDLE aService, SERVICE_STATUS_PROCESS& aStatus) = 0;
  virtual bool ControlService(SC_HANDLE aService, uint32_t aControl, SERVICE_STATUS& aStatus) = 0;
  virtual bool DeleteService(SC_HANDLE aService) = 0;
  // With aConfig null or aBufSize below the size needed: false, error 122
  // and aBytesNeeded set.
  virtual bool QueryServiceConfig(SC_HANDLE aService, QUERY_SERVICE_CONFIG* aConfig, uint32_t aBufSize,
                                  uint32_t& aBytesNeeded) = 0;
  virtual bool CloseServiceHandle(SC_HANDLE aHandle) = 0;
};

// Replaces the manager (nullptr: the machine's); returns the previous one.
std::shared_ptr<ServiceControlManager> SetServiceControlManager(
    std::shared_ptr<ServiceControlManager> aManager);
ServiceControlManager& CurrentServiceControlManager();

}  // namespace duzudora
