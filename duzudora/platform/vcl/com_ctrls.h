#pragma once
// The tool bar (buttons for actions, with separators) and the status bar
// (fixed-width text panels).
#include <string>
#include <vector>

#include "duzudora/platform/vcl/act_list.h"

class QLabel;
class QStatusBar;
class QToolBar;
class QMainWindow;

namespace duzudora {

class TToolBar : public TObject {
 public:
  explicit TToolBar(QMainWindow* AWindow);
  QToolBar* Widget() const { return FWidget; }

  // A button showing the action's caption (the list style: text beside).
  void AddButton(TAction* AAction);
  void AddSeparator();
  // The actions of the buttons, in order (separators left out).
  const std::vector<TAction*>& Buttons() const { return FButtons; }
  int Width() const;
  void SetWidth(int AWidth);

 private:
  QToolBar* FWidget;
  std::vector<TAction*> FButtons;
};

class TStatusBar : public TObject {
 public:
  explicit TStatusBar(QMainWindow* AWindow);
  QStatusBar* Widget() const { return FWidget; }

  void AddPanel(int AWidth, const std::string& AText);
  int PanelCount() const { return static_cast<int>(FPanels.size()); }
  std::string PanelText(int AIndex) const;
  void SetPanelText(int AIndex, const std::string& AText);
  // Text changes between these show at once at EndUpdate.
  void BeginUpdate();
  void EndUpdate();

 private:
  QStatusBar* FWidget;
  std::vector<QLabel*> FPanels;
  int FUpdateCount = 0;
};

}  // namespace duzudora
