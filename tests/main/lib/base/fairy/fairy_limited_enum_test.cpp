/*
 * Checks two kinds of container item: a number that accepts only values between a minimum and a
 * maximum, and an enumeration that is stored by name. Small CDataFairy classes hold one item each;
 * the tests feed them a CData through FromCData, copy or reset them, and inspect what they write
 * as values and as options. Throughout, the changed flag is checked apart from the value, since
 * the two don't always move together. Expected assertion output is captured from stderr and
 * compared as a whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_enum.h"
#include "main/lib/base/fairy/fairy_numeric.h"
#include "tests/main/lib/base/fairy/fairy_test_support.h"

namespace zqlib {
namespace {

using fairy_test::Keys;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr Token kTimeout = TokenId("Timeout");
constexpr Token kEnv = TokenId("Environment");
// The comparison covers the source position too, so moving the assertion within fairy_numeric
// means updating the number here.
constexpr const char* kContains =
    "------------> ASSERTION FAILED at main/lib/base/fairy/fairy_numeric:67 : contains is false!\n";

// The initial value also serves as the item's default, which ResetToDefaults brings back and the
// options report.
class Limited : public CDataFairy<Limited> {
 public:
  Limited(long long initial, long long lo, long long hi) : timeout(this, kTimeout, initial, lo, hi) {}
  CFairyLimitedNumericItem<long long> timeout;
};

// Builds a filled CData inside an expression, so that a table row can hold its own input node.
template <typename F>
CData With(F add) {
  CData n;
  add(n);
  return n;
}

// There are three outcomes. A value that converts and lies within the limits, both ends included,
// is taken and sets the changed flag. One that converts but lies outside is dropped silently. One
// that can't be converted is dropped with the assertion line, and this includes an int32 element,
// although 1000 would fit. Text is read up to the first character that is no digit, and 1234.9 is
// cut to 1234.
TEST(CFairyLimitedNumericItemTest, ReadsWithinTheLimits) {
  const struct {
    const char* name;
    CData node;
    bool taken;
    long long expect;
    bool reported;
  } cases[] = {
      {"lower limit", With([](CData& n) { n.AddInt64(kTimeout, 500); }), true, 500, false},
      {"upper limit", With([](CData& n) { n.AddInt64(kTimeout, 60000); }), true, 60000, false},
      {"below", With([](CData& n) { n.AddInt64(kTimeout, 499); }), false, 0, false},
      {"above", With([](CData& n) { n.AddInt64(kTimeout, 60001); }), false, 0, false},
      {"text", With([](CData& n) { n.AddString(kTimeout, " 700x"); }), true, 700, false},
      {"double", With([](CData& n) { n.AddDouble(kTimeout, 1234.9); }), true, 1234, false},
      {"int32", With([](CData& n) { n.AddInt(kTimeout, 1000); }), false, 0, true},
      {"text without number", With([](CData& n) { n.AddString(kTimeout, "soon"); }), false, 0, true},
      {"double 1e30", With([](CData& n) { n.AddDouble(kTimeout, 1e30); }), false, 0, true},
      {"double NaN", With([](CData& n) { n.AddDouble(kTimeout, NAN); }), false, 0, true},
      {"absent", With([](CData& n) { n.AddInt64(TokenId("Id"), 700); }), false, 0, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Limited l(1000, 500, 60000);
    CaptureStderr();
    l.FromCData(tc.node);
    EXPECT_EQ(GetCapturedStderr(), tc.reported ? kContains : "");
    EXPECT_EQ(l.timeout.Value(), tc.taken ? tc.expect : 1000);
    EXPECT_EQ(l.timeout.IsChanged(), tc.taken);
  }
  // The limits start at 0 here because true reads as 1, which a minimum of 500 would reject.
  Limited wide(7, 0, 100000);
  wide.FromCData(With([](CData& n) { n.AddBool(kTimeout, true); }));
  EXPECT_EQ(wide.timeout.Value(), 1);
}

TEST(CFairyLimitedNumericItemTest, CopyAndWrite) {
  Limited narrow(1000, 500, 60000);
  Limited wide(5000, 0, 100000);
  wide.timeout.Value() = 70000;
  // Without defaults the limits stay as they are, and the copied value must pass them: 70000 is
  // above 60000, so the old 1000 remains.
  narrow.CopyFrom(static_cast<const AFairyItem&>(wide), false);
  EXPECT_EQ(narrow.timeout.Value(), 1000);
  EXPECT_EQ(narrow.timeout.Maximum(), 60000);
  // A full copy brings the default and the limits along, so the same 70000 now fits under the new
  // maximum of 100000.
  narrow.CopyFrom(wide);
  EXPECT_EQ(narrow.timeout.Value(), 70000);
  EXPECT_EQ(narrow.timeout.Default(), 5000);
  EXPECT_EQ(narrow.timeout.Minimum(), 0);
  EXPECT_EQ(narrow.timeout.Maximum(), 100000);
  EXPECT_FALSE(narrow.timeout.IsChanged());

  // A value above the maximum is written as it is; the limits follow the default.
  Limited l(1000, 500, 60000);
  // Assigning through Value() bypasses the limits; they guard reading and copying, not direct
  // writes.
  l.timeout.Value() = 90000;
  const CData node = l.ToCDataWithOptions({1, 0});
  EXPECT_EQ(node.GetElement(0).value.GetInt64(), 90000);
  const CData& d = node.GetOptionsNode().GetNode(kTimeout);
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"Default", "Minimum", "Maximum"}));
  EXPECT_EQ(d.GetElement(0).value.GetInt64(), 1000);
  EXPECT_EQ(d.GetElement(1).value.GetInt64(), 500);
  EXPECT_EQ(d.GetElement(2).value.GetInt64(), 60000);
  l.ResetToDefaults();
  EXPECT_EQ(l.timeout.Value(), 1000);
  // A reset counts as a change.
  EXPECT_TRUE(l.timeout.IsChanged());
}

class Env : public CDataFairy<Env> {
 public:
  explicit Env(CameraEnvironment::Enum initial = CameraEnvironment::ceOutdoor,
               const std::vector<EnumerationEntry>& table = CameraEnvironmentEntries())
      : env(this, kEnv, initial, table) {}
  CEnumeration<CameraEnvironment::Enum> env;
};

class EventType : public CDataFairy<EventType> {
 public:
  explicit EventType(DetectorEventType::Enum initial)
      : type(this, 115, initial, DetectorEventTypeEntries()) {}
  CEnumeration<DetectorEventType::Enum> type;
};

// Names must match exactly, including case. Unlike the limited number, an enumeration ignores an
// unknown name or an element of another type without any output, and keeps its value and flag.
TEST(CEnumerationTest, ReadsAndWrites) {
  const struct {
    const char* name;
    CData node;
    int32_t expect;
    bool changed;
  } reads[] = {
      {"ceTesting", With([](CData& n) { n.AddString(kEnv, "ceTesting"); }), -1, true},
      {"ceTraffic", With([](CData& n) { n.AddString(kEnv, "ceTraffic"); }), 2, true},
      {"other case", With([](CData& n) { n.AddString(kEnv, "ceindoor"); }), 1, false},
      {"int32", With([](CData& n) { n.AddInt(kEnv, 0); }), 1, false},
      {"absent", CData(), 1, false},
  };
  for (const auto& tc : reads) {
    SCOPED_TRACE(tc.name);
    Env e;
    CaptureStderr();
    e.FromCData(tc.node);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(e.env.RawValue(), tc.expect);
    EXPECT_EQ(e.env.IsChanged(), tc.changed);
  }

  // Values are written by name. A value without a table entry, such as 3, falls back to the name
  // of the default, so reading the result back would give the default and not 3.
  const struct {
    const char* name;
    int32_t value;
    const char* written;
  } writes[] = {{"listed", -1, "ceTesting"}, {"no entry: the default's name", 3, "ceOutdoor"}};
  for (const auto& tc : writes) {
    Env e;
    e.env.SetValue(static_cast<CameraEnvironment::Enum>(tc.value));
    EXPECT_EQ(e.ToCData({1, 0}).GetElement(0).value.GetString(), tc.written) << tc.name;
  }
  EventType signal(DetectorEventType::detSignal);
  signal.type.SetValue(DetectorEventType::detUnknown);
  EXPECT_EQ(signal.ToCData({1, 0}).GetElement(0).value.GetString(), "detSignal");

  // Two names share the value 0, and the first in table order is written. The flag in an entry
  // only decides whether the name is offered in the options; it doesn't stop the name from being
  // read.
  const std::vector<EnumerationEntry> twice{{0, "first", true}, {0, "second", true}, {1, "hidden", false}};
  Env shared(CameraEnvironment::ceIndoor, twice);
  EXPECT_EQ(shared.ToCData({1, 0}).GetElement(0).value.GetString(), "first");
  shared.FromCData(With([](CData& n) { n.AddString(kEnv, "hidden"); }));  // unlisted names still read
  EXPECT_EQ(shared.env.RawValue(), 1);
}

TEST(CEnumerationTest, Defaults) {
  Env e;
  CData options;
  e.OptionsToCData(options);
  const CData& d = options.GetOptionsNode().GetNode(kEnv);
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"Values", "Default"}));
  // The names are told apart by position alone: each sits under key 0, in table order.
  const CData& values = d.GetNode(TokenId("Values"));
  std::vector<std::string> names;
  for (size_t i = 0; i < values.GetCount(); ++i) {
    EXPECT_EQ(values.GetElement(i).key, 0);
    names.push_back(values.GetElement(i).value.GetString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ceIndoor", "ceOutdoor", "ceTraffic", "ceTesting"}));
  EXPECT_EQ(d.GetElement(1).value.GetString(), "ceOutdoor");

  const std::vector<EnumerationEntry> partly{{0, "shown", true}, {1, "hidden", false}};
  // The value and default 5 are missing from this table. Writing the options then reports an
  // assertion and stores an empty default name, while "Values" still lists the one visible entry.
  Env noEntry(static_cast<CameraEnvironment::Enum>(5), partly);
  CData out;
  CaptureStderr();
  noEntry.OptionsToCData(out);
  EXPECT_EQ(GetCapturedStderr(),
            "------------> ASSERTION FAILED at main/lib/base/fairy/fairy_enum:169 : false is false!\n");
  const CData& nd = out.GetOptionsNode().GetNode(kEnv);
  EXPECT_EQ(nd.GetNode(TokenId("Values")).GetCount(), 1u);
  EXPECT_EQ(nd.GetElement(1).value.GetString(), "");
  EXPECT_EQ(noEntry.ToCData({1, 0}).GetElement(0).value.GetString(), "");  // neither value nor default named
}

TEST(CEnumerationTest, CopyAndReset) {
  Env target;
  Env testingEnv(CameraEnvironment::ceTesting);
  // Copying without defaults takes the value -1 but leaves the target's own default of 1.
  target.CopyFrom(static_cast<const AFairyItem&>(testingEnv), false);
  EXPECT_EQ(target.env.RawValue(), -1);
  EXPECT_EQ(target.env.RawDefault(), 1);

  const std::vector<EnumerationEntry> small{{7, "seven", true}};
  Env other(static_cast<CameraEnvironment::Enum>(7), small);
  target.CopyFrom(static_cast<const AFairyItem&>(other), false);  // 7 has no entry here
  EXPECT_EQ(target.env.RawValue(), -1);
  target.CopyFrom(other);  // with defaults the table comes along first
  EXPECT_EQ(target.env.RawValue(), 7);
  EXPECT_EQ(target.env.Table().size(), 1u);
  // The flag is still clear although the value went from 1 to -1 and then to 7: these copies don't
  // mark a change when the source itself is unchanged.
  EXPECT_FALSE(target.env.IsChanged());

  // The value already equals the default, yet the reset still sets the flag.
  Env reset;
  reset.ResetToDefaults();
  EXPECT_TRUE(reset.env.IsChanged());
  EXPECT_EQ(reset.env.Value(), CameraEnvironment::ceOutdoor);
}

}  // namespace
}  // namespace zqlib
