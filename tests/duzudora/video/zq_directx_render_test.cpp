/*
 * Drives TZQDirectX on a device whose surfaces can be read byte by byte, then compares pixels,
 * render states and bindings with expected values. A test makes the device with Make(), creates
 * surfaces and textures in the shared DirectXResources() store and passes their IDs to the call
 * being checked. The helpers note the IDs they create, and a test adds those that TZQDirectX
 * returns, so TearDown can release them. Pattern and Picture give neighbouring positions different
 * values, which exposes a wrong offset, pitch or rectangle.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "duzudora/platform/rtl/exception.h"
#include "duzudora/video/zq_directx.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/duzudora/video/draw_constants.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora::test {
namespace {

// Reads the surface's own bits with its own pitch and format, so the check does not go through the
// copy code being tested.
uint32_t PixelOf(IDirect3DSurface9* s, int32_t x, int32_t y) {
  return D3D9ReadPixel(s->Bits(), s->Pitch(), s->Desc().Height, s->Desc().Format, x, y);
}
void PutPixel(IDirect3DSurface9* s, int32_t x, int32_t y, uint32_t argb) {
  D3D9WritePixel(s->Bits(), s->Pitch(), s->Desc().Format, x, y, argb);
}
// Gives an opaque colour that depends on the position: (3, 4) is 0xFF004037. The added 7 keeps (0,
// 0) different from plain black. Columns cannot run into rows while x is below 256.
uint32_t Pattern(int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x * 0x10 + y * 0x1000 + 7); }

class RenderTest : public DirectXTest {
 protected:
  // Releases the store's objects before the base class tears down. Each loop works on a copy of
  // the ID because release overwrites its argument. MainDirectX is cleared since a test may have
  // pointed it at its own device.
  void TearDown() override {
    for (int32_t id : Surfaces) DirectXResources().ReleaseSurface(id);
    for (int32_t id : Textures) DirectXResources().ReleaseTexture(id);
    MainDirectX = nullptr;
    DirectXTest::TearDown();
  }
  // Asks the device, not the remembered properties, so a setter that merely stored its value would
  // fail.
  uint32_t State(TZQDirectX& d, D3DRENDERSTATETYPE s) {
    uint32_t v = 0;
    d.D3DDevice()->GetRenderState(s, &v);
    return v;
  }
  uint32_t Sampler(TZQDirectX& d, D3DSAMPLERSTATETYPE s) {
    uint32_t v = 0;
    d.D3DDevice()->GetSamplerState(0, s, &v);
    return v;
  }
  // The device's GetTexture adds a reference, dropped here at once, so the pointer is good only
  // while the device or the store holds the texture. Null means nothing is bound.
  IDirect3DTexture9* Bound(TZQDirectX& d) {
    IDirect3DTexture9* t = nullptr;
    d.D3DDevice()->GetTexture(0, &t);
    if (t) t->Release();
    return t;
  }
  IDirect3DSurface9* Target(TZQDirectX& d) {
    IDirect3DSurface9* s = nullptr;
    d.D3DDevice()->GetRenderTarget(0, &s);
    if (s) s->Release();
    return s;
  }
  // The pointer stays null when no depth surface is bound, which is how a test sees that the depth
  // was taken off.
  IDirect3DSurface9* DepthOf(TZQDirectX& d) {
    IDirect3DSurface9* s = nullptr;
    d.D3DDevice()->GetDepthStencilSurface(&s);
    if (s) s->Release();
    return s;
  }
  int32_t Surface(TZQDirectX& d, int32_t w, int32_t h, D3DFORMAT f, bool target = false) {
    int32_t id = -1;
    if (target)
      EXPECT_EQ(DirectXResources().CreateRenderTarget(&d, w, h, f, D3DMULTISAMPLE_NONE, 0, true, id), S_OK);
    else
      EXPECT_EQ(DirectXResources().CreateSurface(&d, w, h, f, D3DPOOL_DEFAULT, id), S_OK);
    Surfaces.push_back(id);
    return id;
  }
  int32_t Texture(TZQDirectX& d, int32_t w, int32_t h, uint32_t usage, D3DPOOL pool, int32_t levels = 1) {
    int32_t id = -1;
    EXPECT_EQ(DirectXResources().CreateTexture(&d, w, h, levels, usage, D3DFMT_A8R8G8B8, pool, id), S_OK);
    Textures.push_back(id);
    return id;
  }
  // The lookup is not checked for null, so the ID must name a live surface.
  IDirect3DSurface9* S(int32_t id) { return DirectXResources().GetSurface(id)->Surface; }
  // Level 0 of a store texture; the texture keeps it alive.
  IDirect3DSurface9* L(int32_t id, uint32_t level = 0) {
    IDirect3DSurface9* s = nullptr;
    DirectXResources().GetTexture(id)->Texture->GetSurfaceLevel(level, &s);
    s->Release();
    return s;
  }
  void Fill(IDirect3DSurface9* s) {
    for (uint32_t y = 0; y < s->Desc().Height; ++y)
      for (uint32_t x = 0; x < s->Desc().Width; ++x)
        PutPixel(s, int32_t(x), int32_t(y), Pattern(int32_t(x), int32_t(y)));
  }
  std::vector<int32_t> Surfaces, Textures;
};

// Turning alpha test on also turns blending on, with source alpha as the source factor and 17 as
// the reference. Turning it off clears both enables.
TEST_F(RenderTest, PropertiesWriteTheDeviceAndRememberWhatAlphaTestRestores) {
  auto& d = Make();
  auto* dev = d.D3DDevice();
  d.SetAlphaFunc(D3DCMP_GREATEREQUAL);
  d.SetAlphaTest(true);
  EXPECT_EQ(State(d, D3DRS_ALPHATESTENABLE), 1u);
  EXPECT_EQ(State(d, D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(State(d, D3DRS_ALPHAREF), 17u);
  EXPECT_EQ(State(d, D3DRS_ALPHAFUNC), D3DCMP_GREATEREQUAL);
  EXPECT_EQ(State(d, D3DRS_SRCBLEND), D3DBLEND_SRCALPHA);
  // Written past TZQDirectX, so that SRCALPHA would reappear only if SetAlphaTest(false) wrote the
  // factor again.
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d.SetDestBlend(D3DBLEND_DESTCOLOR);
  d.SetAlphaTest(false);
  EXPECT_EQ(State(d, D3DRS_ALPHATESTENABLE), 0u);
  EXPECT_EQ(State(d, D3DRS_ALPHABLENDENABLE), 0u);
  EXPECT_EQ(State(d, D3DRS_SRCBLEND), D3DBLEND_ONE);  // blending off leaves the factors
  EXPECT_EQ(State(d, D3DRS_DESTBLEND), D3DBLEND_DESTCOLOR);

  d.SetBlendOp(D3DBLENDOP_MAX);
  d.SetTextureAddressMode(D3DTADDRESS_CLAMP);
  EXPECT_EQ(State(d, D3DRS_BLENDOP), D3DBLENDOP_MAX);
  EXPECT_EQ(Sampler(d, D3DSAMP_ADDRESSU), D3DTADDRESS_CLAMP);
  EXPECT_EQ(Sampler(d, D3DSAMP_ADDRESSV), D3DTADDRESS_CLAMP);
  // The setters write two places: the checks above read the device, these read the remembered
  // properties.
  const auto& p = d.DeviceProperties();
  EXPECT_EQ(p.FBlendOp, D3DBLENDOP_MAX);
  EXPECT_EQ(p.FDestBlend, D3DBLEND_DESTCOLOR);
  EXPECT_EQ(p.FAlphaFunc, D3DCMP_GREATEREQUAL);
  EXPECT_EQ(p.FTextureAddressMode, D3DTADDRESS_CLAMP);

  for (const auto& [on, filter] : {std::pair{false, D3DTEXF_POINT}, {true, D3DTEXF_LINEAR}}) {
    d.SetFilter(on);
    EXPECT_EQ(Sampler(d, D3DSAMP_MAGFILTER), uint32_t(filter));
    EXPECT_EQ(Sampler(d, D3DSAMP_MINFILTER), uint32_t(filter));
  }
  const int32_t tex = Texture(d, 4, 4, 0, D3DPOOL_MANAGED);
  d.SetTexture(tex);
  EXPECT_EQ(Bound(d), DirectXResources().GetTexture(tex)->Texture);
  // The ID -1 stands for no texture and unbinds the stage.
  d.SetTexture(-1);
  EXPECT_EQ(Bound(d), nullptr);
}

TEST_F(RenderTest, StencilPassesMaskALaterFill) {
  auto& d = Make();
  IDirect3DSurface9* back = d.BackBuffer();
  // The stencil starts at 0, so one increment makes it 1 inside the square, the value the render
  // pass compares with.
  d.D3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, kClear, 0, 0);
  d.StencilWritePass(D3DSTENCILOP_INCR, true);
  EXPECT_EQ(State(d, D3DRS_COLORWRITEENABLE), 0u);
  const std::vector<TPoint> inner = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  d.RenderFilledPolygon(inner, 0xFFFF0000u);
  EXPECT_EQ(PixelOf(back, 15, 15), kClear);  // colour writes were off
  d.StencilRenderPass(D3DCMP_EQUAL, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 1);
  // Covers 64 by 48 pixels, so the stencil alone limits the fill: (15, 15) holds 1 and turns
  // green, (30, 30) still holds 0 and keeps kClear.
  const std::vector<TPoint> all = {{0, 0}, {64, 0}, {64, 48}, {0, 48}};
  d.RenderFilledPolygon(all, 0xFF00FF00u);
  EXPECT_EQ(PixelOf(back, 15, 15), 0xFF00FF00u);
  EXPECT_EQ(PixelOf(back, 30, 30), kClear);
  d.StencilClearPass();
  EXPECT_EQ(State(d, D3DRS_STENCILENABLE), 0u);
  // 15 is the four channel bits together: red 1, green 2, blue 4, alpha 8. Left at 0, the blue
  // fill below would not show.
  EXPECT_EQ(State(d, D3DRS_COLORWRITEENABLE), 15u);
  d.RenderFilledPolygon(all, 0xFF0000FFu);
  EXPECT_EQ(PixelOf(back, 30, 30), 0xFF0000FFu);
}

TEST_F(RenderTest, CopiesCarryImageDataAndSkipUnknownIDs) {
  auto& d = Make();
  const int32_t src = Surface(d, 8, 6, D3DFMT_A8R8G8B8, true), dst = Surface(d, 8, 6, D3DFMT_A8R8G8B8, true);
  Fill(S(src));
  // Rotation and colour data live in the record, not in the pixels, so a copy has to carry them
  // separately.
  auto& data = DirectXResources().GetSurface(src)->ImageData;
  data.RotationType = TZQRotationType::rt270;
  data.ColorSpaceData = {1, 1, 2, 1};
  // Unknown IDs: 0 and nothing copied.
  for (const auto& [from, to] : {std::pair{src, 999}, {999, dst}, {-1, -1}})
    EXPECT_EQ(d.StretchRect(from, nullptr, to, nullptr, D3DTEXF_NONE), S_OK);
  // Still 0 and not Pattern(3, 3), 0xFF003037, so the calls with an unknown ID wrote nothing here.
  EXPECT_EQ(PixelOf(S(dst), 3, 3), 0u);
  EXPECT_EQ(d.StretchRectToBackBuffer(999, nullptr, nullptr, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(d.StretchRectFromBackBuffer(999, nullptr, nullptr, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(d.StretchRectToTexture(src, nullptr, 999, nullptr, D3DTEXF_NONE), S_OK);

  EXPECT_EQ(d.StretchRect(src, nullptr, dst, nullptr, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(PixelOf(S(dst), 3, 4), Pattern(3, 4));
  const auto& copied = DirectXResources().GetSurface(dst)->ImageData;
  EXPECT_EQ(copied.RotationType, TZQRotationType::rt270);
  EXPECT_EQ(copied.ColorSpaceData, (TZQDXVAColorSpaceData{1, 1, 2, 1}));

  const int32_t tex = Texture(d, 8, 6, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  // A RECT excludes its right and bottom edges, so this covers 2 to 3 in both directions: (3, 3)
  // is copied, (1, 1) stays 0.
  const RECT part{2, 2, 4, 4};
  EXPECT_EQ(d.StretchRectToTexture(src, &part, tex, &part, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(PixelOf(L(tex), 3, 3), Pattern(3, 3));
  EXPECT_EQ(PixelOf(L(tex), 1, 1), 0u);
  EXPECT_EQ(DirectXResources().GetTexture(tex)->ImageData.RotationType, TZQRotationType::rt270);
  const int32_t back = Surface(d, 8, 6, D3DFMT_A8R8G8B8, true);
  EXPECT_EQ(d.StretchRectFromTexture(tex, 0, nullptr, back, nullptr, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(PixelOf(S(back), 2, 3), Pattern(2, 3));

  EXPECT_EQ(d.StretchRectToBackBuffer(src, &part, &part, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(PixelOf(d.BackBuffer(), 3, 3), Pattern(3, 3));
  const RECT corner{0, 0, 2, 2};
  // The destination ID comes first, then the rectangle in the back buffer, then the one in the
  // destination. Going from part to corner shifts pixels by two, so (1, 1) receives what was at
  // (3, 3).
  EXPECT_EQ(d.StretchRectFromBackBuffer(back, &part, &corner, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(PixelOf(S(back), 1, 1), Pattern(3, 3));
  // The raw destination surface comes first and the source ID second, the reverse of StretchRect.
  EXPECT_EQ(d.StretchRectToSurface(S(back), src, &corner, &corner, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(PixelOf(S(back), 1, 1), Pattern(1, 1));
}

TEST_F(RenderTest, VideoSurfacesGoThroughTheProcessorWhenItExists) {
  VideoFeatures.ImageSurfaceFormat = D3DFMT_YUY2;
  auto& d = Make();
  const int32_t yuy2 = Surface(d, 8, 4, D3DFMT_YUY2), dst = Surface(d, 8, 4, D3DFMT_A8R8G8B8, true);
  const int32_t rgb = Surface(d, 8, 4, D3DFMT_A8R8G8B8, true);
  auto& data = DirectXResources().GetSurface(yuy2)->ImageData;
  data.RotationType = TZQRotationType::rt90;
  struct Call {
    IDirect3DSurface9 *Source, *Dest;
    PZQDXVAColorSpaceData Data;
  };
  std::vector<Call> calls;
  // The callback returns 7, a success code that differs from the device's S_OK, so the result
  // tells which path was taken. It captures calls by reference and must not run after the test
  // body ends.
  d.SetVideoProcessorBlt(
      [&](IDirect3DSurface9* s, const RECT*, IDirect3DSurface9* t, const RECT*, PZQDXVAColorSpaceData c) {
        calls.push_back({s, t, c});
        return HRESULT(7);
      });
  EXPECT_EQ(d.StretchRect(yuy2, nullptr, dst, nullptr, D3DTEXF_NONE), 7);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Source, S(yuy2));
  EXPECT_EQ(calls[0].Dest, S(dst));
  // Compares addresses: the processor receives the source record's own colour data, not a copy.
  EXPECT_EQ(calls[0].Data, &data.ColorSpaceData);
  // The callback touches no record, so StretchRect itself carries the rotation on this path too.
  EXPECT_EQ(DirectXResources().GetSurface(dst)->ImageData.RotationType, TZQRotationType::rt90);
  // An RGB source is not video: the device copies it.
  EXPECT_EQ(d.StretchRect(rgb, nullptr, dst, nullptr, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(calls.size(), 1u);
  // The back buffer always goes through the processor.
  EXPECT_EQ(d.StretchRectToBackBuffer(rgb, nullptr, nullptr, D3DTEXF_NONE), 7);
  EXPECT_EQ(calls.back().Dest, d.BackBuffer());
  // Without a processor YUY2 is converted by the device.
  d.SetVideoProcessorBlt(nullptr);
  EXPECT_EQ(d.StretchRect(yuy2, nullptr, dst, nullptr, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(calls.size(), 2u);
}

// Activation saves the current target and depth on a stack and deactivation takes the newest entry
// back, so nested activations are undone in reverse order.
TEST_F(RenderTest, RenderTargetStackRestoresTargetAndDepthLastInFirstOut) {
  auto& d = Make();
  IDirect3DSurface9* back = d.BackBuffer();
  IDirect3DSurface9* depth = DepthOf(d);
  ASSERT_NE(depth, nullptr);
  d.DeActivateRenderTargetSurface();  // empty: nothing happens
  d.DeActivateRenderTargetTexture(-1);
  EXPECT_EQ(Target(d), back);

  const int32_t tex = Texture(d, 16, 16, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  const int32_t surf = Surface(d, 16, 16, D3DFMT_A8R8G8B8, true);
  d.ActivateRenderTargetTexture(999);
  EXPECT_EQ(d.RenderTargetStack().GetCount(), 0);
  d.ActivateRenderTargetTexture(tex);
  EXPECT_EQ(Target(d), L(tex));
  d.ClearTarget(0xFFAA0000u);
  EXPECT_EQ(PixelOf(L(tex), 5, 5), 0xFFAA0000u);
  EXPECT_NE(PixelOf(back, 5, 5), 0xFFAA0000u);

  // The true argument also unbinds the depth surface. It comes back with the matching
  // deactivation.
  d.ActivateRenderTargetSurface(surf, true);
  EXPECT_EQ(Target(d), S(surf));
  EXPECT_EQ(DepthOf(d), nullptr);
  EXPECT_EQ(d.RenderTargetStack().GetCount(), 2);
  d.DeActivateRenderTargetSurface();
  EXPECT_EQ(Target(d), L(tex));
  EXPECT_EQ(DepthOf(d), depth);
  d.DeActivateRenderTargetTexture(tex);
  EXPECT_EQ(Target(d), back);
  EXPECT_EQ(DepthOf(d), depth);
  EXPECT_EQ(d.RenderTargetStack().GetCount(), 0);

  d.ActivateRenderTargetTexture(tex);
  // The device is lost while an entry is on the stack. TestLost drops that entry, so no
  // deactivation has to follow.
  d.D3DDevice()->InjectLoss();
  d.TestLost();
  EXPECT_EQ(d.RenderTargetStack().GetCount(), 0);
}

// Bytes are p * 50 + y * 7 + x cut to eight bits, row padding included. The loop ends at the first
// null plane, so packed formats fill just one.
IZQImagePtr Picture(TZQPixelFormat f, int32_t w, int32_t h) {
  IZQImagePtr image = CreateImageBySize(f, w, h);
  AVFrame* frame = image->GetFrame();
  for (int p = 0; p < 3 && frame->data[p]; ++p) {
    // Format 8 has chroma planes of half height; writing h rows there would run past the plane.
    const int32_t rows = p == 0 || f != 8 ? h : h / 2;
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < frame->linesize[p]; ++x)
        frame->data[p][y * frame->linesize[p] + x] = uint8_t(p * 50 + y * 7 + x);
  }
  return image;
}

TEST_F(RenderTest, SurfacesFromPicturesHoldTheirRows) {
  auto& d = Make();
  struct Case {
    TZQPixelFormat Format;
    D3DFORMAT Expected;
  } cases[] = {{2, D3DFMT_X8R8G8B8}, {4, D3DFMT_YUY2}, {8, D3DFMT_YV12}};
  for (const auto& c : cases) {
    IZQImagePtr image = Picture(c.Format, 8, 4);
    image->SetRotateType(TZQRotationType::rt180);
    const int32_t id = d.CreateSurfaceFromZQImage(image);
    ASSERT_GE(id, 0);
    Surfaces.push_back(id);
    TZQDirectXSurface* s = DirectXResources().GetSurface(id);
    EXPECT_EQ(s->Format, c.Expected);
    EXPECT_EQ(s->ImageData.RotationType, TZQRotationType::rt180);
    const AVFrame* f = image->GetFrame();
    const uint8_t* bits = s->Surface->Bits();
    const int32_t pitch = s->Surface->Pitch();
    // Compares the last row, stepping each side by its own pitch, because the surface may pad its
    // rows differently from the frame.
    EXPECT_EQ(std::memcmp(bits + 3 * pitch, f->data[0] + 3 * f->linesize[0], size_t(f->linesize[0])), 0);
    if (c.Format == 8) {  // V before U, each at half the pitch
      // Four luma rows take 4 * pitch, and row 1 of V starts pitch / 2 later; byte 1 there is 100
      // + 7 + 1 = 108. The two V rows fill one pitch, so U starts at 5 * pitch and holds 58 at the
      // same place.
      EXPECT_EQ(bits[4 * pitch + pitch / 2 + 1], f->data[2][f->linesize[2] + 1]);
      EXPECT_EQ(bits[4 * pitch + pitch + pitch / 2 + 1], f->data[1][f->linesize[1] + 1]);
    }
  }
  // Format 0 makes a valid image but matches no surface format, so creation throws instead of
  // returning -1. The inner catch checks the text and rethrows for EXPECT_THROW.
  IZQImagePtr bools = CreateImageBySize(0, 4, 4);
  ASSERT_NE(bools, nullptr);
  EXPECT_THROW(
      {
        try {
          d.CreateSurfaceFromZQImage(bools);
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "IZQImage. Cannot match pixelformat.");
          throw;
        }
      },
      Exception);

  IDirect3DSurface9* hw = nullptr;
  ASSERT_EQ(d.D3DDevice()->CreateOffscreenPlainSurface(6, 4, D3DFMT_NV12, D3DPOOL_DEFAULT, &hw, nullptr),
            S_OK);
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_DXVA2_VLD;
  frame->width = 6, frame->height = 4;
  // A DXVA2 frame carries its surface pointer in data[3]. The record must end up with this same
  // pointer: the picture is wrapped, not copied.
  frame->data[3] = reinterpret_cast<uint8_t*>(hw);
  IZQImagePtr nv12 = CreateImageFromAVFrame(frame, 0);
  const int32_t wrapped = d.CreateSurfaceFromZQImage(nv12);
  Surfaces.push_back(wrapped);
  EXPECT_EQ(DirectXResources().GetSurface(wrapped)->Surface, hw);
  hw->Release();
}

TEST_F(RenderTest, TexturesFromBitmapsAverageTheirLevelsAndKeyAlpha) {
  auto& d = Make();
  TBitmap bitmap;
  bitmap.SetSize(4, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      // Blue is the pixel's index times 16, at most 240, so it fits in a byte and the averages
      // below come out whole.
      const uint32_t v = 0xFF000000u | uint32_t((y * 4 + x) * 16);
      std::memcpy(bitmap.ScanLine(y) + x * 4, &v, 4);
    }
  const int32_t tex = d.CreateTextureFromBitmap(&bitmap, TPoint{4, 4}, 3);
  ASSERT_GE(tex, 0);
  Textures.push_back(tex);
  EXPECT_EQ(PixelOf(L(tex, 0), 3, 2), 0xFF000000u | (11 * 16));
  // This pixel stands for columns 2 to 3 and rows 0 to 1, indices 2, 3, 6 and 7: 288 / 4 = 72. The
  // last level averages all sixteen to 120.
  EXPECT_EQ(PixelOf(L(tex, 1), 1, 0), 0xFF000000u | ((2 + 3 + 6 + 7) * 16 / 4));
  EXPECT_EQ(PixelOf(L(tex, 2), 0, 0), 0xFF000000u | (120 * 16 / 16));

  EXPECT_THROW(d.CreateAlphaTextureFromBitmap(&bitmap, 0, 0, 0), Exception);  // pfDevice
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  // Key $202020, threshold 40: every part of the first pixel is within it,
  // the red of the second is 41 away.
  const auto bgr = [](uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
  };
  const uint32_t near = bgr(0x3F, 0x48, 0x10), off = bgr(0x49, 0x20, 0x20);
  std::memcpy(bitmap.ScanLine(0), &near, 4);
  std::memcpy(bitmap.ScanLine(0) + 4, &off, 4);
  // Matching pixels get alpha 225, which is 0xE1, and keep their colour; others get 0xFF. The
  // first pixel's green is exactly 40 from the key, so the threshold is inclusive.
  const int32_t alpha = d.CreateAlphaTextureFromBitmap(&bitmap, 0x202020u, 225, 40);
  ASSERT_GE(alpha, 0);
  Textures.push_back(alpha);
  EXPECT_EQ(PixelOf(L(alpha), 0, 0), 0xE13F4810u);
  EXPECT_EQ(PixelOf(L(alpha), 1, 0), 0xFF492020u);
}

TEST_F(RenderTest, BitmapsFromSurfacesOnBothPaths) {
  auto& d = Make();
  const int32_t target = Surface(d, 5, 3, D3DFMT_A8R8G8B8, true), plain = Surface(d, 5, 3, D3DFMT_X8R8G8B8);
  Fill(S(target));
  Fill(S(plain));
  for (const int32_t id : {target, plain}) {
    // The surface rows are padded: a copy by width would shear the picture.
    ASSERT_GT(S(id)->Pitch(), 5 * 4);
    auto bitmap = d.CreateBitmapFromSurface(id, 5, 3);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 5);
    uint32_t v;
    std::memcpy(&v, bitmap->ScanLine(2) + 4 * 4, 4);
    // The X8R8G8B8 surface has no alpha to rely on, so alpha is forced before comparing with
    // Pattern(4, 2), 0xFF002047.
    EXPECT_EQ(v | 0xFF000000u, Pattern(4, 2)) << id;
  }
  EXPECT_EQ(d.CreateBitmapFromSurface(999, 5, 3), nullptr);
  EXPECT_EQ(d.CreateBitmapFromSurface(static_cast<IDirect3DSurface9*>(nullptr), 5, 3), nullptr);
  EXPECT_EQ(d.CreateBitmapFromTexture(999, 5, 3), nullptr);
  // Scaled through the render-target path.
  auto half = d.CreateBitmapFromSurface(plain, 10, 6);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->Height(), 6);

  // The function is static and works through MainDirectX, so it gives null while that is null.
  EXPECT_EQ(TZQDirectX::CreateBitmapFromZQImage(Picture(2, 4, 2), 4, 2), nullptr);  // no MainDirectX
  MainDirectX = &d;
  IZQImagePtr image = Picture(2, 4, 2);
  auto fromImage = TZQDirectX::CreateBitmapFromZQImage(image, 4, 2);
  ASSERT_NE(fromImage, nullptr);
  // Compares the three colour bytes of the first pixel in row 1, which Picture sets to 7, 8 and 9;
  // the fourth byte carries no colour.
  EXPECT_EQ(
      std::memcmp(fromImage->ScanLine(1), image->GetFrame()->data[0] + image->GetFrame()->linesize[0], 3), 0);
}

TEST_F(RenderTest, FillsWriteThirtyTwoBitSurfacesOnlyAndRefuseOthers) {
  auto& d = Make();
  const int32_t one = Surface(d, 1, 1, D3DFMT_A8R8G8B8);
  d.FillSurface(S(one), 0x80112233u);
  EXPECT_EQ(PixelOf(S(one), 0, 0), 0x80112233u);
  TDebugOutputCapture log;
  for (const D3DFORMAT f : {D3DFMT_YUY2, D3DFMT_R5G6B5, D3DFMT_L8, D3DFMT_YV12}) {
    const int32_t id = Surface(d, 4, 4, f);
    // Four rows at the surface's pitch hold the whole image for the packed formats and the luma
    // plane for YV12. The snapshot shows that a refused fill wrote nothing there.
    std::vector<uint8_t> before(S(id)->Bits(), S(id)->Bits() + S(id)->Pitch() * 4);
    d.FillSurface(S(id), 0xFFFFFFFFu);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), S(id)->Bits())) << f;
  }
  // Refused fills are reported in the debug output. The errors are flushed first so that the text
  // is there for Take.
  FlushDirectXErrors();
  const std::string text = log.Take();
  EXPECT_NE(text.find("D3DERR_INVALIDCALL"), std::string::npos) << text;

  const int32_t managed = Texture(d, 4, 4, 0, D3DPOOL_MANAGED);
  d.FillTexture(managed, 0xFF445566u);
  EXPECT_EQ(PixelOf(L(managed), 3, 3), 0xFF445566u);
  const int32_t target = Texture(d, 4, 4, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  // Direct3D does not let the CPU lock a render-target texture in the default pool, so this one is
  // filled through FillTextureEx.
  d.FillTextureEx(target, 0xFF778899u);
  EXPECT_EQ(PixelOf(L(target), 2, 1), 0xFF778899u);
  d.FillTextureEx(999, 0);
  d.FillTexture(999, 0);
}

}  // namespace
}  // namespace duzudora::test
