#pragma once
// The controls the program's forms use: push button, check box, label,
// labelled edit and the IPv4 address edit. Each wraps a widget that belongs
// to its parent widget (Qt frees it with the window); the wrapper must not
// outlive its form.
#include <string>

#include "duzudora/platform/vcl/forms.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace duzudora {

class TButton : public TObject {
 public:
  TButton(TForm* AForm, QWidget* AParent, const std::string& ACaption);
  QPushButton* Widget() const { return FWidget; }

  std::string Caption() const;
  TModalResult ModalResult = mrNone;
  // Return (Default) or Escape (Cancel) anywhere in the form clicks it.
  void SetDefault(bool ADefault);
  void SetCancel(bool ACancel);
  bool Enabled() const;

  // As a click of the user: the form's ModalResult becomes the button's, then
  // OnClick runs (which may set it back to mrNone).
  void Click();
  TVclNotifyEvent OnClick;

 private:
  TForm* FForm;
  QPushButton* FWidget;
};

class TCheckBox : public TObject {
 public:
  TCheckBox(QWidget* AParent, const std::string& ACaption);
  QCheckBox* Widget() const { return FWidget; }
  bool Checked() const;
  // OnClick runs whenever the state changes, also when set from code.
  void SetChecked(bool AChecked);
  // As a click of the user: the state flips.
  void Click();
  TVclNotifyEvent OnClick;

 private:
  QCheckBox* FWidget;
};

class TLabel : public TObject {
 public:
  TLabel(QWidget* AParent, const std::string& ACaption);
  QLabel* Widget() const { return FWidget; }
  std::string Caption() const;
  void SetBold(bool ABold);

 private:
  QLabel* FWidget;
};

// An edit with its caption label above it (the label's buddy).
class TLabeledEdit : public TObject {
 public:
  TLabeledEdit(QWidget* AParent, const std::string& ALabel);
  QWidget* Widget() const { return FBox; }
  QLineEdit* Edit() const { return FEdit; }
  TLabel& EditLabel() { return FLabel; }

  std::string Text() const;
  void SetText(const std::string& AText);
  // Masks what is typed with the platform's password echo.
  void SetPasswordChar(char AChar);
  bool Enabled() const;
  void SetEnabled(bool AEnabled);

 private:
  QWidget* FBox;
  TLabel FLabel;
  QLineEdit* FEdit;
};

// The IPv4 address edit: starts with the address 0 ("0.0.0.0") and keeps
// the text it is given.
class TIPAddressEdit : public TObject {
 public:
  explicit TIPAddressEdit(QWidget* AParent);
  QLineEdit* Widget() const { return FWidget; }
  std::string Text() const;
  void SetText(const std::string& AText);
  bool Enabled() const;
  void SetEnabled(bool AEnabled);

 private:
  QLineEdit* FWidget;
};

}  // namespace duzudora
