#pragma once
// A modal responder for tests: answers each modal form in turn with the next
// scripted step and records what was shown. A form shown after the script has
// run out is counted as unexpected and closed with mrCancel.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "duzudora/platform/vcl/dialogs.h"

namespace duzudora {

class TScriptedResponder {
 public:
  using TStep = std::function<void(TForm& AForm)>;

  TScriptedResponder();   // installs itself
  ~TScriptedResponder();  // restores the previous responder
  TScriptedResponder(const TScriptedResponder&) = delete;
  TScriptedResponder& operator=(const TScriptedResponder&) = delete;

  TScriptedResponder& Then(TStep AStep);
  // A step for a message box: clicks the button giving AResult.
  TScriptedResponder& ThenMessage(TModalResult AResult = mrOk);

  // Every form shown, in order: its caption, and for a message box
  // "<caption>: <message>".
  const std::vector<std::string>& Shown() const { return FShown; }
  // The messages of the message boxes shown, in order.
  std::vector<std::string> Messages() const { return FMessages; }
  size_t Remaining() const { return FSteps.size(); }
  int Unexpected() const { return FUnexpected; }

 private:
  void Answer(TForm& AForm);

  std::deque<TStep> FSteps;
  std::vector<std::string> FShown;
  std::vector<std::string> FMessages;
  int FUnexpected = 0;
  TModalResponder FPrevious;
};

}  // namespace duzudora
