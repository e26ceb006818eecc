// Arbitrary bytes through the discovery reply parser and the finder's
// mapping of the reply data. A packet that fails only its magic or checksum
// is tried again with both fixed, so the payload reader is reached too. The
// device record made from an accepted reply holds the reply container's fields.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "duzudora/app/discovery_packet.h"
#include "duzudora/app/torvik_sdk_discovery.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/crypto/cryvane2.h"

using namespace duzudora;

namespace {

// A text field reads back as sent when it is well-formed UTF-8; otherwise as
// its well-formed repair.
void CheckText(const std::string& aSent, const std::string& aRead) {
  const std::string repaired = Utf16ToUtf8(Utf8ToUtf16(aSent));
  if (aRead != repaired || Utf16ToUtf8(Utf8ToUtf16(aRead)) != aRead) std::abort();
}

void CheckFields(const IZQDataPtr& aData, const IZQTorvikSDKDeviceDiscoveredDevice& aDevice) {
  const IZQDataPtr device = ReadReplyContainer(aData, "Device");
  const IZQDataPtr network = ReadReplyContainer(aData, "NetworkSettings");
  const IZQDataPtr address = ReadReplyContainer(network, "CurrentIPAddress");
  if (aDevice.GetDHCPEnabled() != network->ReadBoolean("EnableDHCP", false)) std::abort();
  if (aDevice.GetTCPPort() != network->ReadInteger("TCPPort", 0)) std::abort();
  CheckText(address->ReadString("IP", ""), aDevice.GetIP());
  CheckText(address->ReadString("Subnet", ""), aDevice.GetIPMask());
  CheckText(address->ReadString("Gateway", ""), aDevice.GetGateway());
  CheckText(device->ReadString("Name", ""), aDevice.GetName());
  CheckText(device->ReadString("Description", ""), aDevice.GetDescription());
  if (aDevice.GetProductName() != ReadReplyContainer(device, "Device")->ReadString("ProductName", ""))
    std::abort();
}

// True when the bytes parsed; every failure must be one of the two errors.
bool ParseAndMap(std::span<const uint8_t> aBytes) {
  try {
    TReplyUDP reply(aBytes);
    if (aBytes.size() < 16 || !reply.Data) std::abort();
    auto device = TZQTorvikSDKDeviceDiscoveredDevice::CreateFromReplyData(reply.MAC, reply.Data);
    if (device->GetMAC() != reply.MAC) std::abort();
    CheckFields(reply.Data, *device);
    return true;
  } catch (const EReplyUDPLoadPackage&) {
  } catch (const EZQDataException&) {
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // larger than any datagram
  ParseAndMap({data, size});
  if (size >= 16) {
    std::vector<uint8_t> fixed(data, data + size);
    fixed[0] = 'V';
    fixed[1] = 'D';
    fixed[2] = 'P';
    fixed[3] = '2';
    const uint32_t crc = Adler32(fixed.data() + 8, static_cast<int32_t>(size - 8));
    for (int i = 0; i < 4; ++i) fixed[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    ParseAndMap(fixed);
  }
  return 0;
}
