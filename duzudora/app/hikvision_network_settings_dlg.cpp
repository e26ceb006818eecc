/*
 * Lets the user edit one SADP device's IPv4 settings and sends them to the device. Execute fills
 * the controls from the device and runs the dialog modally. OK leads to ApplySettings, which
 * checks the password and port, merges the edits into the device's reported settings and calls the
 * SADP library. A failed apply cancels the closing, so Execute returns true only after the library
 * has accepted the change.
 */
#include "duzudora/app/hikvision_network_settings_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstring>
#include <string>

#include "duzudora/app/dialog_parts.h"
#include "duzudora/app/hikvision_common.h"
#include "duzudora/app/zq_dialogs.h"
#include "duzudora/core/format.h"

namespace duzudora {

namespace {

const char* const SPasswordRequired = "Password required";
const char* const SSetNetworkSettingsFailed = "Set network settings failed.";
const char* const SMakeSurePasswordIsCorrect = "Make sure the password is correct.";
const char* const SInvalidDevicePort = "Invalid device port. Enter a whole number from 0 to 65535.";

// Overwrites the typed password on every way out of the dialog's apply,
// before its memory goes back to the heap; explicit_bzero is never dropped
// as a dead store.
class TPasswordWipe {
 public:
  // Keeps a reference, so the string must outlive this object. Declaring the guard after the
  // string ensures that, since locals are destroyed in reverse order.
  explicit TPasswordWipe(std::string& APassword) : FPassword(APassword) {}
  TPasswordWipe(const TPasswordWipe&) = delete;
  TPasswordWipe& operator=(const TPasswordWipe&) = delete;
  ~TPasswordWipe() {
    ::explicit_bzero(FPassword.data(), FPassword.size());
    FPassword.clear();
  }

 private:
  std::string& FPassword;
};

}  // namespace

// Strips blanks and one sign, then reads digits up to the last non-blank character. " +8000 "
// gives 8000, while "80 00", "+ 80" and an empty text fail. APort is written only on success.
bool ParseDevicePort(const std::string& AText, int32_t& APort) {
  size_t first = AText.find_first_not_of(" \t");
  const size_t last = AText.find_last_not_of(" \t");
  if (first == std::string::npos) return false;
  const bool negative = AText[first] == '-';
  if (negative || AText[first] == '+') ++first;
  // A sign with nothing behind it: for "+", first becomes 1 while last is 0.
  if (first > last) return false;
  int32_t value = 0;
  for (size_t i = first; i <= last; ++i) {
    const char c = AText[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Tested after each digit, so the value is at most 65535 before the next multiplication and a
    // long digit string cannot overflow: 65536 is refused at its fifth digit.
    if (value > 65535) return false;
  }
  // "-0" is accepted as 0; "-5" is refused here.
  if (negative && value != 0) return false;
  APort = value;
  return true;
}

TZQHikvisionNetworkSettingsDialog::TZQHikvisionNetworkSettingsDialog(TForm* AOwner)
    : TForm(AOwner, true),
      CompanyImage(CreateCompanyImage(Client())),
      DHCPCheck(Client(), "Enable DHCP"),
      Label1(Client(), "IPv4 address:"),
      IPEdit(Client()),
      Label2(Client(), "Subnet mask:"),
      SubnetMaskEdit(Client()),
      Label3(Client(), "Gateway:"),
      GatewayEdit(Client()),
      PortEdit(Client(), "Device port:"),
      PasswordEdit(Client(), "Admin password (required):"),
      OkButton(this, Client(), "OK"),
      CancelButton(this, Client(), "Cancel") {
  SetCaption("Camera Network Settings");
  SetClientSize(324, 409);
  SetPosition(TPosition::poMainFormCenter);
  PasswordEdit.EditLabel().SetBold(true);
  PasswordEdit.SetPasswordChar('*');
  QVBoxLayout* body = CreateDialogLayout(*this, CompanyImage, OkButton, CancelButton);
  body->addWidget(DHCPCheck.Widget());
  for (auto [label, edit] :
       {std::pair{&Label1, &IPEdit}, std::pair{&Label2, &SubnetMaskEdit}, std::pair{&Label3, &GatewayEdit}}) {
    body->addWidget(label->Widget());
    body->addWidget(edit->Widget());
  }
  body->addWidget(PortEdit.Widget());
  body->addWidget(PasswordEdit.Widget());
  SetActiveControl(DHCPCheck.Widget());
  DHCPCheck.OnClick = [this](TObject* Sender) { DHCPCheckClick(Sender); };
  OkButton.OnClick = [this](TObject* Sender) { OkButtonClick(Sender); };
}

bool TZQHikvisionNetworkSettingsDialog::Execute(const std::shared_ptr<IZQDiscoveredDevice>& ADevice) {
  if (!ADevice) return false;
  TZQHikvisionNetworkSettingsDialog dialog(Application().MainForm());
  dialog.FDevice = ADevice;
  dialog.IPEdit.SetText(ADevice->GetIP());
  dialog.SubnetMaskEdit.SetText(ADevice->GetIPMask());
  dialog.PortEdit.SetText(std::to_string(ADevice->GetTCPPort()));
  dialog.GatewayEdit.SetText(ADevice->GetGateway());
  dialog.DHCPCheck.SetChecked(ADevice->GetDHCPEnabled());
  // Brings the address edits in line with the DHCP flag just loaded, before the dialog is shown.
  dialog.UpdateAddressEdits();
  return dialog.ShowModal() == mrOk;
}

// With DHCP on, the three address edits are disabled but keep their texts, which ApplySettings
// still puts into the record.
void TZQHikvisionNetworkSettingsDialog::UpdateAddressEdits() {
  const bool manual = !DHCPCheck.Checked();
  IPEdit.SetEnabled(manual);
  SubnetMaskEdit.SetEnabled(manual);
  GatewayEdit.SetEnabled(manual);
}

void TZQHikvisionNetworkSettingsDialog::DHCPCheckClick(TObject*) { UpdateAddressEdits(); }

// Resetting the modal result keeps the dialog open after a failure, so the user can correct the
// input and try again.
void TZQHikvisionNetworkSettingsDialog::OkButtonClick(TObject*) {
  if (!ApplySettings()) SetModalResult(mrNone);
}

bool TZQHikvisionNetworkSettingsDialog::ApplySettings() {
  // The MAC text and the base settings come from the SADP library's own record, which only this
  // kind of device carries.
  const auto hikvision = std::dynamic_pointer_cast<IZQDiscoveredHikvisionDevice>(FDevice);
  if (!hikvision || !hikvision->GetDevice()) return false;
  std::string password = PasswordEdit.Text();
  // Placed before the first check so that the early returns below wipe the copy too.
  const TPasswordWipe wipe(password);
  if (password.empty()) {
    ShowErrorMessage(SPasswordRequired);
    return false;
  }
  // The port is checked before anything is sent: the record's field holds
  // 16 bits, and a wrong number must not reach the device cut down.
  int32_t port = 0;
  if (!ParseDevicePort(PortEdit.Text(), port)) {
    ShowErrorMessage(SInvalidDevicePort);
    return false;
  }
  // Starts from the device's reported settings because the dialog shows only some of them. A
  // record built from the edits alone would send a zero HTTP port and empty IPv6 fields.
  const SADP_DEVICE_INFO info = hikvision->GetDevice()->GetDeviceInfo();
  TSADPNetParams params = SADPNetParamsFromDeviceInfo(info);
  params.IPv4Address = IPEdit.Text();
  params.IPv4SubnetMask = SubnetMaskEdit.Text();
  params.IPv4Gateway = GatewayEdit.Text();
  params.Port = port;
  params.DHCPEnabled = DHCPCheck.Checked();
  const SADP_DEV_NET_PARAM record = FillSADPNetParam(params);
  const std::string mac = SADPDeviceInfoText(info.szMAC, sizeof info.szMAC);
  bool ok = false;
  {
    // The inner block ends the busy cursor before an error message can appear.
    TBusyCursor busy;
    ok = SADP_ModifyDeviceNetParam(mac.c_str(), password.c_str(), &record);
  }
  if (ok) return true;
  // Read straight after the failed call, before another library call could replace the code.
  const uint32_t error = SADP_GetLastError();
  std::string message = std::string(SSetNetworkSettingsFailed) + Format(" (%d)", {error});
  // The password hint is added for this error only, as for other codes it would mislead.
  if (error == SADP_PASSWORD_ERROR) message += std::string("\r\n") + SMakeSurePasswordIsCorrect;
  ShowErrorMessage(message);
  return false;
}

}  // namespace duzudora
