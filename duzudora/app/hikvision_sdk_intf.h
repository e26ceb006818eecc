/*
 * Gives read-only access to one SADP device without tying callers to the class that stores it.
 * GetDeviceInfo returns the library's whole record, for callers that need values without a getter
 * here, such as the IPv6 settings.
 */
#pragma once
// One SADP device as the SADP library described it.
#include <cstdint>
#include <string>

#include "duzudora/app/device_config_common.h"
#include "duzudora/platform/sadp/sadp.h"

namespace duzudora {

class IZQHikvisionSDKDiscoveredDevice {
 public:
  // Virtual, so that destroying a device through this interface also runs the implementing class's
  // destructor.
  virtual ~IZQHikvisionSDKDiscoveredDevice() = default;
  virtual TMACAddress GetMAC() const = 0;
  virtual std::string GetIPv4Address() const = 0;
  virtual std::string GetIPv4SubnetMask() const = 0;
  virtual std::string GetIPv4Gateway() const = 0;
  virtual bool GetDHCPEnabled() const = 0;
  virtual int32_t GetPort() const = 0;
  virtual std::string GetDevDesc() const = 0;
  virtual std::string GetSerialNo() const = 0;
  virtual bool GetActivated() const = 0;
  virtual int32_t GetHttpPort() const = 0;
  virtual SADP_DEVICE_INFO GetDeviceInfo() const = 0;
};

}  // namespace duzudora
