/*
 * Checks the simple items: booleans, integers, doubles, GUIDs, binary data and strings. The first
 * half feeds single elements of many types into one-item containers and records which conversions
 * are taken, which are refused with an assertion line and which fail with an exception. The second
 * half writes containers out and checks element types, tagged bytes, default options and blank
 * forms. Value and changed flag are asserted separately, since a read can set the flag without
 * altering the value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_simple.h"
#include "tests/main/lib/base/fairy/fairy_test_support.h"
#include "tests/support/cdata_nodes.h"

namespace zqlib {
namespace {

using fairy_test::Keys;
using fairy_test::LogCapture;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using testing_support::Tagged;

constexpr Token kV = TokenId("Visibility");
// This line is compared in full, so moving the assertion within fairy_base means updating the
// number here.
constexpr const char* kRefused =
    "------------> ASSERTION FAILED at main/lib/base/fairy/fairy_base:123 : changed is false!\n";

template <typename T>
class One : public CDataFairy<One<T>> {
 public:
  explicit One(const T& initial) : item(this, kV, initial) {}
  CFairySimpleItem<T> item;
};

using Add = std::function<void(CData&)>;
// These small factories delay adding the element until the test has a node for it. All of them use
// the key kV, the one that One listens to.
Add Bool(bool v) {
  return [v](CData& n) { n.AddBool(kV, v); };
}
Add Byte(uint8_t v) {
  return [v](CData& n) { n.AddByte(kV, v); };
}
Add Short(int16_t v) {
  return [v](CData& n) { n.AddShort(kV, v); };
}
Add Int(int32_t v) {
  return [v](CData& n) { n.AddInt(kV, v); };
}
Add Int64(int64_t v) {
  return [v](CData& n) { n.AddInt64(kV, v); };
}
Add Double(double v) {
  return [v](CData& n) { n.AddDouble(kV, v); };
}
Add Text(const char* v) {
  // The lambda keeps the pointer and not the characters, so the text must outlive it; the tables
  // pass literals.
  return [v](CData& n) { n.AddString(kV, v); };
}
Add Time(int64_t v) {
  return [v](CData& n) { n.AddTime(kV, v); };
}
Add Child() {
  return [](CData& n) { n.AddNode(kV); };
}

template <typename T>
struct ReadCase {
  const char* name;
  Add add;
  // When this is false, `expect` is not looked at and the row's last value is only a filler.
  bool taken;
  T expect;
};

// Reads each element into a fresh item holding `initial`: a taken value sets
// the changed flag silently, a refused one keeps value and flag and prints the
// assertion line.
template <typename T>
void CheckReads(T initial, const std::vector<ReadCase<T>>& cases) {
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new item for each row keeps a value or flag set by one row from hiding a failure in the
    // next.
    One<T> o(initial);
    CData node;
    tc.add(node);
    // Only the read is captured, so output from building the node can't disturb the comparison.
    CaptureStderr();
    o.FromCData(node);
    const std::string err = GetCapturedStderr();
    if (tc.taken) {
      EXPECT_EQ(o.item.Value(), tc.expect);
      EXPECT_TRUE(o.item.IsChanged());
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(o.item.Value(), initial);
      EXPECT_FALSE(o.item.IsChanged());
      EXPECT_EQ(err, kRefused);
    }
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CFairySimpleItemTest, ConversionTable) {
  // Byte and short elements are refused even though 5 would fit; only bool, int32, int64, double
  // and text convert. Larger types must be in range: 2^31 is one too many, while -2^31 is just
  // accepted. Fractions are cut towards zero, and text needs only a leading number after optional
  // blanks.
  CheckReads<int32_t>(42, {
                              {"bool", Bool(true), true, 1},
                              {"byte", Byte(5), false, 0},
                              {"short", Short(5), false, 0},
                              {"int32", Int(-7), true, -7},
                              {"int64 2^31", Int64(2147483648LL), false, 0},
                              {"int64 -2^31", Int64(-2147483648LL), true, INT32_MIN},
                              {"double 3.99", Double(3.99), true, 3},
                              {"double -3.99", Double(-3.99), true, -3},
                              {"double 2^31", Double(2147483648.0), false, 0},
                              {"double NaN", Double(kNaN), false, 0},
                              {"text 12abc", Text("12abc"), true, 12},
                              {"text 3.5", Text("3.5"), true, 3},
                              {"text blank, -17, letters", Text(" -17xyz"), true, -17},
                              {"text letters", Text("abc"), false, 0},
                              {"text beyond int32", Text("2147483648"), false, 0},
                              {"time", Time(5), false, 0},
                              {"node", Child(), false, 0},
                          });
  // An int32 element is refused here although it would fit. 2^63 is the first double above the
  // range, as INT64_MAX itself has no exact double, whereas -2^63 is exact and is taken as
  // INT64_MIN.
  CheckReads<long long>(42, {
                                {"bool", Bool(false), true, 0},
                                {"int32", Int(5), false, 0},
                                {"int64", Int64(INT64_MIN), true, INT64_MIN},
                                {"double 2^63", Double(9223372036854775808.0), false, 0},
                                {"double -2^63", Double(-9223372036854775808.0), true, INT64_MIN},
                                {"double NaN", Double(kNaN), false, 0},
                                {"text", Text("  +9223372036854775807"), true, INT64_MAX},
                                {"text out of range", Text("9223372036854775808"), false, 0},
                                {"text empty", Text(""), false, 0},
                            });
  // A double accepts each of the numeric element types, including byte and short. Text, however,
  // is read as a whole number, so "2.75" gives 2.0.
  CheckReads<double>(0.5, {
                              {"text 2.75", Text("2.75"), true, 2.0},
                              {"int32 -5", Int(-5), true, -5.0},
                              {"bool", Bool(true), true, 1.0},
                              {"byte", Byte(200), true, 200.0},
                              {"short", Short(-300), true, -300.0},
                              {"int64", Int64(1LL << 40), true, 1099511627776.0},
                              {"double", Double(-1.25), true, -1.25},
                              {"text letters", Text("x"), false, 0},
                              {"time", Time(1), false, 0},
                          });
  // Text must be a complete word or digit, in any case: "yes" is refused, not read as false.
  // Numbers count as true when they differ from zero, which makes NaN true.
  CheckReads<bool>(false, {
                              {"text True", Text("True"), true, true},
                              {"text 1", Text("1"), true, true},
                              {"text yes", Text("yes"), false, false},
                              {"double NaN", Double(kNaN), true, true},
                              {"double 0", Double(0.0), true, false},
                              {"int32", Int(2), true, true},
                              {"int64 0", Int64(0), true, false},
                              {"byte", Byte(1), true, true},
                              {"short", Short(0), true, false},
                              {"time", Time(1), false, false},
                          });
  // The item starts as true so that reading false is visible. The trailing blank in the last row
  // is enough for a refusal.
  CheckReads<bool>(true, {
                             {"text false", Text("FaLsE"), true, false},
                             {"text 0", Text("0"), true, false},
                             {"text TRUE ", Text("TRUE "), false, true},
                         });
}

TEST(CFairySimpleItemTest, GuidReads) {
  const char* text = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  CGuid parsed;
  parsed.FromBracedString(text);
  // Without this check a failed parse would let the comparisons below match one empty GUID with
  // another.
  ASSERT_FALSE(parsed.IsEmpty());

  One<CGuid> fromGuid(CGuid(7));
  CData node;
  node.AddGuid(kV, std::make_unique<CGuid>(parsed));
  fromGuid.FromCData(node);
  EXPECT_EQ(fromGuid.item.Value(), parsed);
  EXPECT_TRUE(fromGuid.item.IsChanged());

  One<CGuid> fromText(CGuid(7));
  fromText.FromCData([&] {
    CData n;
    n.AddString(kV, text);
    return n;
  }());
  EXPECT_EQ(fromText.item.Value(), parsed);

  One<CGuid> emptyText(CGuid(7));
  emptyText.FromCData([] {
    CData n;
    n.AddString(kV, "");
    return n;
  }());
  EXPECT_EQ(emptyText.item.Value(), CGuid(7));  // bytes kept, still changed
  EXPECT_TRUE(emptyText.item.IsChanged());

  // Text that can't be parsed is not refused: it empties the GUID and sets the flag. This differs
  // from empty text, which keeps the old bytes.
  One<CGuid> junk(CGuid(7));
  junk.FromCData([] {
    CData n;
    n.AddString(kV, "nothing scans");
    return n;
  }());
  EXPECT_TRUE(junk.item.Value().IsEmpty());
  EXPECT_TRUE(junk.item.IsChanged());

  One<CGuid> refused(CGuid(7));
  CaptureStderr();
  refused.FromCData([] {
    CData n;
    n.AddInt(kV, 1);
    return n;
  }());
  EXPECT_EQ(GetCapturedStderr(), kRefused);
  EXPECT_FALSE(refused.item.IsChanged());

  One<CGuid> nullPayload(CGuid(7));
  CData bad;
  // The leading element moves the GUID to index 1, so the message shows that the exception names
  // the failing element's position.
  bad.AddInt(kTokenDefault, 0);
  // A GUID element with a null payload raises an exception instead of printing the assertion line,
  // and the item keeps its value.
  bad.AddGuid(kV, nullptr);
  try {
    nullPayload.FromCData(bad);
    FAIL() << "no exception";
  } catch (const CDataException& e) {
    EXPECT_STREQ(e.what(), "Exception - Unknown index: 1");
  }
  EXPECT_EQ(nullPayload.item.Value(), CGuid(7));
}

TEST(CFairySimpleItemTest, BinDataReads) {
  One<std::shared_ptr<CBinData>> o(std::make_shared<CBinData>(std::vector<uint8_t>{9}));
  auto shared = std::make_shared<CBinData>(std::vector<uint8_t>{1, 2, 3});
  CData node;
  node.AddBinData(kV, shared);
  o.FromCData(node);
  EXPECT_EQ(o.item.Value(), shared);  // the same buffer, no copy
  EXPECT_TRUE(o.item.IsChanged());

  // Text is taken as hex digits and goes into a new object, so the buffer shared with the first
  // node is left alone.
  o.FromCData([] {
    CData n;
    n.AddString(kV, "0aFF");
    return n;
  }());
  ASSERT_NE(o.item.Value(), shared);
  EXPECT_EQ(*o.item.Value()->buffer, (std::vector<uint8_t>{0x0A, 0xFF}));

  // Odd-length hex text yields no bytes but still counts as read: the null pointer is replaced by
  // an object of size 0 and the flag is set.
  One<std::shared_ptr<CBinData>> odd(nullptr);
  odd.FromCData([] {
    CData n;
    n.AddString(kV, "abc");
    return n;
  }());
  ASSERT_NE(odd.item.Value(), nullptr);
  EXPECT_EQ(odd.item.Value()->Size(), 0u);
  EXPECT_TRUE(odd.item.IsChanged());

  CaptureStderr();
  odd.FromCData([] {
    CData n;
    n.AddInt(kV, 1);
    return n;
  }());
  EXPECT_EQ(GetCapturedStderr(), kRefused);
}

class Texts : public CDataFairy<Texts> {
 public:
  CStringItem text{this, kV, "init"};
};

// A string item takes only string elements and passes over others without the assertion line that
// the other simple items print.
TEST(CStringItemTest, ReadsOnlyStringsAndAssignSetsChanged) {
  Texts t;
  CaptureStderr();
  t.FromCData([] {
    CData n;
    n.AddInt(kV, 5);
    return n;
  }());
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(t.text.Value(), "init");
  EXPECT_FALSE(t.text.IsChanged());
  t.FromCData([] {
    CData n;
    // The explicit length keeps the zero byte inside the text, which would otherwise end it after
    // "a".
    n.AddString(kV, std::string("a\0b", 3));
    return n;
  }());
  EXPECT_EQ(t.text.Value(), std::string("a\0b", 3));
  EXPECT_TRUE(t.text.IsChanged());

  Texts fresh;
  // Assigning the value it already holds still sets the flag, as does the reset below.
  fresh.text.Assign("init");
  EXPECT_TRUE(fresh.text.IsChanged());
  Texts reset;
  reset.ResetToDefaults();
  EXPECT_TRUE(reset.text.IsChanged());
  EXPECT_EQ(reset.text.Value(), "init");
}

// The last constructor argument of the item says whether it has a default. Without one, a reset
// changes neither value nor flag.
TEST(CFairySimpleItemTest, ResetAndCopyHonourTheDefaultFlag) {
  class NoDefault : public CDataFairy<NoDefault> {
   public:
    CFairySimpleItem<int32_t> item{this, kV, 3, false};
  } a, b;
  // Writing through Value() doesn't set the changed flag, which is why it can still be expected
  // clear after the reset.
  a.item.Value() = 8;
  a.ResetToDefaults();
  EXPECT_EQ(a.item.Value(), 8);
  EXPECT_FALSE(a.item.IsChanged());

  One<int32_t> withDefault(5);
  // Copying with defaults takes over the value 8, the stored default 3 and the fact that the
  // default is switched off.
  withDefault.CopyFrom(static_cast<const AFairyItem&>(a), true);
  EXPECT_EQ(withDefault.item.Value(), 8);
  EXPECT_FALSE(withDefault.item.HasDefault());
  EXPECT_EQ(withDefault.item.Default(), 3);
  // The options still carry the default 3 although HasDefault() is false; that flag governs the
  // reset, not the output.
  const CData options = withDefault.ToCDataWithOptions({1, 0});
  EXPECT_EQ(options.GetOptionsNode().GetNode(kV).GetInt(kTokenDefault, -1), 3);
}

// The items' write side, read back from the tagged bytes.
class AllKinds : public CDataFairy<AllKinds> {
 public:
  // The order of declaration is the order of the written elements. The tests below rely on it, for
  // instance when they reach the binary item as element 5.
  CFairySimpleItem<bool> b{this, TokenId("State"), true};
  CFairySimpleItem<int32_t> i{this, kV, -2};  // "Visibility"
  CFairySimpleItem<long long> q{this, TokenId("Timeout"), 1LL << 40};
  CFairySimpleItem<double> f{this, TokenId("DirectionXVirtual"), 0.5};
  CFairySimpleItem<CGuid> g{this, TokenId("DetectorID"), CGuid(0xAB)};
  CFairySimpleItem<std::shared_ptr<CBinData>> x{this, TokenId("ValidAreas"),
                                                std::make_shared<CBinData>(std::vector<uint8_t>{4, 5})};
  CStringItem s{this, TokenId("Id"), "id"};
};

// (tag, key text) of each item of a tagged list.
std::vector<std::pair<char, std::string>> Items(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<char, std::string>> items;
  size_t p = 0;
  // An item is one tag byte, one byte for the key length n, the key text, a 4-byte payload length
  // and the payload. A zero tag or the end of the bytes closes the list.
  while (p < bytes.size() && bytes[p] != 0) {
    const size_t n = bytes[p + 1];
    uint32_t len;
    // The length can start at any offset, so it is copied out instead of being read through a cast
    // pointer.
    std::memcpy(&len, &bytes[p + 2 + n], 4);
    items.emplace_back(static_cast<char>(bytes[p]),
                       std::string(bytes.begin() + p + 2, bytes.begin() + p + 2 + n));
    // The fixed parts take 1 + 1 + 4 = 6 bytes. For the key "Id" with a 2-byte payload the next
    // item starts 6 + 2 + 2 = 10 bytes further on. Skipping by length also steps over a nested
    // node as a whole.
    p += 6 + n + len;
  }
  return items;
}

TEST(FairyWriteTest, TypeCodesAndTags) {
  AllKinds all;
  const CData node = all.ToCData({1, 0});
  const uint16_t types[] = {CData::kBool, CData::kInt,     CData::kInt64, CData::kDouble,
                            CData::kGuid, CData::kBinData, CData::kString};
  ASSERT_EQ(node.GetCount(), 7u);
  for (size_t k = 0; k < 7; ++k) EXPECT_EQ(node.GetElement(k).value.GetType(), types[k]) << k;
  const auto items = Items(Tagged(node));
  const std::vector<std::pair<char, std::string>> expect{
      {'B', "State"},      {'I', "Visibility"}, {'Q', "Timeout"}, {'F', "DirectionXVirtual"},
      {'G', "DetectorID"}, {'X', "ValidAreas"}, {'S', "Id"}};
  EXPECT_EQ(items, expect);

  // Read back into a fresh object: every value survives.
  CData back;
  const auto bytes = Tagged(node);
  back.ReadTagged(bytes.data(), bytes.size());
  AllKinds other;
  // Both objects start with equal values, so one is altered first; the final comparison then
  // depends on the read restoring it.
  other.b.Value() = false;
  other.FromCData(back);
  EXPECT_EQ(Tagged(other.ToCData({1, 0})), bytes);
}

TEST(FairyWriteTest, SharedBinDataAndDefaults) {
  AllKinds all;
  const CData node = all.ToCData({1, 0});
  // The node and the item share one buffer, so the two bytes become three in a node that was
  // written earlier. Code that keeps a written node must expect such later changes.
  all.x.Value()->buffer->push_back(6);  // a change through the item shows in the node
  EXPECT_EQ(node.GetElement(5).value.GetBinData()->Size(), 3u);

  CData options;
  all.OptionsToCData(options);
  const CData& defaults = options.GetOptionsNode();
  // Every simple item has a "Default" node; the string item writes nothing.
  EXPECT_EQ(Keys(defaults), (std::vector<std::string>{"State", "Visibility", "Timeout", "DirectionXVirtual",
                                                      "DetectorID", "ValidAreas"}));
  const auto& bin = defaults.GetNode(TokenId("ValidAreas")).GetElement(0).value.GetBinData();
  EXPECT_NE(bin.get(), all.x.Default().get());      // an object of its own
  EXPECT_EQ(bin->buffer, all.x.Default()->buffer);  // over the same bytes
  EXPECT_EQ(defaults.GetNode(TokenId("Timeout")).GetElement(0).value.GetInt64(), 1LL << 40);

  // Empty buffers are written as empty binary elements.
  One<std::shared_ptr<CBinData>> none(nullptr);
  const CData withOptions = none.ToCDataWithOptions({1, 0});
  EXPECT_EQ(withOptions.GetElement(0).value.GetBinData()->Size(), 0u);
  EXPECT_EQ(withOptions.GetOptionsNode().GetNode(kV).GetElement(0).value.GetBinData()->Size(), 0u);
  // The two items are the value itself and the options node.
  EXPECT_EQ(Items(Tagged(withOptions)).size(), 2u);
}

// When the access filter doesn't admit the caller, here {1, 1} against {2, 0}, an item writes its
// blank form. For a string that is an empty string; the bool item writes no element and leaves one
// log line instead.
TEST(FairyWriteTest, BlankForms) {
  // The capture has to exist before ToCData runs, as that call produces the log line.
  LogCapture log;
  class Blanks : public CDataFairy<Blanks> {
   public:
    CStringItem s{this, TokenId("Id"), "x", AFairyAccessFilter{1, 1}};
    CFairySimpleItem<bool> b{this, TokenId("State"), true, true, AFairyAccessFilter{1, 1}};
  } blanks;
  const CData node = blanks.ToCData({2, 0});
  ASSERT_EQ(node.GetCount(), 1u);
  EXPECT_EQ(node.KeyText(0), "Id");
  EXPECT_EQ(node.GetElement(0).value.GetString(), "");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].text.find("AFairyItem::ToCDataBlank"), std::string::npos);
}

}  // namespace
}  // namespace zqlib
