/*
 * Checks conversions out of the two Bayer layouts, one sample per pixel and four-byte blocks,
 * against values worked out by hand. ConvertTest's parameter selects the vector or the scalar
 * form, and both must give the same bytes. Images are built from byte lists, converted through
 * ConvertTo and read back as pixels or whole rows. Where a conversion skips the border, the tests
 * look for the frame manager's sentinel there, so an extra write fails as surely as a wrong value.
 */
#include "main/target/windll/image_convert/image_convert.h"

#include "tests/main/target/windll/image_convert/convert_fixture.h"

namespace zqlib {
namespace {

using zqtest::CExceptionText;
using zqtest::TestFrameManager;
// The value a byte of a new frame keeps until something writes it. It is an int so that it
// compares directly with the elements of Bytes.
constexpr int kS = TestFrameManager::kSentinel;

// The first image is made only to learn the row size of the format; it is released on return, and
// the filled one is handed back.
Impl Uniform(PixelFormat fmt, int32_t dx, int32_t dy, int value) {
  Impl img = MakeImage(fmt, dx, dy);
  const Bytes bytes(size_t(img->GetRowSize()) * size_t(dy), value);
  return MakeImage(fmt, dx, dy, bytes);
}

// Points into the image's own memory, so the image must outlive the pointer.
const uint8_t* Px(const CZQImageImplBase& img, int x, int y) {
  return static_cast<const uint8_t*>(img.GetPtrAt(x, y));
}

TEST_P(ConvertTest, UniformBayerGivesGreyEverywhere) {
  Impl bayer = Uniform(PixelFormat::RGBBAYER, 8, 6, 100);
  Impl rgb = ConvertTo(*bayer, PixelFormat::RGB);
  // The outer ring is left out because the RGB conversion does not write it.
  for (int y = 1; y < 5; ++y) {
    for (int x = 1; x < 7; ++x) EXPECT_EQ(Bytes(Px(*rgb, x, y), Px(*rgb, x, y) + 3), (Bytes{100, 100, 100}));
  }
  Impl yuyv = ConvertTo(*bayer, PixelFormat::YUYV);
  const Bytes all = ImageBytes(*yuyv);
  // Here the edges count too. The luma weights 77 + 150 + 29 add up to 256, so 100 stays 100, and
  // the chroma weights cancel out, which leaves 128.
  for (size_t i = 0; i < all.size(); i += 4) {
    EXPECT_EQ(Bytes(all.begin() + i, all.begin() + i + 4), (Bytes{100, 128, 100, 128})) << i;
  }
}

TEST_P(ConvertTest, BayerToRgbWritesOnlyTheInterior) {
  // G R G / B G B / G R G
  Impl small = MakeImage(PixelFormat::RGBBAYER, 3, 3, {50, 60, 70, 10, 200, 30, 90, 80, 40});
  Impl rgb = ConvertTo(*small, PixelFormat::RGB);
  // Centre: G of a BG row: B from left and right, R from above and below.
  EXPECT_EQ(Bytes(Px(*rgb, 1, 1), Px(*rgb, 1, 1) + 3), (Bytes{(10 + 30) >> 1, 200, (60 + 80) >> 1}));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      if (x == 1 && y == 1) continue;
      // Four bytes are compared, so the spare byte must be untouched as well.
      EXPECT_EQ(Bytes(Px(*rgb, x, y), Px(*rgb, x, y) + 4), (Bytes{kS, kS, kS, kS})) << x << "," << y;
    }
  }
  // Two columns leave no pixel with neighbours on both sides, so there is no interior and nothing
  // is written.
  Impl narrow = Uniform(PixelFormat::RGBBAYER, 2, 5, 9);
  const Bytes n = ImageBytes(*ConvertTo(*narrow, PixelFormat::RGB));
  EXPECT_EQ(n, Bytes(n.size(), kS));
}

TEST_P(ConvertTest, BayerToYuyvRefusesInOrder) {
  // The width 3 is also odd, so this message shows that the size check comes before the parity
  // check.
  Impl tooSmall = MakeImage(PixelFormat::RGBBAYER, 3, 4);
  Impl tooLow = MakeImage(PixelFormat::RGBBAYER, 4, 3);
  Impl odd = MakeImage(PixelFormat::RGBBAYER, 5, 4);
  Impl big = MakeImage(PixelFormat::RGBBAYER, 9, 5);
  Impl unaligned(big->CreateMap(TImageRect{1, 0, 5, 5}));  // also odd: alignment is checked first
  const std::string at = "Exception [main/target/windll/image_convert:";
  EXPECT_EQ(CExceptionText([&] { ConvertTo(*tooSmall, PixelFormat::YUYV); }),
            at + "471] - RGBBayer pic is too small.");
  EXPECT_EQ(CExceptionText([&] { ConvertTo(*tooLow, PixelFormat::YUYV); }),
            at + "471] - RGBBayer pic is too small.");
  EXPECT_EQ(CExceptionText([&] { ConvertTo(*unaligned, PixelFormat::YUYV); }),
            at + "474] - RGBbayer pic is not aligned.");
  EXPECT_EQ(CExceptionText([&] { ConvertTo(*odd, PixelFormat::YUYV); }),
            at + "481] - RGBBayer.Dx() % 2 != 0");

  // The destination check, through the conversion itself.
  TZQImageData<PxYUYV> dst;
  // The view is two samples wide inside a four-sample image, so moving it by 2 bytes stays within
  // the rows: they end at byte 10 of 16.
  dst.Allocate(4, 4);
  TZQImageData<PxYUYV> shifted;
  shifted.MapRect(dst, TImageRect{0, 0, 2, 4});
  shifted.data = reinterpret_cast<PxYUYV*>(reinterpret_cast<uint8_t*>(dst.data) + 2);
  // The source is 9 wide, which is odd; getting this message shows that the destination's
  // alignment is checked before the parity of the width.
  EXPECT_EQ(CExceptionText([&] { Convert<unsigned char>(shifted, ImageDataOf<PxRGBBayer>(*big)); }),
            at + "477] - YUYV pic is not aligned.");
}

TEST_P(ConvertTest, SmallBayerRowsUseTheEdgeRules) {
  // 4 x 4: one edge group per row; row 0 takes row 1 as both neighbours.
  Impl four = MakeImage(PixelFormat::RGBBAYER, 4, 4,
                        {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160});
  const Bytes a = ImageBytes(*ConvertTo(*four, PixelFormat::YUYV));
  ASSERT_EQ(a.size(), 32u);
  // Row 0, pixel 0 (G): G 10, R 20, B = m0 = (50 + 50 + 1) >> 1 = 50.
  EXPECT_EQ(a[0], (77 * 20 + 150 * 10 + 29 * 50) >> 8);
  EXPECT_EQ(a[1], ((128 * 50 - 85 * 10 - 43 * 20) >> 8) + 128);
  // Row 3 (BG) takes row 2 both ways: pixel 3 (G): G 160, B 150, R = m3 = 120.
  EXPECT_EQ(a[24 + 6], (77 * 120 + 150 * 160 + 29 * 150) >> 8);
  // The sum is negative and the shift rounds down: -4910 >> 8 is -20, giving 108. A division would
  // round towards zero and give 109.
  EXPECT_EQ(a[24 + 7], ((128 * 120 - 107 * 160 - 21 * 150) >> 8) + 128);

  // 6 x 4: the left four pixels as a 4-wide image, the last pair as one colour.
  Impl six =
      MakeImage(PixelFormat::RGBBAYER, 6, 4, {10, 20,  30,  40,  45,  55,  50,  60,  70,  80,  85,  95,
                                              90, 100, 110, 120, 125, 135, 130, 140, 150, 160, 165, 175});
  const Bytes b = ImageBytes(*ConvertTo(*six, PixelFormat::YUYV));
  ASSERT_EQ(b.size(), 3u * 4 * 4);
  Impl leftTight = MakeImage(PixelFormat::RGBBAYER, 4, 4,
                             Bytes{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160});
  const Bytes l = ImageBytes(*ConvertTo(*leftTight, PixelFormat::YUYV));
  for (int row = 0; row < 4; ++row) {
    // A six-pixel row is 12 bytes and a four-pixel row 8, so the row offsets differ while the
    // first 8 bytes must agree.
    EXPECT_EQ(Bytes(b.begin() + 12 * row, b.begin() + 12 * row + 8),
              Bytes(l.begin() + 8 * row, l.begin() + 8 * row + 8))
        << "row " << row;
    EXPECT_EQ(b[12 * row + 8], b[12 * row + 10]) << "the last pair has one luma, row " << row;
  }
  // Row 0 (GR), last pair: G 45, R 55, B = Vr(4) = (85 + 85 + 1) >> 1 = 85.
  EXPECT_EQ(b[8], (77 * 55 + 150 * 45 + 29 * 85) >> 8);
  // (10880 - 3825 - 2365) >> 8 = 18, so U is 146; V below is (7040 - 4815 - 1785) >> 8 = 1, so
  // 129.
  EXPECT_EQ(b[9], ((128 * 85 - 85 * 45 - 43 * 55) >> 8) + 128);
  EXPECT_EQ(b[11], ((128 * 55 - 107 * 45 - 21 * 85) >> 8) + 128);
}

TEST_P(ConvertTest, BayerMiddleGroupsMatchWorkedValues) {
  Bytes s;
  for (int y = 0; y < 4; ++y) {
    // The square makes the steps between rows unequal (0, 11, 44, 99), so taking the wrong
    // neighbour row changes the result. The remainder keeps the values within a byte.
    for (int x = 0; x < 12; ++x) s.push_back((37 * x + 11 * y * y + 5) % 256);
  }
  Impl bayer = MakeImage(PixelFormat::RGBBAYER, 12, 4, s);
  Impl yuyv = ConvertTo(*bayer, PixelFormat::YUYV);
  const Bytes expected[4] = {
      {154, 132, 194, 126, 189, 165, 64, 75},
      {170, 125, 204, 132, 131, 189, 36, 122},
      {198, 138, 156, 155, 69, 170, 64, 150},
      {182, 163, 107, 178, 76, 131, 90, 138},
  };
  for (int y = 0; y < 4; ++y) {
    // Sample 2 starts at pixel 4, so these 8 bytes are pixels 4 to 7, the middle of the 12-pixel
    // row, away from the groups at both ends.
    const uint8_t* p = Px(*yuyv, 2, y);
    EXPECT_EQ(Bytes(p, p + 8), expected[y]) << "row " << y;
  }
}

// Each block holds two luma samples, the first for its upper row and the second for its lower row,
// then U and V. The four slopes differ, so a swapped byte or neighbour shows up.
Bytes BayerBlockFixture() {
  Bytes b;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      b.insert(b.end(), {10 + 20 * sx + 5 * sy, 200 - 15 * sx - 7 * sy, 60 + 30 * sx + 10 * sy,
                         180 - 20 * sx + 12 * sy});
    }
  }
  return b;
}

TEST_P(ConvertTest, BayerBlocksInteriorMatchesWorkedValues) {
  Impl blocks = MakeImage(PixelFormat::YUVBAYERBLOCK, 4, 4, BayerBlockFixture());
  Impl yuv = ConvertTo(*blocks, PixelFormat::YUV);
  Impl gray = ConvertTo(*blocks, PixelFormat::GRAY);
  Impl rgb = ConvertTo(*blocks, PixelFormat::RGB);
  // Chroma is mixed from four blocks in the ratio 9:3:3:1, the pixel's own block weighing most.
  // For U at pixel (2, 2): (9 * 100 + 3 * 70 + 3 * 90 + 60) / 16 = 90.
  const Bytes yuvRows[4] = {
      {35, 90, 174, 113, 105, 164, 55, 120, 154, 116, 135, 144},
      {112, 95, 180, 178, 110, 170, 114, 125, 160, 163, 140, 150},
      {40, 100, 186, 112, 115, 176, 60, 130, 166, 115, 145, 156},
      {111, 105, 192, 171, 120, 182, 113, 135, 172, 156, 150, 162},
  };
  // Luma between samples is the mean of four neighbours, rounded for YUV but cut off for GRAY. At
  // pixel (5, 2) the sum is 55 + 75 + 170 + 163 = 463, so YUV has 116 and GRAY 115.
  const Bytes grayRows[4] = {
      {35, 113, 55, 115}, {111, 178, 114, 163}, {40, 112, 60, 114}, {110, 171, 113, 156}};
  const Bytes rgbRows[4] = {
      {0, 22, 88, 63, 102, 152, 31, 46, 80, 118, 108, 126},
      {43, 92, 172, 137, 161, 225, 99, 99, 147, 175, 150, 182},
      {0, 15, 110, 80, 89, 168, 54, 39, 102, 135, 95, 142},
      {60, 79, 188, 147, 142, 235, 116, 86, 163, 186, 131, 192},
  };
  for (int r = 0; r < 4; ++r) {
    const int y = r + 2;
    const Bytes yuvRow = Triples(Bytes(Px(*yuv, 2, y), Px(*yuv, 2, y) + 16));
    EXPECT_EQ(yuvRow, yuvRows[r]) << "YUV row " << y;
    EXPECT_EQ(Bytes(Px(*gray, 2, y), Px(*gray, 2, y) + 4), grayRows[r]) << "GRAY row " << y;
    EXPECT_EQ(Triples(Bytes(Px(*rgb, 2, y), Px(*rgb, 2, y) + 16)), rgbRows[r]) << "RGB row " << y;
  }
  // The outer two rows and columns stay unwritten in YUV and GRAY.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (x >= 2 && x <= 5 && y >= 2 && y <= 5) continue;
      EXPECT_EQ(Px(*gray, x, y)[0], kS) << x << "," << y;
      EXPECT_EQ(Px(*yuv, x, y)[1], kS) << x << "," << y;
    }
  }
  // RGB writes every pixel; a border pixel uses its own chroma.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_NE(Bytes(Px(*rgb, x, y), Px(*rgb, x, y) + 3), (Bytes{kS, kS, kS}));
  }
}

TEST_P(ConvertTest, TinyBayerBlocksUseTheBorderRuleOnly) {
  // Two blocks each way are 4 x 4 pixels, all within two of an edge, so no interior is left.
  // Chroma 128 is neutral, which makes the RGB bytes equal the luma.
  Impl blocks = MakeImage(PixelFormat::YUVBAYERBLOCK, 2, 2,
                          {100, 50, 128, 128, 0, 0, 128, 128, 0, 0, 128, 128, 0, 0, 128, 128});
  Impl rgb = ConvertTo(*blocks, PixelFormat::RGB);
  // Rows 0 and 1 (border rows): luma by row parity from the pixel's own sample.
  EXPECT_EQ(Bytes(Px(*rgb, 0, 0), Px(*rgb, 0, 0) + 3), (Bytes{100, 100, 100}));
  EXPECT_EQ(Bytes(Px(*rgb, 1, 1), Px(*rgb, 1, 1) + 3), (Bytes{50, 50, 50}));
  EXPECT_EQ(Bytes(Px(*rgb, 1, 0), Px(*rgb, 1, 0) + 3), (Bytes{100, 100, 100}));
  EXPECT_EQ(Bytes(Px(*rgb, 0, 1), Px(*rgb, 0, 1) + 3), (Bytes{50, 50, 50}));
  const Bytes yuv = ImageBytes(*ConvertTo(*blocks, PixelFormat::YUV));
  EXPECT_EQ(yuv, Bytes(yuv.size(), kS));
  const Bytes gray = ImageBytes(*ConvertTo(*blocks, PixelFormat::GRAY));
  EXPECT_EQ(gray, Bytes(gray.size(), kS));
}

}  // namespace
}  // namespace zqlib
