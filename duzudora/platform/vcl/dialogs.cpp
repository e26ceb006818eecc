/*
 * Builds message boxes out of the platform's own forms. MessageDlg creates a TMessageForm, whose
 * constructor turns the dialog type into a caption and icon and the requested buttons into
 * TButtons carrying a modal result, and then runs it with ShowModal. ClickButton lets code, such
 * as a modal responder, answer the form by result instead of by mouse.
 */
#include "duzudora/platform/vcl/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace duzudora {

namespace {

struct ButtonInfo {
  const char* caption;
  TModalResult result;
};

// Gives a button's text and the result it carries. The ampersand marks the access key.
ButtonInfo InfoOf(TMsgDlgBtn AButton) {
  switch (AButton) {
    case TMsgDlgBtn::mbYes:
      return {"&Yes", mrYes};
    case TMsgDlgBtn::mbNo:
      return {"&No", mrNo};
    case TMsgDlgBtn::mbOK:
      return {"OK", mrOk};
    case TMsgDlgBtn::mbCancel:
      return {"Cancel", mrCancel};
    case TMsgDlgBtn::mbAbort:
      return {"&Abort", mrAbort};
    case TMsgDlgBtn::mbRetry:
      return {"&Retry", mrRetry};
    case TMsgDlgBtn::mbIgnore:
      return {"&Ignore", mrIgnore};
    case TMsgDlgBtn::mbAll:
      return {"&All", 12};
    case TMsgDlgBtn::mbNoToAll:
      return {"N&o to All", 13};
    case TMsgDlgBtn::mbYesToAll:
      return {"Yes to &All", 14};
    case TMsgDlgBtn::mbHelp:
      // mrNone does not end a modal loop (see TForm::SetModalResult), so Help carries no answer.
      return {"&Help", mrNone};
    case TMsgDlgBtn::mbClose:
      return {"&Close", mrClose};
  }
  // Reached only by a value outside the enumeration.
  return {"OK", mrOk};
}

QStyle::StandardPixmap IconOf(TMsgDlgType AType) {
  switch (AType) {
    case TMsgDlgType::mtWarning:
      return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError:
      return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtInformation:
      return QStyle::SP_MessageBoxInformation;
    case TMsgDlgType::mtConfirmation:
      return QStyle::SP_MessageBoxQuestion;
    case TMsgDlgType::mtCustom:
      break;
  }
  // SP_CustomBase stands for "no icon"; the TMessageForm constructor tests for it.
  return QStyle::SP_CustomBase;
}

}  // namespace

std::string MessageDialogCaption(TMsgDlgType AType) {
  switch (AType) {
    case TMsgDlgType::mtWarning:
      return "Warning";
    case TMsgDlgType::mtError:
      return "Error";
    case TMsgDlgType::mtInformation:
      return "Information";
    case TMsgDlgType::mtConfirmation:
      return "Confirm";
    case TMsgDlgType::mtCustom:
      break;
  }
  return Application().Title();
}

TMessageForm::TMessageForm(const std::string& AMessage, TMsgDlgType AType, const TMsgDlgButtons& AButtons)
    : TForm(nullptr, true), FMessage(AMessage), FType(AType) {
  SetCaption(MessageDialogCaption(AType));
  // The form has no owner, so it is centred on the main form, or on a screen when the main form is
  // missing or hidden.
  SetPosition(TPosition::poMainFormCenter);
  auto* layout = new QVBoxLayout(Client());
  auto* row = new QHBoxLayout;
  if (const auto icon = IconOf(AType); icon != QStyle::SP_CustomBase) {
    auto* image = new QLabel(Client());
    image->setPixmap(Client()->style()->standardIcon(icon).pixmap(32, 32));
    row->addWidget(image, 0, Qt::AlignTop);
  }
  auto* text = new QLabel(QString::fromStdString(AMessage), Client());
  // Shows the message literally; Qt would otherwise guess, and might take text with tags for rich
  // text.
  text->setTextFormat(Qt::PlainText);
  row->addWidget(text, 1);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  // The stretch takes up the spare width and pushes the buttons to the right.
  buttons->addStretch(1);
  // The order of AButtons sets both the order on screen and which button becomes the default.
  for (const TMsgDlgBtn b : AButtons) {
    const ButtonInfo info = InfoOf(b);
    auto button = std::make_unique<TButton>(this, Client(), info.caption);
    button->ModalResult = info.result;
    buttons->addWidget(button->Widget());
    FButtons.push_back(std::move(button));
  }
  layout->addLayout(buttons);
  // The first button is the default one; Cancel (or the only button) answers Escape.
  if (!FButtons.empty()) {
    FButtons.front()->SetDefault(true);
    // ShowModal gives this control the focus once the window is shown.
    SetActiveControl(FButtons.front()->Widget());
  }
  // For {mbOK} the size test marks OK; for {mbYes, mbNo} neither button is marked.
  for (auto& button : FButtons)
    if (button->ModalResult == mrCancel || FButtons.size() == 1) button->SetCancel(true);
}

// With two buttons of the same result, the first one is clicked.
bool TMessageForm::ClickButton(TModalResult AResult) {
  for (auto& button : FButtons) {
    if (button->ModalResult == AResult) {
      button->Click();
      return true;
    }
  }
  return false;
}

std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& AMessage, TMsgDlgType AType,
                                                  const TMsgDlgButtons& AButtons) {
  return std::make_unique<TMessageForm>(AMessage, AType, AButtons);
}

// Closing the window gives mrCancel even when AButtons holds no mbCancel, so callers have to
// expect that result. The dialog is destroyed on return.
TModalResult MessageDlg(const std::string& AMessage, TMsgDlgType AType, const TMsgDlgButtons& AButtons) {
  auto dialog = CreateMessageDialog(AMessage, AType, AButtons);
  return dialog->ShowModal();
}

}  // namespace duzudora
