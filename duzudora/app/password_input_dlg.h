#pragma once
// Asks once for an admin password under a title the caller gives.
#include <string>

#include "duzudora/platform/vcl/std_ctrls.h"

class QLabel;

namespace duzudora {

class TZQPasswordInputDialog final : public TForm {
 public:
  explicit TZQPasswordInputDialog(TForm* AOwner);

  // True with the typed password when the dialog closed with OK.
  static bool Execute(const std::string& ACaption, std::string& APassword);

  QLabel* CompanyImage;
  TLabeledEdit PasswordEdit;
  TButton OkButton;
  TButton CancelButton;
};

}  // namespace duzudora
