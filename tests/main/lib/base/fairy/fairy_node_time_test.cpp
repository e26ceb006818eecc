/*
 * Checks the item that holds a whole CData subtree and the item that holds a time. Holder has one
 * of each, and the tests pass trees in through FromCData and out through ToCData, OptionsToCData
 * and CopyFrom. For the subtree the concern is ownership: reading, writing, copying and resetting
 * must each leave separate nodes behind. For the time it is which element types are accepted and
 * that others are ignored silently.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_node.h"
#include "tests/main/lib/base/fairy/fairy_test_support.h"

namespace zqlib {
namespace {

using fairy_test::Keys;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr Token kConfig = TokenId("Config");
constexpr Token kTime = TokenId("EventTime");

// The element count tells the trees apart in the tests: 2 for this initial tree, 1 for the one
// read later, 3 after an element is added. The nested node shows that copies reach below the top
// level.
CData Initial() {
  CData n;
  n.AddInt(TokenId("Visibility"), 1);
  n.AddNode(TokenId("Options")).AddString(TokenId("Id"), "inner");
  return n;
}

// The order of the members is the order of the written elements: config is element 0 and time is
// element 1.
class Holder : public CDataFairy<Holder> {
 public:
  CFairyCData config{this, kConfig, Initial()};
  CTUTCTime time{this, kTime, 100};
};

TEST(CFairyCDataTest, EveryNodeIsACopyOfItsOwn) {
  Holder h;
  CData wrong;
  wrong.AddString(kConfig, "not a node");
  h.FromCData(wrong);
  EXPECT_FALSE(h.config.IsChanged());
  EXPECT_EQ(h.config.Value()->GetCount(), 2u);

  CData source;
  source.AddNode(kConfig).AddInt(TokenId("Visibility"), 42);
  h.FromCData(source);
  EXPECT_TRUE(h.config.IsChanged());
  source.GetNode(kConfig).AddInt(TokenId("Visibility"), 43);  // the source changes, the item does not
  EXPECT_EQ(h.config.Value()->GetCount(), 1u);

  CData written = h.ToCData({1, 0});
  written.GetNode(kConfig).AddInt(TokenId("YVirtual"), 5);  // nor does the written tree reach back
  EXPECT_EQ(h.config.Value()->GetCount(), 1u);

  const std::shared_ptr<CData> before = h.config.Value();
  h.ResetToDefaults();
  EXPECT_NE(h.config.Value(), before);  // a held node stays valid and unchanged
  EXPECT_EQ(before->GetInt(774, 0), 42);
  EXPECT_EQ(h.config.Value()->GetCount(), 2u);
  EXPECT_EQ(h.config.Value()->GetOptionsNode().GetStringAt(0, ""), "inner");
  // Adding to the current value must not reach the default, or the next reset would bring back the
  // altered tree.
  h.config.Value()->AddInt(TokenId("YVirtual"), 9);
  EXPECT_EQ(h.config.Default()->GetCount(), 2u);

  // The subtree item contributes nothing to the options; only the time does.
  CData options;
  h.OptionsToCData(options);
  EXPECT_EQ(Keys(options.GetOptionsNode()), (std::vector<std::string>{"EventTime"}));

  Holder copy;
  copy.CopyFrom(h);
  EXPECT_NE(copy.config.Value(), h.config.Value());
  EXPECT_EQ(copy.config.Value()->GetCount(), 3u);
}

// Time elements, numeric text and doubles are taken, with doubles cut towards zero, so -1.9 gives
// -1. An int64 element, text without a number and a double that is NaN or too large leave the item
// alone and print nothing.
TEST(CTUTCTimeTest, Reads) {
  const struct {
    const char* name;
    CData node;
    // The initial value 100 doubles as the mark for "not taken", so no accepted row may expect
    // 100.
    int64_t expect;
  } cases[] = {
      {"time",
       [] {
         CData n;
         n.AddTime(kTime, 13000000000001LL);
         return n;
       }(),
       13000000000001LL},
      {"text",
       [] {
         CData n;
         n.AddString(kTime, "13000000000000");
         return n;
       }(),
       13000000000000LL},
      {"text now",
       [] {
         CData n;
         n.AddString(kTime, "now");
         return n;
       }(),
       100},
      {"double 1.9",
       [] {
         CData n;
         n.AddDouble(kTime, 1.9);
         return n;
       }(),
       1},
      {"double -1.9",
       [] {
         CData n;
         n.AddDouble(kTime, -1.9);
         return n;
       }(),
       -1},
      {"int64",
       [] {
         CData n;
         n.AddInt64(kTime, 5);
         return n;
       }(),
       100},
      {"double 1e300",
       [] {
         CData n;
         n.AddDouble(kTime, 1e300);
         return n;
       }(),
       100},
      {"double NaN",
       [] {
         CData n;
         n.AddDouble(kTime, NAN);
         return n;
       }(),
       100},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Holder h;
    CaptureStderr();
    h.FromCData(tc.node);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(h.time.Value(), tc.expect);
    EXPECT_EQ(h.time.IsChanged(), tc.expect != 100);
  }
}

TEST(CTUTCTimeTest, WriteDefaultsCopyReset) {
  Holder h;
  h.time.SetValue(7);
  const CData node = h.ToCDataWithOptions({1, 0});
  // The type is checked as well as the number, because an int64 element would not be read back by
  // this item.
  EXPECT_EQ(node.GetElement(1).value.GetType(), CData::kTime);
  EXPECT_EQ(node.GetElement(1).value.GetTime(), 7);
  const CData& d = node.GetOptionsNode().GetNode(kTime);
  ASSERT_EQ(d.GetCount(), 1u);
  EXPECT_EQ(d.KeyText(0), "Default");
  EXPECT_EQ(d.GetElement(0).value.GetType(), CData::kTime);
  EXPECT_EQ(d.GetElement(0).value.GetTime(), 100);

  Holder other;
  other.CopyFrom(static_cast<const AFairyItem&>(h), false);
  EXPECT_EQ(other.time.Value(), 7);
  other.ResetToDefaults();
  EXPECT_EQ(other.time.Value(), 100);
  EXPECT_TRUE(other.time.IsChanged());
}

}  // namespace
}  // namespace zqlib
