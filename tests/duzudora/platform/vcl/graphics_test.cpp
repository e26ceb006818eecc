#include "duzudora/platform/vcl/graphics.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
}  // namespace duzudora
