/*
 * Checks the defaults and conversions that apply when vehicle and plate records are read from
 * ZQData trees. The readers return the value and put its confidence in an out-parameter, so a test
 * reads that variable before the next call replaces it. A number from ReadMMRColor goes straight
 * into the FindColor lookup, which ties the reader's default to a real colour name. The group
 * record is loaded over old contents and also travels through its byte form.
 */
#include <gtest/gtest.h>

#include <string>

#include "duzudora/overlays/zq_mmr_common.h"
#include "duzudora/overlays/zq_plate_recog_common.h"

namespace duzudora {
namespace {

using enum TZQMMRData::TZQMMRViewType;

TEST(MMRReaders, ValuesConfidencesAndDefaults) {
  IZQDataPtr data = CreateZQData();
  // Starts at -1 so that the 0 expected below proves the reader writes the confidence even when
  // the item is missing.
  int32_t confidence = -1;
  EXPECT_EQ(ReadMMRView(data, confidence), vtNone);  // missing
  EXPECT_EQ(confidence, 0);
  EXPECT_EQ(ReadMMRColor(data, confidence), 0);

  data->WriteString("View", "vtSideways");
  data->WriteInteger("ViewConfidence", 40);
  // Value and confidence are read independently: an unknown name falls back to vtNone, yet its 40
  // still comes through.
  EXPECT_EQ(ReadMMRView(data, confidence), vtNone);  // no such member
  EXPECT_EQ(confidence, 40);
  data->WriteString("View", "VTREAR");
  // Member names match without regard to case.
  EXPECT_EQ(ReadMMRView(data, confidence), vtRear);

  data->WriteString("Category", "car");
  data->WriteInteger("CategoryConfidence", 91);
  data->WriteString("Make", "Skoda");
  data->WriteString("Model", "Octavia");
  data->WriteInteger("ModelConfidence", 12);
  data->WriteInteger("Color", 0x000000FF);
  data->WriteInteger("ColorConfidence", 77);
  EXPECT_EQ(ReadMMRCategory(data, confidence), "car");
  EXPECT_EQ(confidence, 91);
  // There is no MakeConfidence item, so the 91 left by the category read has to become 0.
  EXPECT_EQ(ReadMMRMake(data, confidence), "Skoda");
  EXPECT_EQ(confidence, 0);
  EXPECT_EQ(ReadMMRModel(data, confidence), "Octavia");
  EXPECT_EQ(confidence, 12);
  EXPECT_EQ(ReadMMRColor(data, confidence), 0x000000FF);
  EXPECT_EQ(confidence, 77);
  EXPECT_EQ(ReadMMRMake(nullptr, confidence), "");
}

TEST(MMRNames, ColoursAndCategories) {
  const TZQMMRNames& names = MMRNames();
  struct TColorCase {
    int32_t color;
    const char* display;  // nullptr: no match
  };
  // Red sits in the low byte and blue in the third. The match is exact over 32 bits: 0x00FFFFFE is
  // one off white and finds nothing, and 0x01000000 is not reduced to black.
  const TColorCase colors[] = {{0, "Black"},          {0x00FFFFFF, "White"},          {0x000000FF, "Red"},
                               {0x00FF0000, "Blue"},  {0x00004B96, "Brown"},          {0x0000A5FF, "Orange"},
                               {0x01000000, nullptr}, {int32_t(0xFF000000), nullptr}, {0x00FFFFFE, nullptr}};
  for (const TColorCase& c : colors) {
    // Filled with "X" beforehand, so a failed lookup must clear the record and not just return
    // false.
    TZQVehicleColorData found{"X", 1, "X"};
    EXPECT_EQ(names.FindColor(c.color, found), c.display != nullptr) << c.color;
    EXPECT_EQ(found.DisplayName, c.display ? c.display : "") << c.color;
    if (!c.display) {
      EXPECT_EQ(found.Name, "");
    }
  }
  struct TCategoryCase {
    const char* key;
    const char* display;
  };
  // Keys match in any case but are not trimmed, so "CAR " with its trailing space fails.
  const TCategoryCase categories[] = {{"CAR", "Car"},
                                      {"car", "Car"},
                                      {"cAr", "Car"},
                                      {"hvt", "Heavy Truck"},
                                      {"MotorBike", "MotorBike"},
                                      {"truck", nullptr},
                                      {"", nullptr},
                                      {"CAR ", nullptr}};
  for (const TCategoryCase& c : categories) {
    TZQVehicleCategoryData found{"X", "X"};
    EXPECT_EQ(names.FindCategory(c.key, found), c.display != nullptr) << c.key;
    EXPECT_EQ(found.DisplayName, c.display ? c.display : "") << c.key;
  }
  // A missing colour item reads 0, which is black.
  int32_t confidence = 0;
  TZQVehicleColorData found;
  EXPECT_TRUE(names.FindColor(ReadMMRColor(CreateZQData(), confidence), found));
  EXPECT_EQ(found.Name, "BLACK");
}

TEST(LPRGroupDatas, DefaultsEmptyGroupsAndRoundTrip) {
  // Old values in every field show that loading resets what the tree does not hold.
  TZQLPRGroupDatas groups{5, 6, {{1, 2}}};
  groups.LoadFromZQData(CreateZQData());
  EXPECT_EQ(groups, (TZQLPRGroupDatas{-1, -1, {}}));

  IZQDataPtr data = CreateZQData();
  data->WriteInteger("GroupIndex", 3);
  data->WriteZQData("AdditionalGroups");
  groups.AdditionalGroups = {{9, 9}};
  groups.LoadFromZQData(data);
  EXPECT_EQ(groups, (TZQLPRGroupDatas{3, -1, {}}));

  // One group item without its colour.
  data->ReadZQData("AdditionalGroups")->AddZQData()->WriteInteger("GroupIndex", 8);
  // The item was added through the pointer ReadZQData returned, so that pointer leads into the
  // tree itself and this load sees the new group.
  groups.LoadFromZQData(data);
  EXPECT_EQ(groups.AdditionalGroups, (std::vector<TZQLPRAdditionalGroupData>{{8, -1}}));

  const TZQLPRGroupDatas saved{7, 0x00FF00, {{4, 1}, {2, -1}, {9, 3}}};
  // Left null on purpose: SaveToZQData creates the tree.
  IZQDataPtr written;
  saved.SaveToZQData(written);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->GetNames(), (std::vector<std::string>{"GroupIndex", "GroupColor", "AdditionalGroups"}));
  IZQDataPtr reloaded = CreateZQData();
  reloaded->LoadFromBytes(written->SaveToBytes());
  TZQLPRGroupDatas loaded;
  loaded.LoadFromZQData(reloaded);
  EXPECT_EQ(loaded, saved);

  // A record without groups still writes the list item.
  IZQDataPtr empty;
  TZQLPRGroupDatas().SaveToZQData(empty);
  EXPECT_TRUE(empty->Exists("AdditionalGroups"));
}

TEST(StandardPlateFormat, NullAndUtf8Text) {
  EXPECT_EQ(ReadStandardPlateFormat(nullptr), "");
  IZQDataPtr data = CreateZQData();
  EXPECT_EQ(ReadStandardPlateFormat(data), "");
  const std::string arabic = "\xD8\xA3 \xD8\xA8 \xD8\xAC 1234";  // أ ب ج 1234
  data->WriteString("StandardPlateFormat", arabic);
  EXPECT_EQ(ReadStandardPlateFormat(data), arabic);
  data->WriteString("StandardPlateFormat", "A\xFF");
  EXPECT_EQ(ReadStandardPlateFormat(data), "A\xEF\xBF\xBD");  // the broken byte as U+FFFD
}

}  // namespace
}  // namespace duzudora
