/*
 * Walks the format ids from 0 up to kPixelFormatCount and compares the horizontal and vertical
 * sample divisors with two tables, then checks that ids past the last one raise an exception
 * instead of returning a value. The tables are indexed by id, so a new format needs an entry in
 * both.
 */
#include "main/lib/base/pixel_format.h"

#include <gtest/gtest.h>

#include <string>

#include "main/lib/base/exception.h"

namespace zqlib {
namespace {

TEST(PixelFormat, SampleDivisors) {
  const int32_t across[] = {1, 1, 1, 1, 2, 2, 1, 2, 16};
  const int32_t down[] = {1, 1, 1, 1, 1, 1, 1, 2, 16};
  for (uint32_t id = 0; id < kPixelFormatCount; ++id) {
    EXPECT_EQ(GetSampleDx(id), across[id]) << id;
    EXPECT_EQ(GetSampleDy(id), down[id]) << id;
  }
}

TEST(PixelFormat, IdsAbove8AreInvalid) {
  struct Case {
    int32_t (*lookup)(uint32_t);
    uint32_t id;
    const char* text;
  };
  const Case cases[] = {
      {GetSampleDx, 9, "Exception [main/lib/base/pixel_format:507] - Invalid range"},
      {GetSampleDy, 9, "Exception [main/lib/base/pixel_format:516] - Invalid range"},
      {GetSampleDx, 0xFFFFFFFFu, "Exception [main/lib/base/pixel_format:507] - Invalid range"},
      {GetSampleDy, 100, "Exception [main/lib/base/pixel_format:516] - Invalid range"},
  };
  for (const Case& c : cases) {
    // Starts empty for each case, so a lookup that returns without throwing fails the comparison
    // below.
    std::string text;
    try {
      c.lookup(c.id);
    } catch (const CException& e) {
      text = e.what();
    }
    EXPECT_EQ(text, c.text) << c.id;
  }
}

}  // namespace
}  // namespace zqlib
