// Swap chains: back buffers presented whole, cut out, scaled and to their own window.
#include <gtest/gtest.h>

#include "d3d9_fixture.h"

namespace duzudora::test {
namespace {

TEST_F(D3D9Test, PresentCopiesTheBackBufferOrASwapChainsIntoThePresenter) {
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  // Each pixel encodes its own position, y in the green byte and x in the blue. Pixel (63, 47) is
  // therefore 0x2F3F, and any presented pixel tells where it came from.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) Put(bb, x, y, 0xFF000000u | uint32_t(y << 8 | x));
  bb->Release();
  ASSERT_EQ(Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(Window.Width, 64);
  EXPECT_EQ(Window.At(63, 47), 0xFF002F3Fu);

  // The cut is 10 x 4, so its last pixel (9, 3) is back buffer pixel (19, 7), or 0x0713.
  const RECT src{10, 4, 20, 8}, dst{100, 50, 110, 54};
  ASSERT_EQ(Device->Present(&src, &dst, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(Window.Dest, dst);
  ASSERT_EQ(Window.Width, 10);
  EXPECT_EQ(Window.At(0, 0), 0xFF00040Au);
  EXPECT_EQ(Window.At(9, 3), 0xFF000713u);
  // Scaling by 2 doubles each pixel.
  const RECT big{0, 0, 20, 8};
  ASSERT_EQ(Device->Present(&src, &big, nullptr, nullptr), D3D_OK);
  // Both (2, 2) and (3, 3) come from cut pixel (1, 1), which is (11, 5) in the back buffer.
  EXPECT_EQ(Window.At(2, 2), 0xFF00050Bu);
  EXPECT_EQ(Window.At(3, 3), 0xFF00050Bu);

  ImagePresenter other;
  auto p = Params(8, 8);
  p.hDeviceWindow = &other;
  IDirect3DSwapChain9* sc = nullptr;
  ASSERT_EQ(Device->CreateAdditionalSwapChain(&p, &sc), D3D_OK);
  ASSERT_EQ(sc->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  ASSERT_EQ(Device->ColorFill(bb, nullptr, 0xFF0000FF), D3D_OK);
  bb->Release();
  ASSERT_EQ(sc->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  ASSERT_EQ(other.Width, 8);
  EXPECT_EQ(other.At(7, 7), 0xFF0000FFu);
  // The width of 20 is left from the scaled present above.
  EXPECT_EQ(Window.Width, 20) << "the device's presenter is untouched";
  sc->Release();
}

}  // namespace
}  // namespace duzudora::test
