/*
 * Wraps a main window's QToolBar and QStatusBar. The window owns the Qt widgets; the wrappers keep
 * plain pointers to them, with the actions and panels listed in the order they were added.
 */
#include "duzudora/platform/vcl/com_ctrls.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>

namespace duzudora {

TToolBar::TToolBar(QMainWindow* AWindow) : FWidget(new QToolBar(AWindow)) {
  FWidget->setMovable(false);
  FWidget->setFloatable(false);
  FWidget->setToolButtonStyle(Qt::ToolButtonTextOnly);
  AWindow->addToolBar(Qt::TopToolBarArea, FWidget);
}

void TToolBar::AddButton(TAction* AAction) {
  FWidget->addAction(AAction->Widget());
  FButtons.push_back(AAction);
}

void TToolBar::AddSeparator() { FWidget->addSeparator(); }
int TToolBar::Width() const { return FWidget->width(); }
void TToolBar::SetWidth(int AWidth) { FWidget->resize(AWidth, FWidget->height()); }

TStatusBar::TStatusBar(QMainWindow* AWindow) : FWidget(AWindow->statusBar()) {
  FWidget->setSizeGripEnabled(false);
}

// A panel's index is its place in the order of these calls. The status bar owns the label.
void TStatusBar::AddPanel(int AWidth, const std::string& AText) {
  auto* panel = new QLabel(QString::fromStdString(AText), FWidget);
  panel->setFixedWidth(AWidth);
  panel->setFrameShape(QFrame::StyledPanel);
  FWidget->addWidget(panel);
  FPanels.push_back(panel);
}

std::string TStatusBar::PanelText(int AIndex) const {
  // at() throws std::out_of_range for a missing panel; a negative index becomes a huge size_t and
  // throws too.
  return FPanels.at(static_cast<size_t>(AIndex))->text().toStdString();
}

void TStatusBar::SetPanelText(int AIndex, const std::string& AText) {
  FPanels.at(static_cast<size_t>(AIndex))->setText(QString::fromStdString(AText));
}

void TStatusBar::BeginUpdate() {
  // Calls nest: the outermost BeginUpdate stops painting, and its matching EndUpdate resumes it.
  if (FUpdateCount++ == 0) FWidget->setUpdatesEnabled(false);
}

void TStatusBar::EndUpdate() {
  // A surplus EndUpdate is ignored, so the count stays at 0 or above.
  if (FUpdateCount > 0 && --FUpdateCount == 0) FWidget->setUpdatesEnabled(true);
}

}  // namespace duzudora
