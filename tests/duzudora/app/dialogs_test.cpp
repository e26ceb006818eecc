/*
 * Runs the modal dialogs without a user: a scripted responder holds one step for each window
 * expected to open, and a step fills fields and clicks buttons while Execute is still waiting.
 * Steps must therefore be queued before the call that opens the window. The fixture installs a
 * fake SADP library, whose list of calls and last parameter record show what a dialog sent, and
 * puts the former library back afterwards. The tests follow input from the edits to that record,
 * or to the message that holds it back, and check what a cancelled dialog leaves behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "duzudora/app/hikvision_network_settings_dlg.h"
#include "duzudora/app/hikvision_new_password_input_dlg.h"
#include "duzudora/app/hikvision_sdk_discovery.h"
#include "duzudora/app/password_input_dlg.h"
#include "duzudora/app/zq_dialogs.h"
#include "duzudora/platform/sadp/sadp_fake.h"
#include "duzudora/platform/vcl/scripted_responder.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace duzudora {
namespace {

// The IPv6 values and the HTTP port are filled although the tests never type them: they must
// reappear in the record that is sent, which shows they were carried over from the device.
SADP_DEVICE_INFO HikRecordWithDhcp(bool dhcp) {
  SADP_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.szMAC, "aa-bb-cc-dd-ee-ff");
  std::strcpy(info.szSerialNO, "SN-1");
  std::strcpy(info.szDevDesc, "QVR-2001");
  std::strcpy(info.szIPv4Address, "192.168.1.64");
  std::strcpy(info.szIPv4SubnetMask, "255.255.255.0");
  std::strcpy(info.szIPv4Gateway, "192.168.1.1");
  std::strcpy(info.szIPv6Address, "fe80::1");
  std::strcpy(info.szIPv6Gateway, "fe80::fe");
  info.byIPv6MaskLen = 64;
  info.dwPort = 8000;
  info.wHttpPort = 80;
  info.byDhcpEnabled = dhcp ? 1 : 0;
  info.iResult = SADP_ADD;
  return info;
}

std::shared_ptr<IZQDiscoveredDevice> HikDevice(bool dhcp = false) {
  return std::make_shared<TZQDiscoveredHikvisionDevice>(
      std::make_shared<TZQHikvisionSDKDiscoveredDevice>(HikRecordWithDhcp(dhcp)));
}

// Reads up to the first NUL, so it relies on the field at that offset being terminated.
std::string RecordText(const SADP_DEV_NET_PARAM& r, size_t offset) {
  return reinterpret_cast<const char*>(r.Bytes + offset);
}
// Low byte first: 80 is stored as 0x50, 0x00. The bytes widen to int before the shift, so the
// result stays between 0 and 65535.
int RecordWord(const SADP_DEV_NET_PARAM& r, size_t offset) {
  return r.Bytes[offset] | (r.Bytes[offset + 1] << 8);
}

using Dialog = TZQHikvisionNetworkSettingsDialog;
// A cast to a reference throws when another form has opened, so a step cannot go on with the wrong
// window.
Dialog& AsSettings(TForm& f) { return dynamic_cast<Dialog&>(f); }

class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application().EnsureWidgets(); }
  // The setter returns the library installed until now. It is kept so that TearDown can restore it
  // and the fake does not stay in place for other tests.
  void SetUp() override { previous_ = SetSADPLibrary(fake_); }
  void TearDown() override { SetSADPLibrary(previous_); }

  // GoogleTest builds a new fixture object for each test, so the call list and the script start
  // empty.
  std::shared_ptr<FakeSADPLibrary> fake_ = std::make_shared<FakeSADPLibrary>();
  std::shared_ptr<SADPLibrary> previous_;
  TScriptedResponder responder_;
};

TEST_F(Dialogs, MessageBoxKeepsThePlatformCaptionUnlessOneIsGiven) {
  // A step without an argument answers mrOk, as the first check shows. The second answers mrNo.
  responder_.ThenMessage().ThenMessage(mrNo);
  EXPECT_EQ(ShowErrorMessage("Boom"), mrOk);
  EXPECT_EQ(
      ShowMessageDialog("Title", "Sure?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}),
      mrNo);
  EXPECT_EQ(responder_.Shown(), (std::vector<std::string>{"Error: Boom", "Title: Sure?"}));
}

TEST_F(Dialogs, SettingsDialogShowsTheDeviceAndDisablesAddressesUnderDHCP) {
  responder_.Then([](TForm& f) {
    Dialog& d = AsSettings(f);
    EXPECT_EQ(d.Caption(), "Camera Network Settings");
    EXPECT_EQ(d.IPEdit.Text(), "192.168.1.64");
    EXPECT_EQ(d.SubnetMaskEdit.Text(), "255.255.255.0");
    EXPECT_EQ(d.GatewayEdit.Text(), "192.168.1.1");
    EXPECT_EQ(d.PortEdit.Text(), "8000");
    EXPECT_TRUE(d.DHCPCheck.Checked());
    EXPECT_FALSE(d.IPEdit.Enabled());
    EXPECT_FALSE(d.SubnetMaskEdit.Enabled());
    EXPECT_FALSE(d.GatewayEdit.Enabled());
    // The click alone enables the address edits again, before anything is confirmed.
    d.DHCPCheck.Click();
    EXPECT_TRUE(d.IPEdit.Enabled());
    EXPECT_TRUE(d.GatewayEdit.Enabled());
    d.CancelButton.Click();
  });
  EXPECT_FALSE(Dialog::Execute(HikDevice(true)));
  // The script has no step left here, and the count of one below shows that no second window
  // opened.
  EXPECT_FALSE(Dialog::Execute(nullptr));
  EXPECT_EQ(responder_.Shown().size(), 1u) << "nothing shown for a nil device";
  // Leaving through Cancel sends nothing to the device.
  EXPECT_TRUE(fake_->Calls().empty());
}

TEST_F(Dialogs, SettingsAreSentWithTheRecordsOwnMacAndTheTypedPassword) {
  responder_.Then([](TForm& f) {
    Dialog& d = AsSettings(f);
    d.IPEdit.SetText("192.168.100.1000");  // longer than an address can be
    d.PortEdit.SetText("65535");
    d.PasswordEdit.SetText("s3cret");
    d.OkButton.Click();
  });
  EXPECT_TRUE(Dialog::Execute(HikDevice(false)));
  // The address goes out in the lower case of the device's record. Text rebuilt from the six bytes
  // with MACAddressToString would be in capitals.
  EXPECT_EQ(fake_->Calls(), std::vector<std::string>{"ModifyDeviceNetParam(aa-bb-cc-dd-ee-ff,s3cret)"});
  const SADP_DEV_NET_PARAM r = fake_->LastNetParam();
  EXPECT_EQ(RecordText(r, 0), "192.168.100.100") << "cut to 15 characters";
  EXPECT_EQ(RecordText(r, 16), "255.255.255.0");
  EXPECT_EQ(RecordText(r, 32), "192.168.1.1");
  // The IPv6 fields and the HTTP port travel in the same record as the edited values, so without
  // copying them from the device the change would send blanks and zeros.
  EXPECT_EQ(RecordText(r, 48), "fe80::1");
  EXPECT_EQ(RecordText(r, 176), "fe80::fe");
  EXPECT_EQ(RecordWord(r, 304), 65535);
  EXPECT_EQ(r.Bytes[306], 64);
  EXPECT_EQ(r.Bytes[307], 0);
  EXPECT_EQ(RecordWord(r, 308), 80);
}

TEST_F(Dialogs, EveryPortTheFieldHoldsIsSentAsTyped) {
  // A sign, blanks around the number and leading zeros are accepted as long as the value lies in
  // the range, so -0 counts as 0.
  struct Case {
    const char* port;
    int sent;
  } cases[] = {{"0", 0}, {"-0", 0}, {"+80", 80}, {" 8000 ", 8000}, {"00443", 443}, {"65535", 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // The fake lives through the whole loop. Without this the check for exactly one call would
    // fail from the second row on.
    fake_->ClearCalls();
    TScriptedResponder responder;
    responder.Then([&](TForm& f) {
      AsSettings(f).PortEdit.SetText(c.port);
      AsSettings(f).PasswordEdit.SetText("pw");
      AsSettings(f).OkButton.Click();
    });
    EXPECT_TRUE(Dialog::Execute(HikDevice()));
    ASSERT_EQ(fake_->Calls().size(), 1u);
    EXPECT_EQ(RecordWord(fake_->LastNetParam(), 304), c.sent);
  }
}

// A library that remembers where the password it was handed lay and
// answers like the fake otherwise.
class PasswordSpySADP : public SADPLibrary {
 public:
  bool Start_V30(SADPDeviceFindCallback c, int32_t n, void* u) override { return fake_.Start_V30(c, n, u); }
  bool Stop() override { return fake_.Stop(); }
  bool SetAutoRequestInterval(uint32_t i) override { return fake_.SetAutoRequestInterval(i); }
  bool ActivateDevice(const char* s, const char* p) override { return fake_.ActivateDevice(s, p); }
  // Notes the address and length of the caller's buffer, not a copy of its text, since the test
  // wants to look at that very block later. The length has to be measured now, while the block is
  // still alive.
  bool ModifyDeviceNetParam(const char* aMAC, const char* aPassword,
                            const SADP_DEV_NET_PARAM* aParam) override {
    where = aPassword;
    length = std::strlen(aPassword);
    return fake_.ModifyDeviceNetParam(aMAC, aPassword, aParam);
  }
  uint32_t GetLastError() override { return fake_.GetLastError(); }

  // Points into memory the spy does not own and dangles once the dialog has freed it.
  const char* where = nullptr;
  size_t length = 0;

 private:
  FakeSADPLibrary fake_;
};

TEST_F(Dialogs, SettingsDialogWipesThePasswordBeforeItsMemoryIsFreed) {
#if !defined(__SANITIZE_ADDRESS__)
  // Reading freed memory is undefined in an ordinary build, and the block might already be reused.
  // AddressSanitizer holds freed blocks back for a while and marks them as poisoned.
  GTEST_SKIP() << "looks into the freed block through AddressSanitizer's quarantine";
#else
  auto spy = std::make_shared<PasswordSpySADP>();
  // The returned library is the fixture's fake and can be dropped: previous_ still holds the one
  // TearDown must restore.
  SetSADPLibrary(spy);
  // Long enough to live on the heap, not inside the string object.
  const std::string typed = "correct horse battery staple, forty-odd letters";
  responder_.Then([&](TForm& f) {
    Dialog& d = AsSettings(f);
    d.PasswordEdit.SetText(typed);
    d.OkButton.Click();
  });
  EXPECT_TRUE(Dialog::Execute(HikDevice(false)));
  // Makes sure the whole password lay in the block that is examined.
  ASSERT_EQ(spy->length, typed.size());
  ASSERT_TRUE(__asan_address_is_poisoned(spy->where)) << "the block is freed once the dialog is done";
  // The allocator keeps its own notes in the first bytes of a freed block.
  constexpr size_t kAllocatorNotes = 16;
  // Lifts the mark just long enough to copy the bytes, then sets it again so that a later stray
  // access is still reported.
  __asan_unpoison_memory_region(spy->where, spy->length);
  // The password has 47 characters, so 31 remain to be checked after the first 16.
  const std::string left(spy->where + kAllocatorNotes, spy->length - kAllocatorNotes);
  __asan_poison_memory_region(spy->where, spy->length);
  EXPECT_EQ(left, std::string(left.size(), '\0')) << "the password is still in freed memory";
#endif
}

TEST_F(Dialogs, EmptyPasswordAndBadPortsSendNothingAndKeepTheDialogOpen) {
  // One row has a good port and no password, the others a password and a bad port. 65536 is the
  // first value above the range, hex notation is refused, and a lone sign or an empty field is no
  // number.
  struct Case {
    const char* password;
    const char* port;
    const char* message;
  };
  // A number the 16-bit field cannot hold would reach the device as another
  // port (70000 as 4464, -1 as 65535): it is refused like a text that is no
  // number.
  const char* const invalidPort = "Invalid device port. Enter a whole number from 0 to 65535.";
  for (const Case& c :
       {Case{"", "8000", "Password required"}, Case{"pw", "70000", invalidPort},
        Case{"pw", "65536", invalidPort}, Case{"pw", "-1", invalidPort}, Case{"pw", "80a", invalidPort},
        Case{"pw", "0x50", invalidPort}, Case{"pw", "+", invalidPort}, Case{"pw", "", invalidPort}}) {
    SCOPED_TRACE(std::string(c.password) + "/" + c.port);
    TScriptedResponder responder;
    bool stillOpen = false;
    // The click on OK opens the message. Once that is answered the same dialog waits again and
    // takes the third step, where only Cancel ends it, hence the false result.
    responder
        .Then([&](TForm& f) {
          Dialog& d = AsSettings(f);
          d.PasswordEdit.SetText(c.password);
          d.PortEdit.SetText(c.port);
          d.OkButton.Click();
        })
        .ThenMessage()
        .Then([&](TForm& f) {
          // Also shows that the rejected text stays in the field to be corrected.
          stillOpen = AsSettings(f).PortEdit.Text() == c.port;
          AsSettings(f).CancelButton.Click();
        });
    EXPECT_FALSE(Dialog::Execute(HikDevice()));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(responder.Messages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(fake_->Calls().empty());
  }
}

TEST_F(Dialogs, RefusedChangeShowsTheErrorCodeAndAPasswordHintFor2011) {
  struct Case {
    uint32_t error;
    const char* message;
  };
  // Makes the call itself fail. The code in the message is the one set for each row below.
  fake_->SetModifyResult(false);
  for (const Case& c :
       {Case{2011, "Set network settings failed. (2011)\r\nMake sure the password is correct."},
        Case{1, "Set network settings failed. (1)"}}) {
    fake_->SetLastErrorCode(c.error);
    TScriptedResponder responder;
    responder
        .Then([](TForm& f) {
          AsSettings(f).PasswordEdit.SetText("wrong");
          AsSettings(f).OkButton.Click();
        })
        .ThenMessage()
        .Then([](TForm& f) { AsSettings(f).CancelButton.Click(); });
    EXPECT_FALSE(Dialog::Execute(HikDevice()));
    EXPECT_EQ(responder.Messages(), std::vector<std::string>{c.message});
    // A failed change must not leave another cursor on the screen.
    EXPECT_EQ(Screen().Cursor(), crDefault);
  }
}

TEST_F(Dialogs, NewPasswordMustBeConfirmedButCancelDoesNotCompare) {
  using NewPassword = TZQHikvisionNewPasswordInputDialog;
  // The first dialog step and the message after it belong to one Execute, as does the corrected
  // entry. The last step serves the second Execute.
  responder_
      .Then([](TForm& f) {
        auto& d = dynamic_cast<NewPassword&>(f);
        EXPECT_EQ(d.Caption(), "New Device Password");
        d.PasswordEdit.SetText("Abc12345");
        // Differs from the password only in the case of its first letter, so the comparison must
        // be exact.
        d.ConfirmPasswordEdit.SetText("abc12345");
        d.OkButton.Click();
      })
      .ThenMessage()
      .Then([](TForm& f) {
        auto& d = dynamic_cast<NewPassword&>(f);
        d.ConfirmPasswordEdit.SetText("Abc12345");
        d.OkButton.Click();
      })
      .Then([](TForm& f) {
        auto& d = dynamic_cast<NewPassword&>(f);
        // The confirm field stays empty and so does not match, yet no second message may appear on
        // Cancel.
        d.PasswordEdit.SetText("x");
        d.CancelButton.Click();
      });
  // Starts with a value so that the result is seen to be replaced, not left as it was.
  std::string password = "stale";
  EXPECT_TRUE(NewPassword::Execute(password));
  EXPECT_EQ(password, "Abc12345");
  EXPECT_EQ(responder_.Messages(),
            std::vector<std::string>{"New password and confirm password do not match."});
  EXPECT_FALSE(NewPassword::Execute(password));
  // Cancel clears the caller's string, so the password of the earlier call cannot be taken for a
  // new one.
  EXPECT_EQ(password, "");
  EXPECT_EQ(responder_.Messages().size(), 1u);
}

TEST_F(Dialogs, PasswordInputTakesTheCallersCaption) {
  responder_
      .Then([](TForm& f) {
        auto& d = dynamic_cast<TZQPasswordInputDialog&>(f);
        d.PasswordEdit.SetText("admin-pw");
        d.OkButton.Click();
      })
      .Then([](TForm& f) { dynamic_cast<TZQPasswordInputDialog&>(f).CancelButton.Click(); });
  std::string password;
  EXPECT_TRUE(TZQPasswordInputDialog::Execute("Enabling DHCP", password));
  EXPECT_EQ(password, "admin-pw");
  EXPECT_FALSE(TZQPasswordInputDialog::Execute("Enabling DHCP", password));
  // The string held admin-pw from the first call, and cancelling empties it here too.
  EXPECT_EQ(password, "");
  EXPECT_EQ(responder_.Shown(), (std::vector<std::string>{"Enabling DHCP", "Enabling DHCP"}));
}

}  // namespace
}  // namespace duzudora
