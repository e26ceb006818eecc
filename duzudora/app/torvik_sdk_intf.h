#pragma once
// The own discovery's view of one answering device, as the uniform device
// record reads it.
#include <cstdint>
#include <string>

#include "duzudora/app/device_config_common.h"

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

}  // namespace duzudora
