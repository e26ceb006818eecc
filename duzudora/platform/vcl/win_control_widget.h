#pragma once
// A windowed control on the screen: a Qt widget that a Direct3D device
// presents into, whose size is the control's client area and whose mouse
// events reach the control's handlers in client pixels, as VCL delivers
// them (the second press of a double click carries ssDouble).
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "duzudora/platform/vcl/controls.h"
#include "duzudora/platform/vcl/d3d9_presenter.h"
#include "duzudora/platform/vcl/mouse_types.h"

namespace duzudora {

class TQtWinControl;

class TQtWinControlWidget : public TD3D9PresenterWidget {
 public:
  TQtWinControlWidget(TQtWinControl* AControl, QWidget* AParent);

 protected:
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;

 private:
  TQtWinControl* FControl;
};

class TQtWinControl : public TWinControl {
 public:
  using TMouseButtonEvent = std::function<void(TObject*, TMouseButton, TShiftState, int32_t, int32_t)>;
  using TMouseMoveEvent = std::function<void(TObject*, TShiftState, int32_t, int32_t)>;
  using TPaintEvent = std::function<void(TObject*)>;

  // The widget goes with the control, or earlier with its Qt parent; a
  // control whose widget is gone has no size and shows nothing.
  explicit TQtWinControl(QWidget* AParent = nullptr);
  ~TQtWinControl() override;

  int32_t Width() const override;
  int32_t Height() const override;
  void SetBounds(int32_t AWidth, int32_t AHeight) override;
  // The host draws and presents in OnPaint; the widget then shows it at once.
  void Repaint() override;

  TQtWinControlWidget* Widget() const { return FWidget.data(); }

  TMouseButtonEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseButtonEvent OnMouseUp;
  TPaintEvent OnPaint;

 private:
  QPointer<TQtWinControlWidget> FWidget;
};

}  // namespace duzudora
