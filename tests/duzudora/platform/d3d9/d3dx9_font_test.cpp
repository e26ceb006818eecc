#include <gtest/gtest.h>

#include "d3d9_fixture.h"
#include "duzudora/platform/d3d9/d3dx9.h"

namespace duzudora::test {
namespace {

class D3DXFontTest : public D3D9Test {
 protected:
  void SetUp() override {
    D3D9Test::SetUp();
    ASSERT_EQ(D3DXCreateFontW(Device, 16, 0, FW_NORMAL, 1, false, 0, 0, 0, 0, u"Arial", &Font), D3D_OK);
    ASSERT_EQ(Device->GetRenderTarget(0, &Target), D3D_OK);
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
  }
  void TearDown() override {
    if (Target) Target->Release();
    if (Font) Font->Release();
    D3D9Test::TearDown();
  }
  // The box of the pixels that are not black.
  RECT Ink() {
    RECT r{1000, 1000, -1, -1};
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        if ((Pixel(Target, x, y) & 0xFFFFFFu) != 0)
          r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
    return r;
  }
  ID3DXFont* Font = nullptr;
  IDirect3DSurface9* Target = nullptr;
};

TEST_F(D3DXFontTest, CalcRectIsWhereDrawingPutsTheText) {
  const uint32_t formats[] = {DT_LEFT, DT_CENTER | DT_VCENTER, DT_RIGHT | DT_BOTTOM, DT_CENTER | DT_WORDBREAK};
  for (const uint32_t format : formats) {
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
    RECT calc{2, 2, 62, 46};
    const int32_t height = Font->DrawTextW(nullptr, u"Hi Hi", -1, &calc, format | DT_CALCRECT, 0);
    EXPECT_EQ(height, calc.Bottom - calc.Top) << format;
    EXPECT_GT(calc.Right - calc.Left, 10) << format;
    RECT rect{2, 2, 62, 46};
    EXPECT_EQ(Font->DrawTextW(nullptr, u"Hi Hi", -1, &rect, format, 0xFF00FF00u), height) << format;
    const RECT ink = Ink();
    ASSERT_LT(ink.Left, ink.Right) << format;
    EXPECT_GE(ink.Left, calc.Left - 1) << format;
    EXPECT_LE(ink.Right, calc.Right + 1) << format;
    EXPECT_GE(ink.Top, calc.Top) << format;
    EXPECT_LE(ink.Bottom, calc.Bottom) << format;
    EXPECT_EQ(Pixel(Target, 0, 0), 0xFF000000u);
  }
  // Word breaking in a narrow rect gives two lines.
  RECT one{0, 0, 30, 48}, two{0, 0, 30, 48};
  const int32_t single = Font->DrawTextW(nullptr, u"Hi Hi", -1, &one, DT_CALCRECT, 0);
  EXPECT_EQ(Font->DrawTextW(nullptr, u"Hi Hi", -1, &two, DT_CALCRECT | DT_WORDBREAK, 0), 2 * single);
  EXPECT_LE(two.Right, 30);
}

TEST_F(D3DXFontTest, DrawsInTheColourAndNothingWhileLost) {
  RECT rect{0, 0, 64, 48};
  ASSERT_GT(Font->DrawTextW(nullptr, u"\x2588", 1, &rect, DT_CENTER | DT_VCENTER, 0xFF0000FFu), 0);
  EXPECT_EQ(Pixel(Target, 32, 24) & 0xFFFFFFu, 0x0000FFu);
  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
  EXPECT_EQ(Font->OnLostDevice(), D3D_OK);
  EXPECT_EQ(Font->DrawTextW(nullptr, u"Hi", -1, &rect, 0, 0xFFFFFFFFu), 0);
  EXPECT_EQ(Ink().Right, -1);
  EXPECT_EQ(Font->OnResetDevice(), D3D_OK);
  EXPECT_GT(Font->DrawTextW(nullptr, u"Hi", -1, &rect, 0, 0xFFFFFFFFu), 0);
  EXPECT_GT(Ink().Right, 0);
  EXPECT_EQ(Font->PreloadCharacters('a', 'z'), D3D_OK);
  ID3DXFont* none = nullptr;
  EXPECT_EQ(D3DXCreateFontW(nullptr, 16, 0, 0, 1, false, 0, 0, 0, 0, u"Arial", &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace duzudora::test
