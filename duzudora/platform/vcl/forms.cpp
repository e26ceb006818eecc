/*
 * Implements forms, the application object and the screen cursor on top of Qt. A TForm owns a
 * TFormWindow, which passes Qt's show, resize and close events back to it; ShowModal runs a nested
 * event loop until a result is set and CloseQuery agrees. EnsureWidgets has to come before widgets
 * are made: it creates or adopts the QApplication and hooks the main-thread call queue to the
 * event loop. From then on, PostDrain and Drain run the queued calls in short slices.
 */
#include "duzudora/platform/vcl/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <atomic>
#include <mutex>

#include "duzudora/platform/rtl/application_state.h"
#include "duzudora/platform/rtl/main_thread_queue.h"

namespace duzudora {

class TFormWindow final : public QMainWindow {
 public:
  TFormWindow(TForm* AForm, Qt::WindowFlags AFlags) : QMainWindow(nullptr, AFlags), FForm(AForm) {}

 protected:
  void showEvent(QShowEvent* AEvent) override {
    QMainWindow::showEvent(AEvent);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window, and must not fire OnShow again.
    if (!AEvent->spontaneous()) FForm->WindowShown();
  }
  void resizeEvent(QResizeEvent* AEvent) override {
    QMainWindow::resizeEvent(AEvent);
    FForm->WindowResized();
  }
  void closeEvent(QCloseEvent* AEvent) override {
    // An ignored event leaves the window open. For a modal form, ShowModal hides it later.
    if (FForm->WindowClosing())
      AEvent->accept();
    else
      AEvent->ignore();
  }

 private:
  TForm* FForm;
};

namespace {

constexpr int kMaxUnansweredResponses = 100;

TModalResponder& Responder() {
  static TModalResponder responder;
  return responder;
}

// The object whose queued events drain the call queue; guarded because the
// wake hook runs on any thread.
std::mutex g_pumpMutex;
QObject* g_pump = nullptr;
// One drain event at a time: a burst of queued calls posts one, not one each.
std::atomic<bool> g_drainPosted{false};

// A drain runs queued calls for at most this long, then lets the loop
// handle input, paint and timers before it goes on with the rest.
constexpr uint32_t kDrainSliceMs = 20;

void PostDrain();

void Drain() {
  // Cleared before the calls run, so that a call queued during the slice can post a new drain.
  // Clearing it afterwards could leave that call waiting.
  g_drainPosted.store(false);
  if (RunPendingFor(kDrainSliceMs)) PostDrain();
}

void PostDrain() {
  std::lock_guard lock(g_pumpMutex);
  // The order of the tests matters: without a pump the flag stays false, or later wakes would take
  // a drain to be under way. The queued connection runs Drain on the pump's thread, whichever
  // thread called.
  if (g_pump != nullptr && !g_drainPosted.exchange(true))
    QMetaObject::invokeMethod(g_pump, &Drain, Qt::QueuedConnection);
}

}  // namespace

// Hands back the previous responder, so that a caller can put it back later.
TModalResponder SetModalResponder(TModalResponder AResponder) {
  std::swap(Responder(), AResponder);
  return AResponder;
}

// ---- TForm ------------------------------------------------------------------

TForm::TForm(TForm* AOwner, bool ADialog) : FOwner(AOwner) {
  Application().EnsureWidgets();
  Qt::WindowFlags flags = Qt::Window;
  if (ADialog) flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
  FWindow = new TFormWindow(this, flags);
  FClient = new QWidget(FWindow);
  FWindow->setCentralWidget(FClient);
}

TForm::~TForm() {
  if (FModalLoop != nullptr) FModalLoop->quit();
  // Deletes FClient too, as a child of the window.
  delete FWindow;
}

QMainWindow* TForm::Window() const { return FWindow; }
QWidget* TForm::Client() const { return FClient; }

std::string TForm::Caption() const { return FWindow->windowTitle().toStdString(); }
void TForm::SetCaption(const std::string& ACaption) {
  FWindow->setWindowTitle(QString::fromStdString(ACaption));
}

void TForm::SetClientSize(int AWidth, int AHeight) { FWindow->resize(AWidth, AHeight); }
// Includes the window's frame, which ClientWidth leaves out.
int TForm::Width() const { return FWindow->frameGeometry().width(); }
int TForm::ClientWidth() const { return FWindow->width(); }

bool TForm::Visible() const { return FWindow->isVisible(); }

void TForm::SetModalResult(TModalResult AResult) {
  FModalResult = AResult;
  // Setting mrNone clears the result without ending the loop. When a responder is answering there
  // is no loop, and the stored result is enough.
  if (FModalLoop != nullptr && AResult != mrNone) FModalLoop->quit();
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

// An owner-centred form without an owner falls back to the main form. If the window to centre on
// is missing or hidden, a screen's available area is used. With poDesigned the area stays invalid
// and the window is not moved.
void TForm::PlaceWindow() {
  const QWidget* around = nullptr;
  if (FPosition == TPosition::poOwnerFormCenter && FOwner != nullptr) around = FOwner->Window();
  if ((FPosition == TPosition::poOwnerFormCenter || FPosition == TPosition::poMainFormCenter) &&
      around == nullptr && Application().MainForm() != nullptr && Application().MainForm() != this)
    around = Application().MainForm()->Window();
  QRect area;
  if (around != nullptr && around->isVisible()) {
    area = around->frameGeometry();
  } else if (FPosition != TPosition::poDesigned) {
    QScreen* screen = around != nullptr ? around->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) area = screen->availableGeometry();
  }
  if (area.isValid()) {
    QRect frame = FWindow->frameGeometry();
    // A 400x300 frame in an area of 1920x1040 at the origin lands with its top left at (760, 370).
    frame.moveCenter(area.center());
    FWindow->move(frame.topLeft());
  }
}

TModalResult TForm::ShowModal() {
  FModalResult = mrNone;
  FModal = true;
  // Resets the modal state on every way out, exceptions from handlers included.
  struct ModalEnd {
    TForm* form;
    ~ModalEnd() {
      form->FModal = false;
      form->FModalLoop = nullptr;
    }
  } modalEnd{this};
  // A responder stands in for the user: this path does not show the window or start a loop. The
  // local copy stays callable even if the responder installs another one meanwhile.
  if (TModalResponder responder = Responder()) {
    // A form left open (mrNone) is offered to the responder again, up to a
    // bound that keeps a responder that never answers from looping for ever.
    for (int unanswered = 0;;) {
      responder(*this);
      if (FModalResult == mrNone) {
        // The first 99 unanswered calls try again, and the 100th counts as mrCancel. A refused
        // close does not reset the count.
        if (++unanswered < kMaxUnansweredResponses) continue;
        FModalResult = mrCancel;
      }
      if (CloseQuery()) break;
      FModalResult = mrNone;
    }
    return FModalResult;
  }
  // Set before show, because Qt does not apply a change of modality to a window that is already
  // visible.
  FWindow->setWindowModality(Qt::ApplicationModal);
  PlaceWindow();
  FWindow->show();
  if (FActiveControl != nullptr) FActiveControl->setFocus();
  QEventLoop loop;
  FModalLoop = &loop;
  for (;;) {
    // OnShow may have set a result already, before FModalLoop was there to be quit. Entering the
    // loop then would wait for an answer that had already come.
    if (FModalResult == mrNone) loop.exec();
    if (FModalResult == mrNone) FModalResult = mrCancel;  // the application is ending
    // Once the application is terminating, CloseQuery is not asked, so a handler cannot hold up
    // the exit. Otherwise a refusal clears the result and waits for a new one.
    if (Application().Terminated() || CloseQuery()) break;
    FModalResult = mrNone;
  }
  FModalLoop = nullptr;
  FWindow->hide();
  FWindow->setWindowModality(Qt::NonModal);
  return FModalResult;
}

void TForm::Show() {
  PlaceWindow();
  FWindow->show();
  if (FActiveControl != nullptr) FActiveControl->setFocus();
}

// Both ways end in CloseQuery: the modal one through the loop in ShowModal, the other through
// closeEvent and WindowClosing.
void TForm::Close() {
  if (FModal)
    SetModalResult(mrCancel);
  else
    FWindow->close();
}

void TForm::WindowShown() {
  if (OnShow) OnShow(this);
}

void TForm::WindowResized() {
  if (OnResize) OnResize(this);
}

bool TForm::WindowClosing() {
  if (FModal) {
    // Only sets the result; ShowModal then asks CloseQuery and hides the window. Asking here as
    // well would put the question twice.
    SetModalResult(mrCancel);
    return false;
  }
  if (!CloseQuery()) return false;
  // Closing the main form ends the program; Qt's own quit on the last closed window is switched
  // off in EnsureWidgets.
  if (Application().MainForm() == this) Application().Terminate();
  return true;
}

// ---- TApplication -------------------------------------------------------------

TApplication& Application() {
  static TApplication* application = new TApplication;  // lives to the end of the process
  return *application;
}

void TApplication::Initialize(int argc, char** argv) {
  FArgStore.clear();
  if (argc > 0 && argv != nullptr) {
    for (int i = 0; i < argc; ++i) FArgStore.emplace_back(argv[i] != nullptr ? argv[i] : "");
  } else {
    // Makes sure there is an argv[0] to give to QApplication.
    FArgStore.emplace_back("VeltranoDeviceDuzudora");
  }
}

void TApplication::EnsureWidgets() {
  if (FQtApp != nullptr) return;
  if (QApplication* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    FQtApp = existing;
  } else {
    if (FArgStore.empty()) Initialize();
    // QApplication keeps referring to FArgc and FArgv, so they are members, and the strings in
    // FArgStore must stay in place while it lives.
    FArgPtrs.clear();
    for (auto& a : FArgStore) FArgPtrs.push_back(a.data());
    FArgPtrs.push_back(nullptr);
    FArgc = static_cast<int>(FArgStore.size());
    FArgv = FArgPtrs.data();
    FQtApp = new QApplication(FArgc, FArgv);
  }
  // Without this, closing the last visible window could end the event loop; here Terminate decides
  // that.
  FQtApp->setQuitOnLastWindowClosed(false);
  if (!FTitle.empty()) QApplication::setApplicationDisplayName(QString::fromStdString(FTitle));
  {
    std::lock_guard lock(g_pumpMutex);
    FPump = new QObject;
    g_pump = FPump;
    g_drainPosted.store(false);
  }
  // Installed after g_pump is set, so that a wake through the hook finds an object to post to.
  SetWakeMainThread(&PostDrain);
  PostDrain();  // calls queued before the loop existed
}

void TApplication::SetTitle(const std::string& ATitle) {
  FTitle = ATitle;
  if (FQtApp != nullptr) QApplication::setApplicationDisplayName(QString::fromStdString(FTitle));
}

// Takes ownership of the form. The first one handed over becomes the main form.
TForm* TApplication::CreateForm(std::unique_ptr<TForm> AForm) {
  TForm* form = AForm.get();
  FForms.push_back(std::move(AForm));
  if (FMainForm == nullptr) FMainForm = form;
  return form;
}

void TApplication::Run() {
  EnsureWidgets();
  if (FMainForm != nullptr) FMainForm->Show();
  // Showing the main form may already have led to Terminate. A quit before exec has no effect, so
  // the loop must not be entered then.
  if (!Terminated()) QApplication::exec();
}

void TApplication::Terminate() {
  // The flag is set before the quit, so that a modal loop that wakes up sees it and leaves without
  // asking CloseQuery.
  SetApplicationTerminated(true);
  if (FQtApp != nullptr) QCoreApplication::quit();
}

bool TApplication::Terminated() const { return ApplicationTerminated(); }

void TApplication::ProcessMessages() {
  if (FQtApp != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::DestroyForms() {
  // Destroys the newest form first. The form leaves the list, and FMainForm is cleared, before its
  // destructor runs, so code called from there does not find a half-destroyed form through either.
  while (!FForms.empty()) {
    std::unique_ptr<TForm> form = std::move(FForms.back());
    FForms.pop_back();
    if (form.get() == FMainForm) FMainForm = nullptr;
    form.reset();
  }
}

// ---- TScreen ------------------------------------------------------------------

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

namespace {

Qt::CursorShape CursorShape(TCursor ACursor) {
  switch (ACursor) {
    case crCross:
      return Qt::CrossCursor;
    case crHourGlass:
      return Qt::WaitCursor;
    case crDrag:
      return Qt::DragMoveCursor;
    case crHSplit:
      return Qt::SplitHCursor;
    case crHelp:
      return Qt::WhatsThisCursor;
    case crSizeAll:
      return Qt::SizeAllCursor;
    default:
      // Cursors without a case above, crDefault among them, show the arrow.
      return Qt::ArrowCursor;
  }
}

}  // namespace

void TScreen::SetCursor(TCursor ACursor) {
  if (ACursor == FCursor) return;
  const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  // Qt keeps override cursors on a stack, so the old one is popped before a new one is pushed.
  // Going from crHourGlass to crDrag pops one and pushes one; going to crDefault just pops.
  // Without a GUI application, only FCursor changes.
  if (gui && FCursor != crDefault) QGuiApplication::restoreOverrideCursor();
  if (gui && ACursor != crDefault) QGuiApplication::setOverrideCursor(QCursor(CursorShape(ACursor)));
  FCursor = ACursor;
}

}  // namespace duzudora
