/*
 * Exercises the GDI calls on small memory bitmaps whose pixels are written and read directly as
 * 32-bit values. Each Context pairs a device context with its selected bitmap, so a test fills a
 * source, draws through the contexts and reads single pixels back. Expected values count on a new
 * bitmap being zero wherever nothing was drawn.
 */
#include "duzudora/platform/win/win_gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace duzudora {
namespace {

// A memory context with a bitmap of the size selected; frees both.
struct Context {
  // DC has to stay declared before Bitmap, because members are initialised in that order and the
  // bitmap is made from the DC.
  Context(int32_t w, int32_t h) : DC(CreateCompatibleDC(nullptr)), Bitmap(CreateCompatibleBitmap(DC, w, h)) {
    SelectObject(DC, Bitmap);
  }
  ~Context() {
    // The bitmap is taken out of the context before it is deleted, and the context goes last.
    SelectObject(DC, static_cast<HBITMAP>(nullptr));
    DeleteObject(Bitmap);
    DeleteDC(DC);
  }
  uint32_t At(int32_t x, int32_t y) const {
    BITMAP b;
    GetBitmap(Bitmap, b);
    uint32_t v;
    // Rows lie bmWidthBytes apart and pixels 4 bytes. There is no range check, so x and y must be
    // inside the bitmap.
    std::memcpy(&v, static_cast<uint8_t*>(b.bmBits) + y * b.bmWidthBytes + x * 4, 4);
    return v;
  }
  void Put(int32_t x, int32_t y, uint32_t v) {
    BITMAP b;
    GetBitmap(Bitmap, b);
    std::memcpy(static_cast<uint8_t*>(b.bmBits) + y * b.bmWidthBytes + x * 4, &v, 4);
  }
  HDC DC;
  HBITMAP Bitmap;
};

TEST(GdiTest, BitBltCopiesAndClipsAgainstBothBitmaps) {
  Context src(4, 4), dst(6, 6);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.Put(x, y, uint32_t(0xFF000000u | (y * 4 + x)));
  // From (-1, -1): the first row and column of the request fall outside.
  ASSERT_TRUE(BitBlt(dst.DC, 3, 3, 4, 4, src.DC, -1, -1, SRCCOPY));
  // Target (3, 3) would come from (-1, -1) and stays zero; (4, 4) gets source (0, 0) and (5, 5)
  // gets (1, 1), whose value is 1 * 4 + 1 = 5. The request's last row and column fall outside the
  // 6 by 6 target.
  EXPECT_EQ(dst.At(3, 3), 0u);
  EXPECT_EQ(dst.At(4, 4), 0xFF000000u);
  EXPECT_EQ(dst.At(5, 5), 0xFF000005u);
  EXPECT_EQ(dst.At(2, 2), 0u);
  EXPECT_FALSE(BitBlt(dst.DC, 0, 0, 4, 4, src.DC, 0, 0, 0x00EE0086u));  // only SRCCOPY
  EXPECT_FALSE(BitBlt(nullptr, 0, 0, 4, 4, src.DC, 0, 0, SRCCOPY));
}

TEST(GdiTest, StretchBltAveragesInHalftoneAndTakesTheNearestPixelOtherwise) {
  Context src(4, 2), dst(2, 1);
  const uint32_t px[8] = {0x00000000, 0x00000010, 0x00000020, 0x00000030,
                          0x00000040, 0x00000050, 0x000000FF, 0x000000FF};
  for (int i = 0; i < 8; ++i) src.Put(i % 4, i / 4, px[i]);
  EXPECT_EQ(GetStretchBltMode(dst.DC), BLACKONWHITE);
  ASSERT_TRUE(StretchBlt(dst.DC, 0, 0, 2, 1, src.DC, 0, 0, 4, 2, SRCCOPY));
  EXPECT_EQ(dst.At(0, 0), 0x50u);  // the pixel under the centre: (1, 1)
  // Returns the mode that was set before.
  EXPECT_EQ(SetStretchBltMode(dst.DC, HALFTONE), BLACKONWHITE);
  ASSERT_TRUE(StretchBlt(dst.DC, 0, 0, 2, 1, src.DC, 0, 0, 4, 2, SRCCOPY));
  // Each target pixel averages a 2 by 2 block, and the added 2 rounds to nearest: (0 + 16 + 64 +
  // 80 + 2) / 4 = 40.
  EXPECT_EQ(dst.At(0, 0), (0x00u + 0x10 + 0x40 + 0x50 + 2) / 4);
  EXPECT_EQ(dst.At(1, 0), (0x20u + 0x30 + 0xFF + 0xFF + 2) / 4);
  EXPECT_FALSE(StretchBlt(dst.DC, 0, 0, 2, 1, src.DC, 0, 0, 5, 2, SRCCOPY));  // past the source
}

TEST(GdiTest, BitmapBitsFillRectCopyImageAndPalettes) {
  Context c(2, 2);
  const uint32_t bits[3] = {1, 2, 3};
  // 12 bytes are three pixels, which run on from the first row into the second and leave (1, 1) at
  // zero.
  EXPECT_EQ(SetBitmapBits(c.Bitmap, 12, bits), 12);
  EXPECT_EQ(c.At(0, 0), 1u);
  EXPECT_EQ(c.At(0, 1), 3u);
  EXPECT_EQ(c.At(1, 1), 0u);
  std::vector<uint32_t> many(250, 7);
  EXPECT_EQ(SetBitmapBits(c.Bitmap, 1000, many.data()), 16);  // never past the bitmap
  // Puts 1, 2, 3 back after the sevens; the check of (0, 0) below needs the 1.
  SetBitmapBits(c.Bitmap, 12, bits);
  // A COLORREF has red in its lowest byte, while a pixel has blue there, so 0x00332211 is stored
  // as 0x00112233.
  HBRUSH brush = CreateSolidBrush(0x00332211u);
  // The rect reaches to x = 5 and is cut at the bitmap's width of 2, so one pixel is filled.
  ASSERT_TRUE(FillRect(c.DC, TRect{1, 0, 5, 1}, brush));
  EXPECT_EQ(c.At(1, 0), 0x00112233u);
  EXPECT_EQ(c.At(0, 0), 1u);
  DeleteObject(brush);

  // A width and height of 0 keep the size of the source; the 3 by 3 copy further down is refused.
  HBITMAP copy = CopyImage(c.Bitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  ASSERT_NE(copy, nullptr);
  uint32_t out[4] = {};
  EXPECT_EQ(GetBitmapBits(copy, 16, out), 16);
  EXPECT_EQ(out[1], 0x00112233u);
  DeleteObject(copy);
  EXPECT_EQ(CopyImage(c.Bitmap, IMAGE_BITMAP, 3, 3, 0), nullptr);

  LOGPALETTE log;
  log.palPalEntry = {PALETTEENTRY{0, 0, 0, 0}, PALETTEENTRY{1, 0, 0, 0}};
  HPALETTE palette = CreatePalette(&log);
  std::vector<PALETTEENTRY> entries;
  uint16_t version = 0;
  ASSERT_TRUE(GetPaletteEntries(palette, entries, version));
  // The test sets no version itself, so 0x300 has to come from the palette code.
  EXPECT_EQ(version, 0x300);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].peRed, 1);
  DeleteObject(palette);
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 4), nullptr);
}

}  // namespace
}  // namespace duzudora
