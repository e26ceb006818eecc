/*
 * Checks the reduction of UYVY pictures to gray, where each output pixel is the truncated mean
 * luma of an N x N block. WorkedCases runs both entry points against hand-computed results, and
 * the second test compares them with each other on random strided views. Chroma bytes are random
 * in both, since they must not influence the result. Sizes need care: a UYVY sample covers two
 * pixels, so source widths and strides are half the pixel width, while output widths are in
 * pixels.
 */
#include "main/target/windll/codec/scale_down_uyvy.h"

#include <gtest/gtest.h>

#include "tests/main/target/windll/codec/codec_test_util.h"

#include <random>
#include <vector>

#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using zqtest::Over;

// A UYVY picture of w x h pixels (w even) from a luma function; chroma bytes
// hold noise.
std::vector<PxUYVY> Picture(int32_t w, int32_t h, int32_t stride, uint8_t (*luma)(int32_t x, int32_t y)) {
  std::vector<PxUYVY> samples(size_t(stride) * h);
  // Seeding from the size gives the same noise on every run.
  std::mt19937 random(uint32_t(w * 131 + h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t s = 0; s < stride; ++s) {
      PxUYVY& p = samples[size_t(y) * stride + s];
      // Sample s carries the luma of pixels 2s and 2s + 1 in its second and fourth byte.
      p = {uint8_t(random()), luma(2 * s, y), uint8_t(random()), luma(2 * s + 1, y)};
    }
  return samples;
}

using Fn = void (*)(TZQImageData<PxGray>&, const TZQImageData<PxUYVY>&, int32_t);
const Fn kPaths[] = {&ScaleDownUYVY_To_Gray, &ScaleDownUYVY_To_GrayScalar};

// In the first case the left block holds 1, 11, 101 and 111, sum 224, mean 56. The second case
// averages 127.5 and expects 127, so the mean is cut, not rounded. In the 100 x 30 case the 250s
// lie beyond column 96 and row 24, outside any full 8 x 8 block, and must not count.
TEST(ScaleDownUyvy, WorkedCases) {
  struct Case {
    int32_t w, h, n;
    uint8_t (*luma)(int32_t, int32_t);
    std::vector<uint8_t> want;  // empty: only the size is checked
    int32_t outW, outH;
  } cases[] = {
      {4, 2, 2, [](int32_t x, int32_t y) { return uint8_t(10 * x + 100 * y + 1); }, {56, 76}, 2, 1},
      {16, 2, 2, [](int32_t x, int32_t) { return uint8_t(x % 2 ? 255 : 0); }, std::vector<uint8_t>(8, 127), 8,
       1},
      {640, 480, 8, [](int32_t x, int32_t y) { return uint8_t(x ^ y); }, {}, 80, 60},
      {100, 30, 8, [](int32_t x, int32_t y) { return uint8_t(x < 96 && y < 24 ? 40 : 250); },
       std::vector<uint8_t>(36, 40), 12, 3},
      {6, 64, 8, [](int32_t, int32_t) { return uint8_t(9); }, {}, 0, 8},
      {128, 63, 64, [](int32_t, int32_t) { return uint8_t(9); }, {}, 2, 0},
      {128, 128, 64, [](int32_t x, int32_t) { return uint8_t(x < 64 ? 3 : 200); }, {3, 200, 3, 200}, 2, 2},
  };
  for (const Case& c : cases) {
    for (Fn path : kPaths) {
      std::vector<PxUYVY> samples = Picture(c.w, c.h, c.w / 2, c.luma);
      const auto src = Over(samples, c.w / 2, c.w / 2, c.h);
      // At least eight marker bytes follow the output, and the buffer is never empty even when a
      // width or height of 0 is expected.
      std::vector<PxGray> out(size_t(std::max(c.outW, 1)) * std::max(c.outH, 1) + 8, PxGray{0xA5});
      auto dst = Over(out, c.outW, c.outW, c.outH);
      path(dst, src, c.n);
      std::vector<uint8_t> got;
      for (int32_t i = 0; i < c.outW * c.outH; ++i) got.push_back(out[size_t(i)].y);
      if (!c.want.empty()) {
        EXPECT_EQ(got, c.want) << c.w << "x" << c.h << " N " << c.n;
      }
      // Nothing beyond the output.
      for (size_t i = size_t(c.outW * c.outH); i < out.size(); ++i)
        EXPECT_EQ(out[i].y, 0xA5) << c.w << "x" << c.h;
    }
  }
  std::vector<PxUYVY> samples(8);
  std::vector<PxGray> out(8, PxGray{0xA5});
  auto src = Over(samples, 4, 4, 2);
  auto dst = Over(out, 8, 8, 1);
  for (Fn path : kPaths) {
    // An unsupported factor has to throw before the first output byte is written.
    EXPECT_EQ(zqtest::CExceptionText([&] { path(dst, src, 3); }),
              "Exception [main/target/windll/codec/utils/scale_down:77] - scaledown parameter is not "
              "2,4,8,16,32,64");
  }
  EXPECT_EQ(out[0].y, 0xA5);
}

TEST(ScaleDownUyvy, VectorPathEqualsScalarOnViews) {
  std::mt19937 random(11);
  for (int32_t n : {2, 4, 8, 16, 32, 64}) {
    // w may turn out odd. The view then covers w - 1 pixels, but as n is even the output width is
    // the same: 17 and 16 both give 8 at n = 2.
    for (int32_t w = 2; w <= 200; w += 2 + int32_t(random() % 13)) {
      // Heights run from n to 3n - 1, giving one or two output rows, often with leftover source
      // rows.
      const int32_t h = n + int32_t(random() % (2 * n));
      const int32_t stride = w / 2 + int32_t(random() % 5);  // strided views
      std::vector<PxUYVY> samples(size_t(stride) * h);
      for (PxUYVY& p : samples)
        p = {uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())};
      const auto src = Over(samples, stride, w / 2, h);
      const int32_t outW = w / n, outH = h / n;
      std::vector<PxGray> a(size_t(outW + 3) * std::max(outH, 1)), b(a.size());
      auto da = Over(a, outW + 3, outW, outH);
      auto db = Over(b, outW + 3, outW, outH);
      ScaleDownUYVY_To_Gray(da, src, n);
      ScaleDownUYVY_To_GrayScalar(db, src, n);
      // The loop also covers the three unused pixels after each row, so a stray write by just one
      // path is caught.
      for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i].y, b[i].y) << "N " << n << " w " << w << " at " << i;
    }
  }
}

}  // namespace
}  // namespace zqlib
