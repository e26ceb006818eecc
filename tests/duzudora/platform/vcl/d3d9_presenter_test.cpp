/*
 * Fills the back buffer of a Direct3D 9 device bound to a widget, presents it and reads the
 * widget's picture back pixel by pixel. It then checks that releasing every reference leaves no
 * live object, and that there is one adapter per screen.
 */
#include "duzudora/platform/vcl/d3d9_presenter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "duzudora/platform/vcl/forms.h"

namespace duzudora {
namespace {

TEST(D3D9PresenterWidget, ShowsPresentedPixelsAtTheDestination) {
  Application().EnsureWidgets();
  TD3D9PresenterWidget widget;
  widget.resize(40, 30);
  IDirect3D9* d3d = Direct3DCreate9(0x80000020u);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS p;
  p.BackBufferWidth = 8, p.BackBufferHeight = 4, p.BackBufferFormat = D3DFMT_X8R8G8B8, p.Windowed = 1;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &widget, 0x86, &p, &device), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  const RECT left{0, 0, 4, 4};
  ASSERT_EQ(device->ColorFill(bb, nullptr, 0xFF0000FF), D3D_OK);
  ASSERT_EQ(device->ColorFill(bb, &left, 0xFFFF0000), D3D_OK);
  bb->Release();
  // The rectangle is 8 by 4, like the back buffer, so pixels map one to one: (0, 0) lands on (10,
  // 5) and (7, 3) on (17, 8). Column 18 is already outside and stays black.
  const RECT dest{10, 5, 18, 9};
  ASSERT_EQ(device->Present(nullptr, &dest, nullptr, nullptr), D3D_OK);
  const QImage& shown = widget.Picture();
  ASSERT_EQ(shown.size(), QSize(40, 30));
  EXPECT_EQ(shown.pixel(10, 5), 0xFFFF0000u);
  EXPECT_EQ(shown.pixel(17, 8), 0xFF0000FFu);
  EXPECT_EQ(shown.pixel(9, 5), 0xFF000000u);
  EXPECT_EQ(shown.pixel(18, 8), 0xFF000000u);
  device->Release();
  d3d->Release();
  EXPECT_EQ(D3D9LiveObjectCount(), 0);

  const auto adapters = D3D9AdaptersFromScreens();
  ASSERT_EQ(adapters.size(), size_t(QGuiApplication::screens().size()));
  if (!adapters.empty()) {
    EXPECT_EQ(adapters[0].DeviceName, "\\\\.\\DISPLAY1");
  }
}

}  // namespace
}  // namespace duzudora
