#pragma once
// The application object, forms and the screen cursor over Qt 6 Widgets.
//
// The application creates its QApplication only when a window is first
// needed, so the command-line mode runs without a display. Its event loop
// drains the main-thread call queue (TThread::Queue and Synchronize).
//
// A form is a top-level window. ShowModal runs a local event loop until the
// form's ModalResult is set and OnCloseQuery lets it close; with a modal
// responder installed (tests) the responder answers instead of the user.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/platform/rtl/tobject.h"

class QApplication;
class QMainWindow;
class QWidget;
class QEventLoop;
class QObject;

namespace duzudora {

using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrClose = 8;

using TVclNotifyEvent = std::function<void(TObject* Sender)>;
using TVclCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

enum class TPosition : uint8_t { poDesigned, poScreenCenter, poMainFormCenter, poOwnerFormCenter };

class TFormWindow;

class TForm : public TObject {
 public:
  // AOwner: the form a dialog is centred on (nullptr: the main form).
  // ADialog: a dialog border (fixed size, no minimise or maximise).
  explicit TForm(TForm* AOwner = nullptr, bool ADialog = false);
  ~TForm() override;

  QMainWindow* Window() const;
  // The area below tool bars and above the status bar; controls go here.
  QWidget* Client() const;

  std::string Caption() const;
  void SetCaption(const std::string& ACaption);
  void SetClientSize(int AWidth, int AHeight);
  int Width() const;
  int ClientWidth() const;
  void SetPosition(TPosition APosition) { FPosition = APosition; }
  TForm* Owner() const { return FOwner; }

  // The control that gets the focus when the form is shown.
  void SetActiveControl(QWidget* AControl) { FActiveControl = AControl; }
  QWidget* ActiveControl() const { return FActiveControl; }

  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult AResult);
  bool Modal() const { return FModal; }
  TModalResult ShowModal();

  void Show();
  // A modal form closes with mrCancel; the main form ends the application.
  void Close();
  bool Visible() const;
  // Asks OnCloseQuery; true when the form may close.
  bool CloseQuery();

  TVclNotifyEvent OnShow;
  TVclNotifyEvent OnResize;
  TVclCloseQueryEvent OnCloseQuery;

 private:
  friend class TFormWindow;
  void WindowShown();
  void WindowResized();
  // The window's close box; false keeps it open.
  bool WindowClosing();
  void PlaceWindow();

  TForm* FOwner;
  TFormWindow* FWindow;  // deleted by the destructor
  QWidget* FClient;
  QWidget* FActiveControl = nullptr;
  TPosition FPosition = TPosition::poDesigned;
  TModalResult FModalResult = mrNone;
  bool FModal = false;
  QEventLoop* FModalLoop = nullptr;
};

// Answers modal forms in place of the user: called with the form each time
// ShowModal would wait; it sets the form's ModalResult (usually by clicking
// one of its buttons). A form still open afterwards is offered again; after
// 100 unanswered calls in a row it closes with mrCancel, so nothing waits
// for ever.
using TModalResponder = std::function<void(TForm& AForm)>;
// Returns the previous responder; an empty one restores the user.
TModalResponder SetModalResponder(TModalResponder AResponder);

class TApplication {
 public:
  // Keeps the arguments for the QApplication created on first need.
  void Initialize(int argc = 0, char** argv = nullptr);
  // Creates the QApplication when there is none yet (a display, or the
  // platform named by QT_QPA_PLATFORM, must be there) and lets its event
  // loop drain the main-thread call queue.
  void EnsureWidgets();

  bool MainFormOnTaskBar = false;
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& ATitle);

  // The application owns the form; the first one becomes the main form.
  TForm* CreateForm(std::unique_ptr<TForm> AForm);
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and runs the event loop until it closes.
  void Run();
  // Sets the terminating flag (rtl) and ends Run.
  void Terminate();
  bool Terminated() const;
  // Handles what waits in the event loop, once.
  void ProcessMessages();
  // Frees the forms, the last created first.
  void DestroyForms();

 private:
  int FArgc = 0;
  char** FArgv = nullptr;
  std::vector<std::string> FArgStore;
  std::vector<char*> FArgPtrs;
  std::string FTitle;
  std::vector<std::unique_ptr<TForm>> FForms;
  TForm* FMainForm = nullptr;
  QApplication* FQtApp = nullptr;
  QObject* FPump = nullptr;
};

TApplication& Application();

using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crSizeAll = -22;

class TScreen {
 public:
  TCursor Cursor() const { return FCursor; }
  // Any cursor but crDefault overrides the application's cursor.
  void SetCursor(TCursor ACursor);

 private:
  TCursor FCursor = crDefault;
};

TScreen& Screen();

// The hourglass for the life of the object; the default cursor comes back
// also when an exception passes.
class TBusyCursor {
 public:
  TBusyCursor() { Screen().SetCursor(crHourGlass); }
  ~TBusyCursor() { Screen().SetCursor(crDefault); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace duzudora
