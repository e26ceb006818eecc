/*
 * Runs Round, Trunc and their 64-bit forms over one table of doubles. Halves go to the even
 * neighbour, truncation goes toward zero, and results out of range stop at the limit of the
 * integer type.
 */
#include "duzudora/core/zq_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace duzudora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

struct Case {
  double value;
  int32_t round, trunc;
  int64_t round64, trunc64;
};

TEST(Rounding, HalvesToEvenAndSaturates) {
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and cutting off would give 1,
  // not 0. -2147483648.6 rounds to -2147483649, past the 32-bit minimum, so Round saturates, while
  // Trunc lands on the minimum itself.
  const Case cases[] = {
      {2.5, 2, 2, 2, 2},
      {3.5, 4, 3, 4, 3},
      {-2.5, -2, -2, -2, -2},
      {-3.7, -4, -3, -4, -3},
      {0.49999999999999994, 0, 0, 0, 0},
      // Chosen: NaN gives 0, infinities and big values saturate.
      {kNaN, 0, 0, 0, 0},
      {kInf, kMax32, kMax32, kMax64, kMax64},
      {-kInf, kMin32, kMin32, kMin64, kMin64},
      {1e12, kMax32, kMax32, 1000000000000, 1000000000000},
      {-1e12, kMin32, kMin32, -1000000000000, -1000000000000},
      {2147483647.4, kMax32, kMax32, 2147483647, 2147483647},
      {-2147483648.6, kMin32, kMin32, -2147483649, -2147483648},
      {1e300, kMax32, kMax32, kMax64, kMax64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Round(c.value), c.round);
    EXPECT_EQ(Trunc(c.value), c.trunc);
    EXPECT_EQ(RoundInt64(c.value), c.round64);
    EXPECT_EQ(TruncInt64(c.value), c.trunc64);
  }
}

}  // namespace
}  // namespace duzudora
