/*
 * Runs the SADP discovery wrapper against a fake library that records calls and plays back
 * scripted results. A test starts a search, feeds device records through the fake, and compares
 * the wrapper's dictionary with what reached its event. The fixture swaps in the fake library and
 * a debug output sink and puts both back afterwards; its log and event lists share one mutex. The
 * last part builds a vendor record as raw bytes to pin down the field offsets, and one test
 * outside the fixture covers a library that can't be loaded.
 */
#include "duzudora/app/hikvision_sdk_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "duzudora/app/hikvision_common.h"
#include "duzudora/platform/sadp/sadp_fake.h"
#include "duzudora/platform/win/win_debug.h"

namespace duzudora {
namespace {

// Builds a record with just the fields these tests look at. Zeroing comes first because the rest
// of the struct would otherwise hold stack garbage. The texts are copied with strcpy, so they must
// fit their fields with the closing NUL.
SADP_DEVICE_INFO Record(const char* mac, int32_t result, const char* serial = "SN1") {
  SADP_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.szMAC, mac);
  std::strcpy(info.szSerialNO, serial);
  std::strcpy(info.szDevDesc, "QVR-2001");
  info.iResult = result;
  return info;
}

class SadpWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake must be in place before a test starts a search, since the wrapper's SADP calls go
    // to whichever library is set at that moment.
    previous_ = SetSADPLibrary(fake_);
    sink_ = SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    // The sink's lambda holds this fixture's address, so it has to be replaced before the fixture
    // is destroyed.
    SetDebugOutputSink(sink_);
    SetSADPLibrary(previous_);
  }
  bool Logged(const std::string& text) {
    // The mutex is not recursive: a test that holds it itself must not call Logged() or Events(),
    // or it would lock up.
    std::lock_guard lock(mutex_);
    for (const auto& l : log_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The event's reports, in order.
  TZQHikvisionSDKDeviceDiscoveryOnDeviceStateChangeEvent Recorder() {
    // The callback keeps the serial number and state instead of the device, so the expected events
    // can be written as plain pairs. It captures this fixture, which therefore has to outlive the
    // search.
    return [this](const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& d, int32_t state) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(d->GetSerialNo(), state);
    };
  }
  std::vector<std::pair<std::string, int32_t>> Events() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can compare it while further reports
    // arrive.
    return events_;
  }

  std::shared_ptr<FakeSADPLibrary> fake_ = std::make_shared<FakeSADPLibrary>();
  std::shared_ptr<SADPLibrary> previous_;
  DebugOutputSink sink_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::pair<std::string, int32_t>> events_;
};

TEST_F(SadpWrapper, ReportsChangeTheDictionaryAndReachTheEvent) {
  auto discovery = TZQHikvisionSDKDeviceDiscovery::Create();
  ASSERT_TRUE(discovery->StartFindDevices(Recorder()));
  EXPECT_TRUE(discovery->GetActive());
  // The request interval is set before the start. The first start succeeds here, so no second one
  // with argument 1 follows.
  EXPECT_EQ(fake_->Calls(), (std::vector<std::string>{"SetAutoRequestInterval(5)", "Start_V30(0)"}));

  fake_->Report(Record("00-11-22-33-44-55", SADP_ADD, "A"));
  EXPECT_EQ(discovery->Devices().size(), 1u);
  fake_->Report(Record("00-11-22-33-44-55", SADP_DEC, "A"));
  EXPECT_TRUE(discovery->Devices().empty()) << "1 then 3 empties the dictionary";

  fake_->Report(Record("00-11-22-33-44-66", 5, "B"));
  EXPECT_TRUE(discovery->Devices().empty()) << "5 only reaches the event";

  fake_->Report(Record("00-11-22-33-44-77", SADP_ADD, "C1"));
  // The same address as the line before, written with colons instead of dashes. Both spellings
  // must lead to one entry, while the event still gets both reports.
  fake_->Report(Record("00:11:22:33:44:77", SADP_UPDATE, "C2"));
  const auto devices = discovery->Devices();
  ASSERT_EQ(devices.size(), 1u) << "one entry per MAC";
  EXPECT_EQ(devices[0]->GetSerialNo(), "C2") << "the later record";

  EXPECT_EQ(Events(), (std::vector<std::pair<std::string, int32_t>>{
                          {"A", 1}, {"A", 3}, {"B", 5}, {"C1", 1}, {"C2", 2}}));

  std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>> stopped;
  // Stopping hands the remaining device over to the caller and empties the dictionary. Just the C
  // device is left here, as A was removed and B was not entered.
  EXPECT_TRUE(discovery->StopFindDevices(stopped));
  EXPECT_EQ(stopped.size(), 1u);
  EXPECT_FALSE(discovery->GetActive());
  EXPECT_TRUE(discovery->Devices().empty());
}

// Invented MACs fill the dictionary only up to the bound; its devices still
// take their latest record, a place freed by state 3 is taken again, and
// every report still reaches the event. The bound is logged once.
TEST_F(SadpWrapper, TheDictionaryHoldsAtMostTheBoundAndItsDevicesStillUpdate) {
  auto discovery = TZQHikvisionSDKDeviceDiscovery::Create();
  ASSERT_TRUE(discovery->StartFindDevices(Recorder()));
  // The addresses count up from this one, so i = 5 gives 00-40-48-00-00-05 and no two of the fill
  // collide.
  const int64_t first = 0x004048000000;
  auto report = [&](int64_t mac, int32_t state, const char* serial) {
    fake_->Report(Record(MACAddressToString(Int64ToMACAddress(mac)).c_str(), state, serial));
  };
  for (int64_t i = 0; i < kMaxDiscoveredDevices; ++i) report(first + i, SADP_ADD, "SN");
  ASSERT_EQ(discovery->Devices().size(), static_cast<size_t>(kMaxDiscoveredDevices));
  // Filling the last place is not yet an overflow: the message comes with the first device that
  // finds no room.
  EXPECT_FALSE(Logged("SADP device list full"));

  // The first address after the filled range, so it is a device the dictionary has not seen.
  const int64_t past = first + kMaxDiscoveredDevices;
  report(past, SADP_ADD, "past");
  report(first + 5, SADP_UPDATE, "updated");
  report(past + 1, SADP_ADD, "past 2");
  auto serialOf = [&](int64_t mac) {
    // Looks the device up by its numeric address, so the spelling of the MAC text plays no part.
    // The fallback text tells an absent device from one with an empty serial number.
    for (const auto& d : discovery->Devices())
      if (MACAddressToInt64(d->GetMAC()) == mac) return d->GetSerialNo();
    return std::string("(none)");
  };
  EXPECT_EQ(discovery->Devices().size(), static_cast<size_t>(kMaxDiscoveredDevices));
  EXPECT_EQ(serialOf(past), "(none)");
  EXPECT_EQ(serialOf(first + 5), "updated");
  // Removing device 9 frees one place, and the same address that was turned away before now gets
  // it. The size ends at the bound again.
  report(first + 9, SADP_DEC, "gone");
  report(past, SADP_ADD, "past again");
  EXPECT_EQ(serialOf(past), "past again");
  EXPECT_EQ(discovery->Devices().size(), static_cast<size_t>(kMaxDiscoveredDevices));

  const auto events = Events();
  // The fill gives one event per device, and the five reports after it add five more, including
  // the two that found no room in the dictionary.
  ASSERT_EQ(events.size(), static_cast<size_t>(kMaxDiscoveredDevices) + 5);
  EXPECT_EQ(std::vector(events.end() - 5, events.end()),
            (std::vector<std::pair<std::string, int32_t>>{
                {"past", 1}, {"updated", 2}, {"past 2", 1}, {"gone", 3}, {"past again", 1}}));
  // The log is read directly here, so the lock is taken by hand. Being declared after the
  // discovery, it is released before the discovery's destructor stops the search, and a line
  // logged then can still take the mutex.
  std::lock_guard lock(mutex_);
  EXPECT_EQ(std::count_if(
                log_.begin(), log_.end(),
                [](const std::string& l) { return l.find("SADP device list full") != std::string::npos; }),
            1);
}

TEST_F(SadpWrapper, StartTriesWithoutThenWithTheDriverInstall) {
  auto discovery = TZQHikvisionSDKDeviceDiscovery::Create();
  // The scripted results are used in order: the start with 0 fails, the one with 1 succeeds. The
  // wrapper counts as started after either.
  fake_->ScriptStarts({false, true});
  EXPECT_TRUE(discovery->StartFindDevices(Recorder()));
  EXPECT_EQ(fake_->Calls(),
            (std::vector<std::string>{"SetAutoRequestInterval(5)", "Start_V30(0)", "Start_V30(1)"}));
  EXPECT_TRUE(discovery->StopFindDevices());

  fake_->ClearCalls();
  // With both starts failing the object must stay inactive, and the library's error code must show
  // up in the log.
  fake_->ScriptStarts({false, false});
  fake_->SetLastErrorCode(2001);
  EXPECT_FALSE(discovery->StartFindDevices(Recorder()));
  EXPECT_FALSE(discovery->GetActive());
  EXPECT_TRUE(Logged("SADP_Start_V30 failed: 2001"));

  fake_->ClearCalls();
  // The vector starts with one null entry, so finding it empty proves that the stop cleared it
  // even though there was no search to end.
  std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>> devices{nullptr};
  EXPECT_TRUE(discovery->StopFindDevices(devices));
  EXPECT_TRUE(devices.empty());
  EXPECT_TRUE(fake_->Calls().empty()) << "an inactive object calls nothing";
}

TEST_F(SadpWrapper, LateCallbackAfterAFailedStopTouchesNothing) {
  auto discovery = TZQHikvisionSDKDeviceDiscovery::Create();
  ASSERT_TRUE(discovery->StartFindDevices(Recorder()));
  // A failed stop leaves the wrapper active, because the library may still call back. The error
  // code goes to the log, as it does for a failed start.
  fake_->SetStopResult(false);
  fake_->SetLastErrorCode(2002);
  EXPECT_FALSE(discovery->StopFindDevices());
  EXPECT_TRUE(Logged("SADP_Stop failed: 2002"));
  EXPECT_TRUE(discovery->GetActive());
  discovery.reset();  // the destructor's stop fails too; the library keeps calling
  // The count is taken after the wrapper is gone, so the comparison below covers the late report
  // alone.
  const size_t events = Events().size();
  EXPECT_TRUE(fake_->Report(Record("00-11-22-33-44-55", SADP_ADD)));
  EXPECT_EQ(Events().size(), events) << "the late report reached nothing";
}

TEST_F(SadpWrapper, ActivationPassesSerialAndPassword) {
  auto discovery = TZQHikvisionSDKDeviceDiscovery::Create();
  // The device is built straight from a record and no search is started: activation needs just the
  // device's serial number and the password.
  auto device = std::make_shared<TZQHikvisionSDKDiscoveredDevice>(Record("00-11-22-33-44-55", 1, "SN9"));
  EXPECT_TRUE(discovery->ActivateDevice(device, "pässword"));
  // The non-ASCII letter shows that the password text reaches the library unchanged.
  EXPECT_EQ(fake_->Calls().back(), "ActivateDevice(SN9,pässword)");
  fake_->SetActivateResult(false);
  fake_->SetLastErrorCode(SADP_DEVICE_ALREADY_ACTIVATED);
  EXPECT_FALSE(discovery->ActivateDevice(device, "x"));
  EXPECT_EQ(discovery->GetLastError(), SADP_DEVICE_ALREADY_ACTIVATED);
}

TEST(SadpLayer, WithoutALibraryStartsFailWithTheFixedCode) {
  const char* old = std::getenv("SADP_LIBRARY");
  // The value is copied because setenv may invalidate the pointer getenv returned. After this, the
  // old pointer serves only to tell a set variable from an unset one.
  const std::string saved = old ? old : "";
  ::setenv("SADP_LIBRARY", "/nonexistent/libsadp.so", 1);
  // The path does not exist, so loading yields a library whose calls fail. The previous library is
  // put back below, before the variable is restored.
  auto previous = SetSADPLibrary(LoadSADPLibrary());
  EXPECT_FALSE(SADP_Start_V30(nullptr, 0, nullptr));
  EXPECT_EQ(SADP_GetLastError(), SADP_LIBRARY_NOT_FOUND);
  SetSADPLibrary(previous);
  if (old)
    ::setenv("SADP_LIBRARY", saved.c_str(), 1);
  else
    ::unsetenv("SADP_LIBRARY");
}

// A record as a vendor library hands it over, written byte by byte at the
// offsets the library publishes. Every field the program does not read holds
// bytes other than zero, and some texts fill their whole width without a
// NUL, so a field read from the wrong place or past its width shows.
class VendorRecord {
 public:
  static constexpr const char* kSerial = "QVR-2001-SN-20240304-AAWR-0123456789-ABCDEFGHIJK";  // 48
  static constexpr const char* kModel = "QVR-2001-G2-IS-4MM-WHITE";                           // 24

  // The first block fills fields the program does not read, the second those it does. The
  // assertions of the vendor test repeat the second block's values, so the two must be changed
  // together.
  VendorRecord() {
    Text(0, 12, "QVR-SERIES-7");                // szSeries
    Number(112, 4, 0x00A1B2C3);                 // dwDeviceType
    Number(120, 4, 0x11);                       // dwNumberOfEncoders
    Number(124, 4, 0x22);                       // dwNumberOfHardDisk
    Text(128, 48, "V5.7.3 build 230512");       // szDeviceSoftwareVersion
    Text(176, 48, "V7.3 build 230501");         // szDSPVersion
    Text(224, 48, "2024-03-04 05:06:07");       // szBootTime
    Text(300, 24, "QVR-OEM-PARTNER-BOARD-01");  // szOEMinfo
    Bytes[433] = 0x5A;                          // bySupport
    Bytes[435] = 0xC3;                          // byDeviceAbility
    Number(438, 2, 0x0102);                     // wDigitalChannelNum
    Text(440, 16, "203.0.113.250");             // szCmsIPv4
    Number(456, 2, 7661);                       // wCmsPort
    Bytes[458] = 1;                             // byOEMCode
    Text(460, 24, "BASE-BOARD-REV-C-0000001");  // szBaseDesc
    // Fills the rest of the record with a running pattern cut to one byte: i = 484 gives 128 + 484
    // = 612, stored as 100.
    for (size_t i = 484; i < kSADPVendorDeviceInfoSize; ++i) Bytes[i] = static_cast<uint8_t>(0x80 + i);

    Text(12, 48, kSerial);
    Text(60, 20, "00-40-48-AB-CD-EF");
    Text(80, 16, "192.168.254.101");
    Text(96, 16, "255.255.252.0");
    Number(116, 4, 37777);  // dwPort
    Number(272, 4, SADP_ADD);
    Text(276, 24, kModel);
    Text(324, 16, "192.168.252.1");
    Text(340, 46, "fd00:1234:5678:9abc:def0:1234:5678:9abc");
    Text(386, 46, "fd00:1234:5678:9abc::1");
    Bytes[432] = 64;       // byIPv6MaskLen
    Bytes[434] = 1;        // byDhcpEnabled
    Number(436, 2, 8080);  // wHttpPort
    Bytes[459] = 0;        // byActivated: 0 means activated
  }
  void Text(size_t offset, size_t width, std::string_view text) {
    // A failed ASSERT returns from this method alone, so an overlong text is reported and not
    // written, and the caller carries on.
    ASSERT_LE(text.size(), width);
    // Clearing the whole field first lets a shorter text replace a longer one without leaving its
    // tail behind. A text as long as the field ends up with no NUL.
    std::memset(Bytes + offset, 0, width);
    std::memcpy(Bytes + offset, text.data(), text.size());
  }
  void Number(size_t offset, size_t width, uint32_t value) {
    // Writes the lowest byte first. Port 37777 is 0x9391, so the four bytes at offset 116 become
    // 91, 93, 00, 00.
    for (size_t i = 0; i < width; ++i) Bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }

  uint8_t Bytes[kSADPVendorDeviceInfoSize] = {};
};

TEST_F(SadpWrapper, AVendorRecordIsReadAtThePublishedOffsets) {
  // Declared before the discovery, whose callback refers to it, so the search ends before this
  // vector is destroyed.
  std::vector<std::pair<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>, int32_t>> reports;
  auto discovery = TZQHikvisionSDKDeviceDiscovery::Create();
  ASSERT_TRUE(discovery->StartFindDevices([&](const auto& d, int32_t state) {
    std::lock_guard lock(mutex_);
    reports.emplace_back(d, state);
  }));
  VendorRecord record;
  ASSERT_TRUE(fake_->ReportVendorRecord(record.Bytes));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, SADP_ADD);
  const auto device = reports[0].first;
  EXPECT_EQ(device->GetMAC(), (TMACAddress{0x00, 0x40, 0x48, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(device->GetIPv4Address(), "192.168.254.101");
  EXPECT_EQ(device->GetIPv4SubnetMask(), "255.255.252.0");
  EXPECT_EQ(device->GetIPv4Gateway(), "192.168.252.1");
  EXPECT_TRUE(device->GetDHCPEnabled());
  EXPECT_EQ(device->GetPort(), 37777);
  EXPECT_EQ(device->GetHttpPort(), 8080);
  // The model fills its 24 bytes without a NUL, and the serial number its 48. Reading up to a NUL
  // instead of the field width would run on into the next field and make these comparisons fail.
  EXPECT_EQ(device->GetDevDesc(), VendorRecord::kModel);
  EXPECT_EQ(device->GetSerialNo(), VendorRecord::kSerial);
  EXPECT_TRUE(device->GetActivated());
  EXPECT_TRUE(IsSupportedHikvisionModel(device->GetDevDesc().c_str()));
  const SADP_DEVICE_INFO info = device->GetDeviceInfo();
  // The comparison covers the raw bytes, so it also catches changes in fields that have no getter.
  EXPECT_EQ(std::memcmp(&info, record.Bytes, sizeof record.Bytes), 0) << "the whole record is kept";
  // What the settings dialog and the DHCP switch take from the record.
  const TSADPNetParams params = SADPNetParamsFromDeviceInfo(info);
  EXPECT_EQ(params.IPv6Address, "fd00:1234:5678:9abc:def0:1234:5678:9abc");
  EXPECT_EQ(params.IPv6Gateway, "fd00:1234:5678:9abc::1");
  EXPECT_EQ(params.IPv6MaskLen, 64);
  EXPECT_EQ(params.Port, 37777);
  EXPECT_EQ(params.HttpPort, 8080);

  // Keyed by the MAC text: a device differing only there is another entry,
  // and state 3 of the first removes only the first.
  VendorRecord other;
  // Differs from the first record in the last byte, 0xF0 against 0xEF, and in its spelling with
  // colons and small letters. Serial number and addresses are the same, so those can't be the key.
  other.Text(60, 20, "00:40:48:ab:cd:f0");
  ASSERT_TRUE(fake_->ReportVendorRecord(other.Bytes));
  EXPECT_EQ(discovery->Devices().size(), 2u);
  // Reuses the first record's bytes and changes just the state, as the library does when a known
  // device leaves.
  record.Number(272, 4, SADP_DEC);
  ASSERT_TRUE(fake_->ReportVendorRecord(record.Bytes));
  const auto devices = discovery->Devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]->GetMAC(), (TMACAddress{0x00, 0x40, 0x48, 0xAB, 0xCD, 0xF0}));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2].second, SADP_DEC);

  // Only the model text passes the filter: "QVR-" in the series and OEM
  // texts around it lets no other model through.
  other.Text(276, 24, "NVR-2001");
  // The record has the address of the device still listed, and its state is still SADP_ADD. The
  // event gets it as the fourth report, as the wrapper itself does not filter by model.
  ASSERT_TRUE(fake_->ReportVendorRecord(other.Bytes));
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[3].first->GetDevDesc(), "NVR-2001");
  EXPECT_FALSE(IsSupportedHikvisionModel(reports[3].first->GetDevDesc().c_str()));
}

}  // namespace
}  // namespace duzudora
