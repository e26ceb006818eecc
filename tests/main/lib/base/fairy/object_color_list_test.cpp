/*
 * Checks how a colour list maps between its int16 codes and the integers stored in a CData node,
 * and how it fails on unsuitable nodes. Reading and writing are tested apart because the mappings
 * are not inverse: several stored numbers read as code 1, while the unmapped code 3 is written as
 * 0. Reading keeps order and duplicates, whereas Add drops a code the list already holds.
 */
#include "main/lib/base/fairy/object_color_list.h"

#include <gtest/gtest.h>

namespace zqlib {
namespace {

std::vector<int32_t> Numbers(const CData& list) {
  std::vector<int32_t> out;
  for (const auto& e : list.Elements()) {
    EXPECT_EQ(e.key, 0);
    out.push_back(e.value.GetInt());
  }
  return out;
}

TEST(CObjectColorList, ReadsWithTheMapping) {
  CData node;
  CData& list = node.AddNode(kTokenObjectColors);
  for (int n : {11, 2, 8, 5, 0, 1024}) list.AddInt(0, n);
  list.AddString(0, "red");
  CObjectColorList colors;
  // The 64 must be gone afterwards, since a read replaces the old codes. Of the stored values 11
  // becomes 2, 8 and 1024 stay, and 2, 5, 0 and the text each become 1.
  colors.Add(64);
  colors.FromCData(node);
  EXPECT_EQ(colors.Codes(), (std::vector<int16_t>{2, 1, 8, 1, 1, 1024, 1}));
}

TEST(CObjectColorList, WritesAndAppends) {
  CObjectColorList colors;
  for (int16_t c : {2, 8, 3}) colors.Add(c);
  CData node;
  colors.ToCData(node, kTokenObjectColors);
  ASSERT_EQ(node.FindNode(kTokenObjectColors), 0);
  EXPECT_EQ(Numbers(node.GetNode(kTokenObjectColors)), (std::vector<int32_t>{11, 8, 0}));
  colors.ToCData(node, kTokenObjectColors);
  EXPECT_EQ(node.GetCount(), 1u);
  EXPECT_EQ(Numbers(node.GetNode(kTokenObjectColors)), (std::vector<int32_t>{11, 8, 0, 11, 8, 0}));

  CObjectColorList empty;
  CData other;
  empty.ToCData(other, 71);  // "Color": an empty child is still made
  EXPECT_EQ(other.GetNode(TokenId("Color")).GetCount(), 0u);
}

TEST(CObjectColorList, MissingOrNonNodeKeysThrow) {
  CObjectColorList colors;
  colors.SetDefaults();
  CData empty;
  try {
    colors.FromCData(empty);
    FAIL() << "no exception";
  } catch (const CDataException& e) {
    EXPECT_STREQ(e.what(), "Exception - Unknown token: ObjectColors");
  }
  // The six defaults are gone although the read threw: a failed read leaves an empty list, not the
  // previous one.
  EXPECT_TRUE(colors.Codes().empty());

  CData wrong;
  wrong.AddInt(kTokenObjectColors, 1);
  colors.SetDefaults();
  EXPECT_THROW(colors.FromCData(wrong), CDataException);
  EXPECT_THROW(colors.ToCData(wrong, kTokenObjectColors), CDataException);
  EXPECT_EQ(wrong.GetCount(), 1u);
}

TEST(CObjectColorList, DefaultsAddAndContains) {
  CObjectColorList colors;
  colors.SetDefaults();
  EXPECT_EQ(colors.Codes(), (std::vector<int16_t>{1, 8, 64, 256, 32, 16}));
  colors.Add(8);
  EXPECT_EQ(colors.Codes().size(), 6u);
  colors.Add(2);
  EXPECT_EQ(colors.Codes().size(), 7u);
  EXPECT_TRUE(colors.Contains(2));
  EXPECT_FALSE(colors.Contains(4));

  CObjectColorList defaults, fourSixteen, twoFour, none;
  defaults.SetDefaults();
  fourSixteen.Add(4);
  fourSixteen.Add(16);
  twoFour.Add(2);
  twoFour.Add(4);
  // One shared code is enough: the defaults hold 16 but not 4, and neither 2 nor 4.
  EXPECT_TRUE(defaults.ContainsAny(fourSixteen));
  EXPECT_FALSE(defaults.ContainsAny(twoFour));
  EXPECT_FALSE(defaults.ContainsAny(none));
  EXPECT_FALSE(none.ContainsAny(defaults));
}

}  // namespace
}  // namespace zqlib
