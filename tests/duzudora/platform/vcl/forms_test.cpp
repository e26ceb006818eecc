/*
 * Tests forms, controls, dialogs, a timer, the clipboard and cursors built on Qt. A modal form is
 * ended in one of three ways: a TScriptedResponder plays its next step each time the form waits
 * for an answer, a Qt timer clicks the real button, or a worker thread queues a call that the
 * modal loop runs. ShowModal then returns the result that got past OnCloseQuery. The fixture
 * prepares the widgets once, before any form is built.
 */
#include "duzudora/platform/vcl/forms.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/rtl/tthread.h"
#include "duzudora/platform/vcl/clipbrd.h"
#include "duzudora/platform/vcl/dialogs.h"
#include "duzudora/platform/vcl/ext_ctrls.h"
#include "duzudora/platform/vcl/scripted_responder.h"
#include "duzudora/platform/vcl/std_ctrls.h"

namespace duzudora {
namespace {

class VclForms : public ::testing::Test {
 protected:
  // Qt aborts when a widget is created before the application object, so this has to come before
  // the first form.
  static void SetUpTestSuite() { Application().EnsureWidgets(); }
};

// A dialog with OK and Cancel whose OK is refused while Refuse is set.
class TTwoButtonForm final : public TForm {
 public:
  TTwoButtonForm() : TForm(nullptr, true), Ok(this, Client(), "OK"), Cancel(this, Client(), "Cancel") {
    Ok.ModalResult = mrOk;
    Cancel.ModalResult = mrCancel;
    // Runs on each attempt to close. Only OK can be refused, so Cancel still ends the form while
    // Refuse is set.
    OnCloseQuery = [this](TObject*, bool& CanClose) {
      ++Queries;
      if (ModalResult() == mrOk && Refuse) CanClose = false;
    };
  }
  TButton Ok;
  TButton Cancel;
  bool Refuse = false;
  int Queries = 0;
};

TEST_F(VclForms, ButtonSetsTheResultBeforeItsHandlerWhichMayKeepTheFormOpen) {
  TTwoButtonForm form;
  int clicks = 0;
  form.Ok.OnClick = [&](TObject*) {
    // The button has already given the form mrOk when this handler runs, so mrNone takes it back
    // and the loop goes on. In the opposite order the button would overwrite the rejection.
    if (++clicks == 1) form.SetModalResult(mrNone);  // the first click is rejected
  };
  TScriptedResponder responder;
  // Two steps are needed, because the rejected first click leaves the form open and it asks the
  // responder again.
  responder.Then([](TForm& f) { static_cast<TTwoButtonForm&>(f).Ok.Click(); }).Then([](TForm& f) {
    static_cast<TTwoButtonForm&>(f).Ok.Click();
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(responder.Remaining(), 0u);
  EXPECT_EQ(responder.Unexpected(), 0);
}

TEST_F(VclForms, CloseQueryRefusalKeepsTheFormOpenAndAnUnansweredFormCancels) {
  TTwoButtonForm form;
  form.Refuse = true;
  TScriptedResponder responder;
  responder.Then([](TForm& f) { static_cast<TTwoButtonForm&>(f).Ok.Click(); });
  // The refused OK leaves the form open; the script has run out, so it is cancelled.
  EXPECT_EQ(form.ShowModal(), mrCancel);
  // The refused OK asked once and the final Cancel a second time.
  EXPECT_EQ(form.Queries, 2);
  EXPECT_EQ(responder.Unexpected(), 1);
  EXPECT_EQ(responder.Shown().size(), 2u);
}

TEST_F(VclForms, RealModalLoopEndsWithTheClickedButton) {
  TTwoButtonForm form;
  // A zero-delay timer fires only when an event loop runs, which here is the one inside ShowModal.
  // It clicks the Qt button itself, so the path from the widget to the modal result is covered
  // too.
  QTimer::singleShot(0, [&] { form.Cancel.Widget()->click(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(form.Modal());
}

TEST_F(VclForms, EventLoopRunsCallsQueuedByOtherThreads) {
  TTwoButtonForm form;
  std::atomic<bool> ranOnMain{false};
  std::thread worker([&] {
    // The call may be queued before or after ShowModal begins; either way it waits until the main
    // thread's loop takes it. The locals captured by reference stay valid because the worker is
    // joined before the test returns.
    TThread::Queue([&] {
      ranOnMain = IsMainThread();
      form.Ok.Click();
    });
  });
  // Nothing but the queued call ends this modal loop.
  EXPECT_EQ(form.ShowModal(), mrOk);
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

// A queued call that runs long hands the loop back before the next one:
// an event posted after both runs in between, and the calls keep their order.
TEST_F(VclForms, TheLoopGetsTurnsBetweenQueuedCallsThatRunLong) {
  std::vector<char> order;
  EnqueueMainThreadCall([&] {
    order.push_back('A');
    // The sleep makes A use up its turn. A short A could be followed directly by B, with X coming
    // last.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  });
  EnqueueMainThreadCall([&] { order.push_back('B'); });
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { order.push_back('X'); }, Qt::QueuedConnection);
  // The number of passes is bounded, so a lost call fails the comparison below instead of hanging
  // the test.
  for (int i = 0; i < 1000 && order.size() < 3; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(std::string(order.begin(), order.end()), "AXB");
}

TEST_F(VclForms, SynchronizeFromAThreadIsServedByTheModalLoop) {
  TTwoButtonForm form;
  std::atomic<int> value{0};
  std::thread worker([&] {
    // The value -1 marks a call run on the wrong thread, as distinct from 0 for a call that never
    // ran.
    TThread::Synchronize([&] { value = IsMainThread() ? 1 : -1; });
    // Queued only after Synchronize has returned, so value is set before the form can close.
    TThread::Queue([&] { form.Cancel.Click(); });
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  worker.join();
  EXPECT_EQ(value.load(), 1);
}

TEST_F(VclForms, MessageDialogCaptionsButtonsAndResults) {
  struct Case {
    TMsgDlgType type;
    const char* caption;
  };
  for (const Case& c :
       {Case{TMsgDlgType::mtWarning, "Warning"}, Case{TMsgDlgType::mtError, "Error"},
        Case{TMsgDlgType::mtInformation, "Information"}, Case{TMsgDlgType::mtConfirmation, "Confirm"}}) {
    auto dialog = CreateMessageDialog("text", c.type, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
    EXPECT_EQ(dialog->Caption(), c.caption);
    ASSERT_EQ(dialog->Buttons().size(), 2u);
    EXPECT_EQ(dialog->Buttons()[1]->ModalResult, mrNo);
  }
  TScriptedResponder responder;
  responder.ThenMessage(mrNo);
  EXPECT_EQ(MessageDlg("Really?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}), mrNo);
  // The responder logs a message dialog as its caption, a colon and its text.
  EXPECT_EQ(responder.Shown(), std::vector<std::string>{"Confirm: Really?"});
}

TEST_F(VclForms, CheckBoxReportsEveryChangeAndEditsKeepTheirText) {
  TForm form(nullptr, true);
  TCheckBox check(form.Client(), "Enable");
  int clicks = 0;
  check.OnClick = [&](TObject*) { ++clicks; };
  check.SetChecked(true);
  // Setting the state it already has is no change and is not reported. The Click after it unchecks
  // the box, which makes the second report.
  check.SetChecked(true);
  check.Click();
  EXPECT_FALSE(check.Checked());
  EXPECT_EQ(clicks, 2);

  TIPAddressEdit ip(form.Client());
  EXPECT_EQ(ip.Text(), "0.0.0.0");
  // The last part is out of range for an address, yet the edit keeps the text as given, so code
  // reading Text has to validate it.
  ip.SetText("192.168.100.1000");
  EXPECT_EQ(ip.Text(), "192.168.100.1000");
}

TEST_F(VclForms, ManualTimerFiresOnlyWhenTickedWhileEnabled) {
  // A manual timer has no clock of its own: Tick fires it, and returns false without calling
  // OnTimer while it is disabled.
  TTimer timer(true);
  int fired = 0;
  timer.OnTimer = [&](TObject*) { ++fired; };
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Tick());
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Tick());
  EXPECT_EQ(fired, 1);
}

TEST_F(VclForms, ClipboardHoldsTheText) {
  Clipboard().SetAsText("10.0.0.1\r\n10.0.0.2");
  EXPECT_EQ(Clipboard().AsText(), "10.0.0.1\r\n10.0.0.2");
  Clipboard().SetAsText("");
  EXPECT_EQ(Clipboard().AsText(), "");
}

TEST_F(VclForms, HourglassOverridesTheCursorUntilReset) {
  Screen().SetCursor(crHourGlass);
  // Qt returns null here when no override cursor is set.
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen().SetCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Qt keeps override cursors on a stack. SetCursor therefore has to replace the current override
// and not push another: six pushes would need six restores, and the single crDefault at the end
// would leave an earlier cursor showing.
TEST_F(VclForms, EachCursorShowsItsShapeAndOnlyOneOverrideIsKept) {
  const std::pair<TCursor, Qt::CursorShape> cases[] = {
      {crCross, Qt::CrossCursor},    {crDrag, Qt::DragMoveCursor},   {crHSplit, Qt::SplitHCursor},
      {crHelp, Qt::WhatsThisCursor}, {crSizeAll, Qt::SizeAllCursor}, {crHourGlass, Qt::WaitCursor},
  };
  for (const auto& [cursor, shape] : cases) {
    Screen().SetCursor(cursor);
    EXPECT_EQ(Screen().Cursor(), cursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), shape) << cursor;
  }
  // One restore takes the application back to its own cursor.
  Screen().SetCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace duzudora
