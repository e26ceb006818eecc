#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "duzudora/platform/win/win_gdi.h"

namespace duzudora {
namespace {

class GdiTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DC = CreateCompatibleDC(nullptr);
    Bitmap = CreateCompatibleBitmap(DC, W, H);
    SelectObject(DC, Bitmap);
    Font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    ASSERT_NE(Font, nullptr);
    SelectObject(DC, Font);
  }
  void TearDown() override {
    SelectObject(DC, static_cast<HFONT>(nullptr));
    DeleteObject(Font);
    SelectObject(DC, static_cast<HBITMAP>(nullptr));
    DeleteObject(Bitmap);
    DeleteDC(DC);
  }
  // The pixel as ARGB.
  uint32_t Pixel(int x, int y) {
    BITMAP b;
    GetBitmap(Bitmap, b);
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(b.bmBits) + y * b.bmWidthBytes + x * 4, 4);
    return v;
  }
  uint32_t At(int x, int y) { return Pixel(x, y) & 0xFFFFFFu; }
  // The box of the pixels whose RGB is (AInside) or is not AColor; empty when none.
  TRect Box(uint32_t AColor, bool AInside) {
    TRect r{1000, 1000, -1, -1};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if ((At(x, y) == (AColor & 0xFFFFFFu)) == AInside)
          r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
    return r;
  }
  TRect Ink(uint32_t ABack) { return Box(ABack, false); }
  int W = 120, H = 40;
  HDC DC = nullptr;
  HBITMAP Bitmap = nullptr;
  HFONT Font = nullptr;
};

TEST_F(GdiTextTest, MetricsAndExtentsFollowTheFace) {
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(DC, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GE(tm.tmHeight, 20);
  EXPECT_LE(tm.tmHeight, 28);
  TSize one, two;
  ASSERT_TRUE(GetTextExtentPoint32W(DC, u"MM", 1, &one));
  ASSERT_TRUE(GetTextExtentPoint32W(DC, u"MM", 2, &two));
  EXPECT_GT(one.cx, 5);
  EXPECT_EQ(two.cx, 2 * one.cx);
  EXPECT_EQ(two.cy, tm.tmHeight);
  // A cell height asks for the whole cell.
  HFONT cell = CreateFontW(30, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SelectObject(DC, cell);
  ASSERT_TRUE(GetTextMetricsW(DC, &tm));
  EXPECT_EQ(tm.tmHeight, 30);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  SelectObject(DC, Font);
  DeleteObject(cell);
  TSize bad;
  EXPECT_FALSE(GetTextExtentPoint32W(DC, nullptr, 3, &bad));
}

TEST_F(GdiTextTest, TextInksInsideItsCellInTheTextColour) {
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, 0x0000FFu);           // red
  const char16_t text[] = u"Hi\xD800!";  // an unpaired surrogate draws as a replacement
  ASSERT_TRUE(ExtTextOutW(DC, 10, 5, 0, nullptr, text, 4, nullptr));
  TSize size;
  GetTextExtentPoint32W(DC, text, 4, &size);
  const TRect ink = Ink(0);
  EXPECT_GE(ink.Left, 10);
  EXPECT_LE(ink.Right, 10 + size.cx + 1);
  EXPECT_GE(ink.Top, 5);
  EXPECT_LE(ink.Bottom, 5 + size.cy);
  bool solid = false;
  for (int y = ink.Top; y < ink.Bottom; ++y)
    for (int x = ink.Left; x < ink.Right; ++x) solid |= At(x, y) == 0xFF0000u;
  EXPECT_TRUE(solid);

  // Clipped to a rect that only the left part of the text reaches.
  HBRUSH black = CreateSolidBrush(0);
  FillRect(DC, TRect{0, 0, 120, 40}, black);
  DeleteObject(black);
  const TRect clip{0, 0, 14, 40};
  ASSERT_TRUE(ExtTextOutW(DC, 10, 5, ETO_CLIPPED, &clip, u"WWW", 3, nullptr));
  EXPECT_LE(Ink(0).Right, 14);
  // Opaque mode fills the cell with the background colour.
  SetBkMode(DC, OPAQUE);
  SetBkColor(DC, 0x00FF00u);
  ASSERT_TRUE(ExtTextOutW(DC, 50, 10, 0, nullptr, u"a", 1, nullptr));
  EXPECT_EQ(At(50, 10), 0x00FF00u);
}

// The pixels of a W x H canvas filled with ABack on which AText is drawn at
// (X, Y) in AFont, clipped to AClip when given.
std::vector<uint32_t> Drawn(int32_t W, int32_t H, int32_t X, int32_t Y, HFONT AFont, const char16_t* AText,
                            const TRect* AClip = nullptr) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, W, H);
  SelectObject(dc, bitmap);
  HBRUSH back = CreateSolidBrush(0x203040u);
  FillRect(dc, TRect{0, 0, W, H}, back);
  DeleteObject(back);
  SelectObject(dc, AFont);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0x40C0F0u);
  EXPECT_TRUE(ExtTextOutW(dc, X, Y, AClip ? ETO_CLIPPED : 0, AClip, AText,
                          uint32_t(std::char_traits<char16_t>::length(AText)), nullptr));
  BITMAP b;
  GetBitmap(bitmap, b);
  std::vector<uint32_t> pixels(size_t(W) * size_t(H));
  for (int32_t y = 0; y < H; ++y)
    std::memcpy(&pixels[size_t(y) * size_t(W)], static_cast<uint8_t*>(b.bmBits) + y * b.bmWidthBytes,
                size_t(W) * 4);
  SelectObject(dc, static_cast<HFONT>(nullptr));
  SelectObject(dc, static_cast<HBITMAP>(nullptr));
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

// Glyphs outside the canvas or the clip rectangle are skipped, not rendered:
// whatever is cut, a small canvas shows exactly the window of a large one on
// which nothing was cut, for glyphs across each edge and at several sizes.
TEST(GdiTextClipTest, ACutTextIsTheWindowOfTheWholeText) {
  constexpr int32_t kX = 100, kY = 100, kSmallW = 64, kSmallH = 48;
  const char16_t* text = u"Wg!j\u00C5y";
  for (const int32_t height : {-13, -60, -300}) {
    SCOPED_TRACE(height);
    // Large enough for the whole text and every window below.
    const int32_t w = 2 * kX - 6 * height, h = 2 * kY - 2 * height;
    HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    ASSERT_NE(font, nullptr);
    const std::vector<uint32_t> whole = Drawn(w, h, kX, kY, font, text);
    const int32_t step = std::max(9, -height / 2);
    for (int32_t cy = kY - kSmallH + 5; cy + kSmallH <= h && cy < kY - height + 20; cy += step)
      for (int32_t cx = kX - kSmallW + 5; cx + kSmallW <= w && cx < kX - 5 * height; cx += step) {
        const std::vector<uint32_t> part = Drawn(kSmallW, kSmallH, kX - cx, kY - cy, font, text);
        // The same window through a clip rectangle on a canvas that reaches
        // up to its far corner.
        const int32_t cw = cx + kSmallW, ch = cy + kSmallH;
        const TRect window{cx, cy, cw, ch};
        const std::vector<uint32_t> clipped = Drawn(cw, ch, kX, kY, font, text, &window);
        for (int32_t y = 0; y < kSmallH; ++y)
          for (int32_t x = 0; x < kSmallW; ++x) {
            const uint32_t want = whole[size_t(cy + y) * size_t(w) + size_t(cx + x)];
            ASSERT_EQ(part[size_t(y) * kSmallW + size_t(x)], want)
                << cx << "," << cy << " +" << x << "," << y;
            ASSERT_EQ(clipped[size_t(cy + y) * size_t(cw) + size_t(cx + x)], want)
                << cx << "," << cy << " +" << x << "," << y;
          }
      }
    DeleteObject(font);
  }
}

// A huge font costs a bitmap per glyph the size of the glyph: a text from a
// device in such a font must not render the glyphs nobody sees.
TEST(GdiTextClipTest, OnlyGlyphsThatReachTheClipAreRendered) {
  HFONT font = CreateFontW(-2000, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  ASSERT_NE(font, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, font);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  SelectObject(dc, static_cast<HFONT>(nullptr));
  DeleteDC(dc);
  // The baseline crosses the canvas; the first W's left side bearing is
  // some 60 pixels.
  const int32_t y = 24 - tm.tmAscent;
  const char16_t* text = u"WMWMWMWMWMWM";  // no glyph is the one loaded before
  uint64_t before = GlyphBitmapsRendered();
  Drawn(64, 48, -100, y, font, text);
  EXPECT_EQ(GlyphBitmapsRendered() - before, 1u);
  before = GlyphBitmapsRendered();
  Drawn(64, 48, -100000, y, font, text);   // all of them end left of it
  Drawn(64, 48, 0, y - 5000, font, text);  // above it
  const TRect clip{0, 0, 10, 10};
  Drawn(64, 48, 20, y, font, text, &clip);  // right of the clip
  EXPECT_EQ(GlyphBitmapsRendered() - before, 0u);
  DeleteObject(font);
}

// ---- path text -------------------------------------------------------------------

class GdiPathTextTest : public GdiTextTest {
 protected:
  GdiPathTextTest() { W = 200, H = 100; }
  TRect Box(uint32_t AColor) { return GdiTextTest::Box(AColor, true); }
  TRect Ink() { return GdiTextTest::Ink(0); }
  bool Draw(const char16_t* AText, TGdipPathText AFormat) {
    return GdipDrawPathText(DC, AText, std::char_traits<char16_t>::length(AText), AFormat);
  }
};

TEST_F(GdiPathTextTest, AlignmentsPlaceTheTextInTheLayoutRectangle) {
  const struct {
    int32_t align, lineAlign;
    int left, right, top, bottom;  // -1: not checked
  } cases[] = {
      {StringAlignmentNear, StringAlignmentNear, 20, -1, 10, -1},
      {StringAlignmentFar, StringAlignmentFar, -1, 180, -1, 90},
      {StringAlignmentCenter, StringAlignmentCenter, -1, -1, -1, -1},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    TGdipPathText f;
    f.X = 20, f.Y = 10, f.Width = 160, f.Height = 80;
    f.EmSize = 30, f.Align = c.align, f.LineAlign = c.lineAlign, f.FillColor = 0xFFFF0000u;
    ASSERT_TRUE(Draw(u"HH", f));
    const TRect ink = Ink();
    ASSERT_LT(ink.Left, ink.Right) << c.align;
    // The ink lies inside the layout rectangle, near the chosen edges.
    EXPECT_GE(ink.Left, 20);
    EXPECT_LE(ink.Right, 180);
    EXPECT_GE(ink.Top, 10);
    EXPECT_LE(ink.Bottom, 90);
    if (c.left >= 0) {
      EXPECT_LE(ink.Left, c.left + 5) << c.align;
    }
    if (c.right >= 0) {
      EXPECT_GE(ink.Right, c.right - 5) << c.align;
    }
    if (c.top >= 0) {
      EXPECT_LE(ink.Top, c.top + 10) << c.lineAlign;
    }
    if (c.bottom >= 0) {
      EXPECT_GE(ink.Bottom, c.bottom - 12) << c.lineAlign;
    }
    if (c.align == StringAlignmentCenter) {
      EXPECT_NEAR((ink.Left + ink.Right) / 2.0, 100, 3);
      EXPECT_NEAR((ink.Top + ink.Bottom) / 2.0, 50, 4);
    }
  }
}

TEST_F(GdiPathTextTest, WrapsAtWhiteSpaceUnlessNoWrap) {
  TGdipPathText f;
  f.X = 10, f.Y = 0, f.Width = 60, f.Height = 100, f.EmSize = 20, f.FillColor = 0xFFFFFFFFu;
  ASSERT_TRUE(Draw(u"HHH HHH", f));
  const TRect wrapped = Ink();
  EXPECT_LE(wrapped.Right, 70);
  EXPECT_GT(wrapped.Bottom - wrapped.Top, 30);  // two lines

  TearDown();
  SetUp();
  f.Flags = StringFormatFlagsNoWrap;
  ASSERT_TRUE(Draw(u"HHH HHH", f));
  const TRect single = Ink();
  EXPECT_GT(single.Right, 70);
  EXPECT_LT(single.Bottom - single.Top, 20);

  // A line feed breaks even without wrapping.
  TearDown();
  SetUp();
  ASSERT_TRUE(Draw(u"H\nH", f));
  EXPECT_GT(Ink().Bottom - Ink().Top, 30);
}

TEST_F(GdiPathTextTest, PenOutlinesAroundTheFill) {
  TGdipPathText f;
  f.X = 0, f.Y = 0, f.Width = 199, f.Height = 99, f.EmSize = 60;
  f.FillColor = 0xFFFF0000u, f.PenWidth = 4, f.PenColor = 0xFF00FF00u;
  ASSERT_TRUE(Draw(u"I", f));
  const TRect fill = Box(0xFF0000u), pen = Box(0x00FF00u);
  ASSERT_LT(fill.Left, fill.Right);
  ASSERT_LT(pen.Left, pen.Right);
  // The pen's outer half shows around the fill.
  EXPECT_LT(pen.Left, fill.Left);
  EXPECT_GT(pen.Right, fill.Right);
  EXPECT_LT(pen.Top, fill.Top);
  EXPECT_GT(pen.Bottom, fill.Bottom);
  // Source-over: a half-transparent fill gives half the colour and alpha.
  TearDown();
  SetUp();
  f.FillColor = 0x80FF0000u, f.PenWidth = 0;
  ASSERT_TRUE(Draw(u"I", f));
  const uint32_t mid = Pixel((fill.Left + fill.Right) / 2, (fill.Top + fill.Bottom) / 2);
  EXPECT_EQ(mid, 0x80800000u);
}

TEST_F(GdiPathTextTest, RefusesWithoutATargetOrSize) {
  TGdipPathText f;
  f.Width = 100, f.Height = 50;
  EXPECT_FALSE(GdipDrawPathText(nullptr, u"x", 1, f));
  EXPECT_FALSE(GdipDrawPathText(DC, nullptr, 1, f));
  f.EmSize = 0;
  EXPECT_FALSE(GdipDrawPathText(DC, u"x", 1, f));
  // Far outside the bitmap draws nothing and does not fail.
  f.EmSize = 20, f.X = 1e6f, f.Y = -1e6f;
  EXPECT_TRUE(GdipDrawPathText(DC, u"x\xD800y", 3, f));
  EXPECT_EQ(Ink().Right, -1);
}

}  // namespace
}  // namespace duzudora
