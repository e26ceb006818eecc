/*
 * Runs a SADP library session and mirrors its reports in a dictionary keyed by MAC. The session
 * carries a numeric token instead of an object pointer; DeviceCallback looks the token up in a
 * process-wide registry and passes the report to the object if it is still alive. HandleDevice
 * updates the dictionary under its lock and then raises the event. StartFindDevices ends any
 * earlier session first, and a successful stop empties the dictionary.
 */
#include "duzudora/app/hikvision_sdk_discovery.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "duzudora/app/hikvision_common.h"
#include "duzudora/core/zq_debug_log.h"

namespace duzudora {

namespace {

// Live discovery objects by the token their library session carries.
struct Registry {
  // Guards both the counter and the map.
  std::mutex mutex;
  // Incremented before use, so the first token is 1 and 0 can mean "no token yet".
  uintptr_t next = 0;
  // Weak, so that registration does not keep a discovery object alive.
  std::unordered_map<uintptr_t, std::weak_ptr<TZQHikvisionSDKDeviceDiscovery>> objects;
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // callbacks may come during shutdown
  return *registry;
}

}  // namespace

// The two flags read differently: DHCP is on when its byte is 1, but a device counts as activated
// when its byte is 0. The whole record is kept beside the decoded fields for GetDeviceInfo.
TZQHikvisionSDKDiscoveredDevice::TZQHikvisionSDKDiscoveredDevice(const SADP_DEVICE_INFO& ADeviceInfo)
    : FMAC(StringToMACAddress(SADPDeviceInfoText(ADeviceInfo.szMAC, sizeof ADeviceInfo.szMAC))),
      FIPv4Address(SADPDeviceInfoText(ADeviceInfo.szIPv4Address, sizeof ADeviceInfo.szIPv4Address)),
      FIPv4SubnetMask(SADPDeviceInfoText(ADeviceInfo.szIPv4SubnetMask, sizeof ADeviceInfo.szIPv4SubnetMask)),
      FIPv4Gateway(SADPDeviceInfoText(ADeviceInfo.szIPv4Gateway, sizeof ADeviceInfo.szIPv4Gateway)),
      FDHCPEnabled(ADeviceInfo.byDhcpEnabled == 1),
      FPort(static_cast<int32_t>(ADeviceInfo.dwPort)),
      FHttpPort(ADeviceInfo.wHttpPort),
      FDevDesc(SADPDeviceInfoText(ADeviceInfo.szDevDesc, sizeof ADeviceInfo.szDevDesc)),
      FActivated(ADeviceInfo.byActivated == 0),
      FSerialNO(SADPDeviceInfoText(ADeviceInfo.szSerialNO, sizeof ADeviceInfo.szSerialNO)),
      FDeviceInfo(ADeviceInfo) {}

// Bytes 2 to 5 of 01 02 03 04 give 0x04030201. Addresses that differ only in bytes 0 and 1 share a
// hash and are told apart by the equality test.
size_t TMACAddressHash::operator()(const TMACAddress& AMAC) const {
  return static_cast<size_t>(uint32_t{AMAC[2]} | (uint32_t{AMAC[3]} << 8) | (uint32_t{AMAC[4]} << 16) |
                             (uint32_t{AMAC[5]} << 24));
}

// The private Passkey makes this the way to obtain an object, so a shared_ptr owns it, which
// weak_from_this in Token needs.
std::shared_ptr<TZQHikvisionSDKDeviceDiscovery> TZQHikvisionSDKDeviceDiscovery::Create() {
  return std::make_shared<TZQHikvisionSDKDeviceDiscovery>(Passkey{});
}

std::shared_ptr<IZQHikvisionSDKDeviceDiscovery> CreateZQHikvisionSDKDeviceDiscovery() {
  return TZQHikvisionSDKDeviceDiscovery::Create();
}

// The token is removed before the library is stopped, so a report arriving in between finds no
// entry. The registry lock is released by then.
TZQHikvisionSDKDeviceDiscovery::~TZQHikvisionSDKDeviceDiscovery() {
  if (FToken != 0) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.objects.erase(FToken);
  }
  if (FActive) StopFindDevices();
}

// Registers on first use and not in the constructor, where weak_from_this would still be empty.
// Later sessions of the same object reuse the token.
void* TZQHikvisionSDKDeviceDiscovery::Token() {
  if (FToken == 0) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    FToken = ++r.next;
    r.objects[FToken] = weak_from_this();
  }
  return reinterpret_cast<void*>(FToken);
}

bool TZQHikvisionSDKDeviceDiscovery::StartFindDevices(
    TZQHikvisionSDKDeviceDiscoveryOnDeviceStateChangeEvent AOnDeviceFound) {
  StopFindDevices();
  // Set before the library starts, as a report may arrive as soon as it runs.
  FOnDeviceStateChange = std::move(AOnDeviceFound);
  SADP_SetAutoRequestInterval(5);
  void* token = Token();
  // The second start, with 1 as its middle argument, is tried only when the first fails; the error
  // logged is then that of the second.
  if (!SADP_Start_V30(&DeviceCallback, 0, token) && !SADP_Start_V30(&DeviceCallback, 1, token)) {
    LogCallerMessageFmt("SADP_Start_V30 failed: %d", {SADP_GetLastError()});
    return false;
  }
  FActive = true;
  return true;
}

bool TZQHikvisionSDKDeviceDiscovery::StopFindDevices() {
  std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>> dropped;
  return StopFindDevices(dropped);
}

// An inactive object succeeds with an empty list. If the library refuses to stop, the list is
// empty too, but the object stays active and keeps its devices, so the call can be repeated.
bool TZQHikvisionSDKDeviceDiscovery::StopFindDevices(
    std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>>& ADevices) {
  ADevices.clear();
  if (!FActive) return true;
  if (!SADP_Stop()) {
    LogCallerMessageFmt("SADP_Stop failed: %d", {SADP_GetLastError()});
    return false;
  }
  FActive = false;
  FDevices.Lock();
  for (const auto& [mac, device] : FDevices) ADevices.push_back(device);
  FDevices.clear();
  FDevices.Unlock();
  return true;
}

bool TZQHikvisionSDKDeviceDiscovery::ActivateDevice(
    const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& ADevice, const std::string& APassword) {
  if (!ADevice) return false;
  return SADP_ActivateDevice(ADevice->GetSerialNo().c_str(), APassword.c_str());
}

uint32_t TZQHikvisionSDKDeviceDiscovery::GetLastError() { return SADP_GetLastError(); }

std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>> TZQHikvisionSDKDeviceDiscovery::Devices() {
  std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>> devices;
  FDevices.Lock();
  for (const auto& [mac, device] : FDevices) devices.push_back(device);
  FDevices.Unlock();
  return devices;
}

// Holds the registry lock only for the lookup. The shared_ptr taken there keeps the object alive
// until HandleDevice returns.
void TZQHikvisionSDKDeviceDiscovery::DeviceCallback(const SADP_DEVICE_INFO* ADeviceInfo, void* AUserData) {
  if (ADeviceInfo == nullptr) return;
  std::shared_ptr<TZQHikvisionSDKDeviceDiscovery> self;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const auto it = r.objects.find(reinterpret_cast<uintptr_t>(AUserData));
    if (it == r.objects.end()) return;
    // Yields null when the last owner has gone but the destructor has not yet removed the token.
    self = it->second.lock();
  }
  if (!self) return;
  // An exception must not travel into the library that called this function, so it ends here in
  // the log.
  try {
    self->HandleDevice(*ADeviceInfo);
  } catch (...) {
    LogCurrentException();
  }
}

// Add, update and restart reports all store the newest record, whether or not the device was
// known; SADP_DEC removes it. Any other state leaves the dictionary alone, yet still reaches the
// event.
void TZQHikvisionSDKDeviceDiscovery::HandleDevice(const SADP_DEVICE_INFO& ADeviceInfo) {
  auto device = std::make_shared<TZQHikvisionSDKDiscoveredDevice>(ADeviceInfo);
  const int32_t state = ADeviceInfo.iResult;
  FDevices.Lock();
  try {
    if (state == SADP_ADD || state == SADP_UPDATE || state == SADP_RESTART) {
      // A full dictionary still takes the latest record of a device it holds.
      const auto known = FDevices.find(device->GetMAC());
      if (known != FDevices.end()) {
        known->second = device;
      } else if (FDevices.size() < static_cast<size_t>(kMaxDiscoveredDevices)) {
        FDevices.emplace(device->GetMAC(), device);
      } else if (!FFull) {
        FFull = true;
        LogCallerMessageFmt("SADP device list full at %d devices; new devices are not kept",
                            {kMaxDiscoveredDevices});
      }
    } else if (state == SADP_DEC)
      FDevices.erase(device->GetMAC());
  } catch (...) {
    // The lock is taken and released by hand, so the exception path has to release it before
    // passing the error on.
    FDevices.Unlock();
    throw;
  }
  FDevices.Unlock();
  // Raised after unlocking, so a slow handler does not hold up other users of the dictionary.
  if (FOnDeviceStateChange) FOnDeviceStateChange(device, state);
}

}  // namespace duzudora
