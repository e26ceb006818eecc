#pragma once
// Parts the program's windows share: the maker's banner and the footer bar
// of the dialogs.

class QLabel;
class QVBoxLayout;
class QWidget;

namespace duzudora {

class TButton;
class TForm;

// A 32-pixel strip in the banner colour with the maker's name.
QLabel* CreateCompanyImage(QWidget* AParent);
// A 37-pixel bar with AOk on the left and ACancel on the right; both become
// the form's default and cancel buttons.
QWidget* CreateFooter(QWidget* AParent, TButton& AOk, TButton& ACancel);
// A dialog's frame: the banner on top, the footer at the bottom; the
// controls go into the returned layout between them.
QVBoxLayout* CreateDialogLayout(TForm& AForm, QLabel* ACompanyImage, TButton& AOk, TButton& ACancel);

}  // namespace duzudora
