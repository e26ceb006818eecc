/*
 * Checks conversions to and from YUV420BLOCK, where one image element is a 384-byte macroblock
 * covering 16 x 16 pixels. On the way in, partial blocks are dropped and chroma is averaged with
 * rounding; on the way out to YUV, chroma is smoothed across cell borders, while RGB keeps the
 * steps. The tests convert small images of known bytes and read single samples back through Px.
 * vector_paths_test.cpp instantiates ConvertTest with false for the vector and true for the scalar
 * path, so expected values must hold for both.
 */
#include "main/target/windll/image_convert/image_convert.h"

#include <random>

#include "tests/main/target/windll/image_convert/convert_fixture.h"

namespace zqlib {
namespace {

using zqtest::CExceptionText;

uint8_t* Px(CZQImageImplBase& img, int x, int y) { return static_cast<uint8_t*>(img.GetPtrAt(x, y)); }

TEST_P(ConvertTest, YuvToMacroblocksCountsWholeBlocksAndReadsNothingElse) {
  Impl wide = MakeImage(PixelFormat::YUV, 32, 16);
  EXPECT_EQ(ConvertTo(*wide, PixelFormat::YUV420BLOCK)->GetDx(), 2);
  // An exactly sized 100 x 50 source: columns 96-99 and rows 48-49 are never
  // read (the sentinel there would show; ASan guards the buffer's end).
  Impl odd = MakeImage(PixelFormat::YUV, 100, 50);
  // Just the area of whole blocks, 6 x 16 by 3 x 16 pixels, gets known samples; the rest keeps the
  // fill from MakeImage.
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 96; ++x) Px(*odd, x, y)[0] = 7, Px(*odd, x, y)[1] = 8, Px(*odd, x, y)[2] = 9;
  }
  Impl mb = ConvertTo(*odd, PixelFormat::YUV420BLOCK);
  EXPECT_EQ(mb->GetDx(), 6);
  EXPECT_EQ(mb->GetDy(), 3);
  const Bytes all = ImageBytes(*mb);
  for (size_t i = 0; i < all.size(); ++i) {
    const size_t off = i % 384;
    EXPECT_EQ(all[i], off < 256 ? 7 : off < 320 ? 8 : 9) << i;
  }
}

TEST_P(ConvertTest, ChromaMeansFromYuvAndYuyv) {
  Impl yuv = MakeImage(PixelFormat::YUV, 16, 16);
  // The mean rounds to nearest: 10 + 11 + 12 + 14 = 47, and 47 / 4 = 11.75 gives 12 where
  // truncation would give 11.
  Px(*yuv, 0, 0)[1] = 10, Px(*yuv, 1, 0)[1] = 11, Px(*yuv, 0, 1)[1] = 12, Px(*yuv, 1, 1)[1] = 14;
  EXPECT_EQ(Px(*ConvertTo(*yuv, PixelFormat::YUV420BLOCK), 0, 0)[256], 12);
  Impl yuyv = MakeImage(PixelFormat::YUYV, 8, 16);
  // A YUYV element already shares its chroma between two pixels, so the mean is over two rows: 23
  // / 2 = 11.5 rounds up to 12. Element 3 holds pixels 6 and 7, whose luma is in bytes 0 and 2.
  Px(*yuyv, 0, 0)[1] = 10, Px(*yuyv, 0, 1)[1] = 13;
  Px(*yuyv, 3, 0)[0] = 55, Px(*yuyv, 3, 0)[2] = 66;
  Impl mb = ConvertTo(*yuyv, PixelFormat::YUV420BLOCK);
  EXPECT_EQ(Px(*mb, 0, 0)[256], 12);
  EXPECT_EQ(Px(*mb, 0, 0)[6], 55);
  EXPECT_EQ(Px(*mb, 0, 0)[7], 66);
}

// Makes a row of flat macroblocks with u at 0, so a test can raise one cell or block and see how
// far its chroma spreads.
Impl SingleCellMacroblocks(int32_t dx) {
  Impl mb = MakeImage(PixelFormat::YUV420BLOCK, dx, 1);
  for (int32_t j = 0; j < dx; ++j) {
    uint8_t* b = Px(*mb, j, 0);
    std::fill(b, b + 256, 100);
    std::fill(b + 256, b + 320, 0);
    std::fill(b + 320, b + 384, 128);
  }
  return mb;
}

TEST_P(ConvertTest, MacroblocksToYuvSmoothAcrossBlocks) {
  Impl mb = SingleCellMacroblocks(1);
  Px(*mb, 0, 0)[256 + 8 * 3 + 3] = 160;  // covers pixels (6..7, 6..7)
  Impl yuv = ConvertTo(*mb, PixelFormat::YUV);
  // Smoothing weighs a pixel 9, its neighbours across the cell border 3 and 3, and the diagonal
  // one 1, over 16. The raised cell keeps (9 * 160 + 8) >> 4 = 90, passes 488 >> 4 = 30 to a side
  // and 168 >> 4 = 10 to a corner.
  for (int y : {6, 7}) {
    for (int x : {6, 7}) EXPECT_EQ(Px(*yuv, x, y)[1], 90);
  }
  EXPECT_EQ(Px(*yuv, 5, 6)[1], 30);
  EXPECT_EQ(Px(*yuv, 6, 5)[1], 30);
  EXPECT_EQ(Px(*yuv, 5, 5)[1], 10);
  EXPECT_EQ(Px(*yuv, 6, 6)[0], 100);

  // Two blocks side by side: a chroma step at the common border is smoothed
  // in YUV, not in RGB.
  Impl two = SingleCellMacroblocks(2);
  std::fill(Px(*two, 1, 0) + 256, Px(*two, 1, 0) + 320, 255);
  Impl yuv2 = ConvertTo(*two, PixelFormat::YUV);
  // The step is vertical, so the row neighbour adds its weight: 3 + 1 = 4 parts of 255 reach
  // column 15, giving 64, and 9 + 3 = 12 parts stay in column 16, giving 191.
  EXPECT_EQ(Px(*yuv2, 15, 4)[1], (4 * 255 + 8) >> 4);
  EXPECT_EQ(Px(*yuv2, 16, 4)[1], (12 * 255 + 8) >> 4);
  Impl rgb = ConvertTo(*two, PixelFormat::RGB);
  Impl flat0 = MakeImage(PixelFormat::YUV, 1, 1, {100, 0, 128, 0});
  Impl flat1 = MakeImage(PixelFormat::YUV, 1, 1, {100, 255, 128, 0});
  const Bytes left = Triples(ImageBytes(*ConvertTo(*flat0, PixelFormat::RGB)));
  const Bytes right = Triples(ImageBytes(*ConvertTo(*flat1, PixelFormat::RGB)));
  EXPECT_EQ(Bytes(Px(*rgb, 15, 4), Px(*rgb, 15, 4) + 3), left);
  EXPECT_EQ(Bytes(Px(*rgb, 16, 4), Px(*rgb, 16, 4) + 3), right);
}

TEST_P(ConvertTest, SmoothChromaLeavesEdgesAlone) {
  // Smoothing works on 2 x 2 groups starting at odd coordinates. Size 4 has one such group, at 1
  // and 2 in both directions; size 3 is expected to stay unchanged throughout.
  for (int size : {3, 4}) {
    TZQImageData<PxYUV> img;
    img.Allocate(size, size);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x)
        img.Row(y)[x] = PxYUV{1, uint8_t(x < 2 ? 0 : 160), uint8_t(y < 2 ? 0 : 160), 0};
    }
    SmoothChroma2x2(img);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const bool centre = size == 4 && (x == 1 || x == 2) && (y == 1 || y == 2);
        const PxYUV& p = img.Row(y)[x];
        if (!centre) {
          EXPECT_EQ(p.u, x < 2 ? 0 : 160) << size << ": " << x << "," << y;
          EXPECT_EQ(p.v, y < 2 ? 0 : 160) << size << ": " << x << "," << y;
        }
      }
    }
    if (size == 4) {
      EXPECT_EQ(img.Row(1)[1].u, (3 * 160 + 160 + 8) >> 4);
      EXPECT_EQ(img.Row(1)[2].u, (9 * 160 + 3 * 160 + 8) >> 4);
    }
  }
}

TEST_P(ConvertTest, MacroblocksTo422UseTheWriters) {
  Impl mb = SingleCellMacroblocks(2);
  Impl uyvy = ConvertTo(*mb, PixelFormat::UYVY);
  Impl yuyv = ConvertTo(*mb, PixelFormat::YUYV);
  EXPECT_EQ(uyvy->GetDx(), 16);
  // Element 9 covers pixels 18 and 19, so this reads the second macroblock, in its last row.
  EXPECT_EQ(Bytes(Px(*uyvy, 9, 15), Px(*uyvy, 9, 15) + 4), (Bytes{0, 100, 128, 100}));
  EXPECT_EQ(Bytes(Px(*yuyv, 9, 15), Px(*yuyv, 9, 15) + 4), (Bytes{100, 0, 100, 128}));
}

TEST_P(ConvertTest, EveryFormatReachesMacroblocksAndBalances) {
  Impl gray = MakeImage(PixelFormat::GRAY, 32, 16, Bytes(32 * 16, 77));
  Impl mb = ConvertTo(*gray, PixelFormat::YUV420BLOCK);
  for (const int b : ImageBytes(*mb)) {
    // The counter is static and carries on if the test body runs again. It stays in step because
    // the image has 2 * 384 = 768 bytes, a whole number of blocks.
    static size_t i = 0;
    const size_t off = (i++) % 384;
    EXPECT_EQ(b, off < 256 ? 77 : 128);
  }
  const PixelFormat others[] = {PixelFormat::RGB, PixelFormat::UYVY, PixelFormat::YUVBAYERBLOCK,
                                PixelFormat::YUYV, PixelFormat::YUV};
  for (PixelFormat f : others) {
    Impl src = ConvertTo(*gray, f == PixelFormat::YUVBAYERBLOCK ? PixelFormat::YUV : f);
    if (f == PixelFormat::YUVBAYERBLOCK) {
      // This source is built by hand: 16 x 8 elements of four bytes, the first two at grey level
      // 77 and the last two set to neutral chroma 128.
      src = MakeImage(f, 16, 8, Bytes(16 * 8 * 4, 77));
      for (int i = 0; i < 16 * 8; ++i) Px(*src, i % 16, i / 16)[2] = 128, Px(*src, i % 16, i / 16)[3] = 128;
    }
    Impl out = ConvertTo(*src, PixelFormat::YUV420BLOCK);
    EXPECT_EQ(out->GetDx(), 2) << int(f);
    const uint8_t* b = Px(*out, 0, 0);
    // An interior pixel keeps the grey level and neutral chroma.
    EXPECT_EQ(b[64 * 3 + 8 * 4 + 4], 77) << int(f);
    EXPECT_EQ(b[256 + 8 * 6 + 6], 128) << int(f);
  }
  Impl bayer = MakeImage(PixelFormat::RGBBAYER, 32, 16);
  // Counted with the source alive, so an equal count after the throw means the refused conversion
  // kept no frame.
  const int64_t outstanding = frames.Outstanding();
  EXPECT_EQ(CExceptionText([&] { ConvertTo(*bayer, PixelFormat::YUV420BLOCK); }),
            "Exception [main/target/windll/image_convert/image_convert_toyuv_impl:440] - Wrong format");
  EXPECT_EQ(frames.Outstanding(), outstanding);
}

TEST_P(ConvertTest, LumaSurvivesTheMacroblockRoundTrip) {
  std::mt19937 rng(5);
  Bytes bytes(48 * 32 * 4);
  for (int& b : bytes) b = int(rng() % 256);
  Impl yuv = MakeImage(PixelFormat::YUV, 48, 32, bytes);
  // Chroma is averaged and smoothed on the way, but luma is just moved between layouts and must
  // return exactly. 48 x 32 is a whole number of blocks, so no pixel is dropped.
  Impl back = ConvertTo(*ConvertTo(*yuv, PixelFormat::YUV420BLOCK), PixelFormat::YUV);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) ASSERT_EQ(Px(*back, x, y)[0], Px(*yuv, x, y)[0]) << x << "," << y;
  }
  Impl gray = ConvertTo(*ConvertTo(*yuv, PixelFormat::YUV420BLOCK), PixelFormat::GRAY);
  EXPECT_EQ(Px(*gray, 47, 31)[0], Px(*yuv, 47, 31)[0]);
}

}  // namespace
}  // namespace zqlib
