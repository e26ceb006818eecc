/*
 * Sends synthetic Qt mouse events to a control's widget and reads the outcome from the paper's
 * state, the application cursor and the pixels the widget shows. Events reach the paper through
 * the control's mouse handlers, and painting runs back through OnPaint, the device and its present
 * into the widget. The order of setup matters: Qt's application comes before the control, and the
 * handlers are set before the widget is shown.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>

#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/vcl/forms.h"
#include "duzudora/platform/vcl/win_control_widget.h"
#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/duzudora/video/directx_fixture.h"

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;

// A paper edited through Qt's events on the widget behind its owner, and
// painted through a software device that presents into that widget.
class PaperWidget : public DirectXTest {
 protected:
  void SetUp() override {
    DirectXTest::SetUp();
    control.SetBounds(64, 64);
    control.OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
      paper.OnMouseDown(S, B, Sh, X, Y);
    };
    control.OnMouseMove = [this](TObject* S, TShiftState Sh, int32_t X, int32_t Y) {
      paper.OnMouseMove(S, Sh, X, Y);
    };
    control.OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
      paper.OnMouseUp(S, B, Sh, X, Y);
    };
    control.OnPaint = [this](TObject*) {
      // show() in SetUp comes before the device is made, so a paint arriving in between finds a
      // null device and must do nothing.
      if (!device) return;
      device->ClearTarget(kPaperClear);
      paper.Paint(device);
      device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    control.Widget()->show();
    device = &Make("Widget", 64, 64, &control);
  }
  void TearDown() override {
    // The override cursor belongs to the application and outlives this fixture, so it is reset for
    // the tests that follow.
    Screen().SetCursor(crDefault);
    device = nullptr;
    DirectXTest::TearDown();
  }
  // AButton is the button that changed and AButtons are those held after the event: a release
  // passes NoButton for the second, a plain move for both, a drag's move only for the first.
  void Send(QEvent::Type AType, QPointF APos, Qt::MouseButton AButton, Qt::MouseButtons AButtons) {
    QWidget* w = control.Widget();
    QMouseEvent event(AType, APos, w->mapToGlobal(APos), AButton, AButtons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
  }
  void Click(QPointF APos, Qt::MouseButton AButton = Qt::LeftButton) {
    Send(QEvent::MouseButtonPress, APos, AButton, AButton);
    Send(QEvent::MouseButtonRelease, APos, AButton, Qt::NoButton);
  }
  uint32_t Shown(int X, int Y) const { return control.Widget()->Picture().pixel(X, Y); }

  // Members are initialised in declaration order, so this must stay above control: the widget
  // application has to exist before any QWidget. The comma expression only gives the call a value
  // to store.
  const bool FApplication = (Application().EnsureWidgets(), true);
  TQtWinControl control;
  TZQVirtualPaper paper{&control, TZQVirtualPaperMode::pmPolygon, false};
  TZQDirectX* device = nullptr;
};

TEST_F(PaperWidget, QtEventsDrawAPolygonThatShowsInTheWidget) {
  // The fractions are cut, not rounded: {10.4, 10.6} becomes the vertex {10, 10}.
  Click({10.4, 10.6});
  Click({50, 10});
  Send(QEvent::MouseMove, {50, 50}, Qt::NoButton, Qt::NoButton);
  Click({50, 50});
  // The right click ends the polygon without adding its own point, so {5, 60} is missing from the
  // list below.
  Click({5, 60}, Qt::RightButton);
  ASSERT_EQ(paper.ObjectCount(), 1);
  EXPECT_EQ(paper.GetObject(0)->GetPointList(false), (Points{{10, 10}, {50, 10}, {50, 50}}));
  EXPECT_EQ(paper.Selected(), paper.GetObject(0));
  // The triangle covers the points right of the diagonal y = x, so (40, 20) is filled and (15, 45)
  // is not.
  ExpectBlend(Shown(40, 20), DefaultPolygonColor, "inside");
  EXPECT_EQ(Shown(15, 45), kPaperClear);

  // The cursor the paper sets is the widget's Qt cursor.
  Send(QEvent::MouseMove, {5, 60}, Qt::NoButton, Qt::NoButton);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
  Send(QEvent::MouseMove, {45, 20}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeAllCursor);
  // Near the rotation centre.
  Send(QEvent::MouseMove, {40, 20}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WhatsThisCursor);

  // A drag by the body moves the polygon; a double click keeps it selected.
  Send(QEvent::MouseButtonPress, {45, 20}, Qt::LeftButton, Qt::LeftButton);
  // The drag runs from {45, 20} to {49, 25}, so each vertex shifts by (4, 5).
  Send(QEvent::MouseMove, {49, 25}, Qt::NoButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, {49, 25}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(paper.GetObject(0)->GetPointList(false), (Points{{14, 15}, {54, 15}, {54, 55}}));
  // Qt reports a double click as press, release, double click, release; this click supplies the
  // first pair.
  Click({49, 25});
  Send(QEvent::MouseButtonDblClick, {49, 25}, Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, {49, 25}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(paper.Selected(), paper.GetObject(0));
  EXPECT_EQ(paper.ObjectCount(), 1);
  EXPECT_EQ(Shown(10, 10), kPaperClear);  // where the first handle was
  EXPECT_EQ(Shown(14, 15), 0xFF0000FFu);  // where it is
}

}  // namespace
}  // namespace duzudora::test
