/*
 * Checks the container that data classes derive from: members register themselves with their
 * owner, and the container walks them in that order to write, read, copy and reset. A minimal int
 * item with failure switches stands in for real members, and small classes combine it into flat,
 * nested, empty and mismatched containers. The tests cover the access filter, the log lines for
 * refused or blank work, the separate handling of values, defaults and changed flags, and the
 * state left behind when an item throws in the middle of a walk.
 */
#include "main/lib/base/fairy/fairy_container.h"

#include <gtest/gtest.h>

#include "tests/main/lib/base/fairy/fairy_test_support.h"

namespace zqlib {
namespace {

using fairy_test::Keys;
using fairy_test::LogCapture;

constexpr Token kA = TokenId("Visibility");
constexpr Token kB = TokenId("Timeout");
constexpr Token kX = TokenId("XVirtual");
constexpr Token kY = TokenId("YVirtual");
constexpr Token kChild = TokenId("Grid");

// A minimal item kind: one int32 under its token, a default, and switches
// that make its operations fail.
class TestItem : public AFairyItem {
 public:
  // The default mask of 1 meets the filter {1, 0} used by most writes here, so an item is shown
  // unless a test gives it another mask.
  TestItem(ACDataFairy* owner, Token token, int32_t initial, AFairyAccessFilter filter = {1, 0})
      : AFairyItem(owner, token, filter), value(initial), def(initial) {}

  void CopyFrom(const AFairyItem& other, bool withDefaults) override {
    // The cast is unchecked, so it relies on the container comparing the item kinds before it
    // calls this.
    const auto& o = static_cast<const TestItem&>(other);
    value = o.value;
    if (withDefaults) def = o.def;
  }
  void ToCData(Token token, CData& node, const AFairyAccessFilter&) const override {
    // Throws before anything is added, so a failing item contributes no element of its own.
    if (failWrite) throw CException();
    node.AddInt(token, value);
  }
  void FromCData(Token token, const CData& node) override {
    if (failRead) throw CDataException(uint64_t{77});
    const int32_t i = node.Find(token);
    // An absent key or another type leaves both value and flag as they were. Only the first
    // element under the token is looked at, even if a later one would hold an int.
    if (i < 0 || node.GetElement(static_cast<size_t>(i)).value.GetType() != CData::kInt) return;
    value = node.GetElement(static_cast<size_t>(i)).value.GetInt();
    // The flag records that a value was read, not that it differs from the one before.
    SetChanged();
  }
  void ResetToDefault() override {
    value = def;
    SetChanged();
  }
  void DefaultsToCData(Token token, CData& options) const override {
    options.AddNode(token).AddInt(kTokenDefault, def);
  }
  // Exposes the setter so that a test can mark an item without going through a read.
  void MarkChanged() { SetChanged(); }

  int32_t value;
  int32_t def;
  bool failWrite = false;
  bool failRead = false;
};

// Same layout, another kind.
class OtherItem : public TestItem {
 public:
  using TestItem::TestItem;
};

class Child : public CDataFairy<Child> {
 public:
  // The default constructor makes a standalone object, while the other registers it as an item of
  // an owner.
  Child() = default;
  Child(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  TestItem a{this, kA, 1};
  TestItem b{this, kB, 2};
};

class Parent : public CDataFairy<Parent> {
 public:
  // Declaration order is registration order, so the nested object sits between two plain items.
  // The ordering and failure tests need something on both sides of it.
  TestItem x{this, kX, 10};
  Child child{this, kChild};
  TestItem y{this, kY, 20};
};

// Same item count as Child, other kinds.
class Impostor : public CDataFairy<Impostor> {
 public:
  TestItem a{this, kA, 5};
  // The first item has the same kind as in Child and only the second differs, so a check that
  // stopped at the count or the first item would miss it.
  OtherItem b{this, kB, 6};
};

class Single : public CDataFairy<Single> {
 public:
  TestItem a{this, kA, 1};
};

class Empty : public CDataFairy<Empty> {};

// A data class with a write of its own.
class CustomWrite : public CDataFairy<CustomWrite> {
 public:
  CustomWrite() = default;
  CustomWrite(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  using CDataFairy::ToCData;
  CData ToCData(const AFairyAccessFilter& filter) const override {
    CData node = CDataFairy::ToCData(filter);
    // Adds an element that belongs to no registered item, so its presence in the output proves
    // that this override ran.
    node.AddBool(kY, true);
    return node;
  }
  TestItem a{this, kA, 3};
};

class CustomHolder : public CDataFairy<CustomHolder> {
 public:
  CustomWrite inner{this, kChild};
};

CData Node(std::initializer_list<std::pair<Token, int32_t>> ints) {
  CData n;
  for (const auto& [t, v] : ints) n.AddInt(t, v);
  return n;
}

// The outcomes are: the value is written, nothing is written but a warning is logged, or nothing
// happens at all.
struct FilterCase {
  uint32_t itemAccess, itemBlank, filterAccess, filterBlank;
  enum { kValue, kBlank, kNothing } outcome;
};

class BlankHolder : public CDataFairy<BlankHolder> {
 public:
  BlankHolder(uint32_t access, uint32_t blank) : item(this, kA, 9, AFairyAccessFilter{access, blank}) {}
  TestItem item;
};

TEST(CDataFairyTest, AccessFilterRule) {
  LogCapture log;
  // A value is written when the access masks of item and filter share a bit, as 6 and 2 do.
  // Otherwise the lowest bit of the item's blank mask decides: with 1 the blank path logs, with 0
  // or 2 the item is skipped. The blank mask of the filter makes no difference in these rows, not
  // even 7.
  const FilterCase cases[] = {
      {1, 0, 1, 0, FilterCase::kValue},   {1, 1, 1, 0, FilterCase::kValue},
      {1, 2, 3, 1, FilterCase::kValue},   {6, 0, 2, 0, FilterCase::kValue},
      {1, 0, 2, 0, FilterCase::kNothing}, {1, 1, 2, 0, FilterCase::kBlank},
      {1, 2, 2, 1, FilterCase::kNothing}, {1, 0, 2, 1, FilterCase::kNothing},
      {2, 1, 1, 7, FilterCase::kBlank},   {0, 1, 0, 0, FilterCase::kBlank},
      {4, 2, 3, 0, FilterCase::kNothing},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.itemAccess << "/" << tc.itemBlank << " vs " << tc.filterAccess
                                    << "/" << tc.filterBlank);
    // Lines from the previous row would otherwise be counted for this one.
    log.Clear();
    const BlankHolder holder(tc.itemAccess, tc.itemBlank);
    const CData node = holder.ToCData(AFairyAccessFilter{tc.filterAccess, tc.filterBlank});
    EXPECT_EQ(node.GetCount(), tc.outcome == FilterCase::kValue ? 1u : 0u);
    EXPECT_EQ(log.Lines().size(), tc.outcome == FilterCase::kBlank ? 1u : 0u);
  }
}

TEST(CDataFairyTest, BlankWarnings) {
  LogCapture log;
  const BlankHolder holder(1, 1);
  // Masks 1 and 2 share no bit and the blank bit is set, so the item's blank write is called. It
  // adds no element and only logs.
  EXPECT_EQ(holder.ToCData(AFairyAccessFilter{2, 0}).GetCount(), 0u);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].level, 2);
  EXPECT_EQ(
      log.Lines()[0].text,
      "virtual void AFairyItem::ToCDataBlank(Token, CData&, const AFairyAccessFilter&) const called but no "
      "implementation exists! (flags: 0x00000001 filter: 0x00000002)");

  log.Clear();
  // This calls the blank write of the container itself, so there is one container line and no line
  // from the item, and the text carries the filter alone.
  const CData blank = holder.ToCDataBlank(AFairyAccessFilter{0x1234, 1});
  EXPECT_EQ(blank.GetCount(), 0u);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].level, 2);
  EXPECT_EQ(
      log.Lines()[0].text,
      "virtual CData ACDataFairy::ToCDataBlank(const AFairyAccessFilter&) const called but no implementation "
      "exists! (filter: 0x00001234)");
}

TEST(CDataFairyTest, RegistrationOrderAndSharedTokens) {
  Parent p;
  ASSERT_EQ(p.Items().size(), 3u);
  EXPECT_EQ(p.Items()[0].item, &p.x);
  // A nested container is registered through its item base, so the comparison needs the same
  // pointer type.
  EXPECT_EQ(p.Items()[1].item, static_cast<AFairyItem*>(&p.child));
  EXPECT_EQ(p.Items()[2].token, kY);
  EXPECT_EQ(Keys(p.ToCData({1, 0})), (std::vector<std::string>{"XVirtual", "Grid", "YVirtual"}));

  class Twice : public CDataFairy<Twice> {
   public:
    TestItem first{this, kA, 1};
    TestItem second{this, kA, 2};
  } twice;
  const CData written = twice.ToCData({1, 0});
  EXPECT_EQ(Keys(written), (std::vector<std::string>{"Visibility", "Visibility"}));
  twice.FromCData(written);  // the lookup by token finds the first element
  EXPECT_EQ(twice.first.value, 1);
  // Both items share the token and find the first element, so the second one ends with 1 and its
  // own written 2 is never read back.
  EXPECT_EQ(twice.second.value, 1);
  EXPECT_TRUE(twice.second.IsChanged());
}

TEST(CDataFairyTest, ReadApplyResetAndCopyChanged) {
  Child c;
  c.FromCData(Node({{kA, 40}}));
  EXPECT_EQ(c.a.value, 40);
  EXPECT_TRUE(c.a.IsChanged());
  EXPECT_FALSE(c.b.IsChanged());  // absent key: value and flag kept
  c.ApplyCData(Node({{kB, 41}}));
  EXPECT_EQ(c.b.value, 41);
  EXPECT_TRUE(c.b.IsChanged());

  Child target;
  // The defaults are set apart from those in the source so that a copied default would show.
  target.a.def = 100;
  target.b.def = 200;
  target.b.MarkChanged();
  Child source;
  source.a.value = 7;
  source.a.def = 70;
  source.a.MarkChanged();
  source.b.value = 8;  // not marked: not copied
  target.CopyChanged(source);
  EXPECT_EQ(target.a.value, 7);
  EXPECT_EQ(target.a.def, 100);  // defaults never travel with CopyChanged
  // Taking over a changed value does not mark the target, and b below keeps the mark it already
  // had although nothing was copied into it.
  EXPECT_FALSE(target.a.IsChanged());
  EXPECT_EQ(target.b.value, 2);
  EXPECT_TRUE(target.b.IsChanged());

  target.CopyFrom(source);  // the T overload copies defaults too
  EXPECT_EQ(target.b.value, 8);
  EXPECT_EQ(target.a.def, 70);
  EXPECT_EQ(target.b.def, 2);
  source.b.def = 999;
  source.b.value = 9;
  // Without the defaults flag this copy still takes every value, marked or not: b becomes 9, while
  // its default stays 2 and does not turn into 999.
  target.CopyFrom(static_cast<const AFairyItem&>(source), false);
  EXPECT_EQ(target.b.value, 9);
  EXPECT_EQ(target.b.def, 2);

  c.ResetToDefaults();
  EXPECT_EQ(c.a.value, 1);
  EXPECT_EQ(c.b.value, 2);
  EXPECT_FALSE(c.IsChanged());  // the fairy's own flag is never set
}

TEST(CDataFairyTest, EmptyObject) {
  LogCapture log;
  Empty e, other;
  EXPECT_EQ(e.ToCData({1, 0}).GetCount(), 0u);
  CData parent;
  e.ToCDataUnder(kChild, parent, {1, 0});
  ASSERT_EQ(parent.GetCount(), 1u);
  // Even an object without items gets its child node, so the key shows up in the parent.
  EXPECT_EQ(parent.GetNodeAt(0).GetCount(), 0u);
  e.DefaultsToCDataUnder(kChild, parent);
  EXPECT_EQ(parent.GetCount(), 1u);  // found, not appended
  e.DefaultsToCDataUnder(kA, parent);
  EXPECT_EQ(Keys(parent), (std::vector<std::string>{"Grid", "Visibility"}));
  e.CopyFrom(other);
  e.CopyChanged(other);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(CDataFairyTest, UnderAndOptions) {
  Child c;
  // Key absent, or present as a number or a text: nothing read.
  CData parent = Node({{kChild, 5}});
  // The parent now holds two elements under the same token, a number and a text, and neither is a
  // node to read from.
  parent.AddString(kChild, "no node");
  c.FromCDataUnder(kChild, parent);
  c.FromCDataUnder(kA, parent);
  EXPECT_FALSE(c.a.IsChanged());
  EXPECT_FALSE(c.b.IsChanged());

  // A non-node element under the token: the defaults go into a second element.
  c.DefaultsToCDataUnder(kChild, parent);
  // The number and the text stay, and the new node becomes the third element at index 2. Compare
  // the empty object above, where an existing node was reused.
  ASSERT_EQ(parent.GetCount(), 3u);
  const CData& defaults = parent.GetNodeAt(2);
  EXPECT_EQ(Keys(defaults), (std::vector<std::string>{"Visibility", "Timeout"}));
  EXPECT_EQ(defaults.GetNodeAt(1).GetInt(kTokenDefault, -1), 2);

  CData twice;
  c.ToCDataUnder(kChild, twice, {1, 0});
  c.a.value = 99;
  c.ToCDataUnder(kChild, twice, {1, 0});
  // Values are appended as a new child on each write, unlike defaults, which go into a node
  // already there.
  ASSERT_EQ(twice.GetCount(), 2u);
  EXPECT_EQ(twice.GetNodeAt(0).GetInt(kA, 0), 1);
  EXPECT_EQ(twice.GetNodeAt(1).GetInt(kA, 0), 99);
  c.FromCDataUnder(kChild, twice);  // the first child is found
  // The first child holds 1 and the second 99, so the read takes the object back to 1.
  EXPECT_EQ(c.a.value, 1);

  CData withOptions = Node({{kX, 1}});
  // An Options node that already has content must be extended, not replaced: YVirtual stays in
  // front of the defaults added later.
  withOptions.AddOptionsNode().AddInt(kY, 3);
  c.OptionsToCData(withOptions);
  c.OptionsToCData(withOptions);  // written twice: every key twice, one Options node
  EXPECT_EQ(Keys(withOptions), (std::vector<std::string>{"XVirtual", "Options"}));
  EXPECT_EQ(Keys(withOptions.GetOptionsNode()),
            (std::vector<std::string>{"YVirtual", "Visibility", "Timeout", "Visibility", "Timeout"}));
}

TEST(CDataFairyTest, ToCDataWithOptionsPutsOptionsLast) {
  class Mixed : public CDataFairy<Mixed> {
   public:
    TestItem shown{this, kA, 1};
    // Mask 2 hides the value from filter 1, but the defaults are written without a filter, so
    // Timeout is missing from the values and still listed under Options.
    TestItem hidden{this, kB, 2, AFairyAccessFilter{2, 0}};
  } m;
  const CData node = m.ToCDataWithOptions({1, 0});
  EXPECT_EQ(Keys(node), (std::vector<std::string>{"Visibility", "Options"}));
  EXPECT_EQ(Keys(node.GetOptionsNode()), (std::vector<std::string>{"Visibility", "Timeout"}));
}

TEST(CDataFairyTest, CopyRefusals) {
  LogCapture log;
  Child c;
  Single s;
  // One item against two in Child. The 50 would appear in c if the copy went ahead for the items
  // both have.
  s.a.value = 50;
  c.CopyFrom(static_cast<const AFairyItem&>(s), true);
  c.CopyChanged(static_cast<const AFairyItem&>(s));
  EXPECT_EQ(c.a.value, 1);
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0].level, 1);
  EXPECT_EQ(log.Lines()[0].text, "Tried to clone CDataFairies of different sizes!");

  // Equal counts, other item kinds: refused as a whole.
  log.Clear();
  // The leading items match in kind, so copying while checking would already have put 5 into c.a.
  // The unchanged 1 shows that all kinds are compared before the first copy.
  Impostor imp;
  c.CopyFrom(static_cast<const AFairyItem&>(imp), true);
  EXPECT_EQ(c.a.value, 1);
  EXPECT_EQ(c.b.value, 2);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].text, "Tried to clone CDataFairies of different types!");
  log.Clear();
  c.CopyFrom(static_cast<const AFairyItem&>(c.a), true);  // not a fairy at all
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(CDataFairyTest, NestedThroughTheItemView) {
  Parent p;
  p.child.a.value = 5;
  const CData written = p.ToCData({1, 0});
  // The nested node takes the position of its registration, between XVirtual at 0 and YVirtual at
  // 2.
  ASSERT_EQ(written.FindNode(kChild), 1);
  EXPECT_EQ(written.GetNode(kChild).GetInt(kA, 0), 5);

  CData input = Node({{kX, 11}});
  input.AddNode(kChild).AddInt(kB, 22);
  p.FromCData(input);
  EXPECT_EQ(p.x.value, 11);
  EXPECT_EQ(p.child.b.value, 22);
  EXPECT_TRUE(p.child.b.IsChanged());
  // Reading into the nested object marks its items but not the object, so a copy of changed values
  // has to descend into it without asking for its own flag.
  EXPECT_FALSE(p.child.IsChanged());

  Parent copy;
  copy.child.a.def = 555;
  copy.CopyChanged(p);
  EXPECT_EQ(copy.x.value, 11);
  EXPECT_EQ(copy.child.b.value, 22);
  EXPECT_EQ(copy.child.a.value, 1);  // not changed in p
  // The nested copy follows the same rule as the outer one: changed values travel and the default
  // of 555 stays until the copy with defaults further down.
  EXPECT_EQ(copy.child.a.def, 555);
  copy.CopyFrom(static_cast<const AFairyItem&>(p), false);
  EXPECT_EQ(copy.child.a.value, 5);
  EXPECT_EQ(copy.child.a.def, 555);
  copy.CopyFrom(p);
  EXPECT_EQ(copy.child.a.def, 1);

  p.ResetToDefaults();
  // The reset reaches into the nested object and takes b from 22 back to 2.
  EXPECT_EQ(p.child.b.value, 2);

  const CData options = p.ToCDataWithOptions({1, 0});
  // The defaults of the nested items lie directly under the Grid key, with no Options node of
  // their own in between.
  const CData& described = options.GetOptionsNode().GetNode(kChild);
  EXPECT_EQ(Keys(described), (std::vector<std::string>{"Visibility", "Timeout"}));

  CustomHolder holder;
  const CData custom = holder.ToCData({1, 0});
  // The parent writes a nested object through its virtual ToCData, so the element added by the
  // override appears here too.
  EXPECT_EQ(Keys(custom.GetNode(kChild)), (std::vector<std::string>{"Visibility", "YVirtual"}));
  // The Options node is appended after the overridden write has finished, which keeps it last even
  // behind the extra element.
  EXPECT_EQ(Keys(holder.inner.ToCDataWithOptions({1, 0})),
            (std::vector<std::string>{"Visibility", "YVirtual", "Options"}));
}

TEST(CDataFairyTest, FailuresLeaveNoHalfBuiltNodeAndStopTheWalk) {
  Parent p;
  // The second nested item fails, so the first has already been written when the exception comes.
  p.child.b.failWrite = true;
  CData parent = Node({{kA, 1}});
  EXPECT_THROW(p.child.ToCDataUnder(kChild, parent, {1, 0}), CException);
  // Only the element from before the call is left; no partly filled Grid child remains in the
  // parent.
  EXPECT_EQ(parent.GetCount(), 1u);
  EXPECT_THROW(p.ToCData({1, 0}), CException);

  // YVirtual comes before the child in the input, but items are read in registration order: x,
  // then the child, then y. So y keeps 20 although its 33 was there to read.
  CData input = Node({{kX, 11}, {kY, 33}});
  input.AddNode(kChild).AddInt(kA, 44);
  p.child.b.failRead = true;
  EXPECT_THROW(p.FromCData(input), CDataException);
  // Values read before the exception stay; the container does not roll them back.
  EXPECT_EQ(p.x.value, 11);
  EXPECT_EQ(p.child.a.value, 44);  // before the failing item
  EXPECT_EQ(p.y.value, 20);        // after it: not reached
}

}  // namespace
}  // namespace zqlib
