/*
 * Checks the lookups that turn codes from device results into colours, names and age ranges. The
 * same colour codes go through both GetColorCodeColor and GetColorCode, which have to agree.
 * Unknown codes must give neutral values such as 0, an empty name or "Unknown", and ReadAgeGroup
 * must leave the caller's group alone when it finds nothing.
 */
#include "duzudora/overlays/zq_device_colors.h"

#include <gtest/gtest.h>

#include <string>

#include "duzudora/overlays/zq_plv_types.h"

namespace duzudora {
namespace {

TEST(DeviceColorTable, ColoursOfCodes) {
  struct TCase {
    int32_t code;
    uint32_t color;
  };
  // Codes 2 to 18 are opaque and 22 to 38 half transparent; everything around and between them
  // gives 0. The two extreme integers make sure that range checks and offsets cope with any code a
  // device may send.
  const TCase cases[] = {{-1, 0},
                         {0, 0},
                         {1, 0},
                         {2, 0xFF000000u},
                         {3, 0xFFFFFFFFu},
                         {5, 0xFFA0A0A4u},
                         {7, 0xFFFF0000u},
                         {18, 0xFF808000u},
                         {19, 0},
                         {20, 0},
                         {21, 0},
                         {22, 0x80000000u},
                         {25, 0x80A0A0A4u},
                         {27, 0x80FF0000u},
                         {38, 0x80808000u},
                         {39, 0},
                         {INT32_MIN, 0},
                         {INT32_MAX, 0}};
  for (const TCase& c : cases) EXPECT_EQ(GetColorCodeColor(c.code), c.color) << c.code;
}

TEST(DeviceColorTable, EntriesCarryTheirCodeAndName) {
  struct TCase {
    int32_t code;
    const char* name;
    // For an unknown code the entry carries 0, not the code that was asked for, so callers can
    // tell it from a real colour.
    int32_t entryCode;
  };
  const TCase cases[] = {{2, "Black", 2},
                         {4, "Dark Gray", 4},
                         {9, "Blue", 9},
                         {17, "Dark Magenta", 17},
                         {23, "Transparent White", 23},
                         {38, "Transparent Dark Yellow", 38},
                         {1, "", 0},
                         {20, "", 0},
                         {99, "", 0},
                         {-5, "", 0}};
  for (const TCase& c : cases) {
    const TZQTorvikColorCode entry = GetColorCode(c.code);
    EXPECT_EQ(entry.ColorName, c.name) << c.code;
    EXPECT_EQ(entry.ColorCode, c.entryCode) << c.code;
    EXPECT_EQ(entry.Color, GetColorCodeColor(c.code)) << c.code;
  }
  // Every transparent colour is its opaque twin at alpha $80.
  for (int32_t code = 2; code <= 18; ++code) {
    // For example, code 7 is 0xFFFF0000; keeping its colour bits and setting alpha 0x80 gives
    // 0x80FF0000, the value of code 27.
    EXPECT_EQ(GetColorCodeColor(code + 20), (GetColorCodeColor(code) & 0xFFFFFFu) | 0x80000000u) << code;
    EXPECT_EQ(GetColorCode(code + 20).ColorName, "Transparent " + GetColorCode(code).ColorName) << code;
  }
}

TEST(DeviceTexts, ColourIndexAndGender) {
  EXPECT_EQ(ColorIndexToText(TZQLPRColor::lprUnknown), "No color");
  EXPECT_EQ(ColorIndexToText(TZQLPRColor::lprYellow), "Yellow");
  // A value cast from outside the named colours must end in the same text as the unknown one.
  EXPECT_EQ(ColorIndexToText(TZQLPRColor(7)), "No color");
  EXPECT_EQ(GenderToText(PLV_GENDER_MALE), "Male");
  EXPECT_EQ(GenderToText(PLV_GENDER_FEMALE), "Female");
  EXPECT_EQ(GenderToText(PLV_GENDER_UNIDENTIFIED), "Unknown");
  EXPECT_EQ(GenderToText(TPLVGender(200)), "Unknown");
}

TEST(AgeGroups, DefaultsAndTheResultsOwnGroup) {
  struct TCase {
    int32_t age;
    bool found;
    TPLVAgeGroup group;
  };
  // Negative bounds that no group has, so an untouched result can be told from one that was filled
  // in.
  const TPLVAgeGroup before{-3, -4};
  // Both bounds belong to a group: age 7 is still in 1 to 7 and 8 starts the next one. Ages 0 and
  // 101 fall outside all groups.
  const TCase cases[] = {{30, true, {19, 34}},   {1, true, {1, 7}},  {7, true, {1, 7}},   {8, true, {8, 18}},
                         {100, true, {57, 100}}, {0, false, before}, {101, false, before}};
  for (const TCase& c : cases) {
    TPLVAgeGroup group = before;
    EXPECT_EQ(ReadAgeGroup(c.age, CreateZQData(), group), c.found) << c.age;
    EXPECT_EQ(group.Lo, c.group.Lo) << c.age;
    EXPECT_EQ(group.Hi, c.group.Hi) << c.age;
  }
  TPLVAgeGroup group = before;
  // A null result is treated like an empty one, and the default groups apply.
  EXPECT_TRUE(ReadAgeGroup(30, nullptr, group));
  EXPECT_EQ(group.Lo, 19);

  // The result's own group wins, a missing bound keeps the caller's.
  IZQDataPtr data = CreateZQData();
  data->WriteZQData("AgeGroup")->WriteInteger("Lo", 20);
  group = {5, 60};
  // Age 300 is in no default group, so success here shows that the age is not looked up once the
  // result has a group of its own.
  EXPECT_TRUE(ReadAgeGroup(300, data, group));
  EXPECT_EQ(group.Lo, 20);
  EXPECT_EQ(group.Hi, 60);

  const TPLVAgeGroup saved{12, 44};
  TPLVAgeGroup loaded;
  // Saving and loading must use the same names for the bounds, or these values would not survive
  // the round trip.
  loaded.LoadFromZQData(saved.SaveToZQData());
  EXPECT_EQ(loaded.Lo, 12);
  EXPECT_EQ(loaded.Hi, 44);
}

TEST(AgeGroups, AgeInRangeStaysWithinAByte) {
  // The bounds reach far beyond 0 to 255 on both sides, so only the byte limit can reject -1 and
  // 256.
  const TPLVAgeGroup wide{-10, 1000};
  EXPECT_TRUE(wide.AgeInRange(0));
  EXPECT_TRUE(wide.AgeInRange(255));
  EXPECT_FALSE(wide.AgeInRange(-1));
  EXPECT_FALSE(wide.AgeInRange(256));
  const TPLVAgeGroup group{19, 34};
  EXPECT_FALSE(group.AgeInRange(18));
  EXPECT_TRUE(group.AgeInRange(34));
  EXPECT_FALSE(group.AgeInRange(35));
}

}  // namespace
}  // namespace duzudora
