#pragma once
// Facts about SADP devices the program needs in several places: the model
// filter and the network-parameter record.
#include <cstdint>
#include <string>

#include "duzudora/platform/sadp/sadp.h"

namespace duzudora {

// True when the model text begins with "QVR-" (case-sensitive).
bool IsSupportedHikvisionModel(const char* AModel);

struct TSADPNetParams {
  std::string IPv4Address;
  std::string IPv4SubnetMask;
  std::string IPv4Gateway;
  std::string IPv6Address;
  std::string IPv6Gateway;
  int32_t Port = 0;
  uint8_t IPv6MaskLen = 0;
  bool DHCPEnabled = false;
  int32_t HttpPort = 0;
};

// The 440-byte record for SADP_ModifyDeviceNetParam: zeroed, then the texts
// (address texts cut to 15 bytes, IPv6 texts to 127, each NUL-terminated),
// the ports as unsigned 16-bit little-endian values, the IPv6 mask length
// and the DHCP flag.
SADP_DEV_NET_PARAM FillSADPNetParam(const TSADPNetParams& AParams);

// The device's current settings as the library reported them: addresses,
// IPv6 mask length, ports and DHCP flag.
TSADPNetParams SADPNetParamsFromDeviceInfo(const SADP_DEVICE_INFO& AInfo);
// A text field of the record (NUL-terminated within its width when shorter).
std::string SADPDeviceInfoText(const char* AField, size_t AWidth);

}  // namespace duzudora
