#pragma once
// Actions: one command with its caption and enabled state, shared by the
// tool-bar buttons and menu items that show it.
#include <string>

#include "duzudora/platform/vcl/forms.h"

class QAction;
class QObject;

namespace duzudora {

class TAction : public TObject {
 public:
  TAction(QObject* AParent, const std::string& ACaption);
  QAction* Widget() const { return FAction; }

  std::string Caption() const;
  bool Enabled() const;
  void SetEnabled(bool AEnabled);
  // Runs OnExecute when the action is enabled; true when it ran.
  bool Execute();
  TVclNotifyEvent OnExecute;

 private:
  QAction* FAction;
};

}  // namespace duzudora
