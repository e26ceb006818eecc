/*
 * Draws text into the back buffer and judges it by the pixels that come out, since exact glyph
 * shapes depend on the font. The fixture supplies a font, the current render target and a black
 * background; each test clears again before a drawing that must be judged alone. Measured
 * rectangles are compared with the ink, colours with hand-computed blends, and text sent through a
 * sprite with a plain drawing whose pixels are looked up at moved or turned positions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <vector>

#include "d3d9_fixture.h"
#include "duzudora/platform/d3d9/d3dx9.h"
#include "duzudora/platform/d3d9/d3dx9_math.h"

namespace duzudora::test {
namespace {

class D3DXFontTest : public D3D9Test {
 protected:
  // The base set-up comes first because it provides the device. A failed ASSERT leaves the later
  // pointers null, which is why TearDown tests them.
  void SetUp() override {
    D3D9Test::SetUp();
    ASSERT_EQ(D3DXCreateFontW(Device, 16, 0, FW_NORMAL, 1, false, 0, 0, 0, 0, u"Arial", &Font), D3D_OK);
    ASSERT_EQ(Device->GetRenderTarget(0, &Target), D3D_OK);
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
  }
  // Target and font are released before the base class takes down the device they belong to.
  void TearDown() override {
    if (Target) Target->Release();
    if (Font) Font->Release();
    D3D9Test::TearDown();
  }
  // The box of the pixels that are not black.
  RECT Ink() {
    // The box starts inside out, so a blank target returns Right as -1, which the lost-device test
    // relies on. Right and Bottom are exclusive: a single lit pixel at (5, 6) gives {5, 6, 6, 7}.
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
  const uint32_t formats[] = {DT_LEFT, DT_CENTER | DT_VCENTER, DT_RIGHT | DT_BOTTOM,
                              DT_CENTER | DT_WORDBREAK};
  for (const uint32_t format : formats) {
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
    RECT calc{2, 2, 62, 46};
    // DT_CALCRECT rewrites the rectangle it is given and draws nothing, so the real drawing below
    // gets a fresh copy of the original one.
    const int32_t height = Font->DrawTextW(nullptr, u"Hi Hi", -1, &calc, format | DT_CALCRECT, 0);
    EXPECT_EQ(height, calc.Bottom - calc.Top) << format;
    EXPECT_GT(calc.Right - calc.Left, 10) << format;
    RECT rect{2, 2, 62, 46};
    EXPECT_EQ(Font->DrawTextW(nullptr, u"Hi Hi", -1, &rect, format, 0xFF00FF00u), height) << format;
    const RECT ink = Ink();
    ASSERT_LT(ink.Left, ink.Right) << format;
    // Glyph edges may reach one pixel past the measured width on either side, but the height gets
    // no such slack.
    EXPECT_GE(ink.Left, calc.Left - 1) << format;
    EXPECT_LE(ink.Right, calc.Right + 1) << format;
    EXPECT_GE(ink.Top, calc.Top) << format;
    EXPECT_LE(ink.Bottom, calc.Bottom) << format;
    // This corner lies outside the rectangle, which starts at (2, 2).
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
  // U+2588 is the full block, so the middle of the target is solid colour rather than a gap in a
  // letter.
  ASSERT_GT(Font->DrawTextW(nullptr, u"\x2588", 1, &rect, DT_CENTER | DT_VCENTER, 0xFF0000FFu), 0);
  EXPECT_EQ(Pixel(Target, 32, 24) & 0xFFFFFFu, 0x0000FFu);
  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
  EXPECT_EQ(Font->OnLostDevice(), D3D_OK);
  // A lost font reports height 0 and leaves the target black. The same call works again after
  // OnResetDevice, without creating a new font.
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

TEST_F(D3DXFontTest, TheColoursAlphaBlendsTheText) {
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(Device, &sprite), D3D_OK);
  D3DXMATRIX moved;
  const D3DXVECTOR2 move{1, 0};
  D3DXMatrixAffineTransformation2D(&moved, 1.0f, nullptr, 0, &move);
  // A full block over grey 0x40: opaque blue, half blue, nothing. Through a
  // sprite's transform the same, one pixel to the right.
  const struct {
    // Half blue has alpha 128 of 255: red and green become 64 * 127 / 255, about 32 (0x20), and
    // blue becomes 128 + 32 = 160 (0xA0).
    D3DCOLOR color;
    uint32_t centre;
  } cases[] = {{0xFF0000FFu, 0x0000FFu}, {0x800000FFu, 0x2020A0u}, {0x000000FFu, 0x404040u}};
  for (const bool transformed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.color << (transformed ? " transformed" : ""));
      ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040u, 1, 0), D3D_OK);
      if (transformed) {
        ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
        ASSERT_EQ(sprite->SetTransform(&moved), D3D_OK);
      }
      RECT rect{0, 0, 64, 48};
      // The height is positive even for alpha 0, as it tells of the layout and not of visible ink.
      EXPECT_GT(Font->DrawTextW(transformed ? sprite : nullptr, u"\x2588", 1, &rect, DT_CENTER | DT_VCENTER,
                                c.color),
                0);
      if (transformed) {
        ASSERT_EQ(sprite->End(), D3D_OK);
      }
      // The block is wide enough to cover the centre with or without the shift by one pixel, so
      // both passes share one expected colour.
      EXPECT_EQ(Pixel(Target, 32, 24) & 0xFFFFFFu, c.centre);
      EXPECT_EQ(Pixel(Target, 0, 0), 0xFF404040u);
    }
  }
  sprite->Release();
}

TEST_F(D3DXFontTest, TextThroughASpriteFollowsItsTransform) {
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(Device, &sprite), D3D_OK);
  // Takes a copy of the target row by row, so pixel (x, y) sits at index y * 64 + x.
  const auto pixels = [&] {
    std::vector<uint32_t> all;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) all.push_back(Pixel(Target, x, y));
    return all;
  };
  // The text as drawn without a sprite at the origin.
  RECT origin{0, 0, 64, 48};
  ASSERT_GT(Font->DrawTextW(nullptr, u"Hq7", -1, &origin, DT_LEFT, 0xFF30C060u), 0);
  const std::vector<uint32_t> plain = pixels();
  // Looking up a moved pixel can lead outside the plain drawing; that counts as background.
  const auto at = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < 64 && y < 48 ? plain[y * 64 + x] : 0xFF000000u;
  };

  const D3DXVECTOR2 move{7, 5}, turnMove{40, 2};
  D3DXMATRIX identity, moved, turned;
  D3DXMatrixAffineTransformation2D(&identity, 1.0f, nullptr, 0, nullptr);
  D3DXMatrixAffineTransformation2D(&moved, 1.0f, nullptr, 0, &move);
  // Pixels are cells, not points, hence the extra 1 in the lookup below. Plain pixel (3, 5) covers
  // y from 5 to 6, which turns into x from 34 to 35, so it lands on (34, 5); the lookup then gives
  // (5 - 2, 40 - 1 - 34) = (3, 5).
  D3DXMatrixAffineTransformation2D(&turned, 1.0f, nullptr, std::numbers::pi_v<float> / 2, &turnMove);
  struct Case {
    const char* name;
    bool inBatch;
    const D3DXMATRIX* transform;
    // Where a target pixel takes its colour from in the plain drawing.
    std::function<uint32_t(int, int)> expected;
  } cases[] = {
      {"identity", true, &identity, [&](int x, int y) { return at(x, y); }},
      {"whole pixels moved", true, &moved, [&](int x, int y) { return at(x - 7, y - 5); }},
      // (x, y) goes to (40 - y, 2 + x).
      {"quarter turn and move", true, &turned, [&](int x, int y) { return at(y - 2, 40 - 1 - x); }},
      {"outside a batch", false, &turned, [&](int x, int y) { return at(x, y); }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
    // Without Begin the sprite still takes the transform, but the text must come out as if there
    // were no sprite.
    if (c.inBatch) {
      ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE), D3D_OK);
    }
    ASSERT_EQ(sprite->SetTransform(c.transform), D3D_OK);
    RECT rect{0, 0, 64, 48};
    EXPECT_EQ(Font->DrawTextW(sprite, u"Hq7", -1, &rect, DT_LEFT, 0xFF30C060u),
              Font->DrawTextW(nullptr, u"Hq7", -1, &origin, DT_CALCRECT, 0))
        << c.name;
    if (c.inBatch) {
      ASSERT_EQ(sprite->End(), D3D_OK);
    }
    const std::vector<uint32_t> got = pixels();
    int mismatches = 0, ink = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        // The ink is counted as well because two blank pictures would match perfectly.
        ink += got[y * 64 + x] != 0xFF000000u;
        mismatches += got[y * 64 + x] != c.expected(x, y);
      }
    EXPECT_EQ(mismatches, 0) << c.name;
    EXPECT_GT(ink, 20) << c.name;
  }

  // Without a rect the text starts at the moved origin whatever its
  // alignment.
  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
  ASSERT_EQ(sprite->SetTransform(&moved), D3D_OK);
  EXPECT_GT(Font->DrawTextW(sprite, u"Hq7", -1, nullptr, DT_CENTER, 0xFFFFFFFFu), 0);
  ASSERT_EQ(sprite->End(), D3D_OK);
  const RECT ink = Ink();
  // The range allows for the blank space before the first letter. Centring would have put the text
  // elsewhere.
  EXPECT_GE(ink.Left, 7);
  EXPECT_LE(ink.Left, 9);
  EXPECT_GE(ink.Top, 5);
  EXPECT_LT(ink.Bottom, 5 + 20);
  sprite->Release();
}

}  // namespace
}  // namespace duzudora::test
