#include "main/lib/calib/geometry/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zqlib {
namespace {

TEST(CAdler32Test, NewAccumulatorAndEmptyPieces) {
  CAdler32 sum;
  EXPECT_EQ(sum.Value(), 1u);
  sum.Update(nullptr, 0);
  EXPECT_EQ(sum.Value(), 1u);
  const uint8_t text[] = {'W', 'i', 'k', 'i', 'p', 'e', 'd', 'i', 'a'};
  sum.Update(text, sizeof text);
  EXPECT_EQ(sum.Value(), 0x11E60398u);  // the RFC 1950 example value
}

// zlib as the oracle, over data fed in random pieces: empty ones, short ones
// and ones longer than the 5550-byte block.
void ExpectZlibOverRandomPieces(const std::string& target) {
  std::mt19937 rng(0xAD1E);
  for (int run = 0; run < 40; ++run) {
    const size_t length = rng() % 60000;
    std::vector<uint8_t> data(length);
    // Mostly 0xFF: the largest sums, where an overflowing block would show.
    const bool heavy = run % 2 == 0;
    for (uint8_t& b : data) b = heavy && rng() % 8 ? 0xFF : uint8_t(rng());
    CAdler32 sum;
    size_t at = 0;
    while (at < length) {
      // Empty, short, longer than a block, or up to about a block.
      const size_t choices[] = {0, rng() % 16, 5550 + rng() % 20000, rng() % 6000};
      const size_t piece = std::min(choices[rng() % 4], length - at);
      sum.Update(data.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(sum.Value(), adler32(adler32(0, nullptr, 0), data.data(), uInt(length)))
        << target << " " << run << " " << length;
  }
}

// Every vector width the machine runs, not only the best one.
TEST(CAdler32Test, MatchesZlibOverRandomPiecesOnEachTarget) {
  for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    ExpectZlibOverRandomPieces(hwy::TargetName(target));
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
}  // namespace zqlib
