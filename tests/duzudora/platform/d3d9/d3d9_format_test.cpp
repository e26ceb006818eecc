/*
 * Checks the format arithmetic on its own, then checks that surfaces and textures made by the
 * device agree with it. The first test runs a table of formats through layout, pitch and image
 * size, and creates one surface of each. The second builds a mip chain and writes through the
 * texture and a level surface in turn, to show that both see the same memory.
 */
#include "duzudora/platform/d3d9/d3d9_format.h"

#include <gtest/gtest.h>

#include "d3d9_fixture.h"

namespace duzudora::test {
namespace {

struct FormatCase {
  D3DFORMAT Format;
  D3D9Planes Planes;
  uint32_t BytesPerPixel;
  // Bytes of all planes beyond the first plane's pitch x height, per pitch.
  double ExtraPlaneRows;  // for height 10
};

TEST_F(D3D9Test, FormatTableGivesLayoutsAndPaddedPitches) {
  // Both planar formats add 5 pitches at height 10: YV12 has two chroma planes of 5 rows at half
  // the pitch, NV12 one interleaved plane of 5 rows at the full pitch.
  const FormatCase cases[] = {
      {D3DFMT_A8R8G8B8, D3D9Planes::Packed, 4, 0}, {D3DFMT_X8R8G8B8, D3D9Planes::Packed, 4, 0},
      {D3DFMT_R5G6B5, D3D9Planes::Packed, 2, 0},   {D3DFMT_A4R4G4B4, D3D9Planes::Packed, 2, 0},
      {D3DFMT_L8, D3D9Planes::Packed, 1, 0},       {D3DFMT_D24S8, D3D9Planes::Packed, 4, 0},
      {D3DFMT_YUY2, D3D9Planes::YUY2, 2, 0},       {D3DFMT_YV12, D3D9Planes::YV12, 1, 5},
      {D3DFMT_NV12, D3D9Planes::NV12, 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    const auto info = D3D9FormatOf(c.Format);
    EXPECT_EQ(info.Planes, c.Planes);
    EXPECT_EQ(info.BytesPerPixel, c.BytesPerPixel);
    // The widths are even because the YUV formats share chroma between neighbouring pixels.
    for (uint32_t width : {2u, 6u, 64u, 130u}) {
      const int32_t pitch = D3D9PitchFor(c.Format, width);
      // Strictly greater: a 64 pixel wide A8R8G8B8 row must take more than 256 bytes, so code that
      // confuses pitch with row length shows up.
      EXPECT_GT(uint32_t(pitch), width * c.BytesPerPixel) << width;
      EXPECT_EQ(D3D9ImageBytes(c.Format, 10, pitch), size_t(pitch * (10 + c.ExtraPlaneRows)));
    }
    // A surface of the format carries the same layout.
    IDirect3DSurface9* s = nullptr;
    // Depth formats have their own creation call; the others go through a plain system memory
    // surface.
    const HRESULT hr =
        c.Format == D3DFMT_D24S8
            ? Device->CreateDepthStencilSurface(6, 10, c.Format, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr)
            : Device->CreateOffscreenPlainSurface(6, 10, c.Format, D3DPOOL_SYSTEMMEM, &s, nullptr);
    ASSERT_EQ(hr, D3D_OK);
    EXPECT_EQ(s->Pitch(), D3D9PitchFor(c.Format, 6));
    s->Release();
  }
  EXPECT_EQ(D3D9FormatOf(D3DFMT_UNKNOWN).Planes, D3D9Planes::None);
  IDirect3DSurface9* s = nullptr;
  EXPECT_EQ(Device->CreateOffscreenPlainSurface(4, 4, D3DFMT_UNKNOWN, D3DPOOL_SYSTEMMEM, &s, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(s, nullptr);
}

TEST_F(D3D9Test, FullMipChainHalvesDownToOnePixelAndLevelsShareMemory) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(Device->CreateTexture(40, 10, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3DERR_INVALIDCALL)
      << "9Ex has no managed pool";
  ASSERT_EQ(Device->CreateTexture(40, 10, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &t, nullptr), D3D_OK);
  // Each side halves rounding down and stops at 1, so 5 becomes 2 and the height stays 1 while the
  // width goes on. The longer side, 40, sets the count of six.
  const uint32_t expected[][2] = {{40, 10}, {20, 5}, {10, 2}, {5, 1}, {2, 1}, {1, 1}};
  ASSERT_EQ(t->GetLevelCount(), std::size(expected));
  for (uint32_t i = 0; i < t->GetLevelCount(); ++i) {
    D3DSURFACE_DESC d;
    ASSERT_EQ(t->GetLevelDesc(i, &d), D3D_OK);
    EXPECT_EQ(d.Width, expected[i][0]);
    EXPECT_EQ(d.Height, expected[i][1]);
  }
  // Writing through the texture's lock shows in the level surface and back.
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(2, &level), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(t->LockRect(2, &lr, nullptr, 0), D3D_OK);
  static_cast<uint32_t*>(lr.pBits)[3] = 0x11223344;
  ASSERT_EQ(t->UnlockRect(2), D3D_OK);
  EXPECT_EQ(Pixel(level, 3, 0), 0x11223344u);
  // This is the last pixel of the 10 x 2 level. The read below steps one row in bytes, hence the
  // cast before Pitch is added.
  Put(level, 9, 1, 0xAABBCCDD);
  ASSERT_EQ(level->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + lr.Pitch)[9], 0xAABBCCDDu);
  ASSERT_EQ(level->UnlockRect(), D3D_OK);
  // The level holds its texture: releasing the texture first leaves both alive.
  t->Release();
  EXPECT_EQ(Pixel(level, 3, 0), 0x11223344u);
  level->Release();
  EXPECT_EQ(Device->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &t, nullptr),
            D3DERR_INVALIDCALL)
      << "4 x 4 has three levels";
}

}  // namespace
}  // namespace duzudora::test
