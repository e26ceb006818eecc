#pragma once
// The own multicast discovery: the record of one answering device and the
// mapping from a reply's data to it.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/app/torvik_sdk_intf.h"
#include "duzudora/core/exception.h"
#include "duzudora/core/zq_data.h"

namespace duzudora {

// Errors of the UDP port and of the local address; FindDevices and
// QueryDeviceIPAddress return dfrInvalidUDPPort and dfrInvalidLocalIP for
// them.
DUZ_DECLARE_EXCEPTION(EZQTorvikSDKDeviceDiscoveryUDPPort, Exception);
DUZ_DECLARE_EXCEPTION(EZQTorvikSDKDeviceDiscoveryLocalIP, Exception);

// One answering device; immutable once built.
class TZQTorvikSDKDeviceDiscoveredDevice final : public IZQTorvikSDKDeviceDiscoveredDevice {
 public:
  TZQTorvikSDKDeviceDiscoveredDevice(const TMACAddress& AMAC, bool ADHCPEnabled, std::string AIP, std::string AIPMask,
                                     std::string AGateway, int32_t ATCPPort, std::string AName,
                                     std::string ADescription, std::string AProductName);

  // The device a reply describes: the MAC from the packet header, the rest
  // from the reply's "Data" container. Missing keys and containers give the
  // defaults (empty, False, 0). Names and addresses are made valid UTF-8;
  // the product name ("Device"/"Device"/"ProductName", one level below the
  // name) keeps its bytes.
  static std::shared_ptr<TZQTorvikSDKDeviceDiscoveredDevice> CreateFromReplyData(const TMACAddress& AMAC,
                                                                                 const IZQDataPtr& AData);

  TMACAddress GetMAC() const override { return FMAC; }
  bool GetDHCPEnabled() const override { return FDHCPEnabled; }
  std::string GetIP() const override { return FIP; }
  std::string GetIPMask() const override { return FIPMask; }
  std::string GetGateway() const override { return FGateway; }
  int32_t GetTCPPort() const override { return FTCPPort; }
  std::string GetName() const override { return FName; }
  std::string GetDescription() const override { return FDescription; }
  std::string GetProductName() const override { return FProductName; }

 private:
  TMACAddress FMAC;
  bool FDHCPEnabled;
  std::string FIP;
  std::string FIPMask;
  std::string FGateway;
  int32_t FTCPPort;
  std::string FName;
  std::string FDescription;
  std::string FProductName;
};

}  // namespace duzudora
