#include "main/lib/calib/geometry/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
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
TEST(CAdler32Test, MatchesZlibOverRandomPieces) {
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
      size_t piece;
      switch (rng() % 4) {
        case 0:
          piece = 0;
          break;
        case 1:
          piece = rng() % 16;
          break;
        case 2:
          piece = 5550 + rng() % 20000;
          break;
        default:
          piece = rng() % 6000;
          break;
      }
      piece = std::min(piece, length - at);
      sum.Update(data.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(sum.Value(), adler32(adler32(0, nullptr, 0), data.data(), uInt(length)))
        << run << " " << length;
  }
}

}  // namespace
}  // namespace zqlib
