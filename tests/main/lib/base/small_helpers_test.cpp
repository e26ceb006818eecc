/*
 * Covers three unrelated helpers: scaling byte counts to a value with a unit, a flag that stores a
 * whole byte but compares as a truth value, and a function that only throws.
 */
#include "main/lib/base/small_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zqlib {
namespace {

// A count moves to the next unit only when it is above the step, not equal to it: 1000 stays "B"
// while 1001 becomes 1.001 kB, and binary 1024 stays "B" while 1536 / 1024 gives 1.5 KiB.
TEST(ByteUnits, StepsAndUnits) {
  const struct {
    uint64_t bytes;
    bool binary;
    double value;
    const char* unit;
  } cases[] = {
      {999, false, 999, "B"},
      {1000, false, 1000, "B"},
      {1001, false, 1.001, "kB"},
      {1536, true, 1.5, "KiB"},
      {1024, true, 1024, "B"},
      {3000000, false, 3, "MB"},
      {UINT64_MAX, false, 18.446744073709551615, "EB"},
      {0, true, 0, "B"},
  };
  for (const auto& c : cases) {
    const ByteCountText t = c.binary ? ToBinaryByteUnits(c.bytes) : ToDecimalByteUnits(c.bytes);
    EXPECT_DOUBLE_EQ(t.value, c.value) << c.bytes;
    EXPECT_STREQ(t.unit, c.unit) << c.bytes;
  }
}

// The byte 2 survives copying and assignment, yet equals true. Comparing raw bytes would make 2
// and 1 differ.
TEST(CBoolFlag, KeepsItsByteAndComparesByTruth) {
  const CBoolFlag two(uint8_t{2});
  const CBoolFlag one(true);
  EXPECT_EQ(two.Raw(), 2);
  EXPECT_TRUE(two == one);
  EXPECT_TRUE(two == true);
  EXPECT_FALSE(two != true);
  EXPECT_FALSE(two ^ true);
  EXPECT_TRUE(two ^ false);
  EXPECT_TRUE(two.Get());

  CBoolFlag copy(two);
  EXPECT_EQ(copy.Raw(), 2);
  CBoolFlag assigned;
  EXPECT_FALSE(assigned.Get());
  assigned = two;
  EXPECT_EQ(assigned.Raw(), 2);
  assigned = false;
  EXPECT_EQ(assigned.Raw(), 0);
  EXPECT_FALSE(assigned == two);
}

TEST(IsPosixTimezone, IsUnsupported) {
  try {
    isPosixTimezone();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unsupported method 'isPosixTimezone' call!");
  }
}

}  // namespace
}  // namespace zqlib
