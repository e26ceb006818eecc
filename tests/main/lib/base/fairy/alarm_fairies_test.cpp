/*
 * Checks the small alarm data classes: what they write by default, which input they accept, and
 * whether their content survives being stored. Single tests look at the written nodes and at the
 * values after a read or reset. A shared template then sends each class through the tagged byte
 * form and back, and the last test places one of them inside a parent.
 */
#include "main/lib/base/fairy/alarm_fairies.h"

#include <gtest/gtest.h>

#include "tests/main/lib/base/fairy/fairy_test_support.h"
#include "tests/support/cdata_nodes.h"

namespace zqlib {
namespace {

using fairy_test::Keys;
using testing_support::Tagged;

TEST(AlarmFairiesTest, ExternalAlarmInfo) {
  ExternalAlarmInfo info;
  const CData node = info.ToCData({1, 0});
  EXPECT_EQ(Keys(node), (std::vector<std::string>{"Id", "Timeout"}));
  EXPECT_EQ(node.GetElement(0).value.GetString(), "");
  EXPECT_EQ(node.GetElement(1).value.GetType(), CData::kInt64);
  EXPECT_EQ(node.GetElement(1).value.GetInt64(), 1000);

  CData in;
  in.AddInt64(TokenId("Timeout"), 70000);
  info.FromCData(in);
  // 70000 is not accepted, and the refusal is silent: the read does not throw and the earlier 1000
  // stays. The 500 read below shows that the same key is otherwise taken.
  EXPECT_EQ(info.timeout.Value(), 1000);
  CData ok;
  ok.AddInt64(TokenId("Timeout"), 500);
  ok.AddString(TokenId("Id"), "door");
  info.FromCData(ok);
  EXPECT_EQ(info.timeout.Value(), 500);
  EXPECT_EQ(info.id.Value(), "door");
}

TEST(AlarmFairiesTest, ExternalAlarmStateResetKeepsTheId) {
  ExternalAlarmState state;
  CData in;
  in.AddString(TokenId("ID"), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  in.AddBool(TokenId("State"), true);
  state.FromCData(in);
  const CGuid read = state.id.Value();
  ASSERT_FALSE(read.IsEmpty());
  EXPECT_TRUE(state.state.Value());
  state.ResetToDefaults();
  // The reset treats the two members differently: the state falls back to false while the id read
  // from the node stays.
  EXPECT_EQ(state.id.Value(), read);
  EXPECT_FALSE(state.state.Value());
}

TEST(AlarmFairiesTest, EnvironmentWritesItsNameAndDefaults) {
  EnvironmentFairy env;
  const CData node = env.ToCDataWithOptions({1, 0});
  EXPECT_EQ(node.GetElement(0).value.GetString(), "ceOutdoor");
  const CData& d = node.GetOptionsNode().GetNode(TokenId("Environment"));
  EXPECT_EQ(d.GetNode(TokenId("Values")).GetCount(), 4u);
  EXPECT_EQ(d.GetElement(1).value.GetString(), "ceOutdoor");
}

// Writes a, reads the tagged bytes into a fresh object, and compares both writes.
template <typename T>
void ExpectRoundTrip(const T& a) {
  // The bytes include the Options node, so defaults are compared as well as values. A member lost
  // on the way would be written with its default by the fresh object, which is why the callers set
  // values that differ from the defaults, such as 59999 against a timeout of 1000.
  const std::vector<uint8_t> bytes = Tagged(a.ToCDataWithOptions({1, 0}));
  CData back;
  back.ReadTagged(bytes.data(), bytes.size());
  T fresh;
  fresh.FromCData(back);
  EXPECT_EQ(Tagged(fresh.ToCDataWithOptions({1, 0})), bytes) << typeid(T).name();
}

TEST(AlarmFairiesTest, EveryClassSurvivesTheTaggedForm) {
  CGuid id;
  id.FromBracedString("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  DetectorIdFairy detector;
  detector.detectorId.Value() = id;
  ExpectRoundTrip(detector);
  VisibilityFairy visibility;
  visibility.visibility.Value() = -3;
  ExpectRoundTrip(visibility);
  EnvironmentFairy environment;
  environment.environment.SetValue(CameraEnvironment::ceTesting);
  ExpectRoundTrip(environment);
  DetectorStateFairy state;
  state.state.Value() = 4;
  ExpectRoundTrip(state);
  ExternalAlarmInfo info;
  info.id.Assign("x");
  info.timeout.Value() = 59999;
  ExpectRoundTrip(info);
  ExternalAlarmState alarm;
  alarm.id.Value() = id;
  alarm.state.Value() = true;
  ExpectRoundTrip(alarm);
}

TEST(AlarmFairiesTest, NestedUnderAParent) {
  class Response : public CDataFairy<Response> {
   public:
    CFairySimpleItem<bool> success{this, TokenId("Success"), false};
    // Passing the owner and a token registers the whole object as one item of Response, so the
    // parent's write puts its members in a child node named Details.
    VisibilityFairy details{this, TokenId("Details")};
  } r;
  r.details.visibility.Value() = 9;
  const CData node = r.ToCData({1, 0});
  EXPECT_EQ(node.GetNode(TokenId("Details")).GetInt(TokenId("Visibility"), 0), 9);
  Response back;
  back.FromCData(node);
  EXPECT_EQ(back.details.visibility.Value(), 9);
}

}  // namespace
}  // namespace zqlib
