#pragma once
// A windowed control as the video code sees its owner: the window that a
// Direct3D device presents into and the DPI scale of the monitor it is on.
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/rtl/tobject.h"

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

 private:
  HWND FHandle;
  float FScaleFactor;
};

}  // namespace duzudora
