/*
 * Converts between the SADP library's fixed-width records and TSADPNetParams. Loading a device's
 * info, changing some fields and filling a record from the result carries the other settings, such
 * as the IPv6 ones, back unchanged.
 */
#include "duzudora/app/hikvision_common.h"

#include <cstring>

namespace duzudora {

bool IsSupportedHikvisionModel(const char* AModel) {
  return AModel != nullptr && std::strncmp(AModel, "QVR-", 4) == 0;
}

namespace {

// Writes no terminator, so the record must be zeroed beforehand. With a width of 16, a 20-byte
// text keeps 15 bytes and the last byte stays NUL.
void PutText(uint8_t* record, size_t offset, size_t width, const std::string& text) {
  const size_t n = text.size() < width - 1 ? text.size() : width - 1;
  std::memcpy(record + offset, text.data(), n);
}

// Keeps the low 16 bits only: 8000 (0x1F40) is stored as 40 1F.
void PutWord(uint8_t* record, size_t offset, int32_t value) {
  record[offset] = static_cast<uint8_t>(value);
  record[offset + 1] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8);
}

}  // namespace

SADP_DEV_NET_PARAM FillSADPNetParam(const TSADPNetParams& AParams) {
  SADP_DEV_NET_PARAM param;
  std::memset(param.Bytes, 0, sizeof param.Bytes);
  uint8_t* r = param.Bytes;
  PutText(r, 0, 16, AParams.IPv4Address);
  PutText(r, 16, 16, AParams.IPv4SubnetMask);
  PutText(r, 32, 16, AParams.IPv4Gateway);
  PutText(r, 48, 128, AParams.IPv6Address);
  PutText(r, 176, 128, AParams.IPv6Gateway);
  PutWord(r, 304, AParams.Port);
  r[306] = AParams.IPv6MaskLen;
  r[307] = AParams.DHCPEnabled ? 1 : 0;
  PutWord(r, 308, AParams.HttpPort);
  return param;
}

// The strnlen bound matters for a field filled to its last byte, which has no NUL to stop at.
std::string SADPDeviceInfoText(const char* AField, size_t AWidth) {
  return std::string(AField, ::strnlen(AField, AWidth));
}

TSADPNetParams SADPNetParamsFromDeviceInfo(const SADP_DEVICE_INFO& AInfo) {
  TSADPNetParams params;
  params.IPv4Address = SADPDeviceInfoText(AInfo.szIPv4Address, sizeof AInfo.szIPv4Address);
  params.IPv4SubnetMask = SADPDeviceInfoText(AInfo.szIPv4SubnetMask, sizeof AInfo.szIPv4SubnetMask);
  params.IPv4Gateway = SADPDeviceInfoText(AInfo.szIPv4Gateway, sizeof AInfo.szIPv4Gateway);
  params.IPv6Address = SADPDeviceInfoText(AInfo.szIPv6Address, sizeof AInfo.szIPv6Address);
  params.IPv6Gateway = SADPDeviceInfoText(AInfo.szIPv6Gateway, sizeof AInfo.szIPv6Gateway);
  params.Port = static_cast<int32_t>(AInfo.dwPort & 0xFFFFu);
  params.IPv6MaskLen = AInfo.byIPv6MaskLen;
  params.DHCPEnabled = AInfo.byDhcpEnabled == 1;
  params.HttpPort = AInfo.wHttpPort;
  return params;
}

}  // namespace duzudora
