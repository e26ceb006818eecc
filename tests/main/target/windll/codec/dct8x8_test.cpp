#include "main/target/windll/codec/dct8x8.h"

#include "tests/support/dct_reference.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace zqlib {
namespace {

using Block = std::array<int16_t, 64>;

Block Filled(int16_t v) {
  Block b;
  b.fill(v);
  return b;
}

Block Idct(Block b) {
  Idct8x8(b.data());
  return b;
}
Block Fdct(Block b) {
  fdct8x8(b.data());
  return b;
}

using zqtest::ReferenceIdct;

TEST(Dct8x8, WorkedBlocks) {
  EXPECT_EQ(Idct(Filled(0)), Filled(0));
  EXPECT_EQ(Fdct(Filled(0)), Filled(0));
  struct {
    int16_t dc, out;
  } dcs[] = {{80, 10}, {-80, -10}, {4, 1}, {-4, 0}};
  for (auto c : dcs) {
    Block b = Filled(0);
    b[0] = c.dc;
    EXPECT_EQ(Idct(b), Filled(c.out)) << c.dc;
  }
  Block flat = Fdct(Filled(100));
  EXPECT_EQ(flat[0], 800);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(flat[i], 0) << i;
}

TEST(Dct8x8, ResultsOutsideInt16KeepTheirLow16Bits) {
  Block b = Filled(0);
  b[0] = 32767;  // (32767 * 1024 + 4096) >> 13 = 4096 everywhere: fits
  EXPECT_EQ(Idct(b), Filled(4096));
  const Block big = Filled(6000);
  Block scalar = big;
  Idct8x8Scalar(scalar.data());
  const Block v = Idct(big);
  EXPECT_EQ(v, scalar);
  // The exact value of sample 0 is above int16; what is stored is its low 16
  // bits (negative here), not a saturated 32767. At this magnitude the
  // fixed-point error is a few units.
  const double exact = ReferenceIdct(big)[0];
  ASSERT_GT(exact, 32768.0);
  EXPECT_LT(v[0], 0);
  const int wrappedDiff = int16_t(uint16_t(std::lround(exact) - v[0]));
  EXPECT_LE(std::abs(wrappedDiff), 16);
}

TEST(Dct8x8, AccurateToOneUnit) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> sample(-128, 127);
  for (int n = 0; n < 300; ++n) {
    Block s;
    for (auto& v : s) v = int16_t(sample(rng));
    const Block coef = Fdct(s);
    const Block back = Idct(coef);
    const auto exact = ReferenceIdct(coef);
    for (int i = 0; i < 64; ++i) {
      EXPECT_LE(std::abs(back[i] - exact[i]), 1.0) << "block " << n << " index " << i;
      EXPECT_LE(std::abs(back[i] - s[i]), 1) << "block " << n << " index " << i;
    }
  }
}

TEST(Dct8x8, VectorPathsEqualTheScalarReference) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::uniform_int_distribution<int> pick(0, 3);
  // Extremes, full-range values and smaller ones, which wrap less.
  std::vector<Block> blocks(100000), scalar(blocks.size());
  for (size_t n = 0; n < blocks.size(); ++n) {
    for (auto& v : blocks[n]) {
      const int k = pick(rng);
      v = int16_t(k == 0 ? -32768 : k == 1 ? 32767 : any(rng) >> (n % 8));
    }
    scalar[n] = blocks[n];
    Idct8x8Scalar(scalar[n].data());
  }
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    for (size_t n = 0; n < blocks.size(); ++n) {
      Block v = blocks[n];
      Idct8x8Vector(v.data());
      ASSERT_EQ(v, scalar[n]) << "idct block " << n << " on " << hwy::TargetName(target);
    }
  }
  hwy::SetSupportedTargetsForTest(0);
  for (size_t n = 0; n < 2000; ++n) {
    Block sf = blocks[n], vf = blocks[n];
    Fdct8x8Scalar(sf.data());
    Fdct8x8Vector(vf.data());
    ASSERT_EQ(vf, sf) << "fdct block " << n;
  }
}

// The transforms of blocks with only their top left 2 x 2 or 4 x 4
// coefficients, as the quarter and half scales of the legacy codec decode them.
TEST(Dct8x8, CornerTransformsEqualTheFullOne) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::uniform_int_distribution<int> pick(0, 3);
  for (int corner : {2, 4}) {
    for (int n = 0; n < 200000; ++n) {
      Block b{};
      for (int y = 0; y < corner; ++y) {
        for (int x = 0; x < corner; ++x) {
          const int k = pick(rng);
          b[size_t(8 * y + x)] = int16_t(k == 0 ? -32768 : k == 1 ? 32767 : any(rng) >> (n % 12));
        }
      }
      Block full = b, part = b;
      Idct8x8Scalar(full.data());
      (corner == 2 ? Idct8x8Corner2 : Idct8x8Corner4)(part.data());
      ASSERT_EQ(part, full) << corner << " block " << n;
    }
  }
}

// Blocks zero outside corners of every size, and single stray coefficients
// just outside them, through the dispatching transform.
TEST(Dct8x8, SparseTransformEqualsTheFullOne) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> any(-32768, 32767), position(0, 63);
  for (int n = 0; n < 60000; ++n) {
    const int corner = 1 << (n % 4);  // 1, 2, 4, 8
    Block b{};
    for (int y = 0; y < corner; ++y)
      for (int x = 0; x < corner; ++x) b[size_t(8 * y + x)] = int16_t(any(rng) >> (n % 13));
    if (n % 3 == 0) b[size_t(position(rng))] = int16_t(any(rng) | 1);
    Block full = b, sparse = b;
    Idct8x8Scalar(full.data());
    Idct8x8Sparse(sparse.data());
    ASSERT_EQ(sparse, full) << "block " << n;
  }
}

TEST(Dct8x8, PassesMatchTheTransforms) {
  // A DC-only row through idct8_pass spreads evenly down one column.
  int32_t in[8] = {800, 0, 0, 0, 0, 0, 0, 0};
  int32_t out[64] = {};
  idct8_pass(in, out);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(out[8 * k], 800) << k;
  int32_t col[64] = {};
  for (int k = 0; k < 8; ++k) col[8 * k] = 5;
  int32_t row[8];
  fdct8_pass(col, row);
  EXPECT_EQ(row[0], 40);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(row[k], 0) << k;
  EXPECT_EQ(DctScale(0, 0), 1024);
  EXPECT_EQ(DctScale(2, 6), 2923);
  EXPECT_EQ(DctScale(5, 3), 2528);
}

}  // namespace
}  // namespace zqlib
