#pragma once
// The packet-driver service mode: started with "installnpf" or
// "uninstallnpf" (after "-" or "/", any letter case), the program opens no
// window, installs the packet-capture driver through the SADP library or
// removes its "npf" service, and ends with an exit code.
#include <cstdint>
#include <span>
#include <string>

#include "duzudora/platform/svc/service_control.h"

namespace duzudora {

// True when a switch asked for service mode, which then ran and left its
// result in aExitCode; false (nothing done) otherwise. "installnpf" wins
// when both switches are given.
bool RunCommandLineMode(std::span<const std::string> aParams, uint32_t& aExitCode);

// One start-and-stop cycle of the SADP library: 0, or the library's error.
uint32_t SADPStartStop(int32_t AInstallNPF);
bool CheckPacketDriver();
uint32_t InstallPacketDriver();
// Removes the "npf" service when it belongs to this program: 0, or the
// Win32 error of the failed step (ERROR_SERVICE_REQUEST_TIMEOUT when the
// service stays stop-pending too long).
uint32_t UninstallPacketDriver();
// The same, judging the service's path against AProgramFolder.
uint32_t UninstallPacketDriver(const std::string& AProgramFolder);
bool QueryServiceState(SC_HANDLE AService, uint32_t& AState, uint32_t& AWaitHint);
bool StopService(SC_HANDLE AService);
// True when the service's program lies in the program's folder or in the
// folder above it (never a drive or file-system root).
bool IsServiceOfProgram(SC_HANDLE AService);
bool IsServiceOfProgram(SC_HANDLE AService, const std::string& AProgramFolder);

// Whether aPath lies in aFolder, comparing Windows paths component by
// component without regard to case; false when aFolder is a root.
bool IsPathInFolder(const std::string& aPath, const std::string& aFolder);
// The folder above aFolder ("" for a root).
std::string ParentFolder(const std::string& aFolder);

// The stop-pending wait gives up after this long, or after the service's
// wait hint when that is longer.
inline constexpr uint32_t kServiceStopTimeoutMs = 60000;
// The sleep of the stop-pending poll (nullptr: Sleep); returns the previous one.
using TServiceSleepFunc = void (*)(uint32_t aMilliseconds);
TServiceSleepFunc SetServiceModeSleep(TServiceSleepFunc aSleep);

}  // namespace duzudora
