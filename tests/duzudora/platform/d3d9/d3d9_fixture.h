/*
 * Gives each test a fresh D3D9 object and device that present into memory, and checks afterwards
 * that everything was released. SetUp builds both through Make, the test works on Device, and
 * TearDown drops them before it counts live objects. Tests reach surface memory directly through
 * Pixel and Put, so they can check a lock without taking one.
 */
#pragma once
// A device on a 64 x 48 A8R8G8B8 back buffer with a D24S8 depth surface;
// every test ends with no live object and no leak.
#include <gtest/gtest.h>

#include <vector>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3d9_format.h"

namespace duzudora::test {

// A presenter that keeps the last picture it was given.
class ImagePresenter : public D3D9Presenter {
 public:
  void PresentPixels(const uint8_t* argb, int32_t pitch, int32_t width, int32_t height,
                     const RECT& dest) override {
    Width = width, Height = height, Dest = dest, ++Count;
    Pixels.clear();
    // Reading pixel by pixel drops the row padding, so Pixels holds exactly width x height values,
    // row after row.
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        Pixels.push_back(D3D9ReadPixel(argb, pitch, height, D3DFMT_A8R8G8B8, x, y));
  }
  uint32_t At(int32_t x, int32_t y) const { return Pixels[size_t(y) * Width + x]; }
  int32_t Width = 0, Height = 0, Count = 0;
  RECT Dest;
  std::vector<uint32_t> Pixels;
};

inline D3DPRESENT_PARAMETERS Params(uint32_t w = 64, uint32_t h = 48) {
  D3DPRESENT_PARAMETERS p;
  p.BackBufferWidth = w, p.BackBufferHeight = h, p.BackBufferFormat = D3DFMT_A8R8G8B8, p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_COPY, p.Windowed = 1, p.EnableAutoDepthStencil = 1;
  p.AutoDepthStencilFormat = D3DFMT_D24S8, p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return p;
}

class D3D9Test : public ::testing::Test {
 protected:
  void SetUp() override { Make(true); }
  // Overwrites both pointers without releasing them, so a test that wants the other kind of device
  // calls Drop first. A failed assert leaves Device null, which Drop accepts.
  void Make(bool ex) {
    ASSERT_EQ(Direct3DCreate9Ex(0x80000020u, &D3D), D3D_OK);
    auto p = Params();
    ASSERT_EQ(ex ? D3D->CreateDeviceEx(0, D3DDEVTYPE_HAL, &Window, 0x86, &p, nullptr, &Device)
                 : D3D->CreateDevice(0, D3DDEVTYPE_HAL, &Window, 0x86, &p, &Device),
              D3D_OK);
  }
  void Drop() {
    // Nulling the pointers makes a second Drop harmless, so a test may call it before TearDown
    // does.
    if (Device) Device->Release(), Device = nullptr;
    if (D3D) D3D->Release(), D3D = nullptr;
  }
  void TearDown() override {
    Drop();
    EXPECT_EQ(D3D9LiveObjectCount(), 0);
    EXPECT_TRUE(D3D9TakeLeakReport().empty());
  }

  // Pixels of an RGB surface through the memory image.
  static uint32_t Pixel(IDirect3DSurface9* s, int32_t x, int32_t y) {
    // The height is needed for planar formats, whose chroma starts after that many luma rows.
    return D3D9ReadPixel(s->Bits(), s->Pitch(), s->Desc().Height, s->Desc().Format, x, y);
  }
  static void Put(IDirect3DSurface9* s, int32_t x, int32_t y, uint32_t argb) {
    D3D9WritePixel(s->Bits(), s->Pitch(), s->Desc().Format, x, y, argb);
  }

  ImagePresenter Window;
  IDirect3D9* D3D = nullptr;
  IDirect3DDevice9* Device = nullptr;
};

}  // namespace duzudora::test
