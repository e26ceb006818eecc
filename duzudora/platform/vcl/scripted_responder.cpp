/*
 * Stands in for the user while it lives: each form offered is recorded first, then answered by the
 * next queued step. Nested responders must end in reverse order, since each puts back the one it
 * found.
 */
#include "duzudora/platform/vcl/scripted_responder.h"

namespace duzudora {

TScriptedResponder::TScriptedResponder() {
  FPrevious = SetModalResponder([this](TForm& AForm) { Answer(AForm); });
}

TScriptedResponder::~TScriptedResponder() { SetModalResponder(std::move(FPrevious)); }

TScriptedResponder& TScriptedResponder::Then(TStep AStep) {
  FSteps.push_back(std::move(AStep));
  return *this;
}

TScriptedResponder& TScriptedResponder::ThenMessage(TModalResult AResult) {
  // Any other form is left unanswered, yet the step is used up.
  return Then([AResult](TForm& AForm) {
    if (auto* message = dynamic_cast<TMessageForm*>(&AForm)) message->ClickButton(AResult);
  });
}

void TScriptedResponder::Answer(TForm& AForm) {
  if (auto* message = dynamic_cast<TMessageForm*>(&AForm)) {
    FShown.push_back(AForm.Caption() + ": " + message->Message());
    FMessages.push_back(message->Message());
  } else {
    FShown.push_back(AForm.Caption());
  }
  if (FSteps.empty()) {
    ++FUnexpected;
    AForm.SetModalResult(mrCancel);
    return;
  }
  // Moved out first, as pop_front destroys the queued element.
  TStep step = std::move(FSteps.front());
  FSteps.pop_front();  // before the step: it may show a form of its own
  step(AForm);
}

}  // namespace duzudora
