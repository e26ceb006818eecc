/*
 * A modal prompt for one password: the constructor builds and lays out the controls, and the
 * static Execute makes a dialog, runs it and copies out the typed text, so that dialog ends with
 * the call.
 */
#include "duzudora/app/password_input_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "duzudora/app/dialog_parts.h"

namespace duzudora {

TZQPasswordInputDialog::TZQPasswordInputDialog(TForm* AOwner)
    : TForm(AOwner, true),
      CompanyImage(CreateCompanyImage(Client())),
      PasswordEdit(Client(), "Enter admin password:"),
      OkButton(this, Client(), "OK"),
      CancelButton(this, Client(), "Cancel") {
  SetClientSize(313, 154);
  SetPosition(TPosition::poOwnerFormCenter);
  PasswordEdit.SetPasswordChar('*');
  QVBoxLayout* body = CreateDialogLayout(*this, CompanyImage, OkButton, CancelButton);
  body->addWidget(PasswordEdit.Widget());
  SetActiveControl(PasswordEdit.Edit());
}

bool TZQPasswordInputDialog::Execute(const std::string& ACaption, std::string& APassword) {
  // Cleared before the dialog opens, so a cancelled prompt leaves an empty string and not the
  // caller's earlier value.
  APassword.clear();
  TZQPasswordInputDialog dialog(Application().MainForm());
  dialog.SetCaption(ACaption);
  if (dialog.ShowModal() != mrOk) return false;
  APassword = dialog.PasswordEdit.Text();
  return true;
}

}  // namespace duzudora
