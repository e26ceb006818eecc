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
  auto* layout = new QVBoxLayout(Client());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(CompanyImage);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 8, 12, 8);
  body->addWidget(PasswordEdit.Widget());
  body->addStretch(1);
  layout->addLayout(body, 1);
  layout->addWidget(CreateFooter(Client(), OkButton, CancelButton));
  SetActiveControl(PasswordEdit.Edit());
}

bool TZQPasswordInputDialog::Execute(const std::string& ACaption, std::string& APassword) {
  APassword.clear();
  TZQPasswordInputDialog dialog(Application().MainForm());
  dialog.SetCaption(ACaption);
  if (dialog.ShowModal() != mrOk) return false;
  APassword = dialog.PasswordEdit.Text();
  return true;
}

}  // namespace duzudora
