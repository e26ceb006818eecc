/*
 * Tests the list templates in their plain form and in the keyed form that pairs each item with a
 * value. Small helpers fill the lists, and the ownership tests hand them objects that log their id
 * on destruction, so the exact order of frees can be compared. Raised errors are compared as text,
 * with "no error" standing for a call that went through. The log belongs to the fixture and so
 * outlives the lists a test creates, which may still free objects as the test body ends.
 */
#include "duzudora/core/zq_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/platform/win/win_types.h"
#include "tests/support/list_errors.h"

namespace duzudora {
namespace {

using duztest::ListErrorOf;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using StringVector = std::vector<std::string>;

std::shared_ptr<TZQList<std::string>> MakeList(const StringVector& AItems) {
  auto l = std::make_shared<TZQList<std::string>>();
  l->AddRange(AItems);
  return l;
}

// Each value is the starting index of its key, so {"a", "b", "c"} gives (a, 0), (b, 1), (c, 2) and
// a later look at the values shows where each entry went.
std::shared_ptr<TZQList<std::string, int32_t>> MakeKeyed(const StringVector& AKeys) {
  auto l = std::make_shared<TZQList<std::string, int32_t>>();
  for (size_t i = 0; i < AKeys.size(); ++i) l->AddObject(AKeys[i], static_cast<int32_t>(i));
  return l;
}

// An object that writes its id into a shared log when it is freed, with the
// count its owning list had at that moment.
struct FreeLog {
  std::vector<int> ids;
  std::vector<int32_t> countsSeen;
  // Null turns the count recording off. The pointer does not own the list and must be reset before
  // the list is destroyed, because objects freed by its destructor would otherwise ask a dying
  // list for its count.
  IZQCommonBaseList<TObject*>* list = nullptr;
};

class Counted : public TObject {
 public:
  Counted(int AId, FreeLog* ALog) : FId(AId), FLog(ALog) {}
  ~Counted() override {
    FLog->ids.push_back(FId);
    if (FLog->list) FLog->countsSeen.push_back(FLog->list->GetCount());
  }
  int Id() const { return FId; }

 private:
  int FId;
  FreeLog* FLog;
};

// --- default comparers ------------------------------------------------------

TEST(ZQListComparer, DefaultOrderOfTheElementTypes) {
  using S = TZQDefaultOrder<std::string>;
  EXPECT_LT(S::Compare("ab", "abc"), 0) << "a prefix first";
  // 0xC3 is 195 against 122 for 'z'; read as a signed char it would be -61 and sort first.
  EXPECT_GT(S::Compare("\xC3\xA9", "z"), 0) << "bytes compare unsigned";
  EXPECT_GT(S::Compare("a", "B"), 0) << "ordinal, case-sensitive";
  using W = TZQDefaultOrder<std::u16string>;
  EXPECT_GT(W::Compare(u"\xE9", u"z"), 0);
  // 0xD83D is below 0xFF21, although the pair encodes U+1F600, which lies above U+FF21.
  EXPECT_LT(W::Compare(u"\xD83D\xDE00", u"\xFF21"), 0) << "UTF-16 code units, not code points";

  TGUID a, b;
  a.D1 = 0x0100;  // bytes 00 01 ...
  b.D1 = 0x0001;  // bytes 01 00 ...
  // As numbers D1 is 256 against 1, but the first byte in memory, 00 against 01, decides.
  EXPECT_LT(TZQDefaultOrder<TGUID>::Compare(a, b), 0) << "GUIDs byte by byte";
  EXPECT_TRUE(TZQDefaultOrder<TGUID>::Equals(a, a));

  int x = 0, y = 0;
  TNotifyEvent e1, e2, e3;
  e1.Data = e2.Data = &x;
  e3.Data = &y;
  EXPECT_TRUE(TZQDefaultOrder<TNotifyEvent>::Equals(e1, e2));
  EXPECT_FALSE(TZQDefaultOrder<TNotifyEvent>::Equals(e1, e3)) << "same code, other object";
  EXPECT_NE(TZQDefaultOrder<TNotifyEvent>::Compare(e1, e3), 0);

  auto p = std::make_shared<int>(1), q = std::make_shared<int>(1);
  EXPECT_FALSE(TZQDefaultOrder<std::shared_ptr<int>>::Equals(p, q)) << "references by identity";
  EXPECT_EQ(TZQDefaultOrder<int32_t>::Compare(-5, 3), -1);
}

// --- search, insert, move -------------------------------------------------------

TEST(ZQList, FindAddAndInsert) {
  auto empty = MakeList({});
  int32_t index = -9;
  EXPECT_FALSE(empty->Find("a", index));
  EXPECT_EQ(index, 0);

  auto l = MakeList({"a", "b", "a"});
  EXPECT_TRUE(l->Find("a", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(l->Find("z", index));
  // A miss reports the count, the place where the item would be appended.
  EXPECT_EQ(index, 3);

  l->Add("a");
  EXPECT_EQ(l->GetCount(), 4);
  l->AddIfNotExists("a");
  l->AddIfNotExists("c");
  EXPECT_THAT(l->GetItems(), ElementsAre("a", "b", "a", "a", "c"));

  l->Insert(5, "end");
  EXPECT_EQ(l->Last(), "end");
  EXPECT_EQ(ListErrorOf([&] { l->Insert(7, "x"); }), "List index out of bounds (7)");
  l->Insert(0, "front");
  EXPECT_EQ(l->First(), "front");

  auto keyed = MakeKeyed({"a"});
  EXPECT_EQ(ListErrorOf([&] { keyed->Insert(2, "x"); }), "List index out of bounds (2)");
  keyed->Insert(1, "b");
  // Insert takes a key alone, so the new entry gets the value type's default.
  EXPECT_EQ(keyed->GetObjectByItem("b"), 0);
}

TEST(ZQList, FindWithAGivenEquality) {
  TZQList<std::string> l([](const std::string& a, const std::string& b) { return a.size() == b.size(); });
  l.AddRange(StringVector{"a", "bb", "ccc"});
  EXPECT_EQ(l.IndexOf("xx"), 1);
  struct Calls : IEqualityComparer<int32_t> {
    std::vector<std::pair<int32_t, int32_t>> seen;
    bool Equals(const int32_t& a, const int32_t& b) override {
      seen.emplace_back(a, b);
      return a == b;
    }
    int32_t GetHashCode(const int32_t&) override { return 0; }
  };
  auto calls = std::make_shared<Calls>();
  TZQList<int32_t, int32_t> keyed{std::shared_ptr<IEqualityComparer<int32_t>>(calls)};
  keyed.AddObject(7, 1);
  keyed.AddObject(8, 2);
  EXPECT_EQ(keyed.IndexOf(8), 1);
  // The search runs from the front and stops at the hit. The two AddObject calls made no
  // comparison, or more pairs would show here.
  EXPECT_THAT(calls->seen, ElementsAre(std::pair(7, 8), std::pair(8, 8))) << "the list's key comes first";
}

TEST(ZQList, MoveTable) {
  struct Case {
    int32_t from, to;
    StringVector after;
    const char* error;
  };
  // Equal indices return before any range check, so 9 to 9 passes on three items. For 0 to 3 the
  // target is one past the last valid index 2, and the list must come out unchanged.
  const Case cases[] = {
      {0, 2, {"b", "c", "a"}, nullptr},
      {2, 0, {"c", "a", "b"}, nullptr},
      {1, 1, {"a", "b", "c"}, nullptr},
      {9, 9, {"a", "b", "c"}, nullptr},
      {0, 3, {"a", "b", "c"}, "List index out of bounds (3)"},
  };
  for (const Case& c : cases) {
    auto l = MakeList({"a", "b", "c"});
    EXPECT_EQ(ListErrorOf([&] { l->Move(c.from, c.to); }), c.error ? c.error : "no error");
    EXPECT_EQ(l->GetItems(), c.after) << c.from << "->" << c.to;
    auto k = MakeKeyed({"a", "b", "c"});
    EXPECT_EQ(ListErrorOf([&] { k->Move(c.from, c.to); }), c.error ? c.error : "no error");
    EXPECT_EQ(k->GetItems(), c.after) << c.from << "->" << c.to;
  }
  auto k = MakeKeyed({"a", "b", "c"});
  k->Move(0, 2);
  EXPECT_THAT(k->GetObjects(), ElementsAre(1, 2, 0)) << "values move with their keys";
  EXPECT_EQ(ListErrorOf([&] { MakeList({})->Move(2, 2); }), "no error");
  // With both indices out of range the message tells which is checked first: the target in a plain
  // list, the source in a keyed one.
  EXPECT_EQ(ListErrorOf([&] { MakeList({"a", "b", "c"})->Move(5, 7); }), "List index out of bounds (7)");
  EXPECT_EQ(ListErrorOf([&] { MakeKeyed({"a", "b", "c"})->Move(5, 7); }), "List index out of bounds (5)");
}

// --- sorting ------------------------------------------------------------------

TEST(ZQList, SortingWithAndWithoutComparers) {
  int calls = 0;
  auto counting = [&](const std::string& a, const std::string& b) {
    ++calls;
    return TZQDefaultOrder<std::string>::Compare(a, b);
  };
  auto one = MakeList({"x"});
  one->Sort(TComparison<std::string>(counting));
  EXPECT_EQ(calls, 0) << "one item calls no comparer";

  auto l = MakeList({"d", "a", "c", "b", "a"});
  l->Sort(TComparison<std::string>());  // nil: the default order
  EXPECT_THAT(l->GetItems(), ElementsAre("a", "a", "b", "c", "d"));
  l->Sort(TComparer<std::string>::Construct([](const std::string& a, const std::string& b) {
    return TZQDefaultOrder<std::string>::Compare(b, a);
  }));
  EXPECT_THAT(l->GetItems(), ElementsAre("d", "c", "b", "a", "a"));

  TZQList<std::string, int32_t> k;
  k.AddObject("b", 1);
  k.AddObject("a", 2);
  k.AddObject("a", 1);
  // A null comparer falls back to the default order of the whole entry: the two "a" keys tie, so
  // their values 1 and 2 decide.
  k.Sort(std::shared_ptr<IComparer<TZQListItem<std::string, int32_t>>>());
  EXPECT_THAT(k.GetItems(), ElementsAre("a", "a", "b"));
  EXPECT_THAT(k.GetObjects(), ElementsAre(1, 2, 1)) << "keys, then values";

  k.SortObjects(TComparison<int32_t>());
  EXPECT_THAT(k.GetObjects(), ElementsAre(1, 1, 2));
  // The entries (a, 1) and (b, 1) tie by value and may come in either order, so only the last slot
  // is checked by key.
  EXPECT_EQ(k.GetItem(2), "a") << "the entry with value 2 is (a, 2)";
  k.Sort(TComparison<std::string>(
      [](const std::string& a, const std::string& b) { return a < b ? 1 : (b < a ? -1 : 0); }));
  EXPECT_EQ(k.GetItem(0), "b");
}

// The fixed seed repeats the same data on each run. The shift by 20 leaves 12 bits, 0 to 4095, so
// 5000 values must contain duplicates.
TEST(ZQList, SortOfManyItemsMatchesStdSort) {
  std::vector<int32_t> values;
  uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245u + 12345u;
    values.push_back(static_cast<int32_t>(seed >> 20));
  }
  TZQList<int32_t> l;
  l.AddRange(values);
  l.Sort(std::shared_ptr<IComparer<int32_t>>());
  std::sort(values.begin(), values.end());
  EXPECT_EQ(l.GetItems(), values);
  // An inconsistent comparer ends without leaving the array and keeps every item.
  uint32_t coin = 7;
  // The answer is -1, 0 or 1 regardless of the arguments, so the sort cannot rely on any rule of
  // ordering.
  l.Sort(TComparison<int32_t>([&](const int32_t&, const int32_t&) {
    coin = coin * 1103515245u + 12345u;
    return static_cast<int32_t>((coin >> 16) % 3) - 1;
  }));
  // The resulting order is arbitrary, so sorting a copy and comparing it with the sorted input
  // shows that nothing was lost or doubled.
  std::vector<int32_t> after = l.GetItems();
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, values);
}

// Six items need at least five comparisons to be ordered, so the throw on the fifth call is
// reached. The order left behind is not specified, only the set of items.
TEST(ZQList, RaisingComparerKeepsEveryItemAndFreesTheLock) {
  auto l = MakeList({"e", "d", "c", "b", "a", "f"});
  int calls = 0;
  EXPECT_THROW(l->Sort(TComparison<std::string>([&](const std::string& a, const std::string& b) {
    if (++calls == 5) throw std::runtime_error("compare");
    return TZQDefaultOrder<std::string>::Compare(a, b);
  })),
               std::runtime_error);
  EXPECT_THAT(l->GetItems(), UnorderedElementsAre("a", "b", "c", "d", "e", "f"));
  // Another thread does the Add because a re-entrant lock would let this one in even if the failed
  // sort had kept it; a lock left held would block here for good.
  std::thread([&] { l->Add("g"); }).join();
  EXPECT_EQ(l->GetCount(), 7);
}

// --- owning object lists --------------------------------------------------------

class ObjectLists : public ::testing::Test {
 protected:
  Counted* New(int AId) { return new Counted(AId, &log); }
  FreeLog log;
};

// An object is freed only after the list has dropped it: during Delete(1) the object sees a count
// of 3, and during Clear each of the other three sees 0.
TEST_F(ObjectLists, DeleteAndClearFreeInAscendingOrderAfterTheChange) {
  auto l = std::make_shared<TZQObjectList<TObject*>>(otOwner);
  log.list = l.get();
  for (int i = 0; i < 4; ++i) l->Add(New(i));
  l->Delete(1);
  EXPECT_THAT(log.ids, ElementsAre(1));
  EXPECT_THAT(log.countsSeen, ElementsAre(3));
  l->Clear();
  EXPECT_THAT(log.ids, ElementsAre(1, 0, 2, 3));
  EXPECT_THAT(log.countsSeen, ElementsAre(3, 0, 0, 0));
  log.list = nullptr;
  l->Add(New(9));
  l.reset();
  EXPECT_THAT(log.ids, ElementsAre(1, 0, 2, 3, 9)) << "the destructor frees what is left";
}

TEST_F(ObjectLists, ExtractAndMoveHandOverWithoutFreeing) {
  TZQObjectList<TObject*> l(otOwner);
  l.Add(New(0));
  l.Add(New(1));
  l.Move(0, 1);
  // After the move slot 0 holds object 1. Extract gives up ownership, so the unique_ptr has to
  // free it, while object 0 stays in the list and goes with it at the end of the test.
  std::unique_ptr<TObject> taken(l.Extract(0));
  EXPECT_EQ(static_cast<Counted*>(taken.get())->Id(), 1);
  EXPECT_THAT(log.ids, IsEmpty());
  taken.reset();
  EXPECT_THAT(log.ids, ElementsAre(1));
}

TEST_F(ObjectLists, NotOwnerFreesNothing) {
  // Owns the objects throughout. The lists live in the inner block and are destroyed first, so the
  // final check also covers their destructors.
  std::vector<std::unique_ptr<Counted>> keep;
  for (int i = 0; i < 3; ++i) keep.emplace_back(New(i));
  {
    TZQObjectList<TObject*> l(otNotOwner);
    for (auto& c : keep) l.Add(c.get());
    l.Delete(0);
    l.SetItem(0, keep[0].get());
    TZQObjectList<int32_t, TObject*> k(otNotOwner);
    k.AddObject(1, keep[1].get());
    k.Clear();
  }
  EXPECT_THAT(log.ids, IsEmpty());
}

TEST_F(ObjectLists, StoringTheHeldObjectFreesNothing) {
  TZQObjectList<TObject*> l(otOwner);
  Counted* a = New(0);
  Counted* b = New(1);
  Counted* c = New(2);
  l.Add(a);
  l.Add(b);
  l.Add(c);
  // A slot given the object it already holds must not free it, or the list would keep a dangling
  // pointer.
  l.SetItem(1, b);
  EXPECT_THAT(log.ids, IsEmpty());
  std::vector<TObject*> same{a, b, c};
  l.SetItems(same);
  EXPECT_THAT(log.ids, IsEmpty());
  std::vector<TObject*> fewer{c};  // c moves to slot 0 and stays
  // Going from {a, b, c} to {c} drops b and c as surplus and overwrites a. c is still in the new
  // array, so only b (1) and a (0) are freed.
  l.SetItems(fewer);
  EXPECT_THAT(log.ids, ElementsAre(1, 0)) << "surplus b first, then the overwritten a";
  l.SetItem(0, New(3));
  EXPECT_THAT(log.ids, ElementsAre(1, 0, 2));

  TZQObjectList<std::string, TObject*> k(otOwner);
  Counted* v = New(10);
  k.AddObject("k", v);
  k.SetObject(0, v);
  k.SetObjectByItem("k", v);
  EXPECT_THAT(log.ids, ElementsAre(1, 0, 2));
  k.SetObjectByItem("k", New(11));
  EXPECT_THAT(log.ids, ElementsAre(1, 0, 2, 10));
}

TEST_F(ObjectLists, KeyedRemovalFreesValuesButExtractLeavesThemToNobody) {
  TZQObjectList<std::string, TObject*> k(otOwner);
  Counted* v0 = New(0);
  k.AddObject("a", v0);
  k.AddObject("b", New(1));
  k.AddObject("c", New(2));
  // Extract on a keyed list returns the key and drops the value without freeing it, so the test
  // must keep its own pointer to delete the object.
  EXPECT_EQ(k.Extract(0), "a");
  EXPECT_THAT(log.ids, IsEmpty());
  EXPECT_EQ(k.IndexOfObject(v0), -1) << "not reachable through the list";
  delete v0;  // nobody owns it now
  k.Remove("b");
  EXPECT_THAT(log.ids, ElementsAre(0, 1));
  std::vector<std::string> keys{"x", "y"};
  k.SetItems(keys);  // keys only: the kept value stays, the new entry holds nil
  EXPECT_THAT(log.ids, ElementsAre(0, 1));
  EXPECT_EQ(k.GetObject(1), nullptr);
}

TEST_F(ObjectLists, SetItemsWithAnEmptyArrayEmptiesThroughTheHook) {
  TZQObjectList<TObject*> l(otOwner);
  l.Add(New(0));
  l.Add(New(1));
  // An empty array still frees what the list owned: both objects go, in ascending order.
  l.SetItems(std::vector<TObject*>{});
  EXPECT_EQ(l.GetCount(), 0);
  EXPECT_THAT(log.ids, ElementsAre(0, 1));
}

// --- views, constructors, text lists ----------------------------------------------

TEST(ZQList, ReadOnlyViewSeesLaterChanges) {
  auto l = std::make_shared<TZQList<int32_t>>();
  std::shared_ptr<IZQReadOnlyList<int32_t>> view = l->AsReadOnly();
  l->Add(5);
  EXPECT_EQ(view->GetCount(), 1);
  EXPECT_EQ(view->GetItem(0), 5);
  // Observes the list without holding it, so after the reset only the view can be keeping it
  // alive.
  std::weak_ptr<TZQList<int32_t>> weak = l;
  l.reset();
  EXPECT_FALSE(weak.expired()) << "the view keeps the list alive";
  EXPECT_NE(std::dynamic_pointer_cast<IZQList<int32_t>>(view), nullptr) << "the same object";

  auto k = std::make_shared<TZQList<std::string, int32_t>>();
  auto kview = k->AsReadOnly();
  k->AddObject("a", 1);
  EXPECT_EQ(kview->GetObjectByItem("a"), 1);
}

TEST(ZQList, CreateAndSetCount) {
  auto l = TZQList<int32_t>::CreateAndSetCount(3);
  EXPECT_THAT(l->GetItems(), ElementsAre(0, 0, 0));
  EXPECT_EQ(l->GetCapacity(), 3);
  EXPECT_EQ(ListErrorOf([] { TZQList<int32_t>::CreateAndSetCount(-1); }), "List count out of bounds (-1)");
  auto k = TZQList<std::string, std::string>::CreateAndSetCount(2);
  EXPECT_THAT(k->GetObjects(), ElementsAre("", ""));
}

template <class Base, class T>
class HookedTextList : public Base {
 public:
  std::vector<T> removed;

 protected:
  void ItemRemoved(const T& AItem) override { removed.push_back(AItem); }
};

TEST(ZQList, StringListSetItemsConvertsAndHooksSurplusAndOverwritten) {
  HookedTextList<TZQStringList, std::string> l;
  l.AddRange(StringVector{"a", "b", "c", "d", "e"});
  // Five items become two: the surplus c, d, e is reported first, then a and b as their slots are
  // overwritten. The surrogate pair becomes four UTF-8 bytes, and the lone 0xD800 becomes U+FFFD,
  // the bytes EF BF BD.
  l.SetItems(std::vector<std::u16string>{u"x\xE9", u"\xD83D\xDE00|\xD800"});
  EXPECT_THAT(l.GetItems(), ElementsAre("x\xC3\xA9", "\xF0\x9F\x98\x80|\xEF\xBF\xBD"));
  EXPECT_THAT(l.removed, ElementsAre("c", "d", "e", "a", "b"));
}

TEST(ZQList, TextListSetItemsConvertsFromUtf8) {
  HookedTextList<TZQTextList, std::u16string> l;
  // 0xFF never occurs in UTF-8 and the final 0xC3 lacks its second byte, so each gives one U+FFFD.
  // E0 80 80 is an overlong form: E0 must be followed by A0 to BF, and each of the three bytes is
  // replaced on its own.
  l.SetItems(std::vector<std::string>{"a\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF\xC3", "\xE0\x80\x80"});
  EXPECT_THAT(l.GetItems(), ElementsAre(u"a\xE9", u"\xD83D\xDE00", u"\xFFFD\xFFFD", u"\xFFFD\xFFFD\xFFFD"));
  EXPECT_THAT(l.removed, ElementsAre(u"", u"", u"", u"")) << "the empty slots that the count change added";
  l.SetItems(std::vector<std::u16string>{u"z"});
  EXPECT_THAT(l.GetItems(), ElementsAre(u"z"));
}

}  // namespace
}  // namespace duzudora
