/*
 * Checks how the alarm records turn into CData trees and take values back from them. The response
 * record is written out with its fixed key order and its defaults, for plain node details as well
 * as for nested records. The command records are fed small request trees, and the tests look at
 * which keys and value types they accept and what stays in place when a value is absent or
 * refused.
 */
#include "main/lib/subdev/alarm_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/lib/vca/alarm_event.h"
#include "tests/main/lib/subdev/subdev_test_support.h"
#include "tests/support/cdata_nodes.h"

namespace zqlib {
namespace {

using subdev_test::kMask1;
using testing_support::Keys;
using testing_support::Tagged;

TEST(AlarmResponseTest, DefaultNodeResponse) {
  const AlarmResponse<CFairyCData> response;
  const CData node = AlarmResponseToCData(response);
  // The checks below address the elements by position, so the test stops here if the order of the
  // keys differs.
  ASSERT_EQ(Keys(node), (std::vector<std::string>{"LegacyDataEncapsulation", "Success", "Details"}));
  EXPECT_EQ(node.GetElement(0).value.GetType(), CData::kBool);
  EXPECT_TRUE(node.GetElement(0).value.GetBool());
  EXPECT_EQ(node.GetElement(1).value.GetType(), CData::kBool);
  EXPECT_FALSE(node.GetElement(1).value.GetBool());
  EXPECT_EQ(node.GetNodeAt(2).GetCount(), 0u);
}

TEST(AlarmResponseTest, NodeDetailsHaveNoDefaultToResetTo) {
  AlarmResponse<CFairyCData> response;
  CData filled;
  filled.AddNode(TokenId("Details")).AddInt(TokenId("OsdLevel"), 3);  // "Details" -> "OsdLevel"
  filled.AddBool(TokenId("Success"), true);
  response.FromCData(filled);
  // The reset puts success back to false but leaves the details node with its content, so a
  // response that is used again still carries its old details.
  response.ResetToDefaults();
  EXPECT_FALSE(response.success.Value());
  // The value was stored under "OsdLevel" and is found here by number; -1 would mean that the key
  // is gone.
  EXPECT_EQ(response.details.Value()->GetInt(493, -1), 3);
}

TEST(AlarmResponseTest, RecordDetailsNestTheirItems) {
  const struct {
    std::vector<std::string> detailKeys;
    CData node;
  } cases[] = {
      {{"OsdLevel"}, AlarmResponse<OsdLevelFairy>().ToCData(kMask1)},
      {{"Visibility"}, AlarmResponse<VisibilityFairy>().ToCData(kMask1)},
      {{"Environment"}, AlarmResponse<EnvironmentFairy>().ToCData(kMask1)},
      {{"State"}, AlarmResponse<DetectorStateFairy>().ToCData(kMask1)},
      {{"Detectors"}, AlarmResponse<DetectorStatesFairy>().ToCData(kMask1)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Keys(c.node), (std::vector<std::string>{"LegacyDataEncapsulation", "Success", "Details"}));
    EXPECT_EQ(Keys(c.node.GetNode(TokenId("Details"))), c.detailKeys);
  }
  // The record is wrapped one level deeper: "Details" holds an "OsdLevel" element, which is an int
  // of 0 by default, rather than being the number itself.
  const CData osd = AlarmResponse<OsdLevelFairy>().ToCData(kMask1);
  EXPECT_EQ(osd.GetNode(TokenId("Details")).GetElement(0).value.GetType(), CData::kInt);
  EXPECT_EQ(osd.GetNode(TokenId("Details")).GetElement(0).value.GetInt(), 0);
}

TEST(CommandRecordsTest, ManualAlarmTimeoutLimits) {
  // The accepted range is 500 to 60000, both ends included. A value outside it is replaced by the
  // default and not moved to the nearer limit: 499 gives 1000, not 500.
  const struct {
    bool present;
    long long sent;
    long long expected;
  } cases[] = {
      {false, 0, 1000}, {true, 499, 1000}, {true, 60001, 1000}, {true, 500, 500}, {true, 60000, 60000}};
  for (const auto& c : cases) {
    ExternalAlarmInfo info;
    CData request;
    request.AddCString(TokenId("Id"), "door");
    if (c.present) request.AddInt64(TokenId("Timeout"), c.sent);
    info.ApplyCData(request);
    EXPECT_EQ(info.timeout.Value(), c.expected) << c.sent;
    EXPECT_EQ(info.id.Value(), "door");
  }
}

TEST(CommandRecordsTest, EachRecordReadsOnlyItsOwnIdKey) {
  const CGuid id = CGuid::NewGuid();
  for (const Token key : {304, 305, 116}) {  // "ID", "Id", "DetectorID"
    CData request;
    request.AddGuid(key, std::make_unique<CGuid>(id));
    ExternalAlarmState state;
    DetectorIdFairy detectorId;
    DetectorFairy detector;
    state.ApplyCData(request);
    detectorId.ApplyCData(request);
    detector.ApplyCData(request);
    // Comparing two truth values checks both directions at once: the right key must set the id and
    // a wrong key must leave it alone. "Id" is a key that none of these three records takes.
    EXPECT_EQ(state.id.Value() == id, key == 304) << key;
    EXPECT_EQ(detectorId.detectorId.Value() == id, key == 116) << key;
    EXPECT_EQ(detector.detectorId.Value() == id, key == 116) << key;
  }
  // "Id" of a manual alarm is text: a GUID there is no text and is not taken.
  CData request;
  request.AddGuid(TokenId("Id"), std::make_unique<CGuid>(id));
  ExternalAlarmInfo info;
  info.ApplyCData(request);
  EXPECT_EQ(info.id.Value(), "");
}

TEST(CommandRecordsTest, DetectorRecord) {
  DetectorFairy detector;
  EXPECT_EQ(Keys(detector.ToCData(kMask1)),
            (std::vector<std::string>{"DetectorID", "DetectorClass", "Config"}));
  CData request;
  request.AddCString(TokenId("DetectorClass"), "AlarmDetectorCVCASimpleMotion");
  // A request that names just the class sets it and leaves the config as an empty node, so a
  // partial request does no harm to the other fields.
  detector.ApplyCData(request);
  EXPECT_EQ(detector.detectorClass.Value(), "AlarmDetectorCVCASimpleMotion");
  EXPECT_EQ(detector.config.Value()->GetCount(), 0u);

  CData withConfig;
  withConfig.AddNode(TokenId("Config")).AddBool(TokenId("Enabled"), false);  // "Config" -> "Enabled"
  detector.ApplyCData(withConfig);
  EXPECT_EQ(Tagged(*detector.config.Value()), Tagged(withConfig.GetNode(TokenId("Config"))));
}

}  // namespace
}  // namespace zqlib
