/*
 * Drives the CZQImage handle through creation, mapping, copying, conversion and in-place
 * overwriting, and pins which operations share pixels, which keep the old image when refused and
 * which leave the handle empty. The fixture owns a frame manager whose count must be back at zero
 * once a test's images are gone. Fill writes patterns that let an expected pixel be worked out
 * from its position. Refusals are compared as full exception texts, position number included, so a
 * test also shows which check fired.
 */
#include "main/target/windll/image/zqimage.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/test_frame_manager.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using zqtest::CExceptionText;
using zqtest::TestFrameManager;

// The images are locals of the test body, so they are destroyed before TearDown runs; a frame
// still counted there was never given back.
class ZQImageTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(frames.Outstanding(), 0) << "every frame goes back"; }
  TestFrameManager frames;
};

// Works row by row through GetPtrAs, so a stride wider than the row does not matter. Byte i of row
// y becomes start + y * rowBytes + i, cut to 8 bits: with start 10 and 4-byte rows, byte 3 of row
// 1 is 17.
void Fill(CZQImage& img, uint8_t start) {
  const int32_t rowBytes = img.GetDx() * img.GetSampleSize();
  for (int32_t y = 0; y < img.GetDy(); ++y) {
    auto* p = img.GetPtrAs<uint8_t>(0, y);
    for (int32_t i = 0; i < rowBytes; ++i) p[i] = uint8_t(start + y * rowBytes + i);
  }
}

TEST_F(ZQImageTest, CreateBySizeInPixels) {
  CZQImage img;
  // A YUYV sample spans two pixels, so 640 pixels make 320 samples; GetDx counts samples,
  // GetDxInPixels counts pixels.
  img.CreateBySizeInPixels(PixelFormat::YUYV, 640, 480);
  EXPECT_EQ(img.GetDx(), 320);
  EXPECT_EQ(img.GetDy(), 480);
  EXPECT_EQ(img.GetDxInPixels(), 640);
  // One block covers 16 x 16 pixels: 64 / 16 = 4 across and 48 / 16 = 3 down.
  img.CreateBySizeInPixels(PixelFormat::YUV420BLOCK, 64, 48);
  EXPECT_EQ(img.GetDx(), 4);
  EXPECT_EQ(img.GetDy(), 3);
  void* kept = img.GetPtrAs<void>();
  // 641 pixels cannot be split into two-pixel samples.
  EXPECT_EQ(CExceptionText([&] { img.CreateBySizeInPixels(PixelFormat::YUYV, 641, 480); }),
            "Exception [main/target/windll/image/zqimage_impl:627] - Invalid range");
  EXPECT_EQ(CExceptionText([&] { img.CreateBySizeInPixels(PixelFormat(9), 16, 16); }),
            "Exception [main/lib/base/pixel_format:507] - Invalid range");
  EXPECT_EQ(img.GetPtrAs<void>(), kept) << "a refused size leaves the image";
  // A negative width is refused at a different position from the two above, after the old image
  // has been given up, so here the handle ends up empty.
  EXPECT_EQ(CExceptionText([&] { img.CreateBySizeInPixels(PixelFormat::GRAY, -16, 4); }),
            "Exception [main/target/windll/image/zqimage_impl:297] - Invalid range");
  EXPECT_TRUE(img.IsEmpty()) << "a failing constructor leaves the handle empty";
}

TEST_F(ZQImageTest, HandleExceptions) {
  CZQImage empty;
  CZQImage gray;
  gray.CreateBySizeInPixels(PixelFormat::GRAY, 320, 240);
  // Differs from gray only by one row, and yuv below only by format, so each reaches its own check
  // in OverWrite.
  CZQImage taller;
  taller.CreateBySizeInPixels(PixelFormat::GRAY, 320, 241);
  CZQImage yuv;
  yuv.CreateBySizeInPixels(PixelFormat::YUV, 320, 240);
  // Selects the const overload of GetPtrAs, which reports a position of its own.
  const CZQImage& cempty = empty;
  const std::string impl = "Exception [main/target/windll/image/zqimage_impl:";
  const std::string img = "Exception [main/target/windll/image/zqimage:";
  struct Case {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { empty.GetDx(); }, impl + "652] - Using null-pointer"},
      {[&] { empty.GetDy(); }, impl + "659] - Using null-pointer"},
      {[&] { empty.GetDxInPixels(); }, impl + "666] - Using null-pointer"},
      {[&] { empty.GetDyInPixels(); }, impl + "673] - Using null-pointer"},
      {[&] { empty.GetSampleSize(); }, impl + "694] - Using null-pointer"},
      {[&] { empty.GetScanlineSize(); }, impl + "701] - Using null-pointer"},
      {[&] { empty.GetPtrAs<uint8_t>(); }, impl + "720] - Using null-pointer"},
      {[&] { empty.GetPtrAs<uint8_t>(1, 1); }, impl + "728] - Using null-pointer"},
      {[&] { cempty.GetPtrAs<uint8_t>(); }, impl + "736] - Using null-pointer"},
      {[&] { empty.SetPixelFormat(PixelFormat::GRAY); }, img + "170] - Using null-pointer"},
      {[&] { gray.OverWrite(yuv); }, img + "189] - Wrong format"},
      {[&] { gray.OverWrite(taller); }, img + "195] - Unknown exception"},
      {[&] { empty.ConvertOrCopy(PixelFormat::NONE, gray); }, img + "241] - Wrong format"},
      {[&] { empty.ConvertOrMap(PixelFormat::NONE, gray); }, img + "262] - Wrong format"},
  };
  for (const Case& c : cases) EXPECT_EQ(CExceptionText(c.call), c.text);
  // The refused calls must have changed neither handle.
  EXPECT_EQ(empty.GetAVFrame(), nullptr);
  EXPECT_EQ(gray.GetDy(), 240);
}

TEST_F(ZQImageTest, MapSharesAndCopyDoesNot) {
  // Held by pointer so that the source can be destroyed while mapped is still in use.
  auto src = std::make_unique<CZQImage>();
  src->CreateBySizeInPixels(PixelFormat::RGB, 4, 3);
  Fill(*src, 0);
  CZQImage mapped, copied;
  mapped.ConvertOrMap(PixelFormat::RGB, *src);
  copied.ConvertOrCopy(PixelFormat::RGB, *src);
  EXPECT_EQ(mapped.GetAVFrame(), src->GetAVFrame());
  EXPECT_NE(copied.GetAVFrame(), src->GetAVFrame());
  src->GetPtrAs<uint8_t>()[0] = 200;
  EXPECT_EQ(mapped.GetPtrAs<uint8_t>()[0], 200);
  EXPECT_EQ(copied.GetPtrAs<uint8_t>()[0], 0);
  // Fill left 2 * 16 + 3 * 4 + 1 = 45 in this byte, so 99 can only come from this write.
  mapped.GetPtrAs<uint8_t>(3, 2)[1] = 99;
  EXPECT_EQ(src->GetPtrAs<uint8_t>(3, 2)[1], 99);
  EXPECT_NE(copied.GetPtrAs<uint8_t>(3, 2)[1], 99);
  src.reset();
  EXPECT_EQ(mapped.GetPtrAs<uint8_t>(3, 2)[1], 99) << "the pixels survive the source";
  // The mapped image still holds the source's frame, so destroying the source must free nothing.
  EXPECT_EQ(frames.Frees().size(), 0u);
}

TEST_F(ZQImageTest, EmptySourcesAndNoFormat) {
  CZQImage img, empty;
  img.CreateBySizeInPixels(PixelFormat::GRAY, 2, 2);
  // With an empty source even NONE is accepted and empties the target; with a filled source the
  // same format throws.
  img.ConvertOrMap(PixelFormat::NONE, empty);
  EXPECT_TRUE(img.IsEmpty());
  img.CreateBySizeInPixels(PixelFormat::GRAY, 2, 2);
  img.ConvertOrCopy(PixelFormat::YUV, empty);
  EXPECT_TRUE(img.IsEmpty());
  img.CreateBySizeInPixels(PixelFormat::GRAY, 2, 2);
  img.CopyFrom(empty);
  EXPECT_TRUE(img.IsEmpty());
  img.CreateBySizeInPixels(PixelFormat::GRAY, 2, 2);
  img.OverWrite(empty);
  EXPECT_TRUE(img.IsEmpty());
  CZQImage stillEmpty;
  CZQImage src;
  src.CreateBySizeInPixels(PixelFormat::GRAY, 2, 2);
  // OverWrite writes into existing pixels and creates none, so an empty target stays empty.
  stillEmpty.OverWrite(src);
  EXPECT_TRUE(stillEmpty.IsEmpty());
}

TEST_F(ZQImageTest, RefusedConversionLeavesTheImage) {
  CZQImage img;
  img.CreateBySizeInPixels(PixelFormat::GRAY, 4, 4);
  Fill(img, 1);
  // An unchanged pointer shows that the old image is dropped only after a conversion has
  // succeeded.
  const void* before = img.GetPtrAs<void>();
  EXPECT_EQ(CExceptionText([&] { img.SetPixelFormat(PixelFormat::RGBBAYER); }),
            "Exception [main/target/windll/image/zqimage_impl:481] - Wrong format");
  EXPECT_EQ(img.GetPtrAs<void>(), before);
  CZQImage other;
  other.CreateBySizeInPixels(PixelFormat::RGB, 2, 2);
  const void* otherBefore = other.GetPtrAs<void>();
  EXPECT_EQ(CExceptionText([&] { other.ConvertOrMap(PixelFormat::RGBBAYER, img); }),
            "Exception [main/target/windll/image/zqimage_impl:481] - Wrong format");
  EXPECT_EQ(other.GetPtrAs<void>(), otherBefore);
}

TEST_F(ZQImageTest, SetPixelFormat) {
  CZQImage img;
  img.CreateBySizeInPixels(PixelFormat::GRAY, 4, 2);
  Fill(img, 10);
  uint8_t* p = img.GetPtrAs<uint8_t>();
  img.SetPixelFormat(PixelFormat::GRAY);
  EXPECT_EQ(img.GetPtrAs<uint8_t>(), p) << "same format: same implementation";
  img.SetPixelFormat(PixelFormat::YUV);
  EXPECT_EQ(img.GetPixelFormat(), PixelFormat::YUV);
  EXPECT_NE(img.GetPtrAs<uint8_t>(), p);
  // Row 1, pixel 3 held 10 + 4 + 3 = 17, which becomes the luma; grey has neutral chroma, 128.
  EXPECT_EQ(img.GetPtrAs<uint8_t>(3, 1)[0], 17);
  EXPECT_EQ(img.GetPtrAs<uint8_t>(3, 1)[1], 128);
}

TEST_F(ZQImageTest, OverWriteChangesPixelsInPlace) {
  CZQImage dst, sharer, src;
  dst.CreateBySizeInPixels(PixelFormat::UYVY, 8, 2);
  sharer.ConvertOrMap(PixelFormat::UYVY, dst);
  src.CreateBySizeInPixels(PixelFormat::UYVY, 8, 2);
  Fill(src, 3);
  const void* before = dst.GetPtrAs<void>();
  dst.OverWrite(src);
  EXPECT_EQ(dst.GetPtrAs<void>(), before);
  // Seeing the new bytes through sharer proves that the shared frame itself was written. Eight
  // pixels are four samples of 4 bytes, so row 1 starts at byte 16 and its last byte is at 16 +
  // 15.
  EXPECT_EQ(sharer.GetPtrAs<uint8_t>(3, 1)[3], src.GetPtrAs<uint8_t>(3, 1)[3]);
  EXPECT_EQ(sharer.GetPtrAs<uint8_t>(3, 1)[3], uint8_t(3 + 16 + 15));
}

TEST_F(ZQImageTest, CopyFromAViewCopiesOnlyItsRows) {
  CZQImage big;
  big.CreateBySizeInPixels(PixelFormat::GRAY, 6, 4);
  Fill(big, 0);
  CZQImage view;
  // The rectangle is left, top, width, height. In rows of 6 bytes the view starts at 1 * 6 + 2 = 8
  // and its second row at 14.
  view.Install(big.Impl()->CreateMap(TImageRect{2, 1, 3, 2}));
  CZQImage copy;
  copy.CopyFrom(view);
  // A tight stride of 3, not the 6 of the big image, is what allows both rows to be read below as
  // six consecutive bytes.
  EXPECT_EQ(copy.GetScanlineSize(), 3);
  const uint8_t* p = copy.GetPtrAs<uint8_t>();
  EXPECT_EQ(std::vector<int>(p, p + 6), (std::vector<int>{8, 9, 10, 14, 15, 16}));
}

TEST_F(ZQImageTest, TheHandleItselfAsSourceIsANoOp) {
  CZQImage img;
  img.CreateBySizeInPixels(PixelFormat::GRAY, 4, 4);
  Fill(img, 5);
  const void* p = img.GetPtrAs<void>();
  img.CopyFrom(img);
  img.ConvertOrMap(PixelFormat::GRAY, img);
  img.ConvertOrCopy(PixelFormat::GRAY, img);
  img.OverWrite(img);
  EXPECT_EQ(img.GetPtrAs<void>(), p);
  EXPECT_EQ(img.GetPtrAs<uint8_t>(3, 3)[0], 20);
  // Source and target are one handle, so the old pixels must stay alive until the conversion has
  // read them.
  img.ConvertOrMap(PixelFormat::RGB, img);  // another format still converts
  EXPECT_EQ(img.GetPixelFormat(), PixelFormat::RGB);
  EXPECT_EQ(img.GetPtrAs<uint8_t>(3, 3)[1], 20);
}

}  // namespace
}  // namespace zqlib
