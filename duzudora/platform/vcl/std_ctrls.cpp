/*
 * Wraps Qt widgets so that their signals reach the forms' handlers. User clicks, shortcuts and
 * calls from code meet in the same path: a button's end in TButton::Click, a check box's in its
 * toggled signal. The signal lambdas hold the wrapper's address, so a wrapper must stay in place
 * while its widget can still send signals.
 */
#include "duzudora/platform/vcl/std_ctrls.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace duzudora {

// ---- TButton --------------------------------------------------------------------

TButton::TButton(TForm* AForm, QWidget* AParent, const std::string& ACaption)
    : FForm(AForm), FWidget(new QPushButton(QString::fromStdString(ACaption), AParent)) {
  QObject::connect(FWidget, &QPushButton::clicked, FWidget, [this] { Click(); });
}

std::string TButton::Caption() const { return FWidget->text().toStdString(); }
bool TButton::Enabled() const { return FWidget->isEnabled(); }

void TButton::SetDefault(bool ADefault) {
  // Qt presses a default button on Return only inside a QDialog; the form's window is a
  // QMainWindow, so the shortcuts below do that work.
  FWidget->setDefault(ADefault);
  if (!ADefault) return;
  // Key_Return is the main key and Key_Enter the one on the keypad. FForm must not be null here,
  // unlike in Click.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), FForm->Window());
    QObject::connect(shortcut, &QShortcut::activated, FWidget, [this] {
      // The shortcut belongs to the window and fires even when the button is disabled, hence the
      // test.
      if (FWidget->isEnabled()) Click();
    });
  }
}

void TButton::SetCancel(bool ACancel) {
  if (!ACancel) return;
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), FForm->Window());
  QObject::connect(shortcut, &QShortcut::activated, FWidget, [this] {
    if (FWidget->isEnabled()) Click();
  });
}

void TButton::Click() {
  // Set before OnClick, so the handler has the last word on whether the form closes; a button with
  // mrNone leaves a modal form open.
  if (FForm != nullptr) FForm->SetModalResult(ModalResult);
  if (OnClick) OnClick(this);
}

// ---- TCheckBox ------------------------------------------------------------------

TCheckBox::TCheckBox(QWidget* AParent, const std::string& ACaption)
    : FWidget(new QCheckBox(QString::fromStdString(ACaption), AParent)) {
  // toggled comes only with a real change, so SetChecked with the present state does not run
  // OnClick.
  QObject::connect(FWidget, &QCheckBox::toggled, FWidget, [this](bool) {
    if (OnClick) OnClick(this);
  });
}

bool TCheckBox::Checked() const { return FWidget->isChecked(); }
void TCheckBox::SetChecked(bool AChecked) { FWidget->setChecked(AChecked); }
// Goes through setChecked, so OnClick runs by way of toggled and must not be called here as well.
void TCheckBox::Click() { FWidget->setChecked(!FWidget->isChecked()); }

// ---- TLabel ---------------------------------------------------------------------

TLabel::TLabel(QWidget* AParent, const std::string& ACaption)
    : FWidget(new QLabel(QString::fromStdString(ACaption), AParent)) {}

std::string TLabel::Caption() const { return FWidget->text().toStdString(); }

void TLabel::SetBold(bool ABold) {
  QFont font = FWidget->font();
  font.setBold(ABold);
  FWidget->setFont(font);
}

// ---- TLabeledEdit ---------------------------------------------------------------

TLabeledEdit::TLabeledEdit(QWidget* AParent, const std::string& ALabel)
    : FBox(new QWidget(AParent)), FLabel(FBox, ALabel), FEdit(new QLineEdit(FBox)) {
  // FBox is declared before FLabel and FEdit because both are built as its children.
  auto* layout = new QVBoxLayout(FBox);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(FLabel.Widget());
  layout->addWidget(FEdit);
  // As the label's buddy, the edit gets the focus when the label's mnemonic key is pressed.
  FLabel.Widget()->setBuddy(FEdit);
}

std::string TLabeledEdit::Text() const { return FEdit->text().toStdString(); }
void TLabeledEdit::SetText(const std::string& AText) { FEdit->setText(QString::fromStdString(AText)); }
void TLabeledEdit::SetPasswordChar(char AChar) {
  // The character is only a switch: '\0' shows the text, any other value masks it in the
  // platform's style.
  FEdit->setEchoMode(AChar == '\0' ? QLineEdit::Normal : QLineEdit::Password);
}
bool TLabeledEdit::Enabled() const { return FEdit->isEnabled(); }
void TLabeledEdit::SetEnabled(bool AEnabled) {
  FEdit->setEnabled(AEnabled);
  // The label is the edit's sibling, not its child, so it has to be greyed separately.
  FLabel.Widget()->setEnabled(AEnabled);
}

// ---- TIPAddressEdit -------------------------------------------------------------

TIPAddressEdit::TIPAddressEdit(QWidget* AParent)
    : FWidget(new QLineEdit(QStringLiteral("0.0.0.0"), AParent)) {}

std::string TIPAddressEdit::Text() const { return FWidget->text().toStdString(); }
// The text is not checked here, so callers must parse what Text returns.
void TIPAddressEdit::SetText(const std::string& AText) { FWidget->setText(QString::fromStdString(AText)); }
bool TIPAddressEdit::Enabled() const { return FWidget->isEnabled(); }
void TIPAddressEdit::SetEnabled(bool AEnabled) { FWidget->setEnabled(AEnabled); }

}  // namespace duzudora
