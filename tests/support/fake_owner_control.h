#pragma once
// An owner control for editor tests: the test sets its size, it counts its
// repaints, and it plays a script of mouse events to the handlers the test
// connects, as a host routes its control's events.
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "duzudora/platform/vcl/controls.h"
#include "duzudora/platform/vcl/mouse_types.h"

namespace duzudora::test {

class FakeOwnerControl : public TWinControl {
 public:
  using TMouseButtonEvent = std::function<void(TObject*, TMouseButton, TShiftState, int32_t, int32_t)>;
  using TMouseMoveEvent = std::function<void(TObject*, TShiftState, int32_t, int32_t)>;

  struct Step {
    enum class Kind : uint8_t { Down, Move, Up } Kind;
    int32_t X, Y;
    TMouseButton Button = TMouseButton::mbLeft;
    TShiftState Shift;
  };
  static Step Down(int32_t X, int32_t Y, TMouseButton AButton = TMouseButton::mbLeft,
                   TShiftState AShift = {}) {
    return {Step::Kind::Down, X, Y, AButton, AShift};
  }
  static Step Move(int32_t X, int32_t Y) { return {Step::Kind::Move, X, Y, TMouseButton::mbLeft, {}}; }
  static Step Up(int32_t X, int32_t Y, TMouseButton AButton = TMouseButton::mbLeft) {
    return {Step::Kind::Up, X, Y, AButton, {}};
  }

  explicit FakeOwnerControl(int32_t AWidth = 640, int32_t AHeight = 480, HWND AHandle = nullptr)
      : TWinControl(AHandle) {
    SetBounds(AWidth, AHeight);
  }

  void Repaint() override { ++Repaints; }

  // Each step goes to its handler; a step without one is dropped.
  void Play(std::initializer_list<Step> ASteps) {
    for (const Step& s : ASteps) {
      switch (s.Kind) {
        case Step::Kind::Down:
          if (OnMouseDown) OnMouseDown(this, s.Button, s.Shift, s.X, s.Y);
          break;
        case Step::Kind::Move:
          if (OnMouseMove) OnMouseMove(this, s.Shift, s.X, s.Y);
          break;
        case Step::Kind::Up:
          if (OnMouseUp) OnMouseUp(this, s.Button, s.Shift, s.X, s.Y);
          break;
      }
    }
  }

  int Repaints = 0;
  TMouseButtonEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseButtonEvent OnMouseUp;
};

}  // namespace duzudora::test
