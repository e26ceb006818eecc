/*
 * Renders into a small back buffer and reads it back pixel by pixel for tests to compare. The fake
 * images are installed before the device is made, because its constructor already asks for them.
 * Pixels and CountPixels both go through Pixel, so each call sees what was drawn last.
 */
#include "tests/support/overlay_device.h"

#include <algorithm>

#include <mutex>

#include "duzudora/platform/d3d9/d3d9_format.h"
#include "tests/support/fake_image_collection.h"

namespace duzudora::test {

namespace {
// Every device asks the image link's basic collection for its three global
// pictures while it is constructed.
void InstallDeviceImages() {
  // Installed once per process, however many devices the tests make.
  static std::once_flag once;
  std::call_once(once, [] { InstallFakeBasicImageCollection(); });
}
}  // namespace

TOverlayTestDevice::TOverlayTestDevice(int32_t AWidth, int32_t AHeight) : FWidth(AWidth), FHeight(AHeight) {
  ProbeVideoFeatures();
  InstallDeviceImages();
  FDirectX = std::make_unique<TZQDirectX>(&FOwner, 0, "OverlayTest", false, AWidth, AHeight, true, false);
  // Starts from opaque black. An invalid device is left uncleared, so check Valid() before drawing
  // or reading.
  if (FDirectX->Valid()) Clear(0xFF000000u);
}

TOverlayTestDevice::~TOverlayTestDevice() = default;

void TOverlayTestDevice::Clear(uint32_t AColor) { FDirectX->ClearTarget(AColor); }

uint32_t TOverlayTestDevice::Pixel(int32_t X, int32_t Y) const {
  IDirect3DSurface9* s = FDirectX->BackBuffer();
  return D3D9ReadPixel(s->Bits(), s->Pitch(), s->Desc().Height, s->Desc().Format, X, Y);
}

std::vector<uint32_t> TOverlayTestDevice::Pixels() const {
  std::vector<uint32_t> out;
  out.reserve(size_t(FWidth) * size_t(FHeight));
  for (int32_t y = 0; y < FHeight; ++y)
    for (int32_t x = 0; x < FWidth; ++x) out.push_back(Pixel(x, y));
  return out;
}

int32_t TOverlayTestDevice::CountPixels(uint32_t AColor) const {
  const std::vector<uint32_t> all = Pixels();
  // Compares all four channels: 0x00000000 does not count as 0xFF000000, though both are black.
  return int32_t(std::count(all.begin(), all.end(), AColor));
}

TZQMotionInfoRenderingData TOverlayTestDevice::RenderData() const {
  TZQMotionInfoRenderingData data;
  data.FPanel.Init(0, 0, float(FWidth), float(FHeight));
  data.FZoomRect.Init(0, 0, 1, 1);
  data.FImageSize = {FWidth, FHeight};
  return data;
}

}  // namespace duzudora::test
