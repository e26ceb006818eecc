/*
 * Checks that a TQtWinControl and its Qt widget act as one: sizes agree, Qt mouse events come out
 * as the control's handlers with buttons, keys and whole coordinates, and Repaint runs OnPaint.
 * The fixture writes each mouse call down as a short string in Events, so a test sends a series of
 * events and compares the whole list once. Deleting the widget under a living control is covered
 * too.
 */
#include "duzudora/platform/vcl/win_control_widget.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <string>
#include <vector>

#include "duzudora/platform/vcl/forms.h"

namespace duzudora {
namespace {

// AButton is the button that changed and AButtons those held after the event, so a release no
// longer lists its own button. sendEvent delivers before it returns, so the handlers have run by
// then.
void Send(QWidget* AWidget, QEvent::Type AType, QPointF APos, Qt::MouseButton AButton,
          Qt::MouseButtons AButtons, Qt::KeyboardModifiers AKeys = Qt::NoModifier) {
  QMouseEvent event(AType, APos, AWidget->mapToGlobal(APos), AButton, AButtons, AKeys);
  QCoreApplication::sendEvent(AWidget, &event);
}

// Writes the set in the fixed order of items, with capitals for keys and the double click and
// small letters for buttons: Ctrl with the left button on a double click gives "ClD".
std::string Text(TShiftState AShift) {
  std::string out;
  const std::pair<TShiftStateItem, char> items[] = {
      {TShiftStateItem::ssShift, 'S'}, {TShiftStateItem::ssAlt, 'A'},   {TShiftStateItem::ssCtrl, 'C'},
      {TShiftStateItem::ssLeft, 'l'},  {TShiftStateItem::ssRight, 'r'}, {TShiftStateItem::ssMiddle, 'm'},
      {TShiftStateItem::ssDouble, 'D'}};
  for (const auto& [item, c] : items)
    if (AShift.Contains(item)) out += c;
  return out;
}

// Whatever is neither left nor right reads as "middle".
std::string Text(TMouseButton AButton) {
  return AButton == TMouseButton::mbLeft ? "left" : AButton == TMouseButton::mbRight ? "right" : "middle";
}

class WinControlWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    control.SetBounds(120, 80);
    control.OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
      Record(S, "down " + Text(B), Sh, X, Y);
    };
    control.OnMouseMove = [this](TObject* S, TShiftState Sh, int32_t X, int32_t Y) {
      Record(S, "move", Sh, X, Y);
    };
    control.OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
      Record(S, "up " + Text(B), Sh, X, Y);
    };
  }
  // With an empty shift state two spaces stay in a row, as in "up left  12,22"; the expected
  // strings count on that.
  void Record(TObject* ASender, const std::string& AWhat, TShiftState AShift, int32_t X, int32_t Y) {
    EXPECT_EQ(ASender, &control);
    Events.push_back(AWhat + " " + Text(AShift) + " " + std::to_string(X) + "," + std::to_string(Y));
  }

  // Qt's application first: the control makes a widget.
  const bool FApplication = (Application().EnsureWidgets(), true);
  TQtWinControl control;
  std::vector<std::string> Events;
};

TEST_F(WinControlWidget, SizeAndClientRectFollowTheWidget) {
  EXPECT_EQ(control.Width(), 120);
  EXPECT_EQ(control.Height(), 80);
  EXPECT_EQ(control.Widget()->size(), QSize(120, 80));
  EXPECT_EQ(control.ClientRect(), (TRect{0, 0, 120, 80}));
  // Resized behind the control's back: ClientRect must read the widget's present size, not the one
  // given to SetBounds.
  control.Widget()->resize(64, 48);
  EXPECT_EQ(control.ClientRect(), (TRect{0, 0, 64, 48}));
  EXPECT_EQ(control.Handle(), static_cast<D3D9Presenter*>(control.Widget()));
}

TEST_F(WinControlWidget, MouseEventsArriveAsTheControlsEvents) {
  QWidget* w = control.Widget();
  Send(w, QEvent::MouseMove, {30.5, 40.9}, Qt::NoButton, Qt::NoButton);
  Send(w, QEvent::MouseButtonPress, {10.7, 20.2}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  Send(w, QEvent::MouseMove, {12, 22}, Qt::NoButton, Qt::LeftButton);
  Send(w, QEvent::MouseButtonRelease, {12, 22}, Qt::LeftButton, Qt::NoButton);
  // A double click: press, release, the second press with ssDouble, release.
  Send(w, QEvent::MouseButtonPress, {5, 6}, Qt::LeftButton, Qt::LeftButton);
  Send(w, QEvent::MouseButtonRelease, {5, 6}, Qt::LeftButton, Qt::NoButton);
  Send(w, QEvent::MouseButtonDblClick, {5, 6}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  Send(w, QEvent::MouseButtonRelease, {5, 6}, Qt::LeftButton, Qt::NoButton);
  // Two buttons held at once: the press shows "rm", and after the middle one is let go only "r" is
  // left.
  Send(w, QEvent::MouseButtonPress, {7, 8}, Qt::RightButton, Qt::RightButton | Qt::MiddleButton);
  Send(w, QEvent::MouseButtonRelease, {7, 8}, Qt::MiddleButton, Qt::RightButton);
  // Buttons the control has no name for are not passed on.
  Send(w, QEvent::MouseButtonPress, {9, 9}, Qt::BackButton, Qt::BackButton);
  Send(w, QEvent::MouseButtonRelease, {9, 9}, Qt::BackButton, Qt::NoButton);
  // Positions left of and above the client area stay negative.
  Send(w, QEvent::MouseMove, {-0.5, -3}, Qt::NoButton, Qt::NoButton);
  // Coordinates are rounded down, not towards zero: 40.9 becomes 40 and -0.5 becomes -1. Cutting
  // off the fraction would turn -0.5 into 0, a point inside the control.
  EXPECT_EQ(Events,
            (std::vector<std::string>{"move  30,40", "down left Sl 10,20", "move l 12,22", "up left  12,22",
                                      "down left l 5,6", "up left  5,6", "down left ClD 5,6", "up left  5,6",
                                      "down right rm 7,8", "up middle r 7,8", "move  -1,-3"}));
}

TEST_F(WinControlWidget, RepaintRunsThePaintAndShowsWhatWasPresented) {
  control.Widget()->show();
  int paints = 0;
  control.OnPaint = [&](TObject* S) {
    EXPECT_EQ(S, &control);
    ++paints;
    const uint8_t pixels[4] = {0x40, 0x30, 0x20, 0xFF};  // one ARGB pixel in memory order
    // The rect {3, 4, 4, 5} covers the single pixel (3, 4). The bytes are blue, green, red, alpha,
    // which read as a little-endian number give 0xFF203040.
    control.Widget()->PresentPixels(pixels, 4, 1, 1, {3, 4, 4, 5});
  };
  control.Repaint();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(control.Widget()->Picture().pixel(3, 4), 0xFF203040u);
  control.Widget()->hide();
  // A hidden widget does not hold the paint back; the count still goes up.
  control.Repaint();
  EXPECT_EQ(paints, 2);
}

// Deleting a QWidget deletes its children, so the control loses its widget while it lives on. It
// must then report null and zero, skip OnPaint, and still be destroyed in good order when the test
// ends.
TEST(WinControlWidgetParent, AWidgetFreedWithItsParentLeavesAControlOfNoSize) {
  Application().EnsureWidgets();
  auto* parent = new QWidget;
  TQtWinControl control(parent);
  control.SetBounds(10, 10);
  int paints = 0;
  control.OnPaint = [&](TObject*) { ++paints; };
  delete parent;
  EXPECT_EQ(control.Widget(), nullptr);
  EXPECT_EQ(control.Width(), 0);
  control.Repaint();
  EXPECT_EQ(paints, 0);
}

}  // namespace
}  // namespace duzudora
