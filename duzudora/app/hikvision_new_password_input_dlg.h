#pragma once
// Asks twice for the new admin password of a device to be activated.
#include <string>

#include "duzudora/platform/vcl/std_ctrls.h"

class QLabel;

namespace duzudora {

class TZQHikvisionNewPasswordInputDialog final : public TForm {
 public:
  explicit TZQHikvisionNewPasswordInputDialog(TForm* AOwner);

  // True with the typed password when the dialog closed with OK (the two
  // texts then match; both may be empty).
  static bool Execute(std::string& APassword);

  QLabel* CompanyImage;
  TLabeledEdit PasswordEdit;
  TLabeledEdit ConfirmPasswordEdit;
  TButton OkButton;
  TButton CancelButton;

  void FormCloseQuery(TObject* Sender, bool& CanClose);
};

}  // namespace duzudora
