/*
 * Binds actions to a Qt menu by adding each action's own QAction; Popup runs OnPopup first, so a
 * handler can still change them before exec blocks.
 */
#include "duzudora/platform/vcl/menus.h"

#include <QAction>
#include <QMenu>

namespace duzudora {

TPopupMenu::TPopupMenu(QWidget* AParent) : FMenu(new QMenu(AParent)) {}

void TPopupMenu::AddItem(TAction* AAction, bool ADefault) {
  FMenu->addAction(AAction->Widget());
  FItems.push_back(AAction);
  if (ADefault) {
    FDefault = AAction;
    FMenu->setDefaultAction(AAction->Widget());
  }
}

void TPopupMenu::DoPopup() {
  if (OnPopup) OnPopup(this);
}

void TPopupMenu::Popup(const QPoint& AScreenPos) {
  DoPopup();
  FMenu->exec(AScreenPos);
}

}  // namespace duzudora
