#pragma once
// The own multicast discovery as the program uses it: one answering device,
// the outcome of a call and the discovery itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "duzudora/app/device_config_common.h"
#include "duzudora/core/enum_type_info.h"

namespace duzudora {

class IZQTorvikSDKDeviceDiscoveredDevice {
 public:
  virtual ~IZQTorvikSDKDeviceDiscoveredDevice() = default;
  virtual TMACAddress GetMAC() const = 0;
  virtual bool GetDHCPEnabled() const = 0;
  virtual std::string GetIP() const = 0;
  virtual std::string GetIPMask() const = 0;
  virtual std::string GetGateway() const = 0;
  virtual int32_t GetTCPPort() const = 0;
  virtual std::string GetName() const = 0;
  virtual std::string GetDescription() const = 0;
  virtual std::string GetProductName() const = 0;  // 8-bit text
};

enum class TZQTorvikSDKDeviceDiscoveryFindResult : uint8_t {
  dfrSuccess,
  dfrInvalidLocalIP,
  dfrInvalidUDPPort,
  dfrOtherError,
  dfrDeviceNotFound,
};
DUZ_ENUM_TYPE_INFO(TZQTorvikSDKDeviceDiscoveryFindResult, "dfrSuccess", "dfrInvalidLocalIP",
                   "dfrInvalidUDPPort", "dfrOtherError", "dfrDeviceNotFound")

// Runs on a thread-pool worker, never on the caller of FindDevices.
using TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent =
    std::function<void(const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& Device, int32_t UserData)>;

class IZQTorvikSDKDeviceDiscovery {
 public:
  virtual ~IZQTorvikSDKDeviceDiscovery() = default;
  // One pass: four find requests per local IPv4 interface, then listening;
  // each answering device is reported once. Blocks for the whole pass.
  virtual TZQTorvikSDKDeviceDiscoveryFindResult FindDevices(
      TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent OnDeviceFound, int32_t ADeviceFoundUserData) = 0;
  // Looks for one device by its MAC. AIP and AIPMask are emptied first;
  // ATCPPort is set only when the device answered.
  virtual TZQTorvikSDKDeviceDiscoveryFindResult QueryDeviceIPAddress(const TMACAddress& AMAC,
                                                                     std::string& AIP, std::string& AIPMask,
                                                                     int32_t& ATCPPort) = 0;
};

}  // namespace duzudora
