// Arbitrary bytes as the vendor's 500-byte device record (short inputs are
// padded with zeros; text fields may lack their NUL), through the SADP
// device, the uniform device record and the network-parameter record built
// from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "duzudora/app/device_discovery.h"
#include "duzudora/app/hikvision_common.h"
#include "duzudora/app/hikvision_sdk_discovery.h"

namespace {

void Check(const duzudora::SADP_DEVICE_INFO& info) {
  using namespace duzudora;
  auto sdk = std::make_shared<TZQHikvisionSDKDiscoveredDevice>(info);
  TZQDiscoveredHikvisionDevice device(sdk);
  if (device.GetName().size() > sizeof info.szSerialNO || device.GetIP().size() > sizeof info.szIPv4Address ||
      device.GetProductName().size() > sizeof info.szDevDesc ||
      device.GetGateway().size() > sizeof info.szIPv4Gateway ||
      device.GetIPMask().size() > sizeof info.szIPv4SubnetMask)
    std::abort();
  if (MACAddressToString(device.GetMAC()).size() != 17) std::abort();
  (void)IsSupportedHikvisionModel(sdk->GetDevDesc().c_str());
  const SADP_DEVICE_INFO kept = sdk->GetDeviceInfo();
  if (std::memcmp(&kept, &info, sizeof info) != 0) std::abort();
  // The settings a network-parameter request starts from.
  const TSADPNetParams params = SADPNetParamsFromDeviceInfo(info);
  if (params.IPv6Address.size() > sizeof info.szIPv6Address ||
      params.IPv6Gateway.size() > sizeof info.szIPv6Gateway || params.Port < 0 || params.Port > 0xFFFF)
    std::abort();
  const SADP_DEV_NET_PARAM record = FillSADPNetParam(params);
  if (record.Bytes[15] != 0 || record.Bytes[175] != 0 || record.Bytes[303] != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t vendor[duzudora::kSADPVendorDeviceInfoSize] = {};
  if (size > 0) std::memcpy(vendor, data, size < sizeof vendor ? size : sizeof vendor);
  Check(duzudora::SADPDeviceInfoFromVendorRecord(vendor));
  return 0;
}
