#pragma once
// The popup menu: items bound to actions, one of them the default item
// (drawn bold), and OnPopup just before it opens.
#include <vector>

#include "duzudora/platform/vcl/act_list.h"

class QMenu;
class QPoint;
class QWidget;

namespace duzudora {

class TPopupMenu : public TObject {
 public:
  explicit TPopupMenu(QWidget* AParent);
  QMenu* Widget() const { return FMenu; }

  void AddItem(TAction* AAction, bool ADefault = false);
  const std::vector<TAction*>& Items() const { return FItems; }
  TAction* DefaultItem() const { return FDefault; }

  // Runs OnPopup, then shows the menu at the screen position (modal).
  void Popup(const QPoint& AScreenPos);
  // Runs OnPopup only: what opening the menu does besides showing it.
  void DoPopup();
  TVclNotifyEvent OnPopup;

 private:
  QMenu* FMenu;
  std::vector<TAction*> FItems;
  TAction* FDefault = nullptr;
};

}  // namespace duzudora
