/*
 * Asks for a new device password twice and hands it back only when both entries agree. Execute
 * runs the dialog modally, and FormCloseQuery compares the texts on the way out. A mismatch vetoes
 * the closing, so Execute can read the first edit without comparing again.
 */
#include "duzudora/app/hikvision_new_password_input_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "duzudora/app/dialog_parts.h"
#include "duzudora/platform/vcl/dialogs.h"

namespace duzudora {

namespace {
const char* const SPasswordsDoNotMatch = "New password and confirm password do not match.";
}

TZQHikvisionNewPasswordInputDialog::TZQHikvisionNewPasswordInputDialog(TForm* AOwner)
    : TForm(AOwner, true),
      CompanyImage(CreateCompanyImage(Client())),
      PasswordEdit(Client(), "Enter new  password for admin:"),
      ConfirmPasswordEdit(Client(), "Confirm password:"),
      OkButton(this, Client(), "OK"),
      CancelButton(this, Client(), "Cancel") {
  SetCaption("New Device Password");
  SetClientSize(317, 192);
  SetPosition(TPosition::poOwnerFormCenter);
  PasswordEdit.SetPasswordChar('*');
  ConfirmPasswordEdit.SetPasswordChar('*');
  QVBoxLayout* body = CreateDialogLayout(*this, CompanyImage, OkButton, CancelButton);
  body->addWidget(PasswordEdit.Widget());
  body->addWidget(ConfirmPasswordEdit.Widget());
  SetActiveControl(PasswordEdit.Edit());
  OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
}

// Clears APassword first, so a cancelled dialog leaves it empty and not with the caller's earlier
// text.
bool TZQHikvisionNewPasswordInputDialog::Execute(std::string& APassword) {
  APassword.clear();
  TZQHikvisionNewPasswordInputDialog dialog(Application().MainForm());
  if (dialog.ShowModal() != mrOk) return false;
  APassword = dialog.PasswordEdit.Text();
  return true;
}

void TZQHikvisionNewPasswordInputDialog::FormCloseQuery(TObject*, bool& CanClose) {
  // Cancelling must work with unequal texts, so the comparison applies to OK alone.
  if (ModalResult() != mrOk) return;
  if (PasswordEdit.Text() != ConfirmPasswordEdit.Text()) {
    // The dialog stays open with both texts in place for correction.
    CanClose = false;
    MessageDlg(SPasswordsDoNotMatch, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
  }
}

}  // namespace duzudora
