/*
 * Checks a D3D9 device's copy, fill and clear calls by reading surfaces back pixel by pixel, and
 * checks that invalid calls return D3DERR_INVALIDCALL. The usual path is to fill a source surface,
 * run one device call and compare the destination with values worked out in the test. Surfaces are
 * COM objects, so each test releases the references it obtained.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "d3d9_fixture.h"

namespace duzudora::test {
namespace {

class D3D9CopyTest : public D3D9Test {
 protected:
  // The caller owns the returned reference and must release it. The check is an EXPECT because
  // ASSERT returns without a value and will not compile in a function that returns a pointer.
  IDirect3DSurface9* Target(uint32_t w, uint32_t h) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(Device->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr),
              D3D_OK);
    return s;
  }
};

TEST_F(D3D9CopyTest, PointCopiesExactPixelsForSubRectsAndDoubleSize) {
  IDirect3DSurface9* src = Target(8, 8);
  IDirect3DSurface9* dst = Target(16, 16);
  // Each source pixel carries its own position in the blue byte, row in the high four bits and
  // column in the low four, so a misplaced pixel shows where it came from.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) Put(src, x, y, 0xFF000000u | uint32_t(y << 4 | x));
  for (auto filter : {D3DTEXF_NONE, D3DTEXF_POINT}) {
    // Cleared for each filter, so that pixels left from the previous pass cannot hide a copy that
    // wrote nothing or wrote outside its rect.
    ASSERT_EQ(Device->ColorFill(dst, nullptr, 0), D3D_OK);
    const RECT s{2, 1, 6, 5}, d{3, 3, 7, 7};
    ASSERT_EQ(Device->StretchRect(src, &s, dst, &d, filter), D3D_OK);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= 3 && x < 7 && y >= 3 && y < 7;
        // The source rect starts at (2, 1) and the target rect at (3, 3), hence x - 1 and y - 2:
        // target (3, 3) must hold 0x12, row 1 and column 2.
        EXPECT_EQ(Pixel(dst, x, y), inside ? 0xFF000000u | uint32_t((y - 2) << 4 | (x - 1)) : 0u)
            << x << "," << y;
      }
    // Only the return code is checked here, for a scaled sub-rect; the next copy overwrites the
    // pixels.
    ASSERT_EQ(Device->StretchRect(src, &s, dst, nullptr, filter), D3D_OK);  // 4 x 4 to 16 x 16
    ASSERT_EQ(Device->StretchRect(src, nullptr, dst, nullptr, filter), D3D_OK);
    // Doubling repeats each source pixel in a 2 by 2 block: target (5, 3) shows source (2, 1).
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(Pixel(dst, x, y), 0xFF000000u | uint32_t(y / 2 << 4 | x / 2));
  }
  src->Release();
  dst->Release();
}

TEST_F(D3D9CopyTest, LinearMatchesReferenceBilinearValues) {
  IDirect3DSurface9* src = Target(2, 2);
  IDirect3DSurface9* dst = Target(4, 4);
  // Blue channel 0 200 / 100 40, alpha 255.
  Put(src, 0, 0, 0xFF000000), Put(src, 1, 0, 0xFF0000C8), Put(src, 0, 1, 0xFF000064),
      Put(src, 1, 1, 0xFF000028);
  ASSERT_EQ(Device->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_LINEAR), D3D_OK);
  // Sample points (x + 0.5) / 2 - 0.5, clamped to the edge pixels.
  const struct {
    int X, Y;
    uint32_t Blue;
  } cases[] = {{0, 0, 0}, {1, 1, 59}, {2, 1, 126}, {3, 0, 200}, {0, 3, 100}, {3, 3, 40}, {1, 2, 76}};
  // For (1, 1) the sample point is (0.25, 0.25): the top row gives 50, the bottom row 85, and 50 *
  // 0.75 + 85 * 0.25 = 58.75, stored as 59. Corner samples clamp to a single source pixel.
  for (const auto& c : cases) EXPECT_EQ(Pixel(dst, c.X, c.Y), 0xFF000000u | c.Blue) << c.X << "," << c.Y;
  src->Release();
  dst->Release();
}

// One flat colour as YUV bytes and as the RGB expected from it. Y runs from 16 to 235, and 128 in
// U and V means no colour: grey's Y of 126 gives (126 - 16) * 255 / 219, about 128 or 0x80.
struct Bar {
  const char* Name;
  uint8_t Y, U, V;
  uint32_t Rgb;
};
// BT.601 limited range: black, white, grey and the 75 % colour bars.
constexpr Bar kBars[] = {
    {"black", 16, 128, 128, 0x000000},  {"white", 235, 128, 128, 0xFFFFFF},
    {"grey", 126, 128, 128, 0x808080},  {"white75", 180, 128, 128, 0xBFBFBF},
    {"yellow", 162, 44, 142, 0xBFBF00}, {"cyan", 131, 156, 44, 0x00BFBF},
    {"green", 112, 72, 58, 0x00BF00},   {"magenta", 84, 184, 198, 0xBF00BF},
    {"red", 65, 100, 212, 0xBF0000},    {"blue", 35, 212, 114, 0x0000BF},
};

TEST_F(D3D9CopyTest, YuvSourcesConvertToRgbWithBt601LimitedRange) {
  // Each bar is two pixels wide and two rows high because the formats share chroma: YUY2 over two
  // pixels in a row, YV12 and NV12 over a 2 by 2 block. Narrower bars would mix their colours.
  constexpr uint32_t kW = 2 * std::size(kBars), kH = 2;
  IDirect3DSurface9* dst = Target(kW, kH);
  for (auto format : {D3DFMT_YUY2, D3DFMT_YV12, D3DFMT_NV12}) {
    SCOPED_TRACE(format);
    IDirect3DSurface9* src = nullptr;
    ASSERT_EQ(Device->CreateOffscreenPlainSurface(kW, kH, format, D3DPOOL_DEFAULT, &src, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(src->LockRect(&lr, nullptr, 0), D3D_OK);
    auto* bits = static_cast<uint8_t*>(lr.pBits);
    // Rows may be padded, so all offsets below use the pitch and not the width.
    const int32_t pitch = lr.Pitch;
    for (uint32_t i = 0; i < std::size(kBars); ++i) {
      const Bar& b = kBars[i];
      for (uint32_t y = 0; y < kH; ++y) {
        uint8_t* row = bits + y * pitch;
        // YUY2 packs two pixels in four bytes: Y, U, Y, V.
        if (format == D3DFMT_YUY2) {
          row[i * 4] = b.Y, row[i * 4 + 1] = b.U, row[i * 4 + 2] = b.Y, row[i * 4 + 3] = b.V;
        } else {
          row[2 * i] = row[2 * i + 1] = b.Y;
        }
      }
      // In YV12 the V plane follows the luma plane and U comes after V, both with half the pitch
      // and half the rows. Swapping them would turn red bars bluish.
      if (format == D3DFMT_YV12) {
        bits[kH * pitch + i] = b.V;
        bits[kH * pitch + (kH / 2) * (pitch / 2) + i] = b.U;
      } else if (format == D3DFMT_NV12) {
        // NV12 has one chroma plane at the full pitch, with U and V alternating.
        bits[kH * pitch + 2 * i] = b.U, bits[kH * pitch + 2 * i + 1] = b.V;
      }
    }
    ASSERT_EQ(src->UnlockRect(), D3D_OK);
    ASSERT_EQ(Device->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_POINT), D3D_OK);
    for (uint32_t i = 0; i < std::size(kBars); ++i)
      for (auto [x, y] : {std::pair{2 * i, 0u}, std::pair{2 * i + 1, 1u}}) {
        const uint32_t got = Pixel(dst, int32_t(x), int32_t(y));
        EXPECT_EQ(got >> 24, 0xFFu);
        // One step of difference per channel is allowed for rounding in the conversion.
        for (int shift : {0, 8, 16})
          EXPECT_LE(std::abs(int((got >> shift) & 0xFF) - int((kBars[i].Rgb >> shift) & 0xFF)), 1)
              << kBars[i].Name << " channel " << shift << " got " << std::hex << got;
      }
    src->Release();
  }
  dst->Release();
}

TEST_F(D3D9CopyTest, StretchRectRefusesWhatD3D9Refuses) {
  IDirect3DSurface9* rt = Target(8, 8);
  IDirect3DSurface9* plain = nullptr;
  IDirect3DSurface9* mem = nullptr;
  IDirect3DSurface9* yuv = nullptr;
  IDirect3DTexture9* tex = nullptr;
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr),
            D3D_OK);
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr),
            D3D_OK);
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(8, 8, D3DFMT_YUY2, D3DPOOL_DEFAULT, &yuv, nullptr), D3D_OK);
  // The texture is made without the render target usage, which is what rules out its level as a
  // copy destination.
  ASSERT_EQ(Device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
            D3D_OK);
  tex->GetSurfaceLevel(0, &level);
  // The first rect ends at x = 9 on a surface 8 wide. The last shares the pixels from (2, 2) up to
  // (4, 4) with half.
  const RECT half{0, 0, 4, 4}, outside{4, 4, 9, 8}, overlap{2, 2, 6, 6};
  // A null rect stands for the whole surface. In both rows where plain is the destination the
  // source is the render target: an equal-sized copy passes, while 4 by 4 onto 8 by 8 would scale
  // and is refused.
  const struct {
    const char* Name;
    IDirect3DSurface9 *Src, *Dst;
    const RECT *SrcRect, *DstRect;
    HRESULT Expected;
  } cases[] = {
      {"plain to render target", plain, rt, nullptr, nullptr, D3D_OK},
      {"plain to plain, same size", rt, plain, nullptr, nullptr, D3D_OK},
      {"plain to plain, scaled", rt, plain, &half, nullptr, D3DERR_INVALIDCALL},
      {"system memory source", mem, rt, nullptr, nullptr, D3DERR_INVALIDCALL},
      {"system memory destination", rt, mem, nullptr, nullptr, D3DERR_INVALIDCALL},
      {"YUV destination", rt, yuv, nullptr, nullptr, D3DERR_INVALIDCALL},
      {"level of a plain texture", rt, level, nullptr, nullptr, D3DERR_INVALIDCALL},
      {"rect outside", rt, rt, &outside, &half, D3DERR_INVALIDCALL},
      {"overlapping rects of one surface", rt, rt, &half, &overlap, D3DERR_INVALIDCALL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Device->StretchRect(c.Src, c.SrcRect, c.Dst, c.DstRect, D3DTEXF_POINT), c.Expected) << c.Name;
  // Disjoint rects of one surface copy.
  const RECT right{4, 4, 8, 8};
  EXPECT_EQ(Device->StretchRect(rt, &half, rt, &right, D3DTEXF_POINT), D3D_OK);
  // GetSurfaceLevel gave a reference of its own, so the level is released as well as the texture.
  level->Release();
  tex->Release();
  for (auto* s : {rt, plain, mem, yuv}) s->Release();
}

TEST_F(D3D9CopyTest, ColorFillAndGetRenderTargetData) {
  IDirect3DSurface9* rt = Target(8, 6);
  // Right and bottom are exclusive, so this covers 3 by 3 pixels, x 1 to 3 and y 2 to 4.
  const RECT r{1, 2, 4, 5};
  ASSERT_EQ(Device->ColorFill(rt, nullptr, 0xFF101010), D3D_OK);
  ASSERT_EQ(Device->ColorFill(rt, &r, 0x80FF8000), D3D_OK);
  IDirect3DSurface9* mem = nullptr;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(8, 6, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr),
            D3D_OK);
  EXPECT_EQ(Device->ColorFill(mem, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(Device->GetRenderTargetData(rt, mem), D3D_OK);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(Pixel(mem, x, y), x >= 1 && x < 4 && y >= 2 && y < 5 ? 0x80FF8000u : 0xFF101010u)
          << x << "," << y;
  IDirect3DSurface9* small = nullptr;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(4, 6, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr),
            D3D_OK);
  // The sizes must match, and in the next call the source fails because it is a system memory
  // surface and no render target.
  EXPECT_EQ(Device->GetRenderTargetData(rt, small), D3DERR_INVALIDCALL);
  EXPECT_EQ(Device->GetRenderTargetData(mem, mem), D3DERR_INVALIDCALL);
  const RECT outside{6, 0, 9, 2};
  EXPECT_EQ(Device->ColorFill(rt, &outside, 0), D3DERR_INVALIDCALL);

  // A YUV fill reads back as the colour it was given.
  IDirect3DSurface9* yuv = nullptr;
  for (auto format : {D3DFMT_YUY2, D3DFMT_YV12, D3DFMT_NV12}) {
    ASSERT_EQ(Device->CreateOffscreenPlainSurface(8, 6, format, D3DPOOL_DEFAULT, &yuv, nullptr), D3D_OK);
    ASSERT_EQ(Device->ColorFill(yuv, nullptr, 0xFF0000BF), D3D_OK);
    ASSERT_EQ(Device->StretchRect(yuv, nullptr, rt, nullptr, D3DTEXF_POINT), D3D_OK);
    const uint32_t got = Pixel(rt, 7, 5);
    EXPECT_LE(std::abs(int(got & 0xFF) - 0xBF), 1) << format;
    // Green and red are read as one 16-bit number, so a value of at most 1 means red is 0 and
    // green at most 1.
    EXPECT_LE((got >> 8) & 0xFFFF, 1u) << format;
    yuv->Release();
  }
  // Every RGB format: the rect's bytes are the colour encoded pixel by pixel.
  for (auto format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
                      D3DFMT_L8, D3DFMT_A8}) {
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(Device->CreateOffscreenPlainSurface(8, 6, format, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    ASSERT_EQ(Device->ColorFill(plain, nullptr, 0x12345678), D3D_OK);
    ASSERT_EQ(Device->ColorFill(plain, &r, 0x8AC0FF33), D3D_OK);
    // The expected bytes are built with the same pitch as the surface, so one row offset serves
    // both buffers.
    std::vector<uint8_t> expected(size_t(plain->Pitch()) * 6, 0);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        D3D9WritePixel(expected.data(), plain->Pitch(), format, x, y,
                       x >= 1 && x < 4 && y >= 2 && y < 5 ? 0x8AC0FF33u : 0x12345678u);
    // Only the bytes that hold pixels are compared; padding up to the pitch is left out, as its
    // content is not specified.
    const size_t row = size_t(8) * D3D9FormatOf(format).BytesPerPixel;
    for (int y = 0; y < 6; ++y)
      EXPECT_EQ(0, std::memcmp(plain->Bits() + y * plain->Pitch(), expected.data() + y * plain->Pitch(), row))
          << format << " row " << y;
    plain->Release();
  }
  for (auto* s : {rt, mem, small}) s->Release();
}

TEST_F(D3D9CopyTest, ClearStaysInsideTheViewport) {
  IDirect3DSurface9 *bb = nullptr, *depth = nullptr;
  ASSERT_EQ(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  ASSERT_EQ(Device->GetDepthStencilSurface(&depth), D3D_OK);
  // The viewport covers x 10 to 29 and y 5 to 14; no rect is passed to the first Clear, so it
  // fills just that.
  const D3DVIEWPORT9 vp{10, 5, 20, 10, 0, 1};
  ASSERT_EQ(Device->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(
      Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF00FF00, 1.0f, 5),
      D3D_OK);
  // A rect reaching out of the viewport is cut to it.
  const RECT partly{0, 0, 12, 7};
  ASSERT_EQ(Device->Clear(1, &partly, D3DCLEAR_TARGET, 0xFFFF0000, 0, 0), D3D_OK);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inVp = x >= 10 && x < 30 && y >= 5 && y < 15;
      const bool inRect = inVp && x < 12 && y < 7;
      ASSERT_EQ(Pixel(bb, x, y), inRect ? 0xFFFF0000u : inVp ? 0xFF00FF00u : 0u) << x << "," << y;
      uint32_t d;
      std::memcpy(&d, depth->Bits() + size_t(y) * depth->Pitch() + size_t(x) * 4, 4);
      // Depth sits in the upper 24 bits and stencil in the low byte: depth 1.0 and stencil 5 give
      // 0xFFFFFF05. Outside the viewport both stay 0.
      ASSERT_EQ(d, inVp ? 0xFFFFFF05u : 0u) << x << "," << y;
    }
  // A count of 1 with no rects is refused, and so is the viewport below, whose right edge 60 + 10
  // = 70 passes the width of 64.
  EXPECT_EQ(Device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 0, 0), D3DERR_INVALIDCALL);
  const D3DVIEWPORT9 tooBig{60, 0, 10, 10, 0, 1};
  EXPECT_EQ(Device->SetViewport(&tooBig), D3DERR_INVALIDCALL);
  // With no depth surface bound there is nothing for a depth clear to write, so the call fails.
  ASSERT_EQ(Device->SetDepthStencilSurface(nullptr), D3D_OK);
  EXPECT_EQ(Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0, 0), D3DERR_INVALIDCALL);
  bb->Release();
  depth->Release();
}

TEST_F(D3D9CopyTest, DepthAndStencilClearEachOnlyTheirBits) {
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(Device->GetDepthStencilSurface(&depth), D3D_OK);
  // The bytes are copied out with memcpy, which avoids reading them through a pointer of another
  // type.
  const auto at = [&](int x, int y) {
    uint32_t d;
    std::memcpy(&d, depth->Bits() + size_t(y) * depth->Pitch() + size_t(x) * 4, 4);
    return d;
  };
  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0x37), D3D_OK);
  // Stencil only, in a rect: the depth bits stay.
  const RECT part{3, 2, 40, 9};
  // Just the low eight bits of the stencil value are stored, 0x1A5 giving 0xA5. The depth argument
  // 0.0 has no effect without its flag.
  ASSERT_EQ(Device->Clear(1, &part, D3DCLEAR_STENCIL, 0, 0.0f, 0x1A5), D3D_OK);
  EXPECT_EQ(at(3, 2), 0xFFFFFFA5u);
  EXPECT_EQ(at(39, 8), 0xFFFFFFA5u);
  // x = 40 is the exclusive right edge and keeps the old stencil, while x = 39 is the last column
  // changed.
  EXPECT_EQ(at(40, 8), 0xFFFFFF37u);
  EXPECT_EQ(at(2, 2), 0xFFFFFF37u);
  // Depth only: the stencil byte stays.
  ASSERT_EQ(Device->Clear(1, &part, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
  // Depth 0.5 is scaled to 24 bits: 0.5 * 0xFFFFFF rounds up to 0x800000, with the stencil 0xA5
  // from the earlier clear still below it.
  EXPECT_EQ(at(20, 5), 0x800000A5u);
  EXPECT_EQ(at(20, 20), 0xFFFFFF37u);
  depth->Release();
}

}  // namespace
}  // namespace duzudora::test
