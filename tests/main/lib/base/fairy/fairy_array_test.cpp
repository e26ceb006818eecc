/*
 * Checks the list items of the data classes: arrays of nodes, of node values and of int16 vectors,
 * the mask variant, and arrays of whole nested objects. The first group puts each array kind into
 * a one-item holder and runs them all through one table of good and bad input, then covers
 * copying, resetting and writing. The second group does the same for nested objects, where a read
 * either updates the elements in place or rebuilds them. Both groups watch the changed flag
 * closely, because it does not simply follow the content.
 */
#include "main/lib/base/fairy/fairy_array.h"
#include "main/lib/base/fairy/fairy_simple.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/main/lib/base/fairy/fairy_test_support.h"

namespace zqlib {
namespace {

using fairy_test::Keys;

constexpr Token kList = TokenId("EventList");
using Shorts = std::vector<short>;

// The holder is templated on the item so that every array kind is driven through the same
// container code under the same key.
template <typename Item>
class OneArray : public CDataFairy<OneArray<Item>> {
 public:
  Item item{this, kList};
};
using NodeArray = OneArray<CFairyArrayItem<std::shared_ptr<CData>>>;
using ValueArray = OneArray<CFairyArrayItem<CData>>;
using ShortArray = OneArray<CFairyArrayItem<Shorts>>;
using MaskArray = OneArray<CMaskArray>;

struct Outcome {
  size_t size;
  bool changed;
  int throwsIndex;  // -1: no exception
};

// Reads the node into the item (a form with one entry beforehand) and returns what happened.
template <typename A>
Outcome Read(A& a, const CData& node) {
  Outcome out{0, false, -1};
  try {
    // The item is called directly, not through its holder, so the outcome shows the behaviour of
    // the item alone.
    a.item.FromCData(kList, node);
  } catch (const CDataException& e) {
    const std::string text = e.what();
    const std::string prefix = "Exception - Unknown index: ";
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    // The index is available only as the number at the end of the message, so it is parsed from
    // there.
    out.throwsIndex = std::stoi(text.substr(prefix.size()));
  }
  // Size and flag are taken after the catch, so a read that failed halfway still reports what it
  // left in the list.
  out.size = a.item.Value().size();
  out.changed = a.item.IsChanged();
  return out;
}

void ExpectOutcome(const Outcome& got, const Outcome& want, const char* form) {
  EXPECT_EQ(got.size, want.size) << form;
  EXPECT_EQ(got.changed, want.changed) << form;
  EXPECT_EQ(got.throwsIndex, want.throwsIndex) << form;
}

TEST(CFairyArrayItemTest, SituationTable) {
  auto child = [](std::function<void(CData&)> fill) {
    CData n;
    // The leading Id puts the list at position 1 in the parent. A reported index of 1 for the list
    // itself can therefore be told from index 0 for its first entry.
    n.AddInt(TokenId("Id"), 0);
    fill(n.AddNode(kList));
    return n;
  };
  // Each row holds the input and the expected size, flag and index for the three reading styles.
  // The node kinds stop at the first entry of a wrong type, the lenient int16 kind skips it, and
  // the mask kind also rejects a list key that holds no node. When a read throws, the index is the
  // position of the offending element.
  const struct {
    const char* name;
    CData node;
    Outcome nodes, shorts, mask;
  } cases[] = {
      {"key absent",
       [] {
         CData n;
         n.AddInt(TokenId("Id"), 0);
         return n;
       }(),
       {1, false, -1},
       {1, false, -1},
       {1, false, -1}},
      {"key present, not a node",
       [] {
         CData n;
         n.AddInt(TokenId("Id"), 0);
         n.AddInt(kList, 3);
         return n;
       }(),
       {1, false, -1},
       {1, false, -1},
       {0, false, 1}},
      {"child empty", child([](CData&) {}), {0, true, -1}, {0, false, -1}, {0, true, -1}},
      {"entry of another type",
       child([](CData& c) { c.AddInt(0, 1); }),
       {0, false, 0},
       {0, false, -1},
       {0, false, 0}},
      {"byte-array entry",
       child([](CData& c) { c.AddByteArray(0, std::make_unique<CData::ByteArray>(2, 0xFF)); }),
       {0, false, 0},
       {1, true, -1},
       {0, false, 0}},
      {"second entry bad",
       child([](CData& c) {
         // Three entries separate the styles. The node kinds keep entry 0 and fail at 1, the
         // lenient kind steps over the node and the string and keeps one array, and the mask kind
         // fails at 0 already.
         c.AddNode(0);
         c.AddShortArray(0, std::make_unique<CData::ShortArray>(2, 1));
         c.AddString(0, "x");
       }),
       {1, false, 1},
       {1, true, -1},
       {0, false, 0}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    NodeArray nodes;
    // Every list starts with one entry, so a size of 1 for an absent key means untouched and a
    // size of 0 means the read cleared it.
    nodes.item.Value().push_back(std::make_shared<CData>());
    ExpectOutcome(Read(nodes, tc.node), tc.nodes, "shared nodes");
    ValueArray values;
    values.item.Value().emplace_back();
    ExpectOutcome(Read(values, tc.node), tc.nodes, "node values");
    ShortArray shorts;
    shorts.item.Value().push_back({1});
    ExpectOutcome(Read(shorts, tc.node), tc.shorts, "lenient int16");
    MaskArray mask;
    mask.item.Value().push_back({1});
    ExpectOutcome(Read(mask, tc.node), tc.mask, "mask");
  }
}

TEST(CFairyArrayItemTest, EntriesInOrderAndWidening) {
  CData node;
  CData& list = node.AddNode(kList);
  // The three entries carry different keys on purpose: the read takes them by position and ignores
  // the keys.
  list.AddNode(TokenId("Id")).AddInt(TokenId("Visibility"), 1);
  list.AddNode(0).AddInt(TokenId("Visibility"), 2);
  list.AddNode(TokenId("Timeout")).AddInt(TokenId("Visibility"), 3);
  NodeArray nodes;
  nodes.FromCData(node);
  ASSERT_EQ(nodes.item.Value().size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nodes.item.Value()[i]->GetInt(774, 0), i + 1);
  list.GetNodeAt(0).AddInt(TokenId("YVirtual"), 0);  // entries are copies
  EXPECT_EQ(nodes.item.Value()[0]->GetCount(), 1u);

  CData bytes;
  // Bytes widen to int16 with their sign, so 0xFF becomes -1 and not 255.
  bytes.AddNode(kList).AddByteArray(0, std::make_unique<CData::ByteArray>(CData::ByteArray{0xFF, 0x01}));
  ShortArray shorts;
  shorts.FromCData(bytes);
  EXPECT_EQ(shorts.item.Value(), (std::vector<Shorts>{{-1, 1}}));
}

TEST(CFairyArrayItemTest, ResetCopyAndAppend) {
  ValueArray a;
  CData entry;
  entry.AddInt(TokenId("Visibility"), 5);
  a.item.Append(entry);
  entry.AddInt(TokenId("Visibility"), 6);
  // The entry was copied when appended, so the second integer added to the local node does not
  // show up here.
  EXPECT_EQ(a.item.Value()[0].GetCount(), 1u);
  EXPECT_FALSE(a.item.IsChanged());

  ValueArray b;
  // Only b gets a default entry, which makes it visible whether a copy replaces the defaults.
  b.item.Default().push_back(entry);
  b.CopyFrom(static_cast<const AFairyItem&>(a), false);
  EXPECT_EQ(b.item.Value().size(), 1u);
  EXPECT_EQ(b.item.Default().size(), 1u);  // defaults stay without the flag
  // The overload taking the class itself copies defaults too, so the empty default list of a
  // replaces the one entry in b.
  b.CopyFrom(a);
  EXPECT_TRUE(b.item.Default().empty());
  EXPECT_FALSE(b.item.IsChanged());
  b.ResetToDefaults();
  EXPECT_TRUE(b.item.Value().empty());
  // Values copied from another object leave the flag clear, whereas a reset sets it.
  EXPECT_TRUE(b.item.IsChanged());

  NodeArray shared;
  auto node = std::make_shared<CData>();
  shared.item.Value().push_back(node);
  NodeArray sharedCopy;
  sharedCopy.CopyFrom(shared);
  EXPECT_EQ(sharedCopy.item.Value()[0], node);  // shared entries share
}

TEST(CFairyArrayItemTest, WriteSideAndRoundTrip) {
  NodeArray empty;
  const CData e = empty.ToCDataWithOptions({1, 0});
  EXPECT_EQ(Keys(e), (std::vector<std::string>{"EventList", "Options"}));
  // An empty list is still written as an empty node under its key, so a reader can tell it from an
  // absent one.
  EXPECT_EQ(e.GetNodeAt(0).GetCount(), 0u);
  EXPECT_EQ(e.GetOptionsNode().GetCount(), 0u);  // no defaults

  ShortArray shorts;
  // The empty vector in the middle must come out as an entry of its own; dropping it would shift
  // the third one and break the round trip.
  shorts.item.Value() = {{1, 2}, {}, {-3}};
  MaskArray mask;
  mask.item.Value() = shorts.item.Value();
  const CData a = shorts.ToCData({1, 0});
  const CData b = mask.ToCData({1, 0});
  std::vector<uint8_t> ab(a.GetTaggedSize()), bb(b.GetTaggedSize());
  a.WriteTagged(ab.data());
  b.WriteTagged(bb.data());
  // Both kinds write identical bytes and differ only in how strictly they read, which is why the
  // mask item below can read the tree written by the other.
  EXPECT_EQ(ab, bb);
  const CData& list = a.GetNodeAt(0);
  ASSERT_EQ(list.GetCount(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list.GetElement(i).key, 0);
  MaskArray back;
  back.FromCData(a);
  EXPECT_EQ(back.item.Value(), shorts.item.Value());

  NodeArray nodes;
  nodes.item.Value().push_back(std::make_shared<CData>());
  nodes.item.Value()[0]->AddString(TokenId("Id"), "x");
  CData written = nodes.ToCData({1, 0});
  nodes.item.Value()[0]->AddInt(TokenId("Visibility"), 1);  // the written tree holds a copy
  EXPECT_EQ(written.GetNodeAt(0).GetNodeAt(0).GetCount(), 1u);
  NodeArray nodesBack;
  nodesBack.FromCData(written);
  EXPECT_EQ(nodesBack.item.Value()[0]->GetStringAt(0, ""), "x");
}

// A four-int element class.
class Line : public CDataFairy<Line> {
 public:
  Line() = default;
  // Lets a single element carry its own access mask, so a write can leave it out while its
  // neighbours stay.
  explicit Line(const AFairyAccessFilter& filter) : CDataFairy(filter) {}
  CFairySimpleItem<int32_t> x0{this, TokenId("X0Virtual"), 0}, y0{this, TokenId("Y0Virtual"), 0},
      x1{this, TokenId("X1Virtual"), 0}, y1{this, TokenId("Y1Virtual"), 0};
};

class Lines : public CDataFairy<Lines> {
 public:
  CFairyNestedArray<Line> lines{this, kList};
};

CData LineNodes(std::initializer_list<int32_t> x0s) {
  CData n;
  CData& list = n.AddNode(kList);
  // Only one of the four members is given, so the reads below also show what happens to members
  // whose key is missing.
  for (int32_t x : x0s) list.AddNode(0).AddInt(TokenId("X0Virtual"), x);
  return n;
}

TEST(CFairyNestedArrayTest, Reads) {
  Lines l;
  l.FromCData(CData());
  // An empty node has no list key, and the read then leaves both the elements and the flag alone.
  EXPECT_FALSE(l.lines.IsChanged());

  CData bad;
  bad.AddInt(TokenId("Id"), 0);
  // The list key holds a number at position 1, after the Id, and that position is what the message
  // reports. Unlike the node arrays above, nested arrays do not pass over this case.
  bad.AddInt(kList, 1);
  try {
    l.FromCData(bad);
    FAIL();
  } catch (const CDataException& e) {
    EXPECT_STREQ(e.what(), "Exception - Unknown index: 1");
  }

  l.FromCData(LineNodes({5, 6}));
  ASSERT_EQ(l.lines.Elements().size(), 2u);
  EXPECT_EQ(l.lines.Elements()[1]->x0.Value(), 6);
  // The count went from zero to two, so the elements were rebuilt and the list is marked.
  EXPECT_TRUE(l.lines.IsChanged());

  Lines same;
  same.lines.Elements().push_back(std::make_unique<Line>());
  same.lines.Elements().push_back(std::make_unique<Line>());
  same.lines.Elements()[1]->y1.Value() = 9;
  const Line* first = same.lines.Elements()[0].get();
  same.FromCData(LineNodes({7, 8}));  // equal count: updated in place
  EXPECT_EQ(same.lines.Elements()[0].get(), first);
  EXPECT_EQ(same.lines.Elements()[1]->x0.Value(), 8);
  EXPECT_EQ(same.lines.Elements()[1]->y1.Value(), 9);  // key missing: kept
  // The flag of the list follows its element count, not the content: x0 went from 0 to 8 in place,
  // yet the list itself stays unmarked.
  EXPECT_FALSE(same.lines.IsChanged());

  same.FromCData(LineNodes({}));
  EXPECT_TRUE(same.lines.Elements().empty());
  EXPECT_TRUE(same.lines.IsChanged());
  Lines empty;
  empty.FromCData(LineNodes({}));
  // Zero elements before and zero after count as equal, so nothing is marked, in contrast to the
  // drop from two to zero above.
  EXPECT_FALSE(empty.lines.IsChanged());

  CData second = LineNodes({1});
  // Entry 0 is a proper node and entry 1 is an int16 array, so the rebuild has one finished
  // element when it throws.
  second.GetNodeAt(0).AddShortArray(0, std::make_unique<CData::ShortArray>());
  Lines failing;
  try {
    failing.FromCData(second);
    FAIL();
  } catch (const CDataException& e) {
    EXPECT_STREQ(e.what(), "Exception - Unknown index: 1");
  }
  // The failed rebuild keeps the whole elements made before it, and nothing else.
  ASSERT_EQ(failing.lines.Elements().size(), 1u);
  // The flag would be set by a completed rebuild; the exception comes before that.
  EXPECT_FALSE(failing.lines.IsChanged());
  EXPECT_EQ(failing.ToCData({1, 0}).GetNodeAt(0).GetCount(), 1u);
  CData defaults;
  failing.OptionsToCData(defaults);
  EXPECT_EQ(Keys(defaults.GetOptionsNode().GetNodeAt(0)), (std::vector<std::string>{"Options"}));
  Lines copy;
  copy.CopyFrom(failing);
  EXPECT_EQ(copy.lines.Elements().size(), 1u);
}

TEST(CFairyNestedArrayTest, CopyResetAndWrite) {
  Lines source;
  // Reading marks x0 in every element as changed, which the copy without defaults below depends
  // on.
  source.FromCData(LineNodes({3, 4, 5}));
  source.lines.Elements()[2]->y0.Value() = 77;  // not marked changed
  Lines plain;
  // With the flag off, the target gets new elements and only the changed members are carried over,
  // so y0 stays at 0 while the full copy further down brings 77.
  plain.CopyFrom(static_cast<const AFairyItem&>(source), false);
  ASSERT_EQ(plain.lines.Elements().size(), 3u);
  EXPECT_EQ(plain.lines.Elements()[0]->x0.Value(), 3);  // read, so changed: copied
  EXPECT_EQ(plain.lines.Elements()[2]->y0.Value(), 0);  // unchanged items keep their defaults
  EXPECT_FALSE(plain.lines.IsChanged());
  Lines full;
  full.CopyFrom(source);
  EXPECT_EQ(full.lines.Elements()[2]->y0.Value(), 77);
  // A copy builds new elements from the source, so clearing the target first would lose everything
  // when both are the same object.
  source.CopyFrom(source);  // from itself
  EXPECT_EQ(source.lines.Elements().size(), 3u);
  EXPECT_EQ(source.lines.Elements()[2]->y0.Value(), 77);

  const CData written = full.ToCDataWithOptions({1, 0});
  EXPECT_EQ(Keys(written.GetNodeAt(0).GetNodeAt(1)),
            (std::vector<std::string>{"X0Virtual", "Y0Virtual", "X1Virtual", "Y1Virtual"}));
  const CData& options = written.GetOptionsNode().GetNode(kList).GetOptionsNode();
  // Three elements with four members each give 12 entries. The keys repeat for every element, so
  // index 4 starts the second block with X0Virtual again.
  EXPECT_EQ(options.GetCount(), 12u);  // each member's block three times
  EXPECT_EQ(options.KeyText(4), "X0Virtual");
  CData masked;
  full.lines.ToCData(kList, masked, {2, 0});  // no element's mask meets the filter
  EXPECT_EQ(masked.GetNodeAt(0).GetCount(), 0u);

  // This element has mask 2 and the write below uses filter 1, so it is left out. Of the x0 values
  // 3, 4 and 5 only 3 and 5 remain, and 5 moves up to position 1.
  full.lines.Elements()[1] = std::make_unique<Line>(AFairyAccessFilter{2, 0});
  const CData filtered = full.ToCData({1, 0});
  ASSERT_EQ(filtered.GetNodeAt(0).GetCount(), 2u);  // no gap
  EXPECT_EQ(filtered.GetNodeAt(0).GetNodeAt(1).GetInt(TokenId("X0Virtual"), 0), 5);

  Lines empty;
  const CData e = empty.ToCDataWithOptions({1, 0});
  EXPECT_EQ(e.GetNodeAt(0).GetCount(), 0u);
  EXPECT_EQ(e.GetOptionsNode().GetNode(kList).GetCount(), 0u);
  empty.ResetToDefaults();
  // A reset marks the list even when it was empty already.
  EXPECT_TRUE(empty.lines.IsChanged());
  full.ResetToDefaults();
  EXPECT_TRUE(full.lines.Elements().empty());
}

}  // namespace
}  // namespace zqlib
