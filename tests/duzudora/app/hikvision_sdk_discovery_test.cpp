#include "duzudora/app/hikvision_sdk_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "duzudora/platform/sadp/sadp_fake.h"
#include "duzudora/platform/win/win_debug.h"

namespace duzudora {
namespace {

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
    previous_ = SetSADPLibrary(fake_);
    sink_ = SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    SetDebugOutputSink(sink_);
    SetSADPLibrary(previous_);
  }
  bool Logged(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const auto& l : log_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The event's reports, in order.
  TZQHikvisionSDKDeviceDiscoveryOnDeviceStateChangeEvent Recorder() {
    return [this](const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& d, int32_t state) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(d->GetSerialNo(), state);
    };
  }
  std::vector<std::pair<std::string, int32_t>> Events() {
    std::lock_guard lock(mutex_);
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
  EXPECT_EQ(fake_->Calls(), (std::vector<std::string>{"SetAutoRequestInterval(5)", "Start_V30(0)"}));

  fake_->Report(Record("00-11-22-33-44-55", SADP_ADD, "A"));
  EXPECT_EQ(discovery->Devices().size(), 1u);
  fake_->Report(Record("00-11-22-33-44-55", SADP_DEC, "A"));
  EXPECT_TRUE(discovery->Devices().empty()) << "1 then 3 empties the dictionary";

  fake_->Report(Record("00-11-22-33-44-66", 5, "B"));
  EXPECT_TRUE(discovery->Devices().empty()) << "5 only reaches the event";

  fake_->Report(Record("00-11-22-33-44-77", SADP_ADD, "C1"));
  fake_->Report(Record("00:11:22:33:44:77", SADP_UPDATE, "C2"));
  const auto devices = discovery->Devices();
  ASSERT_EQ(devices.size(), 1u) << "one entry per MAC";
  EXPECT_EQ(devices[0]->GetSerialNo(), "C2") << "the later record";

  EXPECT_EQ(Events(), (std::vector<std::pair<std::string, int32_t>>{
                          {"A", 1}, {"A", 3}, {"B", 5}, {"C1", 1}, {"C2", 2}}));

  std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>> stopped;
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
  const int64_t first = 0x004048000000;
  auto report = [&](int64_t mac, int32_t state, const char* serial) {
    fake_->Report(Record(MACAddressToString(Int64ToMACAddress(mac)).c_str(), state, serial));
  };
  for (int64_t i = 0; i < kMaxDiscoveredDevices; ++i) report(first + i, SADP_ADD, "SN");
  ASSERT_EQ(discovery->Devices().size(), static_cast<size_t>(kMaxDiscoveredDevices));
  EXPECT_FALSE(Logged("SADP device list full"));

  const int64_t past = first + kMaxDiscoveredDevices;
  report(past, SADP_ADD, "past");
  report(first + 5, SADP_UPDATE, "updated");
  report(past + 1, SADP_ADD, "past 2");
  auto serialOf = [&](int64_t mac) {
    for (const auto& d : discovery->Devices())
      if (MACAddressToInt64(d->GetMAC()) == mac) return d->GetSerialNo();
    return std::string("(none)");
  };
  EXPECT_EQ(discovery->Devices().size(), static_cast<size_t>(kMaxDiscoveredDevices));
  EXPECT_EQ(serialOf(past), "(none)");
  EXPECT_EQ(serialOf(first + 5), "updated");
  report(first + 9, SADP_DEC, "gone");
  report(past, SADP_ADD, "past again");
  EXPECT_EQ(serialOf(past), "past again");
  EXPECT_EQ(discovery->Devices().size(), static_cast<size_t>(kMaxDiscoveredDevices));

  const auto events = Events();
  ASSERT_EQ(events.size(), static_cast<size_t>(kMaxDiscoveredDevices) + 5);
  EXPECT_EQ(std::vector(events.end() - 5, events.end()),
            (std::vector<std::pair<std::string, int32_t>>{
                {"past", 1}, {"updated", 2}, {"past 2", 1}, {"gone", 3}, {"past again", 1}}));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(std::count_if(
                log_.begin(), log_.end(),
                [](const std::string& l) { return l.find("SADP device list full") != std::string::npos; }),
            1);
}

TEST_F(SadpWrapper, StartTriesWithoutThenWithTheDriverInstall) {
  auto discovery = TZQHikvisionSDKDeviceDiscovery::Create();
  fake_->ScriptStarts({false, true});
  EXPECT_TRUE(discovery->StartFindDevices(Recorder()));
  EXPECT_EQ(fake_->Calls(),
            (std::vector<std::string>{"SetAutoRequestInterval(5)", "Start_V30(0)", "Start_V30(1)"}));
  EXPECT_TRUE(discovery->StopFindDevices());

  fake_->ClearCalls();
  fake_->ScriptStarts({false, false});
  fake_->SetLastErrorCode(2001);
  EXPECT_FALSE(discovery->StartFindDevices(Recorder()));
  EXPECT_FALSE(discovery->GetActive());
  EXPECT_TRUE(Logged("SADP_Start_V30 failed: 2001"));

  fake_->ClearCalls();
  std::vector<std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>> devices{nullptr};
  EXPECT_TRUE(discovery->StopFindDevices(devices));
  EXPECT_TRUE(devices.empty());
  EXPECT_TRUE(fake_->Calls().empty()) << "an inactive object calls nothing";
}

TEST_F(SadpWrapper, LateCallbackAfterAFailedStopTouchesNothing) {
  auto discovery = TZQHikvisionSDKDeviceDiscovery::Create();
  ASSERT_TRUE(discovery->StartFindDevices(Recorder()));
  fake_->SetStopResult(false);
  fake_->SetLastErrorCode(2002);
  EXPECT_FALSE(discovery->StopFindDevices());
  EXPECT_TRUE(Logged("SADP_Stop failed: 2002"));
  EXPECT_TRUE(discovery->GetActive());
  discovery.reset();  // the destructor's stop fails too; the library keeps calling
  const size_t events = Events().size();
  EXPECT_TRUE(fake_->Report(Record("00-11-22-33-44-55", SADP_ADD)));
  EXPECT_EQ(Events().size(), events) << "the late report reached nothing";
}

TEST_F(SadpWrapper, ActivationPassesSerialAndPassword) {
  auto discovery = TZQHikvisionSDKDeviceDiscovery::Create();
  auto device = std::make_shared<TZQHikvisionSDKDiscoveredDevice>(Record("00-11-22-33-44-55", 1, "SN9"));
  EXPECT_TRUE(discovery->ActivateDevice(device, "pässword"));
  EXPECT_EQ(fake_->Calls().back(), "ActivateDevice(SN9,pässword)");
  fake_->SetActivateResult(false);
  fake_->SetLastErrorCode(SADP_DEVICE_ALREADY_ACTIVATED);
  EXPECT_FALSE(discovery->ActivateDevice(device, "x"));
  EXPECT_EQ(discovery->GetLastError(), SADP_DEVICE_ALREADY_ACTIVATED);
}

TEST(SadpLayer, WithoutALibraryStartsFailWithTheFixedCode) {
  const char* old = std::getenv("SADP_LIBRARY");
  const std::string saved = old ? old : "";
  ::setenv("SADP_LIBRARY", "/nonexistent/libsadp.so", 1);
  auto previous = SetSADPLibrary(LoadSADPLibrary());
  EXPECT_FALSE(SADP_Start_V30(nullptr, 0, nullptr));
  EXPECT_EQ(SADP_GetLastError(), SADP_LIBRARY_NOT_FOUND);
  SetSADPLibrary(previous);
  if (old)
    ::setenv("SADP_LIBRARY", saved.c_str(), 1);
  else
    ::unsetenv("SADP_LIBRARY");
}

TEST(SadpLayer, VendorRecordFieldsFollowTheirWidths) {
  uint8_t vendor[kSADPVendorDeviceInfoSize] = {};
  std::memcpy(vendor + 0, "SERIAL", 6);
  std::memcpy(vendor + 48, "00-11-22-33-44-55", 17);
  std::memcpy(vendor + 68, "10.0.0.2", 8);
  vendor[100] = 0x40;  // port 8000
  vendor[101] = 0x1F;
  vendor[104] = 3;  // iResult
  std::memcpy(vendor + 108, "QVR-1", 5);
  vendor[241] = 1;  // DHCP
  vendor[242] = 80;
  vendor[244] = 1;  // not activated
  const SADP_DEVICE_INFO info = SADPDeviceInfoFromVendorRecord(vendor);
  EXPECT_STREQ(info.szSerialNO, "SERIAL");
  EXPECT_STREQ(info.szMAC, "00-11-22-33-44-55");
  EXPECT_STREQ(info.szIPv4Address, "10.0.0.2");
  EXPECT_EQ(info.dwPort, 8000u);
  EXPECT_EQ(info.iResult, 3);
  EXPECT_STREQ(info.szDevDesc, "QVR-1");
  EXPECT_EQ(info.byDhcpEnabled, 1);
  EXPECT_EQ(info.wHttpPort, 80);
  EXPECT_EQ(info.byActivated, 1);
}

}  // namespace
}  // namespace duzudora
