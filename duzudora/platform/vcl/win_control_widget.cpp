/*
 * Binds a control to a Qt widget: the widget turns each mouse event into a call of the control's
 * handler, and the control drives the widget's size and painting. Positions are floored to whole
 * pixels, so a drag that leaves on the left at -0.5 reports -1, not 0. The control holds the
 * widget in a QPointer, which turns null when Qt deletes the widget first, so the sizing and
 * painting methods test it before use.
 */
#include "duzudora/platform/vcl/win_control_widget.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace duzudora {

namespace {

// Other buttons give nullopt, upon which the press, double-click and release handlers drop the
// event.
std::optional<TMouseButton> ButtonOf(Qt::MouseButton AButton) {
  switch (AButton) {
    case Qt::LeftButton:
      return TMouseButton::mbLeft;
    case Qt::RightButton:
      return TMouseButton::mbRight;
    case Qt::MiddleButton:
      return TMouseButton::mbMiddle;
    default:
      return std::nullopt;
  }
}

// On a release, buttons() no longer holds the released button: OnMouseUp for the left button comes
// without ssLeft, while its OnMouseDown had it.
TShiftState ShiftOf(const QMouseEvent& AEvent) {
  TShiftState shift;
  const Qt::KeyboardModifiers keys = AEvent.modifiers();
  if (keys & Qt::ShiftModifier) shift.Include(TShiftStateItem::ssShift);
  if (keys & Qt::AltModifier) shift.Include(TShiftStateItem::ssAlt);
  if (keys & Qt::ControlModifier) shift.Include(TShiftStateItem::ssCtrl);
  const Qt::MouseButtons buttons = AEvent.buttons();
  if (buttons & Qt::LeftButton) shift.Include(TShiftStateItem::ssLeft);
  if (buttons & Qt::RightButton) shift.Include(TShiftStateItem::ssRight);
  if (buttons & Qt::MiddleButton) shift.Include(TShiftStateItem::ssMiddle);
  return shift;
}

// Client pixels: the pixel the position falls in.
int32_t Pixel(double AValue) { return int32_t(std::clamp(std::floor(AValue), -2147483648.0, 2147483647.0)); }

}  // namespace

TQtWinControlWidget::TQtWinControlWidget(TQtWinControl* AControl, QWidget* AParent)
    : TD3D9PresenterWidget(AParent), FControl(AControl) {
  // Moves without a button held are the editor's hover.
  setMouseTracking(true);
}

void TQtWinControlWidget::mousePressEvent(QMouseEvent* AEvent) {
  const auto button = ButtonOf(AEvent->button());
  if (!button || !FControl->OnMouseDown) return;
  const QPointF p = AEvent->position();
  FControl->OnMouseDown(FControl, *button, ShiftOf(*AEvent), Pixel(p.x()), Pixel(p.y()));
}

// Qt sends this instead of a press event for the second press, so OnMouseDown has to be called
// from here too, or the handler would miss that press.
void TQtWinControlWidget::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  const auto button = ButtonOf(AEvent->button());
  if (!button || !FControl->OnMouseDown) return;
  const QPointF p = AEvent->position();
  TShiftState shift = ShiftOf(*AEvent);
  shift.Include(TShiftStateItem::ssDouble);
  FControl->OnMouseDown(FControl, *button, shift, Pixel(p.x()), Pixel(p.y()));
}

void TQtWinControlWidget::mouseMoveEvent(QMouseEvent* AEvent) {
  if (!FControl->OnMouseMove) return;
  const QPointF p = AEvent->position();
  FControl->OnMouseMove(FControl, ShiftOf(*AEvent), Pixel(p.x()), Pixel(p.y()));
}

void TQtWinControlWidget::mouseReleaseEvent(QMouseEvent* AEvent) {
  const auto button = ButtonOf(AEvent->button());
  if (!button || !FControl->OnMouseUp) return;
  const QPointF p = AEvent->position();
  FControl->OnMouseUp(FControl, *button, ShiftOf(*AEvent), Pixel(p.x()), Pixel(p.y()));
}

TQtWinControl::TQtWinControl(QWidget* AParent) : FWidget(new TQtWinControlWidget(this, AParent)) {
  SetHandle(static_cast<D3D9Presenter*>(FWidget.data()));
}

// Deletes nothing if the Qt parent has already destroyed the widget, because the QPointer is null
// by then.
TQtWinControl::~TQtWinControl() { delete FWidget.data(); }

int32_t TQtWinControl::Width() const { return FWidget ? FWidget->width() : 0; }

int32_t TQtWinControl::Height() const { return FWidget ? FWidget->height() : 0; }

void TQtWinControl::SetBounds(int32_t AWidth, int32_t AHeight) {
  TWinControl::SetBounds(AWidth, AHeight);
  // The base class gets the sizes as passed, the widget gets negative ones as 0.
  if (FWidget) FWidget->resize(std::max(AWidth, 0), std::max(AHeight, 0));
}

void TQtWinControl::Repaint() {
  if (!FWidget) return;
  if (OnPaint) OnPaint(this);
  // The pointer is tested again because the OnPaint handler may have destroyed the widget.
  if (FWidget && FWidget->isVisible()) FWidget->repaint();
}

}  // namespace duzudora
