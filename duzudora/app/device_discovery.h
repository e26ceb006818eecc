/*
 * Defines a common read-only interface for found devices, one extended interface per discovery
 * source, and the classes that implement them. TZQDiscoveredDevice stores the common values and
 * answers all the shared getters, while each final class adds its source object. Both interface
 * branches inherit the common interface virtually, so a final class holds it once and the stored
 * getters serve either route.
 */
#pragma once
// The uniform record of one found camera, whichever discovery found it. The
// device list uses only IZQDiscoveredDevice; the source record is reached
// through the manufacturer's interface (a failed cast: another discovery).
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/app/device_config_common.h"
#include "duzudora/app/hikvision_sdk_intf.h"
#include "duzudora/app/torvik_sdk_intf.h"
#include "duzudora/core/enum_type_info.h"

namespace duzudora {

enum class TZQDiscoveredDeviceManufacturer : uint8_t { dmUnknown, dmVeltrano, dmHikvision };
// The texts stand in the order of the enumerators, so a new value needs its text at the same
// position.
DUZ_ENUM_TYPE_INFO(TZQDiscoveredDeviceManufacturer, "dmUnknown", "dmVeltrano", "dmHikvision")

enum class TZQDeviceActivationState : uint8_t { daNotSupported, daActivated, daNotActivated };
// Torvik records carry daNotSupported, which keeps "has no activation" apart from "not yet
// activated".
DUZ_ENUM_TYPE_INFO(TZQDeviceActivationState, "daNotSupported", "daActivated", "daNotActivated")

class IZQDiscoveredDevice {
 public:
  // Virtual, so a record can be deleted through any of its interfaces.
  virtual ~IZQDiscoveredDevice() = default;
  virtual TZQDiscoveredDeviceManufacturer GetManufacturer() const = 0;
  virtual TMACAddress GetMAC() const = 0;
  virtual std::string GetIP() const = 0;
  virtual std::string GetIPMask() const = 0;
  virtual std::string GetGateway() const = 0;
  virtual bool GetDHCPEnabled() const = 0;
  virtual int32_t GetTCPPort() const = 0;
  virtual std::string GetName() const = 0;
  virtual std::string GetDescription() const = 0;
  virtual std::string GetProductName() const = 0;
  virtual TZQDeviceActivationState GetActivated() const = 0;
};

// Because the base is virtual, static_cast cannot go from IZQDiscoveredDevice down to this
// interface; it takes a dynamic_cast or std::dynamic_pointer_cast.
class IZQDiscoveredTorvikDevice : public virtual IZQDiscoveredDevice {
 public:
  virtual std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice> GetDevice() const = 0;
};

class IZQDiscoveredHikvisionDevice : public virtual IZQDiscoveredDevice {
 public:
  // Has the same name as the Torvik getter but another return type, so one class could not
  // implement both interfaces directly.
  virtual std::shared_ptr<IZQHikvisionSDKDiscoveredDevice> GetDevice() const = 0;
};

// Immutable once built.
class TZQDiscoveredDevice : public virtual IZQDiscoveredDevice {
 public:
  TZQDiscoveredDeviceManufacturer GetManufacturer() const override { return FManufacturer; }
  TMACAddress GetMAC() const override { return FMAC; }
  std::string GetIP() const override { return FIP; }
  std::string GetIPMask() const override { return FIPMask; }
  std::string GetGateway() const override { return FGateway; }
  bool GetDHCPEnabled() const override { return FDHCPEnabled; }
  int32_t GetTCPPort() const override { return FTCPPort; }
  std::string GetName() const override { return FName; }
  std::string GetDescription() const override { return FDescription; }
  std::string GetProductName() const override { return FProductName; }
  TZQDeviceActivationState GetActivated() const override { return FActivated; }

 protected:
  // Protected, so a record is made only through a derived class, which names the manufacturer. The
  // argument order is also the order in which the derived constructors read their source.
  TZQDiscoveredDevice(TZQDiscoveredDeviceManufacturer AManufacturer, const TMACAddress& AMAC,
                      bool ADHCPEnabled, std::string AIP, std::string AIPMask, std::string AGateway,
                      int32_t ATCPPort, std::string AName, std::string ADescription, std::string AProductName,
                      TZQDeviceActivationState AActivated);

 private:
  // Initialisation follows this declaration order, whatever the order of the constructor's
  // parameters.
  TMACAddress FMAC;
  std::string FIP;
  std::string FIPMask;
  int32_t FTCPPort;
  std::string FName;
  std::string FDescription;
  std::string FGateway;
  bool FDHCPEnabled;
  std::string FProductName;
  TZQDiscoveredDeviceManufacturer FManufacturer;
  TZQDeviceActivationState FActivated;
};

// A device of the own multicast discovery.
class TZQDiscoveredTorvikDevice final : public TZQDiscoveredDevice, public IZQDiscoveredTorvikDevice {
 public:
  // Copies the common values at construction, so later changes in ADevice do not show in the
  // getters. ADevice must not be null.
  explicit TZQDiscoveredTorvikDevice(std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice> ADevice);
  std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice> GetDevice() const override { return FDevice; }

 private:
  // Shared ownership keeps the source record alive at least as long as this one.
  std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice> FDevice;
};

// A device found by SADP: its serial number is its name, its model text its
// product name; it has no description.
class TZQDiscoveredHikvisionDevice final : public TZQDiscoveredDevice, public IZQDiscoveredHikvisionDevice {
 public:
  explicit TZQDiscoveredHikvisionDevice(std::shared_ptr<IZQHikvisionSDKDiscoveredDevice> ADevice);
  std::shared_ptr<IZQHikvisionSDKDiscoveredDevice> GetDevice() const override { return FDevice; }

 private:
  // Reached by callers through GetDevice, for what the common getters do not carry.
  std::shared_ptr<IZQHikvisionSDKDiscoveredDevice> FDevice;
};

}  // namespace duzudora
