/*
 * Checks how a colour's bit value, name, index and type code map onto each other, through
 * COsdColor and through the two free conversion functions. Ten of the eleven colours use one
 * number as both value and type code; "magneta" has value 2 but type code 11. The failures differ
 * as well: an unknown name gives value 0, an unknown code gives red.
 */
#include "main/lib/base/osd/osd_color.h"

#include <gtest/gtest.h>

#include <string>

#include "main/lib/base/color_type_code.h"

namespace zqlib {
namespace {

TEST(COsdColor, TheElevenColours) {
  struct Row {
    uint16_t value;
    const char* name;
    int index;
    int typeCode;
  };
  const Row rows[] = {
      {1, "red", 0, 1},       {2, "magneta", 1, 11},  {4, "green", 2, 4},         {8, "blue", 3, 8},
      {16, "yellow", 4, 16},  {32, "cyan", 5, 32},    {64, "white", 6, 64},       {128, "gray", 7, 128},
      {256, "black", 8, 256}, {512, "braun", 9, 512}, {1024, "orange", 10, 1024},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    COsdColor byName(0);
    byName.FromName(row.name);
    EXPECT_EQ(byName.Value(), row.value);
    EXPECT_STREQ(byName.GetName(), row.name);
    EXPECT_EQ(byName.ToIndex(), row.index);
    EXPECT_EQ(byName.ToTypeCode(), row.typeCode);
    // Closes the circle from type code to value; for "magneta" 2 went out as 11 and has to come
    // back as 2.
    const COsdColor byCode(byName.ToTypeCode());
    EXPECT_EQ(byCode.Value(), row.value);
  }
}

TEST(COsdColor, CodesAndNamesThatNameNoColour) {
  // 2 falls back to red because it is a colour value and not a type code.
  for (const int code : {2, 0, 3, -1, 2048, 11 * 2}) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(COsdColor(code).GetName(), "red");
  }
  // Names match byte for byte, so case, a trailing blank and the spelling "magneta" count.
  for (const char* name : {"magenta", "Red", "unknown", "", "red "}) {
    SCOPED_TRACE(name);
    COsdColor c(4);
    COsdColor& same = c.FromName(name);
    EXPECT_EQ(&same, &c);
    EXPECT_EQ(c.Value(), 0);
    EXPECT_STREQ(c.GetName(), "unknown");
    EXPECT_EQ(c.ToIndex(), 11);
    EXPECT_EQ(c.ToTypeCode(), 0);
    // An unknown colour does not survive the round trip: it gives code 0, and code 0 reads as red.
    EXPECT_STREQ(COsdColor(c.ToTypeCode()).GetName(), "red");
  }
  COsdColor c(8);
  EXPECT_EQ(c.FromName(nullptr).Value(), 0);
}

TEST(ColorTypeCode, BothDirections) {
  EXPECT_EQ(ColorFromTypeCode(11), 2);
  EXPECT_EQ(TypeCodeFromColor(2), 11);
  for (int bit = 0; bit <= 10; ++bit) {
    if (bit == 1) continue;
    EXPECT_EQ(ColorFromTypeCode(1 << bit), 1 << bit);
    EXPECT_EQ(TypeCodeFromColor(1 << bit), 1 << bit);
  }
  for (const int other : {0, 3, 6, 2048, -1}) {
    EXPECT_EQ(ColorFromTypeCode(other), 1) << other;
    EXPECT_EQ(TypeCodeFromColor(other), 0) << other;
  }
  EXPECT_EQ(ColorFromTypeCode(2), 1);
  EXPECT_EQ(TypeCodeFromColor(11), 0);
}

}  // namespace
}  // namespace zqlib
