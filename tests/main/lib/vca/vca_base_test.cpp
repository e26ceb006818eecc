/*
 * Takes an algorithm object through its life: refused while unconfigured, configured with a
 * failure, configured with success, then processing, and at last writing its settings into a CData
 * tree. TestAlgorithm returns from DoConfigure whatever the test stored in `next`, and its
 * DoProcess runs the base step first and goes on only when that gives code 0. State carries over
 * between the steps of the first test, so their order matters: the 12 stored by the failed
 * Configure is the value the later Process writes out.
 */
#include "main/lib/vca/vca_base.h"

#include <gtest/gtest.h>

#include <string>

#include "main/lib/base/fairy/fairy_simple.h"

namespace zqlib {
namespace {

constexpr Token kTokenTimeout = TokenId("Timeout");
constexpr Token kTokenData = TokenId("Data");
constexpr Token kTokenConfig = TokenId("Config");
constexpr Token kTokenId = TokenId("Id");

class TestConfiguration : public AVCABaseConfiguration {
 public:
  CFairySimpleItem<int32_t> timeout{this, kTokenTimeout, 30};
};

// One item and a DoConfigure whose result the test sets.
class TestAlgorithm : public AVCABase {
 public:
  TestAlgorithm() : AVCABase(nullptr, nullptr, &config) {}
  CDetectorResult DoConfigure() override {
    ++configures;
    return next;
  }
  CDetectorResult DoProcess(CData& output, bool* alarm) override {
    const CDetectorResult base = AVCABase::DoProcess(output, alarm);
    // A refusal from the base ends the call here, before the output gets an item or the alarm is
    // raised.
    if (base.code != 0) return base;
    output.AddInt(kTokenTimeout, config.timeout.Value());
    *alarm = true;
    return base;
  }
  using AVCABase::SetState;

  TestConfiguration config;
  CDetectorResult next;
  int configures = 0;
};

CData Tree(int32_t timeout) {
  CData t;
  t.AddInt(kTokenTimeout, timeout);
  return t;
}

TEST(VCABaseTest, ConfigureAndProcess) {
  TestAlgorithm a;
  EXPECT_FALSE(a.IsConfigured());
  EXPECT_EQ(a.GetKind(), 1);
  EXPECT_EQ(a.GetExtraData().GetCount(), 0u);

  CData output;
  output.AddInt(kTokenId, 1);
  bool alarm = true;
  // The message differs from the one DoProcess gives below, so Process refuses by itself. It also
  // clears the alarm, which starts as true, and leaves the single item in the output.
  CDetectorResult r = a.Process(output, &alarm);
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.errorClass, "");
  EXPECT_EQ(r.message, "Detector is not configured!");
  EXPECT_FALSE(alarm);
  EXPECT_EQ(output.GetCount(), 1u);

  // The base step an algorithm calls first has its own wording.
  r = a.AVCABase::DoProcess(output, &alarm);
  EXPECT_EQ(r.message, "Detector has not configured!");

  // A failing DoConfigure does not undo the settings: the item and the stored tree both hold 12,
  // yet the object stays unconfigured.
  a.next = CDetectorResult{4, "", "bad"};
  r = a.Configure(Tree(12));
  EXPECT_EQ(r.message, "bad");
  EXPECT_FALSE(a.IsConfigured());
  EXPECT_EQ(a.config.timeout.Value(), 12);
  EXPECT_EQ(a.GetConfigData().GetInt(kTokenTimeout, 0), 12);
  EXPECT_EQ(a.Process(output, &alarm).code, 4);

  a.next = CDetectorResult{};
  r = a.Configure(CData());  // an empty tree keeps the items
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(a.GetState(), 2);
  EXPECT_EQ(a.config.timeout.Value(), 12);
  // The stored tree is replaced by the empty one even though the item keeps its 12.
  EXPECT_EQ(a.GetConfigData().GetCount(), 0u);
  EXPECT_EQ(a.configures, 2);
  alarm = false;
  r = a.Process(output, &alarm);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(alarm);
  EXPECT_EQ(output.GetInt(kTokenTimeout, 0), 12);

  const struct {
    int32_t state;
    // Of these four states, 1 alone counts as not configured.
    bool configured;
  } states[] = {{1, false}, {2, true}, {3, true}, {4, true}};
  for (const auto& s : states) {
    a.SetState(s.state);
    EXPECT_EQ(a.IsConfigured(), s.configured) << s.state;
  }
}

TEST(VCABaseTest, ConfigToCData) {
  TestAlgorithm a;
  a.Configure(Tree(45));
  const AFairyAccessFilter all{0xFFFFFFFFu, 0};

  CData target;
  a.ConfigToCData(target, kTokenData, false, all);
  a.ConfigToCData(target, kTokenData, false, all);
  // The second call finds the node under kTokenData and appends to it, so 45 appears twice under
  // one node.
  ASSERT_EQ(target.GetCount(), 1u);
  const CData& node = target.GetNode(kTokenData);
  ASSERT_EQ(node.GetCount(), 2u) << "the node is reused and holds the item twice";
  EXPECT_EQ(node.GetElement(0).key, kTokenTimeout);
  EXPECT_EQ(node.GetElement(1).value.GetInt(), 45);

  CData filtered;
  a.ConfigToCData(filtered, kTokenData, false, AFairyAccessFilter{0, 0});
  // A filter of zeroes holds back the item, but the node itself is still created.
  ASSERT_EQ(filtered.GetCount(), 1u);
  EXPECT_EQ(filtered.GetNode(kTokenData).GetCount(), 0u);

  CData withOptions;
  a.ConfigToCData(withOptions, kTokenData, true, all);
  EXPECT_EQ(withOptions.GetNode(kTokenData).GetInt(kTokenTimeout, 0), 45);
  // With the third argument true, the defaults are written too, under kTokenConfig in the options
  // node.
  const CData& defaults = withOptions.GetOptionsNode().GetNode(kTokenConfig);
  EXPECT_GT(defaults.GetCount(), 0u);
  CData expected;
  a.config.DefaultsToCDataUnder(kTokenConfig, expected);
  EXPECT_EQ(defaults.GetCount(), expected.GetNode(kTokenConfig).GetCount());
  EXPECT_EQ(withOptions.GetCount(), 2u);
}

}  // namespace
}  // namespace zqlib
