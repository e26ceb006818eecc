/*
 * Checks the writers that turn one 384-byte macroblock into pixels of a strided view: 256 luma
 * bytes in four 8 x 8 blocks, then 64 u and 64 v bytes. Hand-computed cases fix the clamping, the
 * byte order and the chroma smoothing, while random macroblocks are compared with references built
 * here. The RGB reference takes its samples from StoreMacroblockYUV, so it rests on the separate
 * test of that writer's addressing. Buffers wider than the view and fill values in the spare bytes
 * reveal writes outside the intended pixels.
 */
#include "main/target/windll/image_convert/legacy_output_writers.h"

#include <gtest/gtest.h>

#include "tests/main/target/windll/codec/codec_test_util.h"

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "main/target/windll/image_convert/color_math.h"

namespace zqlib {
namespace {

using Mb = std::array<uint8_t, 384>;

Mb Macroblock(uint8_t y, uint8_t u, uint8_t v) {
  Mb mb;
  std::fill(mb.begin(), mb.begin() + 256, y);
  std::fill(mb.begin() + 256, mb.begin() + 320, u);
  std::fill(mb.begin() + 320, mb.end(), v);
  return mb;
}

using zqtest::Over;

TEST(LegacyOutputWriters, ClampTable) {
  std::array<int16_t, 384> in{};
  // The offset 128 is added before clamping: -129 gives -1 and becomes 0, 127 gives 255, and 128
  // gives 256 and becomes 255. The sum is kept to 16 bits, so 32767 turns into -32641 and ends as
  // 0, not 255. Index 383 shows that the last sample is reached.
  in[0] = -129, in[1] = -128, in[2] = 127, in[3] = 128, in[4] = 0, in[5] = 32767, in[383] = 100;
  std::array<uint8_t, 384> out{};
  ClampBlocksToBytes(out.data(), in.data(), 128);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[4], 128);
  EXPECT_EQ(out[5], 0) << "32767 + 128 wraps in 16 bits";
  EXPECT_EQ(out[383], 228);
}

TEST(LegacyOutputWriters, RgbOfAGreyMacroblockKeepsTheSpareByte) {
  // Rows are 20 pixels apart but the view is 16 wide, so columns 16 to 19 must keep their fill.
  std::vector<PxRGB> pixels(20 * 16, PxRGB{1, 2, 3, 77});
  auto view = Over(pixels, 20, 16, 16);
  const Mb grey = Macroblock(100, 128, 128);
  StoreMacroblockRGB(view, grey.data());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 20; ++x) {
      const PxRGB& p = pixels[size_t(20 * y + x)];
      if (x < 16) {
        EXPECT_EQ(p.b, 100);
        EXPECT_EQ(p.g, 100);
        EXPECT_EQ(p.r, 100);
      } else {
        EXPECT_EQ(p.b, 1) << "outside the view";
      }
      EXPECT_EQ(p.spare, 77);
    }
  }
  const Mb blue = Macroblock(255, 255, 128);
  StoreMacroblockRGB(view, blue.data());
  EXPECT_EQ(pixels[0].b, 255) << "480 clamps to 255";
}

// Whole macroblocks of random samples (extremes included) convert pixel by
// pixel as YUVToRGB does, spare bytes kept; a narrower view too.
TEST(LegacyOutputWriters, RgbOfAnyMacroblock) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
  for (int n = 0; n < 3000; ++n) {
    Mb mb;
    for (uint8_t& v : mb) {
      // On average a quarter of the samples are 0 and a quarter 255, so colour sums often leave
      // the byte range and need the clamp.
      const int k = pick(rng);
      v = uint8_t(k == 0 ? 0 : k == 1 ? 255 : byte(rng));
    }
    for (int32_t width : {16, 13}) {
      std::vector<PxRGB> pixels(16 * 16, PxRGB{1, 2, 3, 77});
      auto view = Over(pixels, 16, width, 16);
      StoreMacroblockRGB(view, mb.data());
      // Spreads the planes to one y, u, v per pixel over the full 16 columns, so YUVToRGB can be
      // applied pixel by pixel even when the RGB view is 13 wide.
      std::vector<PxYUV> yuv(16 * 16);
      auto local = Over(yuv, 16, 16, 16);
      StoreMacroblockYUV(local, mb.data());
      for (int i = 0; i < 256; ++i) {
        PxRGB want{1, 2, 3, 77};
        if (i % 16 < width)
          YUVToRGB(yuv[size_t(i)].y, yuv[size_t(i)].u, yuv[size_t(i)].v, want.b, want.g, want.r);
        const PxRGB& got = pixels[size_t(i)];
        ASSERT_TRUE(got.b == want.b && got.g == want.g && got.r == want.r && got.spare == want.spare)
            << n << " pixel " << i << " width " << width;
      }
    }
  }
}

// The 4:2:2 writers against a pixel-by-pixel reference: luma of both
// blocks of a row, chroma of row y / 2, the row pairs (1, 2), (3, 4), (5, 6)
// smoothed in place.
template <class Q>
void Expect422MatchesReference(void (*store)(TZQImageData<Q>&, const uint8_t*)) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = 0; n < 500; ++n) {
    Mb mb;
    for (uint8_t& v : mb) v = uint8_t(n % 5 == 0 ? 255 * (byte(rng) & 1) : byte(rng));
    std::vector<Q> want(8 * 16);
    for (int y = 0; y < 16; ++y) {
      for (int k = 0; k < 8; ++k) {
        Q& e = want[size_t(8 * y + k)];
        // The 8 x 8 blocks run top left, top right, bottom left, bottom right, so picture rows 8
        // to 15 start at offset 128. For y 9 and k 5 the base is 136 and y0 is column 10, read at
        // 136 + 64 + 2 = 202: row 1, column 2 of the last block.
        const uint8_t* luma = mb.data() + 64 * (2 * (y >= 8)) + 8 * (y & 7);
        e.y0 = luma[2 * k < 8 ? 2 * k : 64 + 2 * k - 8];
        e.y1 = luma[2 * k + 1 < 8 ? 2 * k + 1 : 64 + 2 * k - 7];
        e.u = mb[size_t(256 + 8 * (y / 2) + k)];
        e.v = mb[size_t(320 + 8 * (y / 2) + k)];
      }
    }
    // Each pair straddles the border of two chroma rows, as rows 1 and 2 take chroma rows 0 and 1.
    // The pairs share no row, so their order does not matter.
    for (int upper = 1; upper <= 5; upper += 2) {
      for (int k = 0; k < 8; ++k) {
        Q& a = want[size_t(8 * upper + k)];
        Q& b = want[size_t(8 * (upper + 1) + k)];
        for (uint8_t Q::*ch : {&Q::u, &Q::v}) {
          // The lower row is blended with the smoothed upper value, not the old one, so the order
          // counts. For 0 above 255, na is 257 >> 2 = 64 and the lower becomes (64 + 765 + 2) >> 2
          // = 207; the old 0 would give 191.
          const int na = (3 * (a.*ch) + (b.*ch) + 2) >> 2;
          a.*ch = uint8_t(na);
          b.*ch = uint8_t((na + 3 * (b.*ch) + 2) >> 2);
        }
      }
    }
    std::vector<Q> got(10 * 16);
    auto view = Over(got, 10, 8, 16);
    store(view, mb.data());
    for (int y = 0; y < 16; ++y)
      ASSERT_EQ(std::memcmp(&got[size_t(10 * y)], &want[size_t(8 * y)], 8 * sizeof(Q)), 0)
          << n << " row " << y;
  }
}

TEST(LegacyOutputWriters, PackedWritersMatchTheReference) {
  Expect422MatchesReference<PxUYVY>(StoreMacroblockUYVY);
  Expect422MatchesReference<PxYUYV>(StoreMacroblockYUYV);
}

TEST(LegacyOutputWriters, YuvWriterRepeatsChromaPerQuadrant) {
  Mb mb{};
  // Samples encode their own offset, so a read from the wrong place shows up as a wrong value.
  for (int i = 0; i < 256; ++i) mb[size_t(i)] = uint8_t(i);
  for (int i = 0; i < 64; ++i) mb[size_t(256 + i)] = uint8_t(100 + i), mb[size_t(320 + i)] = uint8_t(200 - i);
  std::vector<PxYUV> pixels(16 * 16, PxYUV{0, 0, 0, 9});
  auto view = Over(pixels, 16, 16, 16);
  StoreMacroblockYUV(view, mb.data());
  // Pixel (x 9, y 10): bottom-right block, luma [2][1]; chroma row 5, column 4.
  const PxYUV& p = pixels[16 * 10 + 9];
  EXPECT_EQ(p.y, 192 + 8 * 2 + 1);
  EXPECT_EQ(p.u, 100 + 8 * 5 + 4);
  EXPECT_EQ(p.v, 200 - (8 * 5 + 4));
  EXPECT_EQ(p.spare, 9);
}

TEST(LegacyOutputWriters, UyvySmoothsThreeRowPairsOnly) {
  Mb mb = Macroblock(50, 0, 128);
  // Chroma rows 1 and 4 are 255 and the others 0, so picture rows 2, 3, 8 and 9 start at 255. Pair
  // (3, 4) then goes from 255, 0 to 767 >> 2 = 191 and 193 >> 2 = 48.
  for (int c = 0; c < 8; ++c) mb[size_t(256 + 8 + c)] = 255;                                 // chroma row 1
  for (int c = 0; c < 8; ++c) mb[size_t(256 + 24 + c)] = 0, mb[size_t(256 + 32 + c)] = 255;  // rows 3, 4
  std::vector<PxUYVY> pixels(8 * 16);
  auto view = Over(pixels, 8, 8, 16);
  StoreMacroblockUYVY(view, mb.data());
  auto u = [&](int row) { return int(pixels[size_t(8 * row + 3)].u); };
  EXPECT_EQ(u(0), 0);
  EXPECT_EQ(u(1), 64);
  EXPECT_EQ(u(2), 207);
  EXPECT_EQ(u(3), 191) << "row pair (3, 4)";
  EXPECT_EQ(u(4), (191 + 2) >> 2);
  EXPECT_EQ(u(7), 0) << "rows 7 and 8 are not smoothed";
  EXPECT_EQ(u(8), 255);
  EXPECT_EQ(pixels[0].y0, 50);
  EXPECT_EQ(pixels[0].v, 128);
}

TEST(LegacyOutputWriters, YuyvByteOrder) {
  Mb mb{};
  for (int i = 0; i < 64; ++i) mb[size_t(i)] = uint8_t(i);  // top-left luma
  std::fill(mb.begin() + 256, mb.begin() + 320, 11);
  std::fill(mb.begin() + 320, mb.end(), 22);
  std::vector<PxYUYV> pixels(8 * 16);
  auto view = Over(pixels, 8, 8, 16);
  StoreMacroblockYUYV(view, mb.data());
  const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
  EXPECT_EQ((std::vector<int>(bytes, bytes + 8)), (std::vector<int>{0, 11, 1, 22, 2, 11, 3, 22}));
}

TEST(LegacyOutputWriters, BlockStoresClampFirst) {
  std::array<int16_t, 384> blocks;
  blocks.fill(-28);
  std::vector<PxYUV> pixels(16 * 16);
  auto view = Over(pixels, 16, 16, 16);
  StoreBlocksYUV(view, blocks.data(), 128);
  EXPECT_EQ(pixels[255].y, 100);
  EXPECT_EQ(pixels[255].u, 100);
}

}  // namespace
}  // namespace zqlib
