/*
 * Pins the conversions between the text, number and six-byte forms of a hardware address, the
 * wrapping of raw device records in one uniform interface, the model filter, and the byte layout
 * of the network parameter record. The device tests fill a raw SADP record, wrap it in an SDK
 * object and wrap that again in the uniform device, so a value is followed through both layers.
 * Where there are several inputs, a table of rows runs through one loop and the expected result
 * stands beside its input. The tests change no shared state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "duzudora/app/device_config_common.h"
#include "duzudora/app/device_discovery.h"
#include "duzudora/app/hikvision_common.h"
#include "duzudora/app/hikvision_sdk_discovery.h"

namespace duzudora {
namespace {

// Decimal for the hex bytes 00 1A 2B 3C 4D 5E, which is how the texts below spell it.
const TMACAddress kMAC{0, 26, 43, 60, 77, 94};

TEST(MACAddress, TextForms) {
  EXPECT_EQ(MACAddressToString(kMAC), "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(MACAddressToAnsiString(kMAC), "00-1A-2B-3C-4D-5E");
  // The results fit two ways of reading: a text of twelve characters is taken as one hex number,
  // and other texts are read as two-character windows at every third position. A window that is
  // missing or not hex gives 0 for its own byte only, so ZZ in front still leaves the other five
  // bytes intact.
  struct Row {
    const char* text;
    TMACAddress mac;
  } rows[] = {
      {"001A2B3C4D5E", kMAC},
      {"00:1a:2b:3c:4d:5e", kMAC},
      {"00-1A-2B-3C-4D-5E", kMAC},
      {"00-1A-2B-3C-", TMACAddress{}},  // twelve characters, not a number
      {"", TMACAddress{}},
      {"1:2:3:4:5:6", TMACAddress{}},  // every window holds a separator
      {"00-1A-2B", TMACAddress{0, 26, 43, 0, 0, 0}},
      {"ZZ-1A-2B-3C-4D-5E", TMACAddress{0, 26, 43, 60, 77, 94}},
  };
  for (const auto& r : rows) EXPECT_EQ(StringToMACAddress(r.text), r.mac) << '"' << r.text << '"';
}

TEST(MACAddress, NumberForms) {
  // The last byte is the lowest, so a 1 there is the number 1.
  EXPECT_EQ(MACAddressToInt64(TMACAddress{0, 0, 0, 0, 0, 1}), 1);
  const TMACAddress all{255, 255, 255, 255, 255, 255};
  // This is 2^48 - 1, the largest value six bytes can hold.
  EXPECT_EQ(MACAddressToInt64(all), 281474976710655LL);
  EXPECT_EQ(Int64ToMACAddress(281474976710655LL), all);
  EXPECT_EQ(Int64ToMACAddress(MACAddressToInt64(kMAC)), kMAC);
  EXPECT_EQ(Int64ToMACAddress(int64_t{-1}), all) << "higher bits ignored";
  EXPECT_TRUE(IsEmptyMACAddress(TMACAddress{}));
  EXPECT_FALSE(IsEmptyMACAddress(TMACAddress{0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(SameMACAddress(kMAC, StringToMACAddress("001a2b3c4d5e")));
  EXPECT_FALSE(SameMACAddress(kMAC, all));
}

SADP_DEVICE_INFO RecordWithAddress(const char* mac, int32_t result) {
  SADP_DEVICE_INFO info;
  // Clears the padding and the fields not set below, so unfilled texts are empty and the later
  // memcmp starts from known bytes. The strcpy calls have no bound: a caller's address must fit
  // szMAC with its NUL.
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.szSerialNO, "QVR-2001-SN0042");
  std::strcpy(info.szMAC, mac);
  std::strcpy(info.szIPv4Address, "192.168.1.64");
  std::strcpy(info.szIPv4SubnetMask, "255.255.255.0");
  std::strcpy(info.szIPv4Gateway, "192.168.1.1");
  std::strcpy(info.szDevDesc, "QVR-2001");
  info.dwPort = 8000;
  info.wHttpPort = 80;
  info.iResult = result;
  info.byDhcpEnabled = 1;
  info.byActivated = 0;
  return info;
}

TEST(HikvisionDevice, SadpRecordToUniformRecord) {
  SADP_DEVICE_INFO info = RecordWithAddress("00-1a-2b-3c-4d-5e", SADP_ADD);
  auto sdk = std::make_shared<TZQHikvisionSDKDiscoveredDevice>(info);
  std::shared_ptr<IZQDiscoveredDevice> device = std::make_shared<TZQDiscoveredHikvisionDevice>(sdk);
  EXPECT_EQ(device->GetManufacturer(), TZQDiscoveredDeviceManufacturer::dmHikvision);
  EXPECT_EQ(device->GetMAC(), kMAC);
  EXPECT_EQ(device->GetIP(), "192.168.1.64");
  EXPECT_EQ(device->GetIPMask(), "255.255.255.0");
  EXPECT_EQ(device->GetGateway(), "192.168.1.1");
  EXPECT_EQ(device->GetTCPPort(), 8000);
  EXPECT_EQ(device->GetName(), "QVR-2001-SN0042") << "serial number as name";
  EXPECT_EQ(device->GetProductName(), "QVR-2001") << "model as product";
  EXPECT_EQ(device->GetDescription(), "");
  EXPECT_TRUE(device->GetDHCPEnabled());
  // The byte works in reverse: 0 in the record means activated.
  EXPECT_EQ(device->GetActivated(), TZQDeviceActivationState::daActivated);
  auto hik = std::dynamic_pointer_cast<IZQDiscoveredHikvisionDevice>(device);
  ASSERT_TRUE(hik);
  EXPECT_EQ(hik->GetDevice(), sdk);
  EXPECT_FALSE(std::dynamic_pointer_cast<IZQDiscoveredTorvikDevice>(device));
  EXPECT_EQ(sdk->GetHttpPort(), 80);
  // Comparing the raw bytes also covers fields that have no getter checked here.
  const SADP_DEVICE_INFO kept = sdk->GetDeviceInfo();
  EXPECT_EQ(std::memcmp(&info, &kept, sizeof info), 0) << "the whole record is kept";

  // The two flags are read differently: DHCP is on for 1 and off for 2, while activation holds for
  // 0 and not for 1 or 2.
  struct Row {
    uint8_t dhcp, activated;
    bool dhcpOn;
    TZQDeviceActivationState state;
  } rows[] = {{1, 0, true, TZQDeviceActivationState::daActivated},
              {2, 1, false, TZQDeviceActivationState::daNotActivated},
              {0, 2, false, TZQDeviceActivationState::daNotActivated}};
  for (const auto& r : rows) {
    info.byDhcpEnabled = r.dhcp;
    info.byActivated = r.activated;
    TZQDiscoveredHikvisionDevice d(std::make_shared<TZQHikvisionSDKDiscoveredDevice>(info));
    EXPECT_EQ(d.GetDHCPEnabled(), r.dhcpOn);
    EXPECT_EQ(d.GetActivated(), r.state);
  }
}

TEST(HikvisionDevice, TextsEndAtTheFirstNulWithinTheirWidth) {
  SADP_DEVICE_INFO info = RecordWithAddress("00-1A-2B-3C-4D-5E", SADP_ADD);
  // 24 and 48 are the full widths of the two fields filled this way. A getter that looked for a
  // NUL without a limit would run on into the next field.
  std::memset(info.szDevDesc, 'M', sizeof info.szDevDesc);  // no NUL at all
  // Eight characters, the NUL and seven more make 16 bytes. It has to be memcpy, because strcpy
  // would stop at the inner NUL and leave no garbage behind it.
  std::memcpy(info.szIPv4Address, "10.0.0.1\0garbage", 16);
  std::memset(info.szSerialNO, 'S', sizeof info.szSerialNO);
  TZQHikvisionSDKDiscoveredDevice d(info);
  EXPECT_EQ(d.GetDevDesc(), std::string(24, 'M'));
  EXPECT_EQ(d.GetIPv4Address(), "10.0.0.1");
  EXPECT_EQ(d.GetSerialNo(), std::string(48, 'S'));
}

// The texts all differ, so a wrapper that passed on the wrong getter's value would fail a check.
class FakeTorvikDevice final : public IZQTorvikSDKDeviceDiscoveredDevice {
 public:
  TMACAddress GetMAC() const override { return kMAC; }
  bool GetDHCPEnabled() const override { return false; }
  std::string GetIP() const override { return "10.1.2.3"; }
  std::string GetIPMask() const override { return "255.0.0.0"; }
  std::string GetGateway() const override { return "10.0.0.1"; }
  int32_t GetTCPPort() const override { return 7000; }
  std::string GetName() const override { return "Gate"; }
  std::string GetDescription() const override { return "North gate"; }
  std::string GetProductName() const override { return "VC-100"; }
};

TEST(TorvikDevice, OwnProtocolRecordToUniformRecord) {
  auto source = std::make_shared<FakeTorvikDevice>();
  TZQDiscoveredTorvikDevice d(source);
  EXPECT_EQ(d.GetManufacturer(), TZQDiscoveredDeviceManufacturer::dmVeltrano);
  EXPECT_EQ(d.GetActivated(), TZQDeviceActivationState::daNotSupported);
  EXPECT_EQ(d.GetIP(), "10.1.2.3");
  EXPECT_EQ(d.GetGateway(), "10.0.0.1");
  EXPECT_EQ(d.GetDescription(), "North gate");
  EXPECT_EQ(d.GetProductName(), "VC-100");
  EXPECT_EQ(d.GetTCPPort(), 7000);
  // The wrapper hands back the same object it was given, not a copy.
  EXPECT_EQ(d.GetDevice(), source);
}

TEST(HikvisionModels, OnlyQvrModelsAreSupported) {
  struct Row {
    const char* model;
    bool supported;
  } rows[] = {{"QVR-2001", true}, {"QVR-", true}, {"qvr-2001", false}, {"XQVR-2001", false},
              {"", false},        {"QVR", false}, {nullptr, false}};
  for (const auto& r : rows)
    EXPECT_EQ(IsSupportedHikvisionModel(r.model), r.supported) << (r.model ? r.model : "null");
}

TEST(SadpNetParam, GoldenRecord) {
  TSADPNetParams p;
  p.IPv4Address = "192.168.100.200-extra";  // cut to 15
  p.IPv4SubnetMask = "255.255.255.0";
  p.IPv4Gateway = "192.168.100.1";
  p.IPv6Address = std::string(130, 'a');  // cut to 127
  p.IPv6Gateway = "fe80::1";
  p.Port = 8000;
  p.IPv6MaskLen = 64;
  p.DHCPEnabled = true;
  p.HttpPort = 0x1234;
  const SADP_DEV_NET_PARAM r = FillSADPNetParam(p);

  // Three address texts take 16 bytes apiece, two IPv6 texts 128 apiece (48 + 128 = 176, 176 + 128
  // = 304), and the numbers follow from 304. The array starts at zero, so the loop also requires
  // the NUL after a cut text and the bytes from 310 to 439 to be zero.
  uint8_t expected[440] = {};
  std::memcpy(expected + 0, "192.168.100.200", 15);
  std::memcpy(expected + 16, "255.255.255.0", 13);
  std::memcpy(expected + 32, "192.168.100.1", 13);
  std::memset(expected + 48, 'a', 127);
  std::memcpy(expected + 176, "fe80::1", 7);
  expected[304] = 0x40;  // 8000 = 0x1F40
  expected[305] = 0x1F;
  expected[306] = 64;
  expected[307] = 1;
  // The two halves of 0x1234 differ, so a swapped byte order would show.
  expected[308] = 0x34;
  expected[309] = 0x12;
  EXPECT_EQ(sizeof r.Bytes, 440u);
  for (size_t i = 0; i < 440; ++i) ASSERT_EQ(r.Bytes[i], expected[i]) << "offset " << i;
}

}  // namespace
}  // namespace duzudora
