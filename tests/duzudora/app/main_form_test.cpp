/*
 * Drives the main window without a network, a real SADP library or a user. Own devices are handed
 * straight to the form, SADP devices come in as reports of the fake library and reach the form
 * through the main-thread queue, and dialogs are answered by a scripted responder. The tests then
 * read what the window shows and what it asked of the fakes: cells, status panels, action states,
 * library calls and started processes. The fixture holds the find thread at a gate, which has to
 * be opened before the form is destroyed.
 */
#include "duzudora/app/main_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/app/hikvision_network_settings_dlg.h"
#include "duzudora/app/hikvision_new_password_input_dlg.h"
#include "duzudora/app/password_input_dlg.h"
#include "duzudora/platform/rtl/application_state.h"
#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/sadp/sadp_fake.h"
#include "duzudora/platform/shell/shell_execute.h"
#include "duzudora/platform/vcl/clipbrd.h"
#include "duzudora/platform/vcl/scripted_responder.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/gated_discovery.h"

namespace duzudora {
namespace {

// Stands for a camera of the own discovery. Just the address and the IP vary; the other answers
// are fixed, so tests can compare whole rows against literals.
class FakeOwnDevice final : public IZQTorvikSDKDeviceDiscoveredDevice {
 public:
  FakeOwnDevice(const std::string& mac, const std::string& ip) : mac_(StringToMACAddress(mac)), ip_(ip) {}
  TMACAddress GetMAC() const override { return mac_; }
  bool GetDHCPEnabled() const override { return true; }
  std::string GetIP() const override { return ip_; }
  std::string GetIPMask() const override { return "255.255.0.0"; }
  std::string GetGateway() const override { return "10.0.0.254"; }
  int32_t GetTCPPort() const override { return 554; }
  std::string GetName() const override { return "Gate"; }
  std::string GetDescription() const override { return "North entrance"; }
  std::string GetProductName() const override { return "VC-100"; }

 private:
  TMACAddress mac_;
  std::string ip_;
};

std::shared_ptr<IZQDiscoveredTorvikDevice> OwnDevice(const std::string& mac,
                                                     const std::string& ip = "10.0.0.5") {
  // Each call makes a new device object, so reporting the same address twice checks that rows are
  // matched by address and not by object.
  return std::make_shared<TZQDiscoveredTorvikDevice>(std::make_shared<FakeOwnDevice>(mac, ip));
}

// The defaults describe one SADP camera that is online, not activated and has DHCP off. A test
// names just what differs, in the order of declaration, as designated initializers require. The
// pointers must stay valid until the record is built.
struct HikFields {
  const char* mac = "00-40-48-AA-BB-01";
  const char* ip = "192.168.1.64";
  const char* serial = "SN-1";
  const char* model = "QVR-2001";
  bool activated = false;
  bool dhcp = false;
  int32_t state = SADP_ADD;
};

SADP_DEVICE_INFO HikRecord(const HikFields& s) {
  SADP_DEVICE_INFO info;
  // Zeroing comes first, since the fields not set below would otherwise hold whatever was on the
  // stack.
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.szMAC, s.mac);
  std::strcpy(info.szSerialNO, s.serial);
  std::strcpy(info.szDevDesc, s.model);
  std::strcpy(info.szIPv4Address, s.ip);
  std::strcpy(info.szIPv4SubnetMask, "255.255.255.0");
  std::strcpy(info.szIPv4Gateway, "192.168.1.1");
  std::strcpy(info.szIPv6Address, "fe80::1");
  info.byIPv6MaskLen = 64;
  info.dwPort = 0x18000;  // only the low 16 bits (0x8000) reach the request
  info.wHttpPort = 80;
  info.byDhcpEnabled = s.dhcp ? 1 : 0;
  // This byte is inverted: 0 means activated, so a device that is not activated has to carry 1.
  info.byActivated = s.activated ? 0 : 1;
  info.iResult = s.state;
  return info;
}

// Types the new password twice and presses OK.
TScriptedResponder::TStep AnswerNewPassword(const std::string& password) {
  // The password is captured by value because the step runs later, when the dialog is shown. The
  // cast to a reference throws if a different dialog turns up.
  return [password](TForm& f) {
    auto& d = dynamic_cast<TZQHikvisionNewPasswordInputDialog&>(f);
    d.PasswordEdit.SetText(password);
    d.ConfirmPasswordEdit.SetText(password);
    d.OkButton.Click();
  };
}

class MainFormLogic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application().EnsureWidgets(); }

  void SetUp() override {
    // The web page action looks at these variables to choose the program to start. Removing them
    // makes the result independent of the machine's environment.
    unsetenv("ProgramW6432");
    unsetenv("ProgramFiles");
    previousSadp_ = SetSADPLibrary(fake_);
    // Records the command line instead of starting a process, and returns 0.
    previousSpawner_ = SetProcessSpawner([this](const std::vector<std::string>& argv, const std::string&) {
      spawned_.push_back(argv);
      return 0;
    });
    TMainFormServices services;
    services.CreateTimer = [] { return std::make_unique<TTimer>(true); };
    // The own discovery stays before its first pass: these tests drive the
    // passes' refreshes themselves.
    services.CreateTorvikDiscovery = [gate = gate_] { return gate; };
    form_ = std::make_unique<TMainForm>(services);
    form_->FormShow(nullptr);
    // Showing the form starts the SADP search. Dropping those calls lets a test compare the
    // complete call list with its own actions.
    fake_->ClearCalls();
  }
  void TearDown() override {
    // The form goes first, while the fake library and spawner are still in place. Then the queue
    // is served, so that a call left over from this test does not run in the next one.
    CloseForm();
    CheckSynchronize(0);
    SetProcessSpawner(previousSpawner_);
    SetSADPLibrary(previousSadp_);
    // Put back here as well, so a test that stops early while the flag is set does not silence the
    // tests after it.
    SetApplicationTerminated(false);
  }

  void CloseForm() {
    // The find thread waits at the gate, and closing the form waits for that thread, so the gate
    // must open first.
    gate_->Open();
    form_.reset();
  }
  void Report(const HikFields& fields) {
    ASSERT_TRUE(fake_->Report(HikRecord(fields)));
    // The form does not handle a SADP report at once but queues it to the main thread. Serving the
    // queue here makes the result visible when Report() returns.
    CheckSynchronize(0);
  }
  TVirtualStringTree& List() { return form_->NetCameraList; }
  std::vector<std::string> Row(PVirtualNode node) {
    std::vector<std::string> texts;
    for (int32_t c = 0; c < 11; ++c) texts.push_back(List().Text(node, c));
    return texts;
  }
  PVirtualNode NodeOf(const std::string& mac) {
    // Compares with the text shown in the MAC column, so the address must be written the way the
    // list shows it: capital letters and dashes.
    for (PVirtualNode n : GetAllNodes(&List()))
      if (List().Text(n, 1) == mac) return n;
    return nullptr;
  }
  std::vector<std::string> Panels() {
    return {form_->StatusBar.PanelText(0), form_->StatusBar.PanelText(1), form_->StatusBar.PanelText(2)};
  }
  void Select(std::initializer_list<PVirtualNode> nodes) {
    // Replaces the selection. The first node given also gets the focus, which matters to the
    // network settings; an empty list leaves the focus where it was.
    List().ClearSelection();
    for (PVirtualNode n : nodes) List().SetSelected(n, true);
    if (nodes.size() > 0) List().SetFocusedNode(*nodes.begin());
  }
  // Enabled states of: network settings, activate, web page, copy IP, DHCP.
  std::vector<bool> ActionStates() {
    return {form_->NetworkSettingsAction.Enabled(), form_->ActivateDeviceAction.Enabled(),
            form_->DeviceWebpageAction.Enabled(), form_->CopyIPAddressAction.Enabled(),
            form_->EnableDHCPAction.Enabled()};
  }
  size_t ActivateCalls() {
    size_t n = 0;
    // The comparison adds 1 for a matching call and 0 for another. It counts from the last
    // ClearCalls(), over all devices together.
    for (const auto& c : fake_->Calls()) n += c.rfind("ActivateDevice(", 0) == 0;
    return n;
  }

  std::shared_ptr<FakeSADPLibrary> fake_ = std::make_shared<FakeSADPLibrary>();
  std::shared_ptr<SADPLibrary> previousSadp_;
  ProcessSpawner previousSpawner_;
  std::vector<std::vector<std::string>> spawned_;
  // This gate has no discovery behind it, so opening it lets the passes run without finding
  // anything.
  std::shared_ptr<duztest::TGatedDiscovery> gate_ = std::make_shared<duztest::TGatedDiscovery>();
  std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormLogic, CellTextsAndStatusBarOfBothKindsOfDevice) {
  form_->AddDevice(OwnDevice("00-11-22-33-44-55"), 1);
  // The address is reported in small letters and looked up in capitals below, which shows that the
  // list brings it to one form.
  Report({.mac = "00-40-48-aa-bb-01"});
  ASSERT_EQ(List().RootNodeCount(), 2u);
  EXPECT_EQ(Row(NodeOf("00-11-22-33-44-55")),
            (std::vector<std::string>{"Online", "00-11-22-33-44-55", "VC-100", "10.0.0.5", "255.255.0.0",
                                      "10.0.0.254", "Yes", "554", "", "Gate", "North entrance"}));
  // The port cell shows the full value 0x18000, which is 98304. DHCP is blank when off, and the
  // serial number takes the place an own device's name has.
  EXPECT_EQ(
      Row(NodeOf("00-40-48-AA-BB-01")),
      (std::vector<std::string>{"Online", "00-40-48-AA-BB-01", "QVR-2001", "192.168.1.64", "255.255.255.0",
                                "192.168.1.1", "", "98304", "Not Activated", "SN-1", ""}));
  Report({.mac = "00-40-48-AA-BB-02", .serial = "SN-2", .activated = true, .dhcp = true});
  EXPECT_EQ(List().Text(NodeOf("00-40-48-AA-BB-02"), 8), "Yes");
  EXPECT_EQ(List().Text(NodeOf("00-40-48-AA-BB-02"), 6), "Yes");
  EXPECT_EQ(Panels(), (std::vector<std::string>{" Devices found: 3", " Online: 3", " Offline: 0"}));
  // The list keeps itself sorted by MAC address.
  std::vector<std::string> macs;
  // The texts all have the same length and use the same digits, so their alphabetical order is the
  // order of the addresses.
  for (PVirtualNode n : GetAllNodes(&List())) macs.push_back(List().Text(n, 1));
  EXPECT_TRUE(std::is_sorted(macs.begin(), macs.end()));
}

TEST_F(MainFormLogic, OwnDeviceSeenOnlyInPassOneGoesOfflineAfterPassFour) {
  form_->AddDevice(OwnDevice("00-11-22-33-44-55"), 1);
  PVirtualNode node = NodeOf("00-11-22-33-44-55");
  for (int32_t pass = 1; pass <= 3; ++pass) {
    // The device was last seen in pass 1. It stays online until three passes have gone by: 3 - 1 =
    // 2 is too few, 4 - 1 = 3 is enough.
    form_->RefreshDeviceOfflineStates(pass);
    EXPECT_EQ(List().Text(node, 0), "Online") << "after pass " << pass;
  }
  form_->RefreshDeviceOfflineStates(4);
  EXPECT_EQ(List().Text(node, 0), "Offline");
  EXPECT_EQ(List().TextColor(node, 3), clGrayText);
  EXPECT_EQ(Panels(), (std::vector<std::string>{" Devices found: 1", " Online: 0", " Offline: 1"}));
  // A new sighting brings the row back at once, without waiting for the next refresh, and the grey
  // text colour goes with it.
  form_->AddDevice(OwnDevice("00-11-22-33-44-55"), 5);
  EXPECT_EQ(List().Text(node, 0), "Online");
  EXPECT_EQ(List().TextColor(node, 3), clDefault);
}

TEST_F(MainFormLogic, SadpStateThreeGoesOfflineAndOneTwoOrFourComeBack) {
  for (const int32_t back : {SADP_ADD, SADP_UPDATE, SADP_RESTART}) {
    SCOPED_TRACE(back);
    Report({.state = SADP_DEC});
    // The first round starts with an empty list and the offline report adds nothing. Later rounds
    // still have the row from the round before.
    EXPECT_EQ(List().RootNodeCount(), back == SADP_ADD ? 0u : 1u) << "an unknown device is not added offline";
    Report({.ip = "192.168.1.70", .state = back});
    // Sent with another address on purpose: going offline must change the state and leave the last
    // online record, .70, in place.
    Report({.ip = "192.168.1.99", .state = SADP_DEC});
    PVirtualNode node = NodeOf("00-40-48-AA-BB-01");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(List().Text(node, 0), "Offline");
    EXPECT_EQ(List().Text(node, 3), "192.168.1.70") << "the offline report does not replace the record";
    Report({.ip = "192.168.1.71", .state = back});
    EXPECT_EQ(List().Text(node, 0), "Online");
    EXPECT_EQ(List().Text(node, 3), "192.168.1.71");
    // Pass 1000 would be far beyond the limit for an own device. SADP rows go offline by report
    // instead, so the pass number has no effect on them.
    form_->RefreshDeviceOfflineStates(1000);
    EXPECT_EQ(List().Text(node, 0), "Online") << "SADP rows never age out";
  }
  Report({.mac = "00-40-48-AA-BB-09", .state = 5});
  Report({.mac = "00-40-48-AA-BB-08", .model = "DS-2CD2042"});
  // The model filter is case-sensitive: this name differs from an accepted one only in its small
  // letters.
  Report({.mac = "00-40-48-AA-BB-07", .model = "qvr-2001"});
  EXPECT_EQ(List().RootNodeCount(), 1u) << "other states and other models never appear";
}

TEST_F(MainFormLogic, OneMacFromBothDiscoveriesIsOneRowWithTheLaterRecord) {
  form_->AddDevice(OwnDevice("00-40-48-AA-BB-01"), 1);
  // The SADP report takes over the existing row. From then on the row follows the SADP rules,
  // which is why pass 10 below does not turn it offline although it was last seen by the own
  // discovery in pass 1.
  Report({});
  ASSERT_EQ(List().RootNodeCount(), 1u);
  PVirtualNode node = GetAllNodes(&List()).front();
  EXPECT_EQ(List().Text(node, 2), "QVR-2001");
  form_->RefreshDeviceOfflineStates(10);
  EXPECT_EQ(List().Text(node, 0), "Online");
  // Written with colons and small letters, yet it finds the same row and turns it back into an own
  // device.
  form_->AddDevice(OwnDevice("00:40:48:aa:bb:01"), 11);
  EXPECT_EQ(List().Text(node, 2), "VC-100");
  EXPECT_EQ(List().RootNodeCount(), 1u);
}

// Invented MACs fill the list only up to the bound; its rows still take the
// latest reports of either discovery, and the bound is logged once.
TEST_F(MainFormLogic, TheListHoldsAtMostTheBoundAndItsRowsStillUpdate) {
  TDebugOutputCapture log;
  const int64_t first = 0x001A2B000000;
  auto mac = [&](int64_t i) { return MACAddressToString(Int64ToMACAddress(first + i)); };
  // One placement of all rows when the update ends, not one per row.
  List().BeginUpdate();
  for (int64_t i = 0; i < kMaxDiscoveredDevices; ++i) form_->AddDevice(OwnDevice(mac(i)), 1);
  List().EndUpdate();
  ASSERT_EQ(List().RootNodeCount(), static_cast<uint32_t>(kMaxDiscoveredDevices));
  const std::string full = "Device list full at 65536 devices";
  // The list is exactly full at this point, and nothing has been turned away, so there is nothing
  // to log yet.
  EXPECT_EQ(log.Take().find(full), std::string::npos);

  // One new device from each discovery meets the full list. Neither gets a row, and together they
  // must log the message once.
  form_->AddDevice(OwnDevice(mac(kMaxDiscoveredDevices)), 2);
  Report({.mac = "00-40-48-AA-BB-01"});
  form_->AddDevice(OwnDevice(mac(3), "10.9.9.9"), 2);
  // Row 3 was last seen in pass 2 and the other rows in pass 1, so with 5 - 2 = 3 or more passes
  // gone they all turn offline. The report after this brings row 4 back, which gives 1 online and
  // 65535 offline.
  form_->RefreshDeviceOfflineStates(5);
  form_->AddDevice(OwnDevice(mac(4), "10.9.9.10"), 5);
  EXPECT_EQ(List().RootNodeCount(), static_cast<uint32_t>(kMaxDiscoveredDevices));
  EXPECT_EQ(NodeOf(mac(kMaxDiscoveredDevices)), nullptr);
  EXPECT_EQ(NodeOf("00-40-48-AA-BB-01"), nullptr);
  EXPECT_EQ(List().Text(NodeOf(mac(3)), 3), "10.9.9.9");
  EXPECT_EQ(List().Text(NodeOf(mac(3)), 0), "Offline");
  EXPECT_EQ(List().Text(NodeOf(mac(4)), 3), "10.9.9.10");
  EXPECT_EQ(List().Text(NodeOf(mac(4)), 0), "Online");
  EXPECT_EQ(Panels(), (std::vector<std::string>{" Devices found: 65536", " Online: 1", " Offline: 65535"}));
  const std::string text = log.Take();
  EXPECT_NE(text.find(full), std::string::npos);
  // The first and the last place found are the same, so the text occurs once.
  EXPECT_EQ(text.find(full), text.rfind(full)) << "logged once";
}

TEST_F(MainFormLogic, ReportsAfterTheWindowIsGoneOrWhileTerminatingDoNothing) {
  Report({});
  // The report is still delivered and the queue still served, but the form drops it while the
  // application is ending.
  SetApplicationTerminated(true);
  Report({.mac = "00-40-48-AA-BB-02"});
  EXPECT_EQ(List().RootNodeCount(), 1u);
  SetApplicationTerminated(false);

  // A window never shown has no find thread whose end would serve the queue
  // while it closes: its queued call outlives it.
  auto other = std::make_unique<TMainForm>();
  // Calls the handler directly, as the SADP event would, because this form was never shown and has
  // started no search.
  other->HikvisionDeviceStateChanged(std::make_shared<TZQHikvisionSDKDiscoveredDevice>(HikRecord({})),
                                     SADP_ADD);
  const size_t pending = PendingMainThreadCalls();
  EXPECT_GE(pending, 1u);
  other.reset();
  // Destroying the form neither runs nor removes the queued call, so the call itself has to notice
  // that its form is gone.
  EXPECT_EQ(PendingMainThreadCalls(), pending);
  CheckSynchronize(0);  // runs against nothing
}

TEST_F(MainFormLogic, ActionStatesFollowTheSelection) {
  EXPECT_EQ(ActionStates(), std::vector<bool>(5, true)) << "before the first update";
  form_->AddDevice(OwnDevice("00-11-22-33-44-55"), 1);
  Report({});
  Report({.mac = "00-40-48-AA-BB-02", .activated = true, .dhcp = true});
  PVirtualNode own = NodeOf("00-11-22-33-44-55");
  PVirtualNode fresh = NodeOf("00-40-48-AA-BB-01");
  PVirtualNode done = NodeOf("00-40-48-AA-BB-02");

  Select({fresh});
  // A SADP device that is not activated and has DHCP off allows all five actions. Being activated
  // rules out the activation, and having DHCP on rules out the DHCP switch.
  EXPECT_EQ(ActionStates(), (std::vector<bool>{true, true, true, true, true}));
  Select({done});
  EXPECT_EQ(ActionStates(), (std::vector<bool>{true, false, true, true, false}));
  Select({own});
  EXPECT_EQ(ActionStates(), (std::vector<bool>{false, false, true, true, false}));
  Select({own, fresh});
  // For activation and DHCP it is enough that one selected row qualifies. The web page is not
  // offered for two rows, and copying takes any number.
  EXPECT_EQ(ActionStates(), (std::vector<bool>{false, true, false, true, true}));
  Select({});
  // With nothing selected, web page and copy stay enabled. Copying then puts an empty text on the
  // clipboard.
  EXPECT_EQ(ActionStates(), (std::vector<bool>{false, false, true, true, false}));
  form_->CopyIPAddressAction.Execute();
  EXPECT_EQ(Clipboard().AsText(), "");
}

TEST_F(MainFormLogic, ActivationTriesAtOnceThenOnTicksAtMostFiveTimes) {
  Report({});
  PVirtualNode node = NodeOf("00-40-48-AA-BB-01");
  Select({node});
  fake_->SetActivateResult(false);
  // The library keeps answering that the device is already activated, while no report confirms it.
  // The form therefore goes on trying, but does not count the answer as a failure.
  fake_->SetLastErrorCode(SADP_DEVICE_ALREADY_ACTIVATED);
  TScriptedResponder responder;
  // The first step presses OK with no password typed, so the form has to ask again; the second
  // step gives one.
  responder.Then([](TForm& f) { dynamic_cast<TZQHikvisionNewPasswordInputDialog&>(f).OkButton.Click(); })
      .Then(AnswerNewPassword("Abc12345"));
  form_->ActivateDeviceAction.Execute();
  EXPECT_EQ(responder.Shown().size(), 2u) << "an empty password asks again";
  EXPECT_EQ(fake_->Calls().back(), "ActivateDevice(SN-1,Abc12345)") << "the first attempt at once";
  EXPECT_TRUE(form_->ActivationRunning());
  EXPECT_FALSE(form_->ActivateDeviceAction.Enabled());
  EXPECT_EQ(List().Text(node, 8), "Activating");
  form_->ActivateDeviceAction.Execute();  // a second activation does not start
  EXPECT_EQ(responder.Shown().size(), 2u);
  // One attempt was made at once and four more follow on ticks, which makes five. The last six of
  // these ten ticks must do nothing.
  for (int tick = 0; tick < 10; ++tick) form_->ActivationTimer->Tick();
  EXPECT_EQ(ActivateCalls(), 5u);
  EXPECT_FALSE(form_->ActivationRunning());
  EXPECT_FALSE(form_->ActivationPasswordHeld()) << "the password is dropped when the activation ends";
  EXPECT_EQ(List().Text(node, 8), "Not Activated");
  EXPECT_TRUE(responder.Messages().empty()) << "2021 counts as success";
}

TEST_F(MainFormLogic, OnlyAFailureOfTheLastAttemptIsReported) {
  Report({});
  Report({.mac = "00-40-48-AA-BB-02", .serial = "SN-2"});
  Select({NodeOf("00-40-48-AA-BB-01"), NodeOf("00-40-48-AA-BB-02")});
  fake_->SetActivateResult(false);
  fake_->SetLastErrorCode(SADP_PASSWORD_ERROR);
  TScriptedResponder responder;
  responder.Then(AnswerNewPassword("pw"));
  form_->ActivateDeviceAction.Execute();
  // The first step sends one request for each of the two selected devices.
  EXPECT_EQ(ActivateCalls(), 2u);
  // The second device reports itself activated: it is skipped from now on.
  Report({.mac = "00-40-48-AA-BB-02", .serial = "SN-2", .activated = true, .state = SADP_UPDATE});
  // Only the first device is still tried, once per tick: 2 + 3 = 5 calls. These are steps two to
  // four, so their failures stay silent.
  for (int tick = 0; tick < 3; ++tick) form_->ActivationTimer->Tick();
  EXPECT_EQ(ActivateCalls(), 5u);
  EXPECT_TRUE(responder.Messages().empty()) << "earlier failures are not shown";
  // The answer to the message box is scripted just before the fifth and last step, the one whose
  // failure is shown.
  responder.ThenMessage();
  form_->ActivationTimer->Tick();
  EXPECT_EQ(ActivateCalls(), 6u);
  EXPECT_EQ(responder.Messages(), std::vector<std::string>{"Activation failed."});

  // Succeeding in the last step shows nothing.
  fake_->ClearCalls();
  responder.Then(AnswerNewPassword("pw"));
  Select({NodeOf("00-40-48-AA-BB-01")});
  form_->ActivateDeviceAction.Execute();
  for (int tick = 0; tick < 3; ++tick) form_->ActivationTimer->Tick();
  // The fifth step now succeeds after four failures. That makes 1 + 3 + 1 = 5 calls, and the
  // message count stays at the one from the first run.
  fake_->SetActivateResult(true);
  form_->ActivationTimer->Tick();
  EXPECT_EQ(ActivateCalls(), 5u);
  EXPECT_EQ(responder.Messages().size(), 1u);
}

TEST_F(MainFormLogic, CancelledActivationStartsNothingAndEmptySelectionEndsAtOnce) {
  Report({});
  Select({NodeOf("00-40-48-AA-BB-01")});
  TScriptedResponder responder;
  responder.Then([](TForm& f) { dynamic_cast<TZQHikvisionNewPasswordInputDialog&>(f).CancelButton.Click(); });
  form_->ActivateDeviceAction.Execute();
  EXPECT_FALSE(form_->ActivationRunning());
  EXPECT_EQ(ActivateCalls(), 0u);

  Select({});
  // An empty selection disables the action, so it is enabled by hand to reach the case where the
  // activation finds no device to work on.
  form_->ActivateDeviceAction.SetEnabled(true);
  responder.Then(AnswerNewPassword("pw"));
  form_->ActivateDeviceAction.Execute();
  EXPECT_FALSE(form_->ActivationRunning()) << "one empty step";
  EXPECT_EQ(ActivateCalls(), 0u);
}

TEST_F(MainFormLogic, EnableDHCPSendsOnlyForDevicesWithDHCPOff) {
  // The first device has DHCP on and the second has it off, so just the second is a target for the
  // request.
  Report({.mac = "00-40-48-AA-BB-01", .dhcp = true});
  Report({.mac = "00-40-48-AA-BB-02", .serial = "SN-2"});
  form_->AddDevice(OwnDevice("00-11-22-33-44-55"), 1);
  auto answerPassword = [](const char* password) {
    return [password](TForm& f) {
      // Checks the caption too, because this password dialog is a general one and takes its title
      // from the caller.
      auto& d = dynamic_cast<TZQPasswordInputDialog&>(f);
      EXPECT_EQ(d.Caption(), "Enabling DHCP");
      d.PasswordEdit.SetText(password);
      d.OkButton.Click();
    };
  };
  TScriptedResponder responder;
  Select({NodeOf("00-40-48-AA-BB-01"), NodeOf("00-11-22-33-44-55")});
  responder.Then(answerPassword("")).Then(answerPassword("adminpw"));
  EXPECT_FALSE(form_->EnableDHCPAction.Enabled());
  form_->EnableDHCPActionExecute(nullptr);  // as before the first update of the action states
  EXPECT_EQ(responder.Shown().size(), 2u) << "an empty password asks again";
  EXPECT_TRUE(fake_->Calls().empty()) << "DHCP is on already; the own device is not a SADP one";
  EXPECT_TRUE(responder.Messages().empty());

  Select({NodeOf("00-40-48-AA-BB-02")});
  responder.Then(answerPassword("adminpw"));
  form_->EnableDHCPAction.Execute();
  // The request names the device by its MAC in small letters, although the report carried capitals
  // and the list shows capitals.
  ASSERT_EQ(fake_->Calls(), std::vector<std::string>{"ModifyDeviceNetParam(00-40-48-aa-bb-02,adminpw)"});
  // The request is a plain byte block, so the fields are checked by offset: the IPv4 text at 0,
  // the IPv6 text at 48, numbers with the low byte first.
  const SADP_DEV_NET_PARAM r = fake_->LastNetParam();
  EXPECT_STREQ(reinterpret_cast<const char*>(r.Bytes), "192.168.1.64");
  EXPECT_STREQ(reinterpret_cast<const char*>(r.Bytes + 48), "fe80::1");
  // The record's port 0x18000 does not fit into two bytes. Its low half is sent as 00, 80, which
  // reads back as 0x8000.
  EXPECT_EQ(r.Bytes[304] | (r.Bytes[305] << 8), 0x8000);
  EXPECT_EQ(r.Bytes[306], 0) << "the IPv6 mask length stays 0";
  // This byte asks for DHCP and is the one setting meant to change; the addresses and ports repeat
  // what the device reported.
  EXPECT_EQ(r.Bytes[307], 1);
  EXPECT_EQ(r.Bytes[308], 80);
  EXPECT_EQ(List().Text(NodeOf("00-40-48-AA-BB-02"), 6), "") << "the row waits for SADP's next report";

  // A failed request must show the message and still give the normal mouse cursor back.
  fake_->SetModifyResult(false);
  responder.Then(answerPassword("adminpw")).ThenMessage();
  form_->EnableDHCPAction.Execute();
  EXPECT_EQ(responder.Messages(), std::vector<std::string>{"Enabling DHCP failed."});
  EXPECT_EQ(Screen().Cursor(), crDefault);

  fake_->ClearCalls();
  responder.Then([](TForm& f) { dynamic_cast<TZQPasswordInputDialog&>(f).CancelButton.Click(); });
  form_->EnableDHCPAction.Execute();
  EXPECT_TRUE(fake_->Calls().empty());
}

TEST_F(MainFormLogic, CopyIPJoinsTheSelectedRowsInListOrder) {
  form_->AddDevice(OwnDevice("00-11-22-33-44-02", "10.0.0.2"), 1);
  form_->AddDevice(OwnDevice("00-11-22-33-44-01", "10.0.0.1"), 1);
  form_->AddDevice(OwnDevice("00-11-22-33-44-03", "10.0.0.3"), 1);
  // The rows were added in the order 2, 1, 3 and are selected as 3, 1. The copied text follows the
  // sorted list instead, with a line break between the addresses and none at the end.
  Select({NodeOf("00-11-22-33-44-03"), NodeOf("00-11-22-33-44-01")});
  form_->CopyIPAddressAction.Execute();
  EXPECT_EQ(Clipboard().AsText(), "10.0.0.1\r\n10.0.0.3");
}

TEST_F(MainFormLogic, WebPageOpensOnlyAWellFormedAddressAsOneArgument) {
  struct Case {
    const char* ip;
    bool sadp;
    const char* programFiles;
    std::vector<std::string> argv;  // empty: nothing opened
  };
  // The first three cases open a page; with ProgramFiles set, the program comes from that folder
  // instead of xdg-open. The others hold a path, an option after a space, a leading zero and an
  // empty address, and must start nothing.
  const std::vector<Case> cases = {
      {"10.0.0.5", false, nullptr, {"xdg-open", "http://10.0.0.5"}},
      {"192.168.1.64", true, nullptr, {"xdg-open", "http://192.168.1.64"}},
      {"192.168.1.64",
       true,
       "C:\\Program Files",
       {"C:\\Program Files\\Internet Explorer\\iexplore.exe", "http://192.168.1.64"}},
      {"10.0.0.5/../x", false, nullptr, {}},
      {"10.0.0.5 --help", false, nullptr, {}},
      {"010.0.0.5", false, nullptr, {}},
      {"", false, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    // Each case starts with an empty list, so the row selected below is the one this case adds.
    form_->NetCameraList.Clear();
    spawned_.clear();
    if (c.programFiles != nullptr) setenv("ProgramFiles", c.programFiles, 1);
    if (c.sadp)
      Report({.ip = c.ip});
    else
      form_->AddDevice(OwnDevice("00-11-22-33-44-55", c.ip), 1);
    Select({GetAllNodes(&List()).front()});
    form_->DeviceWebpageAction.Execute();
    // Removed right after the action, so the next case without a folder does not see it.
    unsetenv("ProgramFiles");
    if (c.argv.empty())
      EXPECT_TRUE(spawned_.empty());
    else
      EXPECT_EQ(spawned_, std::vector<std::vector<std::string>>{c.argv});
  }
}

TEST_F(MainFormLogic, NetworkSettingsOpenOnlyForAFocusedSadpRow) {
  form_->AddDevice(OwnDevice("00-11-22-33-44-55"), 1);
  Report({});
  TScriptedResponder responder;
  Select({NodeOf("00-11-22-33-44-55")});
  // The focus is on an own device, so no dialog may open. No answer is scripted yet, and the list
  // of shown forms must stay empty.
  form_->NetworkSettingsAction.Execute();
  EXPECT_TRUE(responder.Shown().empty());
  responder.Then([](TForm& f) {
    auto& d = dynamic_cast<TZQHikvisionNetworkSettingsDialog&>(f);
    // The dialog opens with the address from the device's last report. Cancelling ends it without
    // a change.
    EXPECT_EQ(d.IPEdit.Text(), "192.168.1.64");
    d.CancelButton.Click();
  });
  Select({NodeOf("00-40-48-AA-BB-01")});
  form_->NetworkSettingsAction.Execute();
  EXPECT_EQ(responder.Shown(), std::vector<std::string>{"Camera Network Settings"});
}

TEST_F(MainFormLogic, ClosingStopsSadp) {
  fake_->ClearCalls();
  // The find thread has to exist and be inside its first pass before closing means anything, so
  // the loop below waits until it has entered the gate.
  ASSERT_NE(form_->FindThread(), nullptr);
  while (gate_->Entered() == 0) std::this_thread::yield();
  EXPECT_EQ(form_->FindThread()->IterationCounter(), 1) << "waiting in its first pass";
  CloseForm();
  // Closing stops the search exactly once and asks nothing else of the library.
  EXPECT_EQ(fake_->Calls(), std::vector<std::string>{"Stop"});
}

}  // namespace
}  // namespace duzudora
