#include <gtest/gtest.h>

#include <cstring>

#include "duzudora/platform/win/win_gdi.h"

namespace duzudora {
namespace {

class GdiTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DC = CreateCompatibleDC(nullptr);
    Bitmap = CreateCompatibleBitmap(DC, 120, 40);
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
  uint32_t At(int x, int y) {
    BITMAP b;
    GetBitmap(Bitmap, b);
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(b.bmBits) + y * b.bmWidthBytes + x * 4, 4);
    return v & 0xFFFFFFu;
  }
  // The box of the pixels that are not AColor; empty when none.
  TRect Ink(uint32_t ABack) {
    TRect r{1000, 1000, -1, -1};
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 120; ++x)
        if (At(x, y) != ABack)
          r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
    return r;
  }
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

}  // namespace
}  // namespace duzudora
