#pragma once
// SADP discovery over the SADP library: starts and stops it, keeps the
// devices it reports in a MAC-keyed dictionary and passes every report on to
// one state-change event.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/app/hikvision_sdk_intf.h"
#include "duzudora/core/lockable_dictionary.h"

namespace duzudora {

// One device as the library described it; immutable.
class TZQHikvisionSDKDiscoveredDevice final : public IZQHikvisionSDKDiscoveredDevice {
 public:
  explicit TZQHikvisionSDKDiscoveredDevice(const SADP_DEVICE_INFO& ADeviceInfo);

  TMACAddress GetMAC() const override { return FMAC; }
  std::string GetIPv4Address() const override { return FIPv4Address; }
  std::string GetIPv4SubnetMask() const override { return FIPv4SubnetMask; }
  std::string GetIPv4Gateway() const override { return FIPv4Gateway; }
  bool GetDHCPEnabled() const override { return FDHCPEnabled; }
  int32_t GetPort() const override { return FPort; }
  std::string GetDevDesc() const override { return FDevDesc; }
  std::string GetSerialNo() const override { return FSerialNO; }
  bool GetActivated() const override { return FActivated; }
  int32_t GetHttpPort() const override { return FHttpPort; }
  SADP_DEVICE_INFO GetDeviceInfo() const override { return FDeviceInfo; }

 private:
  TMACAddress FMAC;
  std::string FIPv4Address, FIPv4SubnetMask, FIPv4Gateway;
  bool FDHCPEnabled;
  int32_t FPort;
  int32_t FHttpPort;
  std::string FDevDesc;
  bool FActivated;
  std::string FSerialNO;
  SADP_DEVICE_INFO FDeviceInfo;
};

using TZQHikvisionSDKDeviceDiscoveryOnDeviceStateChangeEvent =
    std::function<void(const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& ADevice, int32_t AState)>;

class IZQHikvisionSDKDeviceDiscovery {
 public:
  virtual ~IZQHikvisionSDKDeviceDiscovery() = default;
  virtual bool GetActive() = 0;
  virtual bool StartFindDevices(TZQHikvisionSDKDeviceDiscoveryOnDeviceStateChangeEvent AOnDeviceFound) = 0;
  virtual bool StopFindDevices() = 0;
  virtual bool StopFindDevices(std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>>& ADevices) = 0;
  virtual bool ActivateDevice(const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& ADevice,
                              const std::string& APassword) = 0;
  virtual uint32_t GetLastError() = 0;
};

// Equal when SameMACAddress; hash: bytes 2 to 5 as one little-endian number.
struct TMACAddressHash {
  size_t operator()(const TMACAddress& AMAC) const;
};

class TZQHikvisionSDKDeviceDiscovery final
    : public IZQHikvisionSDKDeviceDiscovery,
      public std::enable_shared_from_this<TZQHikvisionSDKDeviceDiscovery> {
  struct Passkey {};

 public:
  explicit TZQHikvisionSDKDeviceDiscovery(Passkey) {}
  ~TZQHikvisionSDKDeviceDiscovery() override;
  static std::shared_ptr<TZQHikvisionSDKDeviceDiscovery> Create();

  bool GetActive() override { return FActive; }
  bool StartFindDevices(TZQHikvisionSDKDeviceDiscoveryOnDeviceStateChangeEvent AOnDeviceFound) override;
  bool StopFindDevices() override;
  bool StopFindDevices(std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>>& ADevices) override;
  bool ActivateDevice(const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& ADevice,
                      const std::string& APassword) override;
  uint32_t GetLastError() override;

  // The devices now in the dictionary.
  std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>> Devices();

 private:
  // The library gets a token, not the object: a report that arrives after
  // the object is gone finds no token and does nothing.
  static void DeviceCallback(const SADP_DEVICE_INFO* ADeviceInfo, void* AUserData);
  void HandleDevice(const SADP_DEVICE_INFO& ADeviceInfo);
  void* Token();

  // At most kMaxDiscoveredDevices; a new device beyond them is passed on to
  // the event but not kept.
  TLockableDictionary<TMACAddress, std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>, TMACAddressHash>
      FDevices;
  bool FFull = false;  // the bound was reached and logged (under FDevices' lock)
  TZQHikvisionSDKDeviceDiscoveryOnDeviceStateChangeEvent FOnDeviceStateChange;
  bool FActive = false;
  uintptr_t FToken = 0;
};

// Inactive, with an empty dictionary and no event.
std::shared_ptr<IZQHikvisionSDKDeviceDiscovery> CreateZQHikvisionSDKDeviceDiscovery();

}  // namespace duzudora
