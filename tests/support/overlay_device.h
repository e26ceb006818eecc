#pragma once
// A small software device for overlay tests and the overlay fuzz target: a
// Direct3D device over a back buffer whose pixels the caller reads, with the
// rendering data of a panel that covers it.
#include <cstdint>
#include <memory>
#include <vector>

#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/vcl/controls.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora::test {

class TOverlayTestDevice {
 public:
  explicit TOverlayTestDevice(int32_t AWidth = 64, int32_t AHeight = 48);
  ~TOverlayTestDevice();
  TOverlayTestDevice(const TOverlayTestDevice&) = delete;
  TOverlayTestDevice& operator=(const TOverlayTestDevice&) = delete;

  TZQDirectX& DirectX() { return *FDirectX; }
  bool Valid() const { return FDirectX && FDirectX->Valid(); }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

  void Clear(uint32_t AColor);
  // ARGB of the back buffer.
  uint32_t Pixel(int32_t X, int32_t Y) const;
  // Row by row.
  std::vector<uint32_t> Pixels() const;
  int32_t CountPixels(uint32_t AColor) const;

  // The panel over the whole back buffer, unzoomed, picture of the same size.
  TZQMotionInfoRenderingData RenderData() const;

 private:
  class TNoPresenter : public D3D9Presenter {
   public:
    void PresentPixels(const uint8_t*, int32_t, int32_t, int32_t, const RECT&) override {}
  };

  int32_t FWidth;
  int32_t FHeight;
  TNoPresenter FWindow;
  TWinControl FOwner{&FWindow, 1.0f};
  std::unique_ptr<TZQDirectX> FDirectX;
};

}  // namespace duzudora::test
