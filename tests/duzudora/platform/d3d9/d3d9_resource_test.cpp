/*
 * Checks what locks, buffer locks and device contexts let a caller touch, and what reaches the
 * resource afterwards. Most tests fill a surface, lock it, write through the returned pointer,
 * unlock, and then read the memory with the fixture's Pixel, which takes no lock. Refused calls
 * are tested beside the accepted ones, so the order of lock and unlock matters throughout. Each
 * resource is released before its test ends, because the fixture counts live objects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "d3d9_fixture.h"

namespace duzudora::test {
namespace {

// Coordinates count from the corner of the locked rectangle, not of the surface. Pixels are taken
// as four bytes wide.
uint32_t Word(const D3DLOCKED_RECT& lr, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + size_t(x) * 4, 4);
  return v;
}
void SetWord(const D3DLOCKED_RECT& lr, int32_t x, int32_t y, uint32_t v) {
  std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + size_t(x) * 4, &v, 4);
}

TEST_F(D3D9Test, LockedSubRectExposesOnlyItsPixels) {
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(8, 6, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr),
            D3D_OK);
  // The value holds the row in its high hex digit and the column in its low one, so 0x34 is row 3,
  // column 4.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) Put(s, x, y, uint32_t(y * 16 + x));
  // Right and bottom are exclusive, so this is 3 x 3 pixels. Word (0, 0) is surface pixel (2, 1),
  // or 0x12, and word (2, 2) is pixel (4, 3), or 0x34.
  const RECT r{2, 1, 5, 4};
  D3DLOCKED_RECT lr;
  ASSERT_EQ(s->LockRect(&lr, &r, 0), D3D_OK);
  EXPECT_GE(lr.Pitch, 3 * 4);
  EXPECT_EQ(Word(lr, 0, 0), 0x12u);
  EXPECT_EQ(Word(lr, 2, 2), 0x34u);
  // The writes below still go through lr, so the refused call must leave it as it was.
  EXPECT_EQ(s->LockRect(&lr, &r, 0), D3DERR_INVALIDCALL) << "already locked";
  // Every byte of each locked row's pitch is written; only the rect changes.
  for (int y = 0; y < 3; ++y)
    std::memset(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, 0xEE, size_t(lr.Pitch));
  ASSERT_EQ(s->UnlockRect(), D3D_OK);
  EXPECT_EQ(s->UnlockRect(), D3DERR_INVALIDCALL);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
      EXPECT_EQ(Pixel(s, x, y), inside ? 0xEEEEEEEEu : uint32_t(y * 16 + x)) << x << "," << y;
    }
  // READONLY changes nothing, whatever is written.
  ASSERT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Pixel (0, 0) was filled with 0, so 0x55 would show if the unlock copied anything back.
  SetWord(lr, 0, 0, 0x55);
  ASSERT_EQ(s->UnlockRect(), D3D_OK);
  EXPECT_EQ(Pixel(s, 0, 0), 0u);
  // In turn: right edge past 8, zero width, negative left edge, bottom edge past 6. The surface is
  // unlocked by now, so the rectangle alone causes the refusal.
  const RECT outside[] = {{6, 0, 9, 2}, {3, 3, 3, 4}, {-1, 0, 2, 2}, {0, 4, 2, 7}};
  for (const auto& o : outside)
    EXPECT_EQ(s->LockRect(&lr, &o, 0), D3DERR_INVALIDCALL) << o.Left << "," << o.Top;
  s->Release();
}

// Rows of every length from 4 to 80 bytes go in and come back exactly: no
// byte beside the rectangle is read wrong or written.
TEST_F(D3D9Test, LockedRowsOfEveryShortLengthCopyExactly) {
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(24, 3, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr),
            D3D_OK);
  // The factor runs from 1 to 72, so every pixel differs, none is zero and none can equal the
  // 0xEEEEEEEE fill.
  const auto pattern = [](int x, int y) { return 0x01020304u * uint32_t(y * 24 + x + 1); };
  for (int32_t w = 1; w <= 20; ++w) {
    // Refilled for each width, since the round before left its 0xEE bytes behind.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 24; ++x) Put(s, x, y, pattern(x, y));
    // The widest rectangle ends at column 22 of 24, so there are always untouched pixels on both
    // sides, and row 0 is never locked.
    const RECT r{2, 1, 2 + w, 3};
    D3DLOCKED_RECT lr;
    ASSERT_EQ(s->LockRect(&lr, &r, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) EXPECT_EQ(Word(lr, x, y), pattern(2 + x, 1 + y)) << w;
    for (int y = 0; y < 2; ++y)
      std::memset(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, 0xEE, size_t(lr.Pitch));
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 24; ++x) {
        const bool inside = x >= 2 && x < 2 + w && y >= 1;
        EXPECT_EQ(Pixel(s, x, y), inside ? 0xEEEEEEEEu : pattern(x, y)) << w << ": " << x << "," << y;
      }
  }
  s->Release();
}

TEST_F(D3D9Test, LockRulesFollowPoolUsageAndKind) {
  struct Case {
    const char* Name;
    std::function<HRESULT(IDirect3DSurface9**)> Make;
    uint32_t Flags;
    HRESULT Expected;
  };
  // The inner lambda copies usage and pool, because it runs after this call has returned and its
  // parameters are gone.
  const auto texture = [&](uint32_t usage, D3DPOOL pool) {
    return [=, this](IDirect3DSurface9** s) {
      IDirect3DTexture9* t = nullptr;
      const HRESULT hr = Device->CreateTexture(8, 8, 1, usage, D3DFMT_A8R8G8B8, pool, &t, nullptr);
      if (hr != D3D_OK) return hr;
      // The level is fetched before the texture is released; from then on its reference keeps the
      // texture alive for the caller.
      t->GetSurfaceLevel(0, s);
      t->Release();
      return D3D_OK;
    };
  };
  const auto target = [&](int32_t lockable) {
    return [=, this](IDirect3DSurface9** s) {
      return Device->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, lockable, s, nullptr);
    };
  };
  // A default pool texture locks only when dynamic, and discard is accepted only on a dynamic one.
  // The back buffer locks because the fixture's Params asks for a lockable one.
  const Case cases[] = {
      {"default texture", texture(0, D3DPOOL_DEFAULT), 0, D3DERR_INVALIDCALL},
      {"render-target texture", texture(D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT), 0, D3DERR_INVALIDCALL},
      {"dynamic texture", texture(D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT), 0, D3D_OK},
      {"dynamic texture, discard", texture(D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT), D3DLOCK_DISCARD, D3D_OK},
      {"system texture, discard", texture(0, D3DPOOL_SYSTEMMEM), D3DLOCK_DISCARD, D3DERR_INVALIDCALL},
      {"system texture", texture(0, D3DPOOL_SYSTEMMEM), 0, D3D_OK},
      {"render target", target(0), 0, D3DERR_INVALIDCALL},
      {"lockable render target", target(1), 0, D3D_OK},
      {"depth surface",
       [this](IDirect3DSurface9** s) {
         return Device->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, s, nullptr);
       },
       0, D3DERR_INVALIDCALL},
      {"back buffer, lockable",
       [this](IDirect3DSurface9** s) { return Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, s); }, 0,
       D3D_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    IDirect3DSurface9* s = nullptr;
    // Creation has to succeed even in the refused cases, so that the refusal comes from the lock
    // itself.
    ASSERT_EQ(c.Make(&s), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(s->LockRect(&lr, nullptr, c.Flags), c.Expected);
    if (c.Expected == D3D_OK) {
      SetWord(lr, 1, 1, 0x01020304);
      EXPECT_EQ(s->UnlockRect(), D3D_OK);
      // The top byte is masked off because X8R8G8B8 does not keep it as alpha.
      EXPECT_EQ(Pixel(s, 1, 1) & 0xFFFFFF, 0x020304u);
    }
    s->Release();
  }
}

TEST_F(D3D9Test, PlanarSurfacesLockWholeWithChromaPlanesAfterTheLuma) {
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(6, 4, D3DFMT_YV12, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  const RECT part{0, 0, 2, 2};
  EXPECT_EQ(s->LockRect(&lr, &part, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
  auto* bits = static_cast<uint8_t*>(lr.pBits);
  EXPECT_GT(lr.Pitch, 6);
  // Y 81, then the V plane (240), then the U plane (90): red in BT.601.
  for (int y = 0; y < 4; ++y) std::memset(bits + y * lr.Pitch, 81, 6);
  // Each chroma row is half a pitch long and holds 3 samples. With a pitch of 32, V would start at
  // byte 128 and U at byte 160.
  for (int y = 0; y < 2; ++y) std::memset(bits + 4 * lr.Pitch + y * (lr.Pitch / 2), 240, 3);
  for (int y = 0; y < 2; ++y)
    std::memset(bits + 4 * lr.Pitch + 2 * (lr.Pitch / 2) + y * (lr.Pitch / 2), 90, 3);
  ASSERT_EQ(s->UnlockRect(), D3D_OK);
  // The corner pixel uses the last sample of each plane. Red is 1.164 x (81 - 16) + 1.596 x (240 -
  // 128), about 254 or 0xFE; green and blue fall just below zero and clamp to 0.
  EXPECT_EQ(Pixel(s, 5, 3), 0xFFFE0000u);
  s->Release();
  // An odd width is refused where two neighbouring pixels share chroma.
  for (auto f : {D3DFMT_YV12, D3DFMT_NV12})
    EXPECT_EQ(Device->CreateOffscreenPlainSurface(5, 4, f, D3DPOOL_DEFAULT, &s, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(Device->CreateOffscreenPlainSurface(5, 4, D3DFMT_YUY2, D3DPOOL_DEFAULT, &s, nullptr),
            D3DERR_INVALIDCALL);
}

TEST_F(D3D9Test, VertexBufferLocksWithinItsLength) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(
      Device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr),
      D3D_OK);
  void* p = nullptr;
  // 60 + 8 is 68, past the 64 byte end.
  EXPECT_EQ(vb->Lock(60, 8, &p, 0), D3DERR_INVALIDCALL);
  // A size of 0 locks from the offset to the end, here 64 - 16 = 48 bytes.
  ASSERT_EQ(vb->Lock(16, 0, &p, D3DLOCK_DISCARD), D3D_OK);
  std::memset(p, 0xAB, 48);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  // The pointer starts at the offset, so byte 15 keeps the zero it was created with.
  EXPECT_EQ(vb->Data()[15], 0);
  EXPECT_EQ(vb->Data()[16], 0xAB);
  EXPECT_EQ(vb->Data()[63], 0xAB);
  vb->Release();
  EXPECT_EQ(Device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(Device->CreateVertexBuffer(0x20000000, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  // vb still held the released buffer's address before these calls, so a failed creation must
  // store null.
  EXPECT_EQ(vb, nullptr);
}

}  // namespace
}  // namespace duzudora::test

namespace duzudora::test {
namespace {

TEST_F(D3D9Test, SurfaceDCDrawsIntoThePixelsAndHoldsTheLock) {
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(4, 3, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
  HDC dc = nullptr;
  ASSERT_EQ(s->GetDC(&dc), D3D_OK);
  D3DLOCKED_RECT locked;
  // The open device context counts as a lock, so both a lock and a second context are refused
  // until it is released.
  EXPECT_EQ(s->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  HDC second = nullptr;
  EXPECT_EQ(s->GetDC(&second), D3DERR_INVALIDCALL);
  // GDI colours keep red in the low byte: 0x00030201 is red 1, green 2, blue 3, which reads back
  // as 0xFF010203.
  HBRUSH brush = CreateSolidBrush(0x00030201u);
  FillRect(dc, TRect{0, 2, 4, 3}, brush);
  DeleteObject(brush);
  // A wrong handle must leave the real context open, or the next call would fail.
  EXPECT_EQ(s->ReleaseDC(nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(s->ReleaseDC(dc), D3D_OK);
  // The last row sits a padded pitch down.
  EXPECT_EQ(Pixel(s, 3, 2), 0xFF010203u);
  // The row above the filled one stays black, which would fail if the rows were stored bottom up.
  EXPECT_EQ(Pixel(s, 3, 1), 0xFF000000u);
  ASSERT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
  s->UnlockRect();
  s->Release();

  ASSERT_EQ(Device->CreateOffscreenPlainSurface(4, 4, D3DFMT_YUY2, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
  // Device contexts are for RGB surfaces, so a YUY2 one refuses.
  EXPECT_EQ(s->GetDC(&dc), D3DERR_INVALIDCALL);
  s->Release();
}

}  // namespace
}  // namespace duzudora::test
