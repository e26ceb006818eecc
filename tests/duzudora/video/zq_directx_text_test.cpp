/*
 * Renders text through a device onto a 200 by 100 back buffer cleared to one known colour, then
 * reads single pixels back to see where box, border, shadow and glyphs landed. Fonts are looked up
 * in the shared resource store by the ids the device hands out, so the same calls run with either
 * the glyph font or the D3DX font as write font. Measuring comes first in several tests, because
 * the measured rectangle decides which pixels are probed afterwards. The font factory has to be in
 * place before a device is made, which the fixture's set-up takes care of.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_fonts.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/duzudora/video/draw_constants.h"

namespace duzudora::test {
namespace {

constexpr uint32_t kBack = 0xFF3060C0u;

// Devices with the store's own fonts: the default write font is the glyph
// font, DirectXFont the D3DX font.
class DeviceTextTest : public DirectXTest {
 protected:
  // The factory is replaced after the base set-up and before a test body calls Device(), so the
  // devices made here get their fonts from it.
  void SetUp() override {
    DirectXTest::SetUp();
    SetDirectXFontFactory(MakeDirectXFontFactory());
  }
  TZQDirectX& Device() {
    auto& d = Make("Text", 200, 100);
    d.ClearTarget(kBack);
    return d;
  }
  // Height, pitch and format come from the surface itself, so the probes do not depend on the back
  // buffer format the device chose.
  static uint32_t At(TZQDirectX& d, int x, int y) {
    IDirect3DSurface9* s = d.BackBuffer();
    return D3D9ReadPixel(s->Bits(), s->Pitch(), s->Desc().Height, s->Desc().Format, x, y);
  }
  static bool AllBack(TZQDirectX& d) {
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x)
        if (At(d, x, y) != kBack) return false;
    return true;
  }
  // Source-over blending per colour channel, rounded to nearest by the added 127, with the
  // result's alpha forced to 255. For 0xA0202020 over kBack the alpha is 160, and blue becomes (32
  // * 160 + 192 * 95 + 127) / 255 = 92.
  static uint32_t Blend(uint32_t ASource, uint32_t ADest) {
    const uint32_t a = ASource >> 24;
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
      const uint32_t s = (ASource >> shift) & 0xFF, d = (ADest >> shift) & 0xFF;
      out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
  }
  // RGB within 2; blending also changes the target's alpha.
  static bool Near(uint32_t A, uint32_t B) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((A >> shift) & 0xFF) - int((B >> shift) & 0xFF)) > 2) return false;
    return true;
  }
};

// Centring puts the middle of the measured rectangle at (10 + 190) / 2 = 100 whatever the text's
// width, so the check needs no glyph metrics.
TEST_F(DeviceTextTest, TheDefaultWriteFontIsTheGlyphFont) {
  auto& d = Device();
  double scale = 0;
  const TZQDirectXFont* record = DirectXResources().GetScaledFont(d.WriteFont(), scale);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(FastFontOf(record), nullptr);
  EXPECT_NE(D3DXFontOf(DirectXResources().GetFont(d.DirectXFont())), nullptr);
  const TZQDXRect r = d.GetTextRect(u"Hello", TZQDXRect(10, 10, 190, 90), DT_CENTER);
  EXPECT_GT(r.GetWidth(), 20);
  EXPECT_FLOAT_EQ(r.FCenter.x, 100);
}

// Along the row midY the layers follow one another from the left: border in column 10, translucent
// box in column 11, glyphs from column 12. Six blocks are wider than the 30-pixel rectangle, so
// the box stops near the rectangle's right edge while the glyphs run on.
TEST_F(DeviceTextTest, RenderTextPaintsABoxClippedAndWidenedThenTheTextTwoPixelsIn) {
  auto& d = Device();
  const std::u16string text(6, kBlock);
  const TRect textRect{10, 20, 40, 60};  // narrower than the text
  const TZQDXRect measured = d.GetTextRect(text, textRect, 0);
  // Unless the text overruns the rectangle, the box would never be clipped and the checks on the
  // right side would prove nothing.
  ASSERT_GT(measured.FRight, 40);
  d.RenderText(text, textRect, 0, true, false);
  const int bottom = int(std::ceil(measured.FBottom));
  // The clipped right edge is 40 and the border reaches three pixels further, so column 43 is its
  // last and column 44 is background again.
  const int right = 40 + 3;
  const int midY = (20 + bottom) / 2;
  // The box's own colour shows where no glyph covers it: below the blocks
  // there is none, and the border runs round the box.
  EXPECT_TRUE(Near(At(d, 10, 20), 0xFF606060u)) << std::hex << At(d, 10, 20);
  EXPECT_TRUE(Near(At(d, 10, midY), 0xFF606060u));
  EXPECT_TRUE(Near(At(d, 11, midY), Blend(0xA0202020u, kBack))) << std::hex << At(d, 11, midY);
  // The text starts two pixels in and runs on past the box.
  EXPECT_EQ(At(d, 12, midY), 0xFFFFFFFFu);
  EXPECT_EQ(At(d, 60, midY), 0xFFFFFFFFu);
  // The border's bottom line, three pixels wider than the clipped rect,
  // then the background.
  EXPECT_TRUE(Near(At(d, right, bottom), 0xFF606060u)) << std::hex << At(d, right, bottom);
  EXPECT_EQ(At(d, right + 1, bottom), kBack);
  EXPECT_EQ(At(d, 10, bottom + 1), kBack);
}

// The shadow is drawn at the rectangle's own origin and the text is moved by the offset (1, 1) on
// top of it. Only the shadow's first column and first row stay visible, at x = 20 and y = 20,
// while the text covers everything from (21, 21) on.
TEST_F(DeviceTextTest, ShadowAtTheRectTextAtTheOffset) {
  auto& d = Device();
  const std::u16string text(1, kBlock);
  d.RenderTextColorShadow(text, TRect{20, 20, 100, 80}, 0, 0xFF00FF00u, 0xFFFF0000u, TPoint{1, 1}, nullptr,
                          false);
  const TZQDXRect r = d.GetTextRect(text, TRect{20, 20, 100, 80}, 0);
  const int midY = int(r.FCenter.y);
  EXPECT_EQ(At(d, 20, midY), 0xFFFF0000u);  // the shadow's left column
  EXPECT_EQ(At(d, 21, midY), 0xFF00FF00u);
  EXPECT_EQ(At(d, 21, 20), 0xFFFF0000u);               // the shadow's top row
  EXPECT_EQ(At(d, int(r.FRight), midY), 0xFF00FF00u);  // the text one pixel further right
}

// Covers two ids that lead to no font: -1, and an id that was valid until its font was released.
// Measuring gives an empty rectangle rather than the input one, and drawing leaves every pixel
// alone, including the box that RenderText and RenderTextColorCalc are asked for.
TEST_F(DeviceTextTest, WithoutAWriteFontNothingIsMeasuredOrDrawn) {
  auto& d = Device();
  for (bool released : {false, true}) {
    int32_t id = -1;
    if (released) {
      ASSERT_GE(DirectXResources().CreateFontEx(&d, 15, 0, 400, 0, 0, 1, 0, 0, 0, u"Arial",
                                                TZQInitialFontCacheSize::ifc256, id),
                0);
      DirectXResources().ReleaseFont(id);
    }
    d.SetWriteFont(id);
    EXPECT_EQ(d.GetTextRect(u"Text", TZQDXRect(0, 0, 100, 100), 0), TZQDXRect(0, 0, 0, 0));
    d.RenderText(u"Text", TRect{0, 0, 100, 50}, 0, true, true);
    d.RenderTextColorShadow(u"Text", TRect{0, 0, 100, 50}, 0, 0xFFFFFFFFu, 0xFF000000u, TPoint{1, 1}, nullptr,
                            false);
    TZQDXRect calc(0, 0, 100, 50);
    d.RenderTextColorCalc(u"Text", calc, 0, true, 0xFFFFFFFFu, 0xA0202020u, 0xFF606060u);
    EXPECT_TRUE(AllBack(d));
    std::vector<TRect> rects;
    EXPECT_EQ(d.GetTextRectW(u"ab", rects), TRect{});
  }
}

// With the glyph font the list still gets one entry per character, but the entries are empty. With
// the D3DX font each rectangle starts at 0 instead of at the character's position, so the total
// width is the sum of the single widths. The space counts too and has a width of its own.
TEST_F(DeviceTextTest, PerCharacterRectsOnlyWithAD3DXWriteFont) {
  auto& d = Device();
  std::vector<TRect> rects;
  EXPECT_EQ(d.GetTextRectW(u"ab", rects), TRect{});
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], TRect{});
  d.SetWriteFont(d.DirectXFont());
  const TRect all = d.GetTextRectW(u"a b", rects);
  ASSERT_EQ(rects.size(), 3u);
  int32_t sum = 0;
  for (const TRect& r : rects) {
    EXPECT_EQ(r.Left, 0);
    EXPECT_GT(r.Width(), 0);
    EXPECT_GT(r.Height(), 10);
    sum += r.Width();
  }
  EXPECT_EQ(all, (TRect{0, 0, sum, rects[0].Height()}));
}

// The rectangle passed in is also the result: the layout area goes in and the measured text area
// comes out, equal to what GetTextRect gives for the same input.
TEST_F(DeviceTextTest, CalcReturnsTheMeasuredRectAndDraws) {
  for (bool d3dx : {false, true}) {
    SCOPED_TRACE(d3dx);
    auto& d = Device();
    if (d3dx) d.SetWriteFont(d.DirectXFont());
    const TZQDXRect expected = d.GetTextRect(u"Calc", TZQDXRect(30, 30, 180, 90), 0);
    TZQDXRect rect(30, 30, 180, 90);
    d.RenderTextColorCalc(u"Calc", rect, 0, false, 0xFFFFFFFFu, 0, 0);
    EXPECT_EQ(rect, expected);
    EXPECT_FALSE(AllBack(d));
    // Drops this round's device, so the next round starts with a fresh one that has the default
    // write font again.
    Devices.clear();
  }
}

// The measured left edge is 10 but the ink starts in column 12, the same inset of two pixels that
// the boxed text has, here without a box.
TEST_F(DeviceTextTest, AD3DXWriteFontDrawsThroughDrawText) {
  auto& d = Device();
  d.SetWriteFont(d.DirectXFont());
  const std::u16string text(2, kBlock);
  const TZQDXRect r = d.GetTextRect(text, TZQDXRect(10, 10, 190, 90), 0);
  EXPECT_EQ(r.FLeft, 10);
  EXPECT_GT(r.GetWidth(), 10);
  d.RenderText(text, TRect{10, 10, 190, 90}, 0, false, false);
  EXPECT_EQ(At(d, 12, int(r.FCenter.y)), 0xFFFFFFFFu);
  EXPECT_EQ(At(d, 11, int(r.FCenter.y)), kBack);
}

// A null font yields height 0 instead of a failure. Without a rectangle the text starts at the
// target's origin; with one it starts at its top left corner, so the probe (2, 8) moves to (102,
// 58).
TEST_F(DeviceTextTest, FontDrawTextGivesTheHeight) {
  auto& d = Device();
  ID3DXFont* font = D3DXFontOf(DirectXResources().GetFont(d.DirectXFont()));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(FontDrawText(nullptr, nullptr, u"x", 0, 0xFFFFFFFFu), 0);
  EXPECT_EQ(FontDrawText(font, nullptr, std::u16string(1, kBlock), 0, 0xFFFFFFFFu), 15);
  EXPECT_EQ(At(d, 2, 8), 0xFFFFFFFFu);
  RECT r{100, 50, 200, 100};
  EXPECT_EQ(FontDrawTextInRect(font, nullptr, std::u16string(1, kBlock), &r, 0, 0xFFFF0000u), 15);
  EXPECT_EQ(At(d, 102, 58), 0xFFFF0000u);
}

TEST_F(DeviceTextTest, DebugSaveFontCachesWritesEachGlyphFontsAtlas) {
  auto& d = Device();
  d.GetTextRect(u"Atlas", TZQDXRect(0, 0, 100, 100), 0);
  // The process id keeps parallel runs apart. The folder is nested and its parent is removed
  // first, so saving has to create both levels.
  const auto dir = std::filesystem::temp_directory_path() / ("fontcache-" + std::to_string(::getpid())) / "a";
  std::filesystem::remove_all(dir.parent_path());
  TZQDirectX::DebugSaveFontCaches(dir.string());
  const std::string base = (dir / ("Cache-" + std::to_string(d.DefaultFont()))).string();
  std::ifstream bmp(base + ".bmp", std::ios::binary), png(base + ".png", std::ios::binary);
  ASSERT_TRUE(bmp && png);
  char magic[2] = {};
  bmp.read(magic, 2);
  EXPECT_EQ(std::string(magic, 2), "BM");
  // A BMP starts with a 14-byte file header and a 40-byte info header, 54 bytes together; the 512
  // by 512 atlas follows at four bytes a pixel.
  EXPECT_EQ(std::filesystem::file_size(base + ".bmp"), 54u + 512u * 512u * 4u);
  unsigned char sig[4] = {};
  png.read(reinterpret_cast<char*>(sig), 4);
  // The PNG signature opens with a non-text byte, so its letters begin at index 1.
  EXPECT_EQ(sig[1], 'P');
  // The D3DX font has no atlas.
  EXPECT_FALSE(std::filesystem::exists(dir / ("Cache-" + std::to_string(d.DirectXFont()) + ".bmp")));
  std::filesystem::remove_all(dir.parent_path());
}

TEST_F(DeviceTextTest, GlyphFontFollowsTheDevicesLossAndReset) {
  auto& d = Device();
  d.RenderText(u"Reset", TRect{5, 5, 190, 90}, 0, false, false);
  std::vector<uint32_t> before;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) before.push_back(At(d, x, y));
  d.D3DDevice()->InjectLoss();
  EXPECT_EQ(d.TestLost(), TZQDirectXLostResult::dxResetOk);
  // The target goes back to the same start colour, so a difference between the two pixel lists can
  // only come from the text drawn after the reset.
  d.ClearTarget(kBack);
  d.RenderText(u"Reset", TRect{5, 5, 190, 90}, 0, false, false);
  std::vector<uint32_t> after;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) after.push_back(At(d, x, y));
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace duzudora::test
