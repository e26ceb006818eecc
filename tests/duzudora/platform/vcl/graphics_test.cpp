/*
 * Checks that a bitmap's size, rows, canvas and palette stay in step. What is drawn on the canvas
 * is read back through ScanLine, as 32-bit pixels or, for an 8-bit bitmap with a palette, as entry
 * indexes. A bitmap without a size has no handle, and a row outside the bitmap is null.
 */
#include "duzudora/platform/vcl/graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace duzudora {
namespace {

TEST(TBitmapTest, SizeScanLinesAndCanvasShareOneBitmap) {
  TBitmap bitmap;
  EXPECT_EQ(bitmap.Handle(), nullptr);
  EXPECT_EQ(bitmap.ScanLine(0), nullptr);
  bitmap.SetSize(3, 2);
  ASSERT_NE(bitmap.Handle(), nullptr);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
  EXPECT_EQ(bitmap.ScanLine(2), nullptr);
  // The canvas draws into the rows ScanLine shows.
  HBRUSH brush = CreateSolidBrush(0x0000FF00u);
  FillRect(bitmap.Canvas()->Handle, TRect{1, 1, 2, 2}, brush);
  DeleteObject(brush);
  uint32_t v;
  // Pixel 1 starts at byte 1 x 4. The filled rectangle excludes its right and bottom edges, so it
  // covers only (1, 1) and the pixel above stays 0.
  std::memcpy(&v, bitmap.ScanLine(1) + 4, 4);
  EXPECT_EQ(v, 0x0000FF00u);
  std::memcpy(&v, bitmap.ScanLine(0) + 4, 4);
  EXPECT_EQ(v, 0u);

  // A handle taken over is a 32-bit DIB of its own size.
  bitmap.SetHandle(CreateCompatibleBitmap(nullptr, 5, 4));
  EXPECT_EQ(bitmap.Width(), 5);
  EXPECT_EQ(bitmap.Height(), 4);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(GetCurrentBitmap(bitmap.Canvas()->Handle), bitmap.Handle());
  bitmap.SetSize(0, 0);
  EXPECT_EQ(bitmap.Handle(), nullptr);
}

TEST(TBitmapTest, An8BitBitmapWithAPaletteReadsAsTheNearestEntries) {
  LOGPALETTE log;
  log.palPalEntry = {PALETTEENTRY{0, 0, 0, 0}, PALETTEENTRY{1, 0, 0, 0}, PALETTEENTRY{200, 200, 200, 0}};
  HPALETTE palette = CreatePalette(&log);
  TBitmap bitmap;
  bitmap.SetPixelFormat(TPixelFormat::pf8bit);
  bitmap.SetPalette(palette);
  DeleteObject(palette);  // the bitmap keeps its own copy
  ASSERT_EQ(bitmap.PaletteEntries().size(), 3u);
  bitmap.SetSize(5, 2);
  TCanvas& canvas = *bitmap.Canvas();
  canvas.Pen.Color = canvas.Brush.Color = RGBColor(1, 0, 0);
  canvas.Rectangle(1, 0, 3, 2);
  // This colour is not in the palette; entry 2, the grey of 200, is the nearest, so the pixel
  // reads as 2.
  canvas.Pen.Color = canvas.Brush.Color = RGBColor(250, 180, 190);
  canvas.Rectangle(4, 1, 5, 2);
  EXPECT_EQ(std::vector<uint8_t>(bitmap.ScanLine(0), bitmap.ScanLine(0) + 5),
            (std::vector<uint8_t>{0, 1, 1, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bitmap.ScanLine(1), bitmap.ScanLine(1) + 5),
            (std::vector<uint8_t>{0, 1, 1, 0, 2}));
  // Rows of whole 4-byte words.
  EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), 8);
  EXPECT_EQ(bitmap.ScanLine(2), nullptr);

  // Without a palette the rows are the 32-bit pixels.
  bitmap.SetPalette(nullptr);
  uint32_t v;
  std::memcpy(&v, bitmap.ScanLine(0) + 4, 4);
  // The drawn colour comes back exactly, with red 1 in the third byte; the mask leaves the top
  // byte out of the comparison.
  EXPECT_EQ(v & 0xFFFFFFu, 0x010000u);
}

}  // namespace
}  // namespace duzudora
