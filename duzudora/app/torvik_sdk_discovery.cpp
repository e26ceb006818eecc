#include "duzudora/app/torvik_sdk_discovery.h"

#include <utility>

#include "duzudora/app/discovery_packet.h"
#include "duzudora/core/zq_sys_utils.h"

namespace duzudora {

namespace {

// A byte string read as text: malformed UTF-8 becomes U+FFFD, as a decoder
// of the wire text would show it.
std::string ReadText(const IZQDataPtr& AData, const char* AName) {
  return Utf16ToUtf8(Utf8ToUtf16(AData->ReadString(AName, "")));
}

}  // namespace

TZQTorvikSDKDeviceDiscoveredDevice::TZQTorvikSDKDeviceDiscoveredDevice(const TMACAddress& AMAC, bool ADHCPEnabled,
                                                                       std::string AIP, std::string AIPMask,
                                                                       std::string AGateway, int32_t ATCPPort,
                                                                       std::string AName, std::string ADescription,
                                                                       std::string AProductName)
    : FMAC(AMAC),
      FDHCPEnabled(ADHCPEnabled),
      FIP(std::move(AIP)),
      FIPMask(std::move(AIPMask)),
      FGateway(std::move(AGateway)),
      FTCPPort(ATCPPort),
      FName(std::move(AName)),
      FDescription(std::move(ADescription)),
      FProductName(std::move(AProductName)) {}

std::shared_ptr<TZQTorvikSDKDeviceDiscoveredDevice> TZQTorvikSDKDeviceDiscoveredDevice::CreateFromReplyData(
    const TMACAddress& AMAC, const IZQDataPtr& AData) {
  IZQDataPtr data = AData ? AData : CreateZQData();
  IZQDataPtr device = ReadReplyContainer(data, "Device");
  IZQDataPtr network = ReadReplyContainer(data, "NetworkSettings");
  IZQDataPtr address = ReadReplyContainer(network, "CurrentIPAddress");
  return std::make_shared<TZQTorvikSDKDeviceDiscoveredDevice>(
      AMAC, network->ReadBoolean("EnableDHCP", false), ReadText(address, "IP"), ReadText(address, "Subnet"),
      ReadText(address, "Gateway"), network->ReadInteger("TCPPort", 0), ReadText(device, "Name"),
      ReadText(device, "Description"), ReadReplyContainer(device, "Device")->ReadString("ProductName", ""));
}

}  // namespace duzudora
