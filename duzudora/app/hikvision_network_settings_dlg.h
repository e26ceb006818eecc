#pragma once
// Shows and changes the IPv4 settings, port and DHCP flag of one SADP
// device; the change goes to the device through the SADP library with the
// admin password typed in the dialog.
#include <memory>

#include "duzudora/app/device_discovery.h"
#include "duzudora/platform/vcl/std_ctrls.h"

class QLabel;

namespace duzudora {

class TZQHikvisionNetworkSettingsDialog final : public TForm {
 public:
  explicit TZQHikvisionNetworkSettingsDialog(TForm* AOwner);

  // True when the dialog closed with OK, that is after the change was sent
  // successfully. Nothing is shown for a nil device.
  static bool Execute(const std::shared_ptr<IZQDiscoveredDevice>& ADevice);

  QLabel* CompanyImage;
  TCheckBox DHCPCheck;
  TLabel Label1;
  TIPAddressEdit IPEdit;
  TLabel Label2;
  TIPAddressEdit SubnetMaskEdit;
  TLabel Label3;
  TIPAddressEdit GatewayEdit;
  TLabeledEdit PortEdit;
  TLabeledEdit PasswordEdit;
  TButton OkButton;
  TButton CancelButton;

  void DHCPCheckClick(TObject* Sender);
  void OkButtonClick(TObject* Sender);

 private:
  void UpdateAddressEdits();
  bool ApplySettings();

  std::shared_ptr<IZQDiscoveredDevice> FDevice;
};

// The port typed in the dialog: a decimal whole number (a sign and blanks
// around it allowed) that the record's 16-bit field holds, 0 to 65535.
// False for any other number, which would reach the device as another
// port, and for a text that is no number.
bool ParseDevicePort(const std::string& AText, int32_t& APort);

}  // namespace duzudora
