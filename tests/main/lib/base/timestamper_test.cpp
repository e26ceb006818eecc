/*
 * Converts times to triples of frame times in four ways and compares them with a table, using a
 * freshly constructed object whose bases are zero.
 */
#include "main/lib/base/timestamper.h"

#include <gtest/gtest.h>

namespace zqlib {
namespace {

TEST(CTimestamper, ConversionsWithZeroBases) {
  const CTimestamper timestamper;
  // The two Windows conversions subtract this value and the other two return the input unchanged.
  // So E + 1234 becomes 1234 or stays as it is, and 0 becomes -E, with no clamping at zero.
  constexpr int64_t E = 11644473600000;
  struct Case {
    int64_t t;
    CFrameTimes windows, copy, offset, offsetWindows;
  };
  const Case cases[] = {
      {E, {0, 0, 0}, {E, E, E}, {E, E, E}, {0, 0, 0}},
      {0, {-E, -E, -E}, {0, 0, 0}, {0, 0, 0}, {-E, -E, -E}},
      {E + 1234,
       {1234, 1234, 1234},
       {E + 1234, E + 1234, E + 1234},
       {E + 1234, E + 1234, E + 1234},
       {1234, 1234, 1234}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(timestamper.FromWindowsTime(c.t), c.windows);
    EXPECT_EQ(timestamper.Copy(c.t), c.copy);
    EXPECT_EQ(timestamper.WithOffsets(c.t), c.offset);
    EXPECT_EQ(timestamper.WithOffsetsFromWindowsTime(c.t), c.offsetWindows);
  }
}

}  // namespace
}  // namespace zqlib
