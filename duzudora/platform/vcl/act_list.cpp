/*
 * Wraps a QAction so that a trigger from a widget showing it and a direct call both go through
 * Execute, which runs OnExecute if the action is enabled and a handler is set.
 */
#include "duzudora/platform/vcl/act_list.h"

#include <QAction>

namespace duzudora {

TAction::TAction(QObject* AParent, const std::string& ACaption)
    : FAction(new QAction(QString::fromStdString(ACaption), AParent)) {
  QObject::connect(FAction, &QAction::triggered, FAction, [this] { Execute(); });
}

std::string TAction::Caption() const { return FAction->text().toStdString(); }
bool TAction::Enabled() const { return FAction->isEnabled(); }
void TAction::SetEnabled(bool AEnabled) { FAction->setEnabled(AEnabled); }

bool TAction::Execute() {
  if (!FAction->isEnabled() || !OnExecute) return false;
  OnExecute(this);
  return true;
}

}  // namespace duzudora
