/*
 * Checks conversions between the pixel formats: exact colours, refused pairs, chroma averaging and
 * interpolation, views with a wider stride, empty images and running out of frames. Tests build a
 * small source from bytes, convert it with ConvertTo and compare the bytes that come back.
 * ConvertTest's parameter switches between vector and scalar code, and one set of expected values
 * serves both. Frame counts from the fixture show that temporaries are returned, also when a
 * conversion throws.
 */
#include "main/target/windll/image_convert/image_convert.h"

#include <functional>
#include <random>

#include "tests/main/target/windll/image_convert/convert_fixture.h"

namespace zqlib {
namespace {

using zqtest::CExceptionText;

// Colours are listed in memory order, B, G, R. Red gives Y = (77 * 255) >> 8 = 76, U = ((-43 *
// 255) >> 8) + 128 = 85 and V = ((128 * 255) >> 8) + 128 = 255. The way back is not exact, since
// both directions round: red returns as 254, so the third column must not be replaced by the
// first.
TEST_P(ConvertTest, ColoursBetweenRgbAndYuv) {
  struct Case {
    const char* name;
    Bytes bgr, yuv, back;
  } cases[] = {
      {"red", {0, 0, 255}, {76, 85, 255}, {0, 0, 254}},
      {"green", {0, 255, 0}, {149, 43, 21}, {0, 254, 0}},
      {"blue", {255, 0, 0}, {28, 255, 107}, {253, 0, 0}},
      {"white", {255, 255, 255}, {255, 128, 128}, {255, 255, 255}},
      {"grey", {128, 128, 128}, {128, 128, 128}, {128, 128, 128}},
  };
  for (const Case& c : cases) {
    Impl rgb = MakeImage(PixelFormat::RGB, 1, 1, {c.bgr[0], c.bgr[1], c.bgr[2], 0});
    Impl yuv = ConvertTo(*rgb, PixelFormat::YUV);
    EXPECT_EQ(Triples(ImageBytes(*yuv)), c.yuv) << c.name;
    Impl back = ConvertTo(*yuv, PixelFormat::RGB);
    EXPECT_EQ(Triples(ImageBytes(*back)), c.back) << c.name;
  }
  // Extreme chroma pushes green below 0 here and above 255 in the next image, so it has to be
  // clamped; wrapping to 8 bits would give a quite different colour.
  Impl clampedLow = MakeImage(PixelFormat::YUV, 1, 1, {0, 255, 128, 0});
  EXPECT_EQ(Triples(ImageBytes(*ConvertTo(*clampedLow, PixelFormat::RGB))), (Bytes{225, 0, 0}));
  Impl clampedHigh = MakeImage(PixelFormat::YUV, 1, 1, {255, 0, 0, 0});
  EXPECT_EQ(Triples(ImageBytes(*ConvertTo(*clampedHigh, PixelFormat::RGB))), (Bytes{28, 255, 75}));
}

// The text names the source position that refuses, so it also shows the route taken: RGBBAYER to
// YUV420BLOCK fails at the same place as RGBBAYER to YUV, because it goes through YUV first.
TEST_P(ConvertTest, RefusedPairsNameTheirPlace) {
  const std::string conv = "main/target/windll/image_convert/image_convert_";
  struct Case {
    PixelFormat from, to;
    std::string where;
  } cases[] = {
      {PixelFormat::RGB, PixelFormat::BOOL8, conv + "tobool_impl:31"},
      {PixelFormat::RGBBAYER, PixelFormat::BOOL8, conv + "tobool_impl:41"},
      {PixelFormat::YUV, PixelFormat::BOOL8, conv + "tobool_impl:51"},
      {PixelFormat::UYVY, PixelFormat::BOOL8, conv + "tobool_impl:61"},
      {PixelFormat::YUYV, PixelFormat::BOOL8, conv + "tobool_impl:71"},
      {PixelFormat::YUVBAYERBLOCK, PixelFormat::BOOL8, conv + "tobool_impl:81"},
      {PixelFormat::YUV420BLOCK, PixelFormat::BOOL8, conv + "tobool_impl:91"},
      {PixelFormat::RGBBAYER, PixelFormat::GRAY, conv + "togray_impl:64"},
      {PixelFormat::BOOL8, PixelFormat::YUV, conv + "toyuv_impl:431"},
      {PixelFormat::RGBBAYER, PixelFormat::YUV, conv + "toyuv_impl:440"},
      {PixelFormat::BOOL8, PixelFormat::YUYV, conv + "toyuyv_impl:124"},
      {PixelFormat::BOOL8, PixelFormat::UYVY, conv + "touyvy_impl:124"},
      {PixelFormat::RGBBAYER, PixelFormat::UYVY, conv + "touyvy_impl:177"},
      {PixelFormat::YUVBAYERBLOCK, PixelFormat::UYVY, conv + "touyvy_impl:187"},
      {PixelFormat::BOOL8, PixelFormat::YUV420BLOCK, conv + "toyuv420block_impl:133"},
      {PixelFormat::RGBBAYER, PixelFormat::YUV420BLOCK, conv + "toyuv_impl:440"},
  };
  for (const Case& c : cases) {
    // One YUV420BLOCK sample already covers 16 x 16 pixels, while the other formats need 16
    // samples to fill a block.
    const int32_t samples = c.from == PixelFormat::YUV420BLOCK ? 1 : 16;
    Impl src = MakeImage(c.from, samples, samples);
    const Bytes before = ImageBytes(*src);
    const int64_t outstanding = frames.Outstanding();
    EXPECT_EQ(CExceptionText([&] { ConvertTo(*src, c.to); }), "Exception [" + c.where + "] - Wrong format")
        << int(c.from) << " -> " << int(c.to);
    // Frames taken before the refusal must have been given back by the time the exception arrives.
    EXPECT_EQ(frames.Outstanding(), outstanding);
    EXPECT_EQ(ImageBytes(*src), before);
  }
}

TEST_P(ConvertTest, BoolAndGray) {
  Impl gray = MakeImage(PixelFormat::GRAY, 4, 1, {0, 1, 2, 255});
  // Any nonzero grey becomes 1, not just 255.
  EXPECT_EQ(ImageBytes(*ConvertTo(*gray, PixelFormat::BOOL8)), (Bytes{0, 1, 1, 1}));
  Impl b = MakeImage(PixelFormat::BOOL8, 3, 1, {0, 1, 2});
  // The byte is negated modulo 256 rather than tested for nonzero: 1 becomes 255 and 2 becomes
  // 254.
  EXPECT_EQ(ImageBytes(*ConvertTo(*b, PixelFormat::GRAY)), (Bytes{0, 255, 254}));
  Impl rgb = ConvertTo(*b, PixelFormat::RGB);
  EXPECT_EQ(Triples(ImageBytes(*rgb)), (Bytes{0, 0, 0, 255, 255, 255, 254, 254, 254}));
}

TEST_P(ConvertTest, EveryPathFromGrayKeepsLumaAndNeutralChroma) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  Bytes values(8 * 2);
  for (int& v : values) v = int(rng() % 256);
  Impl gray = MakeImage(PixelFormat::GRAY, 8, 2, values);
  Impl yuv = ConvertTo(*gray, PixelFormat::YUV);
  Impl yuyv = ConvertTo(*gray, PixelFormat::YUYV);
  Impl uyvy = ConvertTo(*gray, PixelFormat::UYVY);
  const Bytes y = ImageBytes(*yuv), a = ImageBytes(*yuyv), u = ImageBytes(*uyvy);
  // ImageBytes joins the rows without gaps, so one index runs through both of them. A grey pixel
  // maps to 4 bytes in YUV but 2 in the packed formats, hence the different factors.
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(y[4 * i], values[i]);
    EXPECT_EQ(y[4 * i + 1], 128);
    EXPECT_EQ(y[4 * i + 2], 128);
    EXPECT_EQ(a[2 * i], values[i]) << "YUYV luma";
    EXPECT_EQ(a[(2 * i) | 1], 128) << "YUYV chroma";
    EXPECT_EQ(u[2 * i + 1], values[i]) << "UYVY luma";
    EXPECT_EQ(u[2 * i], 128) << "UYVY chroma";
  }
  Impl g200 = MakeImage(PixelFormat::GRAY, 2, 1, {200, 200});
  EXPECT_EQ(ImageBytes(*ConvertTo(*g200, PixelFormat::YUYV)), (Bytes{200, 128, 200, 128}));
  EXPECT_EQ(ImageBytes(*ConvertTo(*g200, PixelFormat::UYVY)), (Bytes{128, 200, 128, 200}));
}

TEST_P(ConvertTest, PackDropsTheOddPixelAndAveragesChroma) {
  // Five pixels make two whole samples; the fifth, marked by 99, has no partner and is dropped.
  Impl yuv = MakeImage(PixelFormat::YUV, 5, 1,
                       {10, 0, 255, 0, 20, 1, 250, 0, 30, 100, 50, 0, 40, 101, 53, 0, 99, 99, 99, 0});
  Impl yuyv = ConvertTo(*yuv, PixelFormat::YUYV);
  EXPECT_EQ(yuyv->GetDx(), 2);
  // Chroma of a pair is averaged with halves rounded up: U (0 + 1 + 1) >> 1 = 1, V (255 + 250 + 1)
  // >> 1 = 253, then (100 + 101 + 1) >> 1 = 101 and (50 + 53 + 1) >> 1 = 52.
  EXPECT_EQ(ImageBytes(*yuyv), (Bytes{10, 1, 20, 253, 30, 101, 40, 52}));
  Impl uyvy = ConvertTo(*yuv, PixelFormat::UYVY);
  EXPECT_EQ(ImageBytes(*uyvy), (Bytes{1, 10, 253, 20, 101, 30, 52, 40}));
}

TEST_P(ConvertTest, HalfSampleChromaIsInterpolatedPerByteOrder) {
  Impl yuyv = MakeImage(PixelFormat::YUYV, 2, 1, {1, 0, 2, 9, 3, 255, 4, 9});
  const Bytes a = ImageBytes(*ConvertTo(*yuyv, PixelFormat::YUV));
  // The outer pixels keep their own sample's U, and the inner ones lie a quarter of the way to the
  // other sample: 255 / 4 rounds to 64 and 3 * 255 / 4 to 191.
  EXPECT_EQ((Bytes{a[1], a[5], a[9], a[13]}), (Bytes{0, 64, 191, 255}));
  EXPECT_EQ((Bytes{a[0], a[4], a[8], a[12]}), (Bytes{1, 2, 3, 4}));
  Impl uyvy = MakeImage(PixelFormat::UYVY, 2, 1, {0, 1, 9, 2, 255, 3, 9, 4});
  const Bytes b = ImageBytes(*ConvertTo(*uyvy, PixelFormat::YUV));
  EXPECT_EQ((Bytes{b[1], b[5], b[9], b[13]}), (Bytes{0, 64, 207, 255}));
  // V is 9 in both samples, so interpolating it must change nothing.
  EXPECT_EQ((Bytes{b[2], b[6], b[10], b[14]}), (Bytes{9, 9, 9, 9}));
}

TEST_P(ConvertTest, SwapIsPureButTheRoundTripSmooths) {
  const Bytes row = {1, 0, 2, 40, 3, 255, 4, 80, 5, 10, 6, 40};
  Impl yuyv = MakeImage(PixelFormat::YUYV, 3, 1, row);
  Impl uyvy = ConvertTo(*yuyv, PixelFormat::UYVY);
  EXPECT_EQ(ImageBytes(*uyvy), (Bytes{0, 1, 40, 2, 255, 3, 80, 4, 10, 5, 40, 6}));
  // The way back goes through a full YUV image, so chroma is interpolated and then averaged again.
  // Only the luma, at the even bytes, is sure to return unchanged.
  Impl back = ConvertTo(*uyvy, PixelFormat::YUYV);
  const Bytes b = ImageBytes(*back);
  EXPECT_NE(b, row);
  EXPECT_EQ((Bytes{b[0], b[2], b[4], b[6], b[8], b[10]}), (Bytes{1, 2, 3, 4, 5, 6})) << "luma survives";
}

TEST_P(ConvertTest, StridedViewConvertsOnlyItsSamples) {
  Bytes bytes;
  for (int i = 0; i < 4 * 4 * 3; ++i) bytes.push_back(i);
  Impl yuyv = MakeImage(PixelFormat::YUYV, 4, 3, bytes);
  // Rows are 16 bytes, so the view starts at byte 16 + 4 = 20 and its second row at 36. Bytes 28
  // to 35 lie between the two rows and must not appear in the result.
  Impl view(yuyv->CreateMap(TImageRect{1, 1, 2, 2}));
  Impl uyvy = ConvertTo(*view, PixelFormat::UYVY);
  EXPECT_EQ(uyvy->GetDx(), 2);
  // The target is packed: its stride is its own width of 2, not the 4 of the image behind the
  // view.
  EXPECT_EQ(uyvy->GetScanline(), 2);
  EXPECT_EQ(ImageBytes(*uyvy), (Bytes{21, 20, 23, 22, 25, 24, 27, 26, 37, 36, 39, 38, 41, 40, 43, 42}));
}

TEST_P(ConvertTest, EmptyImagesGiveEmptyTargets) {
  const PixelFormat from[] = {PixelFormat::GRAY, PixelFormat::RGB, PixelFormat::YUYV, PixelFormat::UYVY,
                              PixelFormat::YUV};
  const PixelFormat to[] = {PixelFormat::GRAY, PixelFormat::RGB, PixelFormat::YUV, PixelFormat::YUYV,
                            PixelFormat::UYVY};
  for (PixelFormat f : from) {
    // Pairs of equal formats are included, so the plain copy has to cope with zero width as well.
    for (PixelFormat t : to) {
      Impl src = MakeImage(f, 0, 3);
      Impl dst = ConvertTo(*src, t);
      EXPECT_EQ(dst->GetDx(), 0) << int(f) << " -> " << int(t);
      EXPECT_EQ(dst->GetDy(), 3);
    }
  }
}

TEST_P(ConvertTest, TemporariesBalanceAlsoWhenRefused) {
  struct Route {
    PixelFormat from, to;
  } routes[] = {
      {PixelFormat::BOOL8, PixelFormat::RGB},          {PixelFormat::GRAY, PixelFormat::YUYV},
      {PixelFormat::GRAY, PixelFormat::UYVY},          {PixelFormat::RGB, PixelFormat::YUYV},
      {PixelFormat::RGB, PixelFormat::UYVY},           {PixelFormat::YUYV, PixelFormat::GRAY},
      {PixelFormat::UYVY, PixelFormat::RGB},           {PixelFormat::UYVY, PixelFormat::YUYV},
      {PixelFormat::YUVBAYERBLOCK, PixelFormat::YUYV},
  };
  for (const Route& r : routes) {
    Impl src = MakeImage(r.from, 4, 4);
    const size_t before = frames.Allocs().size();
    { Impl ok = ConvertTo(*src, r.to); }
    // Counts the frames one successful conversion takes, which sets how many refusal points the
    // loop below can try.
    const size_t used = frames.Allocs().size() - before;
    EXPECT_GE(used, 2u) << "target and a temporary";
    EXPECT_EQ(frames.Outstanding(), 1) << "only the source is left";
    // Lets the first refuse allocations through and fails the next one. With used = 3 it tries 1
    // and 2, so the target already exists at each failure and has to be released along with any
    // earlier temporary.
    for (size_t refuse = 1; refuse < used; ++refuse) {
      frames.SetRefuseAfter(int64_t(refuse));
      EXPECT_EQ(CExceptionText([&] { ConvertTo(*src, r.to); }),
                "Exception [main/target/windll/image/zqimage_impl:571] - Using null-pointer")
          << int(r.from) << " -> " << int(r.to) << " refusing after " << refuse;
      // Lifts the limit before the next round; otherwise later images, including the next route's
      // source, could be refused too.
      frames.SetRefuseAfter(-1);
      EXPECT_EQ(frames.Outstanding(), 1);
    }
  }
}

}  // namespace
}  // namespace zqlib
