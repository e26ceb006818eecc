/*
 * Builds the parts dialogs share: a banner, a footer with two buttons, and the layout that stacks
 * them around a body. CreateDialogLayout calls CreateFooter itself and returns the body layout for
 * the caller to fill.
 */
#include "duzudora/app/dialog_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "duzudora/platform/vcl/forms.h"
#include "duzudora/platform/vcl/std_ctrls.h"

namespace duzudora {

QLabel* CreateCompanyImage(QWidget* AParent) {
  auto* image = new QLabel(QStringLiteral("  VELTRANO"), AParent);
  image->setFixedHeight(32);
  image->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  image->setStyleSheet(QStringLiteral("background-color: #232323; color: white; font-weight: bold;"));
  return image;
}

// The stretch between the buttons pushes OK to the left edge and Cancel to the right.
QWidget* CreateFooter(QWidget* AParent, TButton& AOk, TButton& ACancel) {
  auto* footer = new QWidget(AParent);
  footer->setFixedHeight(37);
  auto* layout = new QHBoxLayout(footer);
  layout->addWidget(AOk.Widget());
  layout->addStretch(1);
  layout->addWidget(ACancel.Widget());
  AOk.ModalResult = mrOk;
  AOk.SetDefault(true);
  ACancel.ModalResult = mrCancel;
  ACancel.SetCancel(true);
  return footer;
}

// The form's client widget must not have a layout yet, as Qt does not replace an existing one.
QVBoxLayout* CreateDialogLayout(TForm& AForm, QLabel* ACompanyImage, TButton& AOk, TButton& ACancel) {
  auto* layout = new QVBoxLayout(AForm.Client());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ACompanyImage);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 8, 12, 8);
  layout->addLayout(body);
  // Takes up spare height, so the footer stays at the bottom.
  layout->addStretch(1);
  layout->addWidget(CreateFooter(AForm.Client(), AOk, ACancel));
  return body;
}

}  // namespace duzudora
