#pragma once
// A windowed control as the video code and the geometry editor see their
// owner: the window that a Direct3D device presents into, the DPI scale of
// the monitor it is on, its size in client pixels, and a way to have it
// painted again.
#include <cstdint>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

class TWinControl : public TObject {
 public:
  explicit TWinControl(HWND AHandle = nullptr, float AScaleFactor = 1.0f)
      : FHandle(AHandle), FScaleFactor(AScaleFactor) {}

  HWND Handle() const { return FHandle; }
  void SetHandle(HWND AHandle) { FHandle = AHandle; }
  // 1.0 at 96 DPI.
  float ScaleFactor() const { return FScaleFactor; }
  void SetScaleFactor(float AScaleFactor) { FScaleFactor = AScaleFactor; }

  // The size in pixels; a control without borders has its client area the
  // same size, at the origin.
  virtual int32_t Width() const { return FWidth; }
  virtual int32_t Height() const { return FHeight; }
  virtual TRect ClientRect() const { return {0, 0, Width(), Height()}; }
  // Negative sizes count as 0.
  virtual void SetBounds(int32_t AWidth, int32_t AHeight) {
    FWidth = AWidth > 0 ? AWidth : 0;
    FHeight = AHeight > 0 ? AHeight : 0;
  }
  // Paints the control again at once. A control with no window on screen
  // shows nothing, so the base has nothing to do; the widget behind a
  // visible control draws here.
  virtual void Repaint() {}

 private:
  HWND FHandle;
  float FScaleFactor;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
};

}  // namespace duzudora
