#pragma once
// The platform's message dialog: a form with an icon, the message and one
// button per requested result, built by CreateMessageDialog and shown with
// ShowModal (answerable by the modal responder like any form).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/platform/vcl/std_ctrls.h"

namespace duzudora {

enum class TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn : uint8_t {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
using TMsgDlgButtons = std::vector<TMsgDlgBtn>;

// The caption the platform gives a dialog of the type ("Error", ...; the
// application's title for mtCustom).
std::string MessageDialogCaption(TMsgDlgType AType);

class TMessageForm final : public TForm {
 public:
  TMessageForm(const std::string& AMessage, TMsgDlgType AType, const TMsgDlgButtons& AButtons);

  const std::string& Message() const { return FMessage; }
  TMsgDlgType DlgType() const { return FType; }
  const std::vector<std::unique_ptr<TButton>>& Buttons() const { return FButtons; }
  // Clicks the button that gives AResult; false when there is none.
  bool ClickButton(TModalResult AResult);

 private:
  std::string FMessage;
  TMsgDlgType FType;
  std::vector<std::unique_ptr<TButton>> FButtons;
};

std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& AMessage, TMsgDlgType AType,
                                                  const TMsgDlgButtons& AButtons);
// Shows the dialog modally (no help context here); returns its result.
TModalResult MessageDlg(const std::string& AMessage, TMsgDlgType AType, const TMsgDlgButtons& AButtons);

}  // namespace duzudora
