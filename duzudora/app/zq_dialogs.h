#pragma once
// The program's message and error boxes.
#include <cstdint>
#include <string>

#include "duzudora/platform/vcl/dialogs.h"

namespace duzudora {

// Shows the platform's message dialog centred on the main form; an empty
// caption keeps the platform's caption for the type. Returns the modal
// result.
TModalResult ShowMessageDialog(const std::string& ACaption, const std::string& AMessage, TMsgDlgType ADlgType,
                               const TMsgDlgButtons& AButtons);
TModalResult ShowMessageDialog(const std::string& ACaption, const std::string& AMessage,
                               TMsgDlgType ADlgType);
TModalResult ShowMessageDialog(const std::string& AMessage, TMsgDlgType ADlgType);
TModalResult ShowErrorMessage(const std::string& AMessage);

}  // namespace duzudora
