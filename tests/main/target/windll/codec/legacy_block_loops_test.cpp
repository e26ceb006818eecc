// Block loop of the legacy block codec: dequantisation, the scan order, box
// reductions and tile writers against a reference model built from the
// scalar transform, at every scale and output kind.
#include "main/target/windll/codec/legacy_block_loops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/target/windll/codec/dct8x8.h"
#include "main/target/windll/codec/legacy_value_coders.h"
#include "main/target/windll/image_convert/legacy_output_writers.h"

namespace {

using zqlib::DequantPath;
using zqlib::PxRGB;
using zqlib::PxUYVY;
using zqlib::PxYUV;
using zqlib::PxYUYV;
using zqlib::TZQImageData;
using Block = std::array<int16_t, 64>;

// Coefficients a macroblock holds in each layer: six blocks times 1, 3, 12 and 48, which are the
// differences between neighbouring kLayerEnd entries. The two tables must stay in step, because
// the offsets in ReferenceBlocks use both.
constexpr int32_t kPerMacroblock[4] = {6, 18, 72, 288};
constexpr int32_t kLayerEnd[5] = {0, 1, 4, 16, 64};

// Layer arrays and tables of `count` macroblocks.
struct Layers {
  // values[k] holds layer k for the whole row: macroblock after macroblock, and within each one
  // its six blocks in turn.
  std::array<std::vector<int16_t>, 4> values;
  Block luma{}, chroma{};
};

// About two values in three are zero and the rest lie in -range..range. The draws come from the
// caller's generator, so each call advances it and yields different data.
Layers RandomLayers(std::mt19937& rng, int32_t count, int16_t range) {
  Layers l;
  for (int k = 0; k < 4; ++k) {
    l.values[size_t(k)].resize(size_t(kPerMacroblock[k] * count));
    for (int16_t& v : l.values[size_t(k)])
      v = rng() % 3 ? int16_t(0) : int16_t(int32_t(rng() % (2 * range + 1)) - range);
    // Blocks whose finer layers are empty, as most are in real frames.
    const size_t per = size_t(kLayerEnd[k + 1] - kLayerEnd[k]);
    // The k >= 2 test sits in the loop condition, so layers 0 and 1 are never blanked. For the
    // other two, `at` steps one block at a time (12 or 48 values) and clears about a third of
    // them.
    for (size_t at = 0; k >= 2 && at < l.values[size_t(k)].size(); at += per)
      if (rng() % 3 == 0) std::fill_n(l.values[size_t(k)].begin() + std::ptrdiff_t(at), per, int16_t(0));
  }
  for (int p = 0; p < 64; ++p) {
    l.luma[size_t(p)] = int16_t(64 + rng() % 1500);
    l.chroma[size_t(p)] = int16_t(64 + rng() % 1500);
  }
  return l;
}

// The six transformed blocks of macroblock m, from the first `layers` layers.
std::array<Block, 6> ReferenceBlocks(const Layers& l, int32_t m, int32_t layers) {
  // Starting from zero matters: positions belonging to layers that are not read must enter the
  // transform as zero coefficients.
  std::array<Block, 6> out{};
  for (int k = 0; k < 6; ++k) {
    Block& b = out[size_t(k)];
    for (int layer = 0; layer < layers; ++layer) {
      const int32_t per = kLayerEnd[layer + 1] - kLayerEnd[layer];
      // Skips m macroblocks, then k blocks, within this layer. For layer 1, m = 2 and k = 3 that
      // is 18 * 2 + 3 * 3 = 45.
      const int16_t* v = l.values[size_t(layer)].data() + kPerMacroblock[layer] * m + per * k;
      for (int s = 0; s < per; ++s) b[zqlib::LayerScanOrder[size_t(kLayerEnd[layer] + s)]] = v[s];
    }
    const Block& t = k < 4 ? l.luma : l.chroma;
    for (int p = 0; p < 64; ++p) {
      // Rounded fixed-point scaling by 1/64, widened to 64 bits so the product cannot overflow.
      // -37 * 80 + 32 = -2928, and the shift rounds down to -46.
      const int64_t product = int64_t(b[size_t(p)]) * t[size_t(p)] + 32;
      // Keeps the low 16 bits and wraps instead of saturating, so the model agrees with the
      // decoder on oversized products too.
      b[size_t(p)] = int16_t(uint16_t(uint64_t(product >> 6) & 0xFFFF));
    }
    zqlib::Idct8x8Scalar(b.data());
  }
  return out;
}

uint8_t Clamp(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// Mean of the f x f square at (x0, y0) of block b, biased and clamped.
uint8_t BoxMean(const Block& b, int x0, int y0, int f) {
  int32_t sum = 0;
  for (int y = 0; y < f; ++y)
    for (int x = 0; x < f; ++x) sum += b[size_t(8 * (y0 + y) + x0 + x)];
  const int32_t area = f * f;
  // Half the area is added whatever the sign, then the quotient is truncated toward zero. Over a 2
  // x 2 box a sum of -7 gives -5 / 4 = -1, hence 127; rounding down would give 126.
  const int32_t q = sum + area / 2 >= 0 ? (sum + area / 2) / area : -((-(sum + area / 2)) / area);
  return Clamp(q + 128);
}

// The reduced tile of one macroblock as planes of w x w samples.
struct Tile {
  int w;
  std::vector<uint8_t> y, cb, cr;
};

// Valid for one to three layers, giving tiles 2, 4 or 8 wide. With four layers f would be 1, the
// chroma box f / 2 would be 0, and BoxMean would divide by zero.
Tile ReferenceTile(const std::array<Block, 6>& blocks, int32_t layers) {
  Tile t{2 << (layers - 1), {}, {}, {}};
  const int w = t.w;
  const int f = 16 / w;
  t.y.resize(size_t(w * w));
  t.cb.resize(size_t(w * w));
  t.cr.resize(size_t(w * w));
  for (int py = 0; py < w; ++py) {
    for (int px = 0; px < w; ++px) {
      // Luma blocks 0 to 3 are the top left, top right, bottom left and bottom right quarters of
      // the tile.
      const int k = 2 * (py >= w / 2) + (px >= w / 2);
      t.y[size_t(py * w + px)] = BoxMean(blocks[size_t(k)], (px % (w / 2)) * f, (py % (w / 2)) * f, f);
      // One 8 x 8 chroma block spans the whole macroblock, so its boxes have half the luma side.
      // At w = 4, luma averages 4 x 4 and chroma 2 x 2, and the three planes end up the same size.
      t.cb[size_t(py * w + px)] = BoxMean(blocks[4], px * f / 2, py * f / 2, f / 2);
      t.cr[size_t(py * w + px)] = BoxMean(blocks[5], px * f / 2, py * f / 2, f / 2);
    }
  }
  return t;
}

// True for the kinds whose element carries two neighbouring pixels sharing one u and v; a row then
// has half as many elements as samples.
template <class P>
constexpr bool kPairs = std::is_same_v<P, PxUYVY> || std::is_same_v<P, PxYUYV>;

// Expected elements of tile row r placed at column c0 of an element row.
template <class P>
void PackRow(const Tile& t, int r, P* row, P filler) {
  const int w = t.w;
  for (int c = 0; c < (kPairs<P> ? w / 2 : w); ++c) {
    // Starting from the filler leaves bytes that a branch does not set, such as the spare byte of
    // PxYUV, at the canvas's prefill value.
    P e = filler;
    if constexpr (std::is_same_v<P, PxRGB>) {
      const int32_t y8 = 256 * t.y[size_t(r * w + c)], u = t.cb[size_t(r * w + c)] - 128,
                    v = t.cr[size_t(r * w + c)] - 128;
      // Colour conversion in 1/256 steps, with the shift rounding down before the clamp. The
      // members are in the order b, g, r and a zero fourth byte.
      e = {Clamp((y8 + 454 * u) >> 8), Clamp((y8 - 88 * u - 183 * v) >> 8), Clamp((y8 + 359 * v) >> 8), 0};
    } else if constexpr (std::is_same_v<P, PxYUV>) {
      e.y = t.y[size_t(r * w + c)];
      e.u = t.cb[size_t(r * w + c)];
      e.v = t.cr[size_t(r * w + c)];
    } else {
      const size_t a = size_t(r * w + 2 * c);
      e.y0 = t.y[a];
      e.y1 = t.y[a + 1];
      // The pair's chroma is the mean of its two samples with halves rounded up: 10 and 11 give
      // 11.
      e.u = uint8_t((t.cb[a] + t.cb[a + 1] + 1) >> 1);
      e.v = uint8_t((t.cr[a] + t.cr[a + 1] + 1) >> 1);
    }
    row[c] = e;
  }
}

template <class P>
bool SameBytes(const std::vector<P>& a, const std::vector<P>& b) {
  // Comparing raw bytes also covers the spare bytes and the gaps between rows, which a comparison
  // of colour members would miss.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(P)) == 0;
}

// A 16-row image of `count` macroblocks' tiles, prefilled with 0xAB bytes.
template <class P>
struct Canvas {
  int32_t stride;
  std::vector<P> pixels;
  TZQImageData<P> view;
  // Three elements beyond the tiles in each row expose writes past the end of a row, and keep the
  // stride distinct from the row width. The view points into this object's own vector, so a copied
  // Canvas would still refer to the original's pixels.
  Canvas(int32_t count) : stride(kPairs<P> ? 8 * count + 3 : 16 * count + 3), pixels(size_t(stride * 16)) {
    std::memset(pixels.data(), 0xAB, pixels.size() * sizeof(P));
    view.stride = stride;
    view.data = pixels.data();
    view.dx = stride;
    view.dy = 16;
  }
};

template <class P>
void Decode(Canvas<P>& canvas, const Layers& l, int32_t layers, int32_t count, DequantPath path) {
  // Room for six blocks of 64 coefficients, handed over without being initialised.
  std::array<int16_t, 384> scratch;
  zqlib::DecodeMacroblockRow(canvas.view, layers, l.values[0].data(), l.values[1].data(), l.values[2].data(),
                             l.values[3].data(), count, l.luma.data(), l.chroma.data(), scratch.data(), path);
}

// kCount 40 runs past one gathered run of reduced tiles and gives rows long
// enough for the vector row steps.
template <class P>
void ExpectMatchesReference(std::mt19937& rng, int16_t range, int32_t kCount) {
  for (int32_t layers = 1; layers <= 4; ++layers) {
    for (DequantPath path : {DequantPath::kVector, DequantPath::kScalar}) {
      SCOPED_TRACE("layers " + std::to_string(layers) +
                   (path == DequantPath::kScalar ? " scalar" : " vector"));
      // Fresh data for each path: vector and scalar are each checked against the model, not
      // against one another.
      const Layers l = RandomLayers(rng, kCount, range);
      Canvas<P> got(kCount), want(kCount);
      Decode(got, l, layers, kCount, path);
      // Elements one macroblock takes in a row. With three layers a tile is 8 samples wide, so 8
      // RGB elements or 4 paired ones.
      const int32_t elements = (2 << (layers - 1)) / (kPairs<P> ? 2 : 1);
      // Decoding moves the caller's view past the row it has written, in both the data pointer and
      // originX, so a next row of macroblocks would continue from there.
      EXPECT_EQ(got.view.data, got.pixels.data() + kCount * elements);
      EXPECT_EQ(got.view.originX, kCount * elements);
      P filler;
      std::memset(&filler, 0xAB, sizeof filler);
      for (int32_t m = 0; m < kCount; ++m) {
        const auto blocks = ReferenceBlocks(l, m, layers);
        // At full scale the expected pixels come from the StoreBlocks writers, fed with the
        // model's blocks laid end to end, because ReferenceTile cannot build a tile 16 wide.
        if (layers == 4) {
          std::array<int16_t, 384> flat;
          for (int k = 0; k < 6; ++k)
            std::copy(blocks[size_t(k)].begin(), blocks[size_t(k)].end(), flat.begin() + 64 * k);
          // A copy of the view is shifted to macroblock m and narrowed to its width, so want.view
          // itself stays at the start for the next macroblock.
          TZQImageData<P> at = want.view;
          at.data += m * elements;
          at.dx = elements;
          if constexpr (std::is_same_v<P, PxRGB>) zqlib::StoreBlocksRGB(at, flat.data(), 128);
          if constexpr (std::is_same_v<P, PxYUV>) zqlib::StoreBlocksYUV(at, flat.data(), 128);
          if constexpr (std::is_same_v<P, PxUYVY>) zqlib::StoreBlocksUYVY(at, flat.data(), 128);
          if constexpr (std::is_same_v<P, PxYUYV>) zqlib::StoreBlocksYUYV(at, flat.data(), 128);
        } else {
          const Tile t = ReferenceTile(blocks, layers);
          for (int r = 0; r < t.w; ++r)
            PackRow<P>(t, r, want.pixels.data() + r * want.stride + m * elements, filler);
        }
      }
      // The whole canvases are compared, so anything outside the tiles must still hold 0xAB.
      EXPECT_TRUE(SameBytes(got.pixels, want.pixels));
    }
  }
}

TEST(LegacyBlockLoops, EveryScaleAndKindMatchesTheReference) {
  // The fixed seed makes a failure repeatable, but one generator runs through all the cases, so
  // adding or reordering one changes the data of those after it.
  std::mt19937 rng(114);
  // The widest range reaches products that wrap: 2000 * 1563 / 64 is about 48843, beyond int16_t.
  // With 60 the largest is about 1465.
  for (int16_t range : {int16_t(6), int16_t(60), int16_t(2000)}) {
    SCOPED_TRACE(range);
    for (int32_t count : {3, 40}) {
      SCOPED_TRACE(count);
      ExpectMatchesReference<PxRGB>(rng, range, count);
      ExpectMatchesReference<PxYUV>(rng, range, count);
      ExpectMatchesReference<PxUYVY>(rng, range, count);
      ExpectMatchesReference<PxYUYV>(rng, range, count);
    }
  }
}

// Collects elements as raw bytes, so a caller can check both how many different ones there are and
// what they are. It copies four bytes from each element.
template <class P>
std::set<std::array<uint8_t, 4>> DistinctElements(const Canvas<P>& c, int32_t w, int32_t elements) {
  std::set<std::array<uint8_t, 4>> seen;
  for (int r = 0; r < w; ++r)
    for (int e = 0; e < elements; ++e) {
      std::array<uint8_t, 4> bytes;
      std::memcpy(bytes.data(), &c.pixels[size_t(r * c.stride + e)], 4);
      seen.insert(bytes);
    }
  return seen;
}

template <class P>
void ExpectFlat(const Layers& l) {
  for (int32_t layers = 1; layers <= 4; ++layers) {
    Canvas<P> c(1);
    Decode(c, l, layers, 1, DequantPath::kVector);
    const int32_t w = 2 << (layers - 1);
    EXPECT_EQ(DistinctElements(c, w, kPairs<P> ? w / 2 : w).size(), 1u) << layers;
  }
}

TEST(LegacyBlockLoops, DcOnlyMacroblockIsFlatAtEveryScaleAndKind) {
  Layers l;
  // The four luma values must be equal for the tile to be flat across its blocks. A table of 64
  // leaves them at -37, while the chroma table of 80 turns 91 into 114 and -120 into -150.
  l.values = {std::vector<int16_t>{-37, -37, -37, -37, 91, -120}, std::vector<int16_t>(18),
              std::vector<int16_t>(72), std::vector<int16_t>(288)};
  l.luma.fill(64);
  l.chroma.fill(80);
  ExpectFlat<PxRGB>(l);
  ExpectFlat<PxYUV>(l);
  ExpectFlat<PxUYVY>(l);
  ExpectFlat<PxYUYV>(l);
}

// The eighth scale takes every DC-only block as the flat value (dc + 4) >> 3
// without transforming it: both transforms agree, for every coefficient.
TEST(LegacyBlockLoops, DcOnlyBlocksTransformToOneValue) {
  // The counter is wider than the coefficient so that the loop can pass 32767 and end.
  for (int32_t dc = -32768; dc <= 32767; ++dc) {
    std::array<int16_t, 64> vector{}, scalar{};
    vector[0] = scalar[0] = int16_t(dc);
    zqlib::Idct8x8Vector(vector.data());
    zqlib::Idct8x8Scalar(scalar.data());
    const int16_t flat = int16_t((dc + 4) >> 3);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(vector[size_t(i)], flat) << dc;
      ASSERT_EQ(scalar[size_t(i)], flat) << dc;
    }
  }
}

TEST(LegacyBlockLoops, EdgeCases) {
  Layers zero;
  zero.values = {std::vector<int16_t>(6), std::vector<int16_t>(18), std::vector<int16_t>(72),
                 std::vector<int16_t>(288)};
  // The table size does not matter for zero input: (0 * 1000 + 32) >> 6 is still 0.
  zero.luma.fill(1000);
  zero.chroma.fill(1000);
  for (int32_t layers = 1; layers <= 4; ++layers) {
    SCOPED_TRACE(layers);
    // Count 0 writes nothing and leaves the view.
    Canvas<PxYUV> none(1);
    Decode(none, zero, layers, 0, DequantPath::kVector);
    EXPECT_EQ(none.view.data, none.pixels.data());
    EXPECT_EQ(none.view.originX, 0);
    EXPECT_TRUE(std::all_of(none.pixels.begin(), none.pixels.end(), [](const PxYUV& p) {
      return p.y == 0xAB && p.u == 0xAB && p.v == 0xAB && p.spare == 0xAB;
    }));
    // A zero block is 128 everywhere; reduced YUV keeps the fourth byte and
    // reduced RGB writes 0 there.
    Canvas<PxYUV> yuv(1);
    Decode(yuv, zero, layers, 1, DequantPath::kVector);
    // At full scale the expected fourth byte is read from the output itself, so only its sameness
    // across the tile is tested, not its value.
    const std::array<uint8_t, 4> grey = {128, 128, 128, layers == 4 ? yuv.pixels[0].spare : uint8_t(0xAB)};
    EXPECT_EQ(DistinctElements(yuv, 2 << (layers - 1), 2 << (layers - 1)),
              (std::set<std::array<uint8_t, 4>>{grey}));
    if (layers < 4) {
      Canvas<PxRGB> rgb(1);
      Decode(rgb, zero, layers, 1, DequantPath::kVector);
      EXPECT_EQ(DistinctElements(rgb, 2 << (layers - 1), 2 << (layers - 1)),
                (std::set<std::array<uint8_t, 4>>{{128, 128, 128, 0}}));
    }
  }
}

TEST(LegacyBlockLoops, LayerCountsOutsideOneToFourAreRefused) {
  Layers l;
  // The arrays are full size for one macroblock, so the layer count is the only thing left to
  // refuse.
  l.values = {std::vector<int16_t>(6), std::vector<int16_t>(18), std::vector<int16_t>(72),
              std::vector<int16_t>(288)};
  for (int32_t layers : {0, 5, -1}) {
    Canvas<PxRGB> c(1);
    EXPECT_THROW(Decode(c, l, layers, 1, DequantPath::kVector), zqlib::CException) << layers;
  }
}

TEST(LegacyBlockLoops, BoxMeansTruncateTowardZero) {
  // Each case lists the top left 2 x 2 square row by row. -3 gives (-3 + 2) / 4 = 0 and so 128; -6
  // gives -1 and so 127; four times 200 gives 328, clamped to 255.
  const std::pair<std::array<int16_t, 4>, uint8_t> cases[] = {
      {{-3, 0, 0, 0}, 128}, {{-6, 0, 0, 0}, 127},        {{-7, 0, 0, 0}, 127},    {{1, 0, 0, 0}, 128},
      {{2, 0, 0, 0}, 129},  {{200, 200, 200, 200}, 255}, {{-300, -300, 0, 0}, 0},
  };
  for (const auto& [square, expected] : cases) {
    Block b{};
    b[0] = square[0];
    b[1] = square[1];
    b[8] = square[2];
    b[9] = square[3];
    std::array<uint8_t, 32> tile{};
    zqlib::DownscaleBlock2x2(tile.data(), b.data(), 128);
    EXPECT_EQ(tile[0], expected) << square[0];
    // The neighbouring square is all zeros, so it must stay at the bias whatever the first one
    // holds.
    EXPECT_EQ(tile[1], 128);
  }
}

// Every box size over blocks of any values, extremes included.
TEST(LegacyBlockLoops, BoxMeansOfAnyBlock) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> any(-32768, 32767), pick(0, 4);
  for (int n = 0; n < 4000; ++n) {
    Block b;
    for (auto& v : b) {
      const int k = pick(rng);
      // Two values in five are an extreme. The others shrink as n % 16 grows, down to -1 or 0,
      // which puts many means near the rounding and clamping limits. An 8 x 8 box of -32768 sums
      // to -2097152, far outside 16 bits.
      v = int16_t(k == 0 ? -32768 : k == 1 ? 32767 : any(rng) >> (n % 16));
    }
    for (int f : {1, 2, 4, 8}) {
      std::array<uint8_t, 64> tile{};
      zqlib::DownscaleBlock(tile.data(), 8, b.data(), f, 128);
      for (int y = 0; y < 8 / f; ++y)
        for (int x = 0; x < 8 / f; ++x)
          ASSERT_EQ(tile[size_t(8 * y + x)], BoxMean(b, x * f, y * f, f)) << f << " " << n;
    }
  }
}

TEST(LegacyBlockLoops, TileWritersConvertAndAverage) {
  std::array<uint8_t, 32> y{}, cb{}, cr{};
  y[0] = 100, cb[0] = 200, cr[0] = 50;
  y[1] = 7, cb[1] = 10, cr[1] = 11;
  y[8] = 1, cb[8] = 10, cr[8] = 10;
  y[9] = 2, cb[9] = 11, cr[9] = 10;
  std::array<PxRGB, 8> rgb{};
  TZQImageData<PxRGB> rv;
  rv.data = rgb.data();
  rv.stride = 4;
  zqlib::StoreReducedTile(rv, y.data(), cb.data(), cr.data(), 2);
  // With u = 72 and v = -78, blue is (25600 + 32688) >> 8 = 227 and green is (25600 - 6336 +
  // 14274) >> 8 = 131. Red comes out negative and is clamped to 0.
  EXPECT_EQ(rgb[0].b, 227);
  EXPECT_EQ(rgb[0].g, 131);
  EXPECT_EQ(rgb[0].r, 0);
  std::array<PxUYVY, 8> uyvy{};
  TZQImageData<PxUYVY> uv;
  uv.data = uyvy.data();
  uv.stride = 4;
  // Offsetting the planes by 8 makes samples 8 and 9 the first pair: chroma 10 and 11 average to
  // 11, and 10 and 10 stay 10.
  zqlib::StoreReducedTile(uv, y.data() + 8, cb.data() + 8, cr.data() + 8, 2);
  EXPECT_EQ(uyvy[0].u, 11);
  EXPECT_EQ(uyvy[0].v, 10);
  EXPECT_EQ(uyvy[0].y0, 1);
  EXPECT_EQ(uyvy[0].y1, 2);
}

TEST(LegacyBlockLoops, DequantisationKeepsTheLowHalfOnBothPaths) {
  std::mt19937 rng(6);
  for (int round = 0; round < 200; ++round) {
    Block values, table;
    for (int p = 0; p < 64; ++p) {
      // Odd rounds use any 16-bit table entry, negative ones included; even rounds stay within
      // 0..8191.
      values[size_t(p)] = int16_t(rng());
      table[size_t(p)] = round % 2 ? int16_t(rng()) : int16_t(rng() % 8192);
    }
    values[0] = 1024;
    table[0] = 4096;
    Block vec = values, sca = values;
    zqlib::DequantizeBlock(vec.data(), table.data());
    zqlib::DequantizeBlockScalar(sca.data(), table.data());
    ASSERT_EQ(vec, sca);
    EXPECT_EQ(vec[0], 0);  // (4194304 + 32) >> 6 = 65536
    for (int p = 0; p < 64; ++p) {
      const int64_t q = (int64_t(values[size_t(p)]) * table[size_t(p)] + 32) >> 6;
      // Checks against the formula as well, since the two paths could agree with each other and
      // both be wrong.
      ASSERT_EQ(vec[size_t(p)], int16_t(uint16_t(q & 0xFFFF)));
    }
  }
}

TEST(LegacyBlockLoops, ScanOrderFillsGrowingSquaresAndLoadsAdvance) {
  for (int layer = 1; layer <= 4; ++layer) {
    const int side = 1 << (layer - 1);
    std::set<int> square, got;
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) square.insert(8 * r + c);
    // The first kLayerEnd[layer] entries number exactly side * side, so equal sets also prove that
    // no position is repeated.
    for (int s = 0; s < kLayerEnd[layer]; ++s) got.insert(zqlib::LayerScanOrder[size_t(s)]);
    EXPECT_EQ(got, square) << layer;
  }
  // The first four positions run down, right and up: 0, 8, 9, 1, where a position is 8 * row +
  // column.
  EXPECT_EQ(zqlib::LayerScanOrder[1], 8);
  EXPECT_EQ(zqlib::LayerScanOrder[2], 9);
  EXPECT_EQ(zqlib::LayerScanOrder[3], 1);
  EXPECT_EQ(zqlib::LayerScanOrder[63], 7);

  std::array<int16_t, 64> v;
  // Values 1 to 64 are distinct and nonzero, so a misplaced coefficient shows up and a zero can
  // only mean an unfilled position.
  for (int i = 0; i < 64; ++i) v[size_t(i)] = int16_t(i + 1);
  Block table;
  // A table of 64 makes dequantisation the identity: (v * 64 + 32) >> 6 = v.
  table.fill(64);
  Block b;
  const int16_t* four[4] = {v.data(), v.data() + 1, v.data() + 4, v.data() + 16};
  zqlib::LoadBlockLayers4(b.data(), four, table.data());
  for (int s = 0; s < 64; ++s) EXPECT_EQ(b[zqlib::LayerScanOrder[size_t(s)]], s + 1);
  // The load moves each layer pointer past what it consumed, ready for the next block: the first
  // by 1, the last by 48, from 16 to 64.
  EXPECT_EQ(four[0], v.data() + 1);
  EXPECT_EQ(four[3], v.data() + 64);
  const int16_t* two[2] = {v.data(), v.data() + 1};
  // b still holds the 64 nonzero values of the previous load, so finding 60 zeros afterwards shows
  // that the two-layer load clears the positions it does not fill.
  zqlib::LoadBlockLayers2(b.data(), two, table.data(), DequantPath::kScalar);
  EXPECT_EQ(two[1], v.data() + 4);
  EXPECT_EQ(std::count(b.begin(), b.end(), 0), 60);
}

}  // namespace
