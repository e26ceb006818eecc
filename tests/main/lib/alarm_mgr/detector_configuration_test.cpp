/*
 * Checks how detector and tracker configurations get their defaults, how they are written to a
 * CData tree and how they are read back. Item order and types are compared exactly, and round
 * trips are compared through the tagged byte form, so a changed, missing or reordered item shows
 * up. Further cases cover values outside the limits, the id made for a zero GUID and the wrapper
 * that nests a configuration under "Config".
 */
#include "main/lib/alarm_mgr/detector_configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cdata_nodes.h"

namespace zqlib {
namespace {

// Used for all writing in these tests; it lets through the full item lists expected below.
constexpr AFairyAccessFilter kMask1{1, 0};

using testing_support::GuidOf;
using testing_support::Keys;
using testing_support::Tagged;

// The reference FNV-1: multiply first, then fold in the byte.
int32_t ReferenceFnv1(const std::string& text) {
  // Unsigned arithmetic makes the multiplication wrap modulo 2^32, as the hash requires; signed
  // overflow would be undefined.
  uint32_t h = 2166136261u;
  // Reading the text as unsigned char keeps bytes above 127 from being sign-extended into the
  // upper bits.
  for (unsigned char c : text) h = (h * 16777619u) ^ c;
  return static_cast<int32_t>(h);
}

TEST(DetectorConfigurationTest, SimpleMotionItemsInOrder) {
  const CGuid id = GuidOf("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  const AAlarmDetectorBaseConfiguration config(id);
  const CData node = config.ToCData(kMask1);
  // Must hold before the loop below, which indexes eleven elements.
  ASSERT_EQ(Keys(node), (std::vector<std::string>{
                            "Class", "Version", "DetectorClassID", "BuiltIn", "DetectorID", "DisplayName",
                            "Description", "ViolationTimeMs", "RestoreDelayMs", "FpsLimit", "Enabled"}));
  const uint16_t types[] = {CData::kString, CData::kInt,    CData::kInt,    CData::kBool,
                            CData::kGuid,   CData::kString, CData::kString, CData::kInt64,
                            CData::kInt64,  CData::kDouble, CData::kBool};
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(node.GetElement(i).value.GetType(), types[i]) << i;
  EXPECT_EQ(node.GetElement(0).value.GetString(), "AlarmDetectorCVCASimpleMotion");
  EXPECT_EQ(node.GetElement(1).value.GetInt(), 131072);
  // The item is a signed int, and this hash has its top bit set: 0xE7D02E95 is stored as
  // -405786987. The cast allows the comparison with the hex form.
  EXPECT_EQ(static_cast<uint32_t>(node.GetElement(2).value.GetInt()), 0xE7D02E95u);
  EXPECT_EQ(node.GetElement(2).value.GetInt(), ReferenceFnv1("AlarmDetectorCVCASimpleMotion"));
  EXPECT_FALSE(node.GetElement(3).value.GetBool());
  EXPECT_EQ(*node.GetElement(4).value.GetGuid(), id);
  EXPECT_EQ(node.GetElement(5).value.GetString(), "CVCASimple motion detector");
  EXPECT_EQ(node.GetElement(6).value.GetString(), "Motion detector");
  EXPECT_EQ(node.GetElement(7).value.GetInt64(), 0);
  EXPECT_EQ(node.GetElement(8).value.GetInt64(), 0);
  EXPECT_EQ(node.GetElement(9).value.GetDouble(), 0.0);
  EXPECT_TRUE(node.GetElement(10).value.GetBool());
  EXPECT_EQ(config.violationTimeMs.Maximum(), 60000000);
  EXPECT_EQ(config.restoreDelayMs.Minimum(), 0);
}

// The class name is "AlarmDetector" plus the first string, and the class id is the hash of that
// whole name, not of the string passed in. The display name is "CVCA" plus the second string,
// which is also the description.
TEST(DetectorConfigurationTest, OtherAnalysisClassFollowsTheSameRules) {
  const AAlarmDetectorBaseConfiguration config(AnalysisClass{"CVCALineCrossing", "Line crossing detector"},
                                               CGuid());
  EXPECT_EQ(config.className.Value(), "AlarmDetectorCVCALineCrossing");
  EXPECT_EQ(config.detectorClassId.Value(), ReferenceFnv1("AlarmDetectorCVCALineCrossing"));
  EXPECT_NE(config.detectorClassId.Value(), ReferenceFnv1("AlarmDetectorCVCASimpleMotion"));
  EXPECT_EQ(config.displayName.Value(), "CVCALine crossing detector");
  EXPECT_EQ(config.description.Value(), "Line crossing detector");
}

TEST(DetectorConfigurationTest, ZeroGuidGetsANewIdAndNothingElseDiffers) {
  const AAlarmDetectorBaseConfiguration a{CGuid()};
  AAlarmDetectorVideoConfiguration b{CGuid()};
  EXPECT_FALSE(a.detectorId.Value().IsEmpty());
  EXPECT_FALSE(b.detectorId.Value().IsEmpty());
  EXPECT_NE(a.detectorId.Value(), b.detectorId.Value());
  // The ids are the one expected difference, so they are made equal first. Identical bytes then
  // show that the video configuration writes the same items and values as the base one.
  b.detectorId.Value() = a.detectorId.Value();
  EXPECT_EQ(Tagged(b.ToCData(kMask1)), Tagged(a.ToCData(kMask1)));

  // Reset keeps the new id: it is the item's default too.
  AAlarmDetectorBaseConfiguration c{CGuid()};
  const CGuid before = c.detectorId.Value();
  c.ResetToDefaults();
  EXPECT_EQ(c.detectorId.Value(), before);
}

// A value outside 0 to 60000000 is ignored, not clamped: -1 and 60000001 leave the old 1234 in
// place, while both limits themselves are accepted.
TEST(DetectorConfigurationTest, DelaysTakeOnlyValuesInsideTheLimits) {
  const struct {
    long long value;
    long long expected;
  } cases[] = {{-1, 1234}, {60000001, 1234}, {0, 0}, {60000000, 60000000}, {30000, 30000}};
  for (const auto& c : cases) {
    AAlarmDetectorBaseConfiguration config{CGuid()};
    // 1234 is neither the default 0 nor a limit, so a value that was kept can be told from one
    // that was reset or clamped.
    config.violationTimeMs.Value() = 1234;
    config.restoreDelayMs.Value() = 1234;
    CData node;
    node.AddInt64(TokenId("ViolationTimeMs"), c.value);
    node.AddInt64(TokenId("RestoreDelayMs"), c.value);
    config.FromCData(node);
    EXPECT_EQ(config.violationTimeMs.Value(), c.expected) << c.value;
    EXPECT_EQ(config.restoreDelayMs.Value(), c.expected) << c.value;
  }
}

TEST(DetectorConfigurationTest, ReadsBackWhatItWrites) {
  AAlarmDetectorBaseConfiguration config{CGuid()};
  // These values differ from the defaults (true, 0 and 0), so an item that is not read back cannot
  // go unnoticed.
  config.enabled.Value() = false;
  config.fpsLimit.Value() = 12.5;
  config.restoreDelayMs.Value() = 4000;
  config.displayName.Assign("Door");
  // A fresh object has an id of its own, so equal bytes below also prove that the id was read.
  AAlarmDetectorBaseConfiguration fresh{CGuid()};
  fresh.FromCData(config.ToCData(kMask1));
  EXPECT_EQ(Tagged(fresh.ToCData(kMask1)), Tagged(config.ToCData(kMask1)));
}

TEST(TrackerConfigurationTest, NestedUnderConfigBothWays) {
  AlarmConfig<CTrackerConfiguration> config;
  {
    const CData node = config.ToCData(kMask1);
    ASSERT_EQ(Keys(node), std::vector<std::string>{"Config"});
    const CData& inner = node.GetNode(TokenId("Config"));
    EXPECT_EQ(Keys(inner), (std::vector<std::string>{"AlwaysOn", "ShadowInfo", "Masks"}));
    EXPECT_TRUE(inner.GetElement(0).value.GetBool());
    EXPECT_FALSE(inner.GetElement(1).value.GetBool());
    // With no masks the item is still written, as an empty node.
    EXPECT_EQ(inner.GetNodeAt(2).GetCount(), 0u);
  }
  config.config.alwaysOn.Value() = false;
  config.config.shadowInfo.Value() = true;
  // The masks have different lengths, and 300 and -6 do not fit an unsigned byte, so a narrowed or
  // padded value would break the comparison.
  config.config.masks.Value() = {{1, 2, 300, 4, 5, -6}, {7, 8}};
  const std::vector<uint8_t> bytes = Tagged(config.ToCData(kMask1));
  CData back;
  // Goes through the serialised bytes, not just the tree in memory, before reading the
  // configuration back.
  ASSERT_TRUE(back.ReadTagged(bytes.data(), bytes.size()));
  AlarmConfig<CTrackerConfiguration> fresh;
  fresh.FromCData(back);
  EXPECT_FALSE(fresh.config.alwaysOn.Value());
  EXPECT_TRUE(fresh.config.shadowInfo.Value());
  EXPECT_EQ(fresh.config.masks.Value(), config.config.masks.Value());
  EXPECT_EQ(Tagged(fresh.ToCData(kMask1)), bytes);
}

// The wrapped value is a free-form tree. Without a "Config" node it is an empty tree that can
// still be dereferenced; with one, it takes over the content whatever the keys are.
TEST(AlarmConfigTest, AnyNodeUnderConfig) {
  AlarmConfig<CFairyCData> config;
  CData without;
  without.AddInt(TokenId("Name"), 1);  // "Name" only
  config.FromCData(without);
  EXPECT_EQ(config.config.Value()->GetCount(), 0u);

  CData with;
  // A reference to the node inside the outer tree, so the items added through it become part of
  // that tree.
  CData& payload = with.AddNode(TokenId("Config"));
  payload.AddCString(TokenId("Str"), "x");
  payload.AddNode(TokenId("Data")).AddInt(TokenId("Name"), 5);  // "Data" -> "Name"
  config.FromCData(with);
  EXPECT_EQ(Tagged(*config.config.Value()), Tagged(payload));
  EXPECT_EQ(Tagged(config.ToCData(kMask1)), Tagged(with));
}

}  // namespace
}  // namespace zqlib
