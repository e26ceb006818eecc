/*
 * Shows modal message boxes: the shorter overloads fill in defaults and pass down to the first,
 * which builds, places and runs the dialog, so a change there reaches them all.
 */
#include "duzudora/app/zq_dialogs.h"

namespace duzudora {

TModalResult ShowMessageDialog(const std::string& ACaption, const std::string& AMessage, TMsgDlgType ADlgType,
                               const TMsgDlgButtons& AButtons) {
  auto dialog = CreateMessageDialog(AMessage, ADlgType, AButtons);
  // Set after creation, because the dialog is created with a caption of its own.
  if (!ACaption.empty()) dialog->SetCaption(ACaption);
  dialog->SetPosition(TPosition::poMainFormCenter);
  return dialog->ShowModal();
}

TModalResult ShowMessageDialog(const std::string& ACaption, const std::string& AMessage,
                               TMsgDlgType ADlgType) {
  return ShowMessageDialog(ACaption, AMessage, ADlgType, {TMsgDlgBtn::mbOK});
}

TModalResult ShowMessageDialog(const std::string& AMessage, TMsgDlgType ADlgType) {
  return ShowMessageDialog(std::string(), AMessage, ADlgType);
}

TModalResult ShowErrorMessage(const std::string& AMessage) {
  return ShowMessageDialog(AMessage, TMsgDlgType::mtError);
}

}  // namespace duzudora
