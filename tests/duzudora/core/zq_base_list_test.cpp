/*
 * Exercises TZQBaseList through small subclasses that supply Find by linear scan and record the
 * removal hooks they receive. Tests fill a list with Strings or Keyed, or build one in place, run
 * an operation, then compare the items, the capacity and the recorded calls; refusals are compared
 * as text through ListErrorOf. Hooks run once the list has changed, so the count a hook records
 * tells which state it saw. The lock is re-entrant for its holder, so the checks that it was
 * released use a second thread, which would block if it were still held.
 */
#include "duzudora/core/zq_base_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/platform/rtl/rtl_errors.h"
#include "tests/support/list_errors.h"

namespace duzudora {
namespace {

using duztest::ListErrorOf;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A single-item list that appends, searches linearly and records every hook
// call together with the list's count as the hook saw it.
template <class T>
class RecordingList : public TZQBaseList<T> {
 public:
  // The guard holds FLock for the whole append, which is what lets the concurrent tests call this
  // from several threads. The caller's item is copied first, so AppendEntry gets a temporary of
  // its own.
  int32_t Add(const T& AItem) override {
    typename TZQListCore<T>::TLockGuard g(this->FLock);
    return this->AppendEntry(T(AItem));
  }
  // Takes no lock itself. The scan runs forward, so among equal items the lowest index wins. On a
  // miss AIndex becomes FCount, the position an append would use, and the result is false.
  bool Find(const T& AItem, int32_t& AIndex) override {
    // The bound is FCount and not the size of FList, because the storage also holds spare slots
    // with empty values. After three adds the capacity is 4, and a search for an empty string
    // would otherwise hit slot 3.
    for (int32_t i = 0; i < this->FCount; ++i) {
      if (this->FList[static_cast<size_t>(i)] == AItem) {
        AIndex = i;
        return true;
      }
    }
    AIndex = this->FCount;
    return false;
  }

  // The count is taken inside the hook, so a test can tell whether the list had already shrunk
  // when the hook ran.
  struct Call {
    T item;
    int32_t countSeen;
  };
  std::vector<Call> calls;
  T raiseOn{};
  // A separate switch is needed because raiseOn starts as the empty value, which can itself be a
  // removed item, as when SetCount drops empty slots.
  bool raise = false;

 protected:
  void ItemRemoved(const T& AItem) override {
    // The hook may read the list: the lock is re-entrant.
    calls.push_back({AItem, this->GetCount()});
    // Thrown after the call was recorded, so the raising item still counts in calls: a failure on
    // the second item leaves two entries.
    if (raise && AItem == raiseOn) throw std::runtime_error("hook");
  }
};

// Keyed counterpart: records "k:<key>" and "v:<value>" in call order.
class RecordingKeyed : public TZQBaseList<std::string, std::string> {
 public:
  // Compares keys only; the value in FObject plays no part. As in RecordingList, a miss returns
  // false with AIndex at the append position.
  bool Find(const std::string& AItem, int32_t& AIndex) override {
    for (int32_t i = 0; i < FCount; ++i) {
      if (FList[static_cast<size_t>(i)].FItem == AItem) {
        AIndex = i;
        return true;
      }
    }
    AIndex = FCount;
    return false;
  }
  void Lock() override {
    // Written before the lock is taken, so the log shows the order in which locks are requested,
    // even if a request then has to wait.
    if (lockLog) lockLog->push_back(name + ".Lock");
    TZQBaseList::Lock();
  }

  // Keys and values share one vector so that their interleaving can be checked, not just their
  // number.
  std::vector<std::string> calls;
  // Filled by the key hook alone, so it gets one number per removed entry and not two.
  std::vector<int32_t> countsSeen;
  // Not owned. While it is set, the vector must outlive the calls to Lock; null turns the logging
  // off.
  std::vector<std::string>* lockLog = nullptr;
  std::string name;

 protected:
  void ItemRemoved(const std::string& AItem) override {
    calls.push_back("k:" + AItem);
    countsSeen.push_back(GetCount());
  }
  void ObjectRemoved(const std::string& AObject) override { calls.push_back("v:" + AObject); }
};

// Adding runs no removal hook, so the returned list starts with empty calls. One to four items
// give a capacity of 4, which the tests on spare slots rely on.
std::shared_ptr<RecordingList<std::string>> Strings(std::initializer_list<std::string> AItems) {
  auto l = std::make_shared<RecordingList<std::string>>();
  for (const auto& s : AItems) l->Add(s);
  return l;
}

// Goes through AddObject, which accepts repeated keys as long as SetAllowDuplicates(false) has not
// been called.
std::shared_ptr<RecordingKeyed> Keyed(std::initializer_list<std::pair<std::string, std::string>> AEntries) {
  auto l = std::make_shared<RecordingKeyed>();
  for (const auto& [k, v] : AEntries) l->AddObject(k, v);
  return l;
}

// --- growth and limits ------------------------------------------------------

TEST(ZQBaseList, CapacityGrowsInStepsOfFourSixteenAndAQuarter) {
  RecordingList<int32_t> l;
  std::vector<int32_t> seen;
  // The 147 adds stop exactly when the last storage is full, so no eleventh growth happens.
  for (int i = 0; i < 147; ++i) {
    // The check must come before the add: a full list is the one that has to grow, and the new
    // capacity is read right after it.
    if (l.GetCount() == l.GetCapacity()) {
      l.Add(i);
      seen.push_back(l.GetCapacity());
    } else {
      l.Add(i);
    }
  }
  // From 0, 4 and 8 the step is 4; from 12, 28, 44 and 60 it is 16; from 76 on it is a quarter
  // rounded down. So 76 + 19 = 95, 95 + 23 = 118 and 118 + 29 = 147.
  EXPECT_THAT(seen, ElementsAre(4, 8, 12, 28, 44, 60, 76, 95, 118, 147));
}

// One-byte items keep a list at the limit of 134217727 entries near 128 MiB; a wider item type
// would multiply that.
TEST(ZQBaseList, CountLimitAndGrowthPastTheLimitAreRefusedWithoutChange) {
  RecordingList<uint8_t> l;
  EXPECT_EQ(ListErrorOf([&] { l.SetCount(134217728); }), "List count out of bounds (134217728)");
  EXPECT_EQ(ListErrorOf([&] { l.SetCount(-1); }), "List count out of bounds (-1)");
  EXPECT_EQ(l.GetCapacity(), 0);

  l.SetCount(134217727);  // the limit itself passes
  EXPECT_EQ(l.GetCount(), 134217727);
  EXPECT_EQ(l.GetCapacity(), 134217727) << "SetCount grows to exactly the count";
  // Full: the growth step (a quarter) would pass the limit.
  EXPECT_EQ(ListErrorOf([&] { l.Add(1); }), "List capacity out of bounds (167772158)");
  // The refused add asked for 134217727 + 33554431 = 167772158 slots. The check comes before any
  // change, so the count stays at the limit.
  EXPECT_EQ(l.GetCount(), 134217727);
  // A capacity below the current count is refused too, instead of cutting items off.
  EXPECT_EQ(ListErrorOf([&] { l.SetCapacity(5); }), "List capacity out of bounds (5)");
}

TEST(ZQBaseList, SetCountAddsEmptySlotsAndShrinksThroughTheHook) {
  auto l = Strings({"a", "b", "c"});
  // Needs one slot more than the capacity of 4 and gets exactly 5, where an ordinary growth step
  // would have gone to 8.
  l->SetCount(5);
  EXPECT_THAT(l->GetItems(), ElementsAre("a", "b", "c", "", ""));
  EXPECT_EQ(l->GetCapacity(), 5);
  l->SetCount(1);
  // Going from 5 to 1 removes b, c and the two empty slots, so empty items reach the hook as well:
  // four calls.
  ASSERT_EQ(l->calls.size(), 4u);
  EXPECT_EQ(l->calls[0].item, "b");
  EXPECT_EQ(l->calls[0].countSeen, 1) << "hooks run after the list changed";
  EXPECT_THAT(l->GetItems(), ElementsAre("a"));
}

// --- removal and hooks ------------------------------------------------------

TEST(ZQBaseList, DeleteWithNoCountOrABadRange) {
  struct Case {
    int32_t index, count;
    const char* error;  // nullptr: silent, nothing removed
  };
  // A count of zero or less returns before the index is looked at, so even -7 or 99 passes
  // silently. With a positive count the range must fit: 2 + 2 is 4, more than the 3 items. In the
  // last row the sum does not fit in 32 bits and would wrap to -2, so the check must not accept a
  // wrapped end.
  const Case cases[] = {
      {1, 0, nullptr},
      {-7, 0, nullptr},
      {1, -3, nullptr},
      {99, -3, nullptr},
      {2, 2, "List index out of bounds (2)"},
      {-1, 1, "List index out of bounds (-1)"},
      {2147483647, 2147483647, "List index out of bounds (2147483647)"},
  };
  for (const Case& c : cases) {
    // A fresh list per case, so one case cannot leave its changes to the next.
    auto l = Strings({"a", "b", "c"});
    const std::string err = ListErrorOf([&] { l->Delete(c.index, c.count); });
    EXPECT_EQ(err, c.error ? c.error : "no error") << c.index << "," << c.count;
    EXPECT_THAT(l->GetItems(), ElementsAre("a", "b", "c"));
    EXPECT_THAT(l->calls, IsEmpty());
  }
}

TEST(ZQBaseList, DeleteRemovesARangeAndHooksEachItemInOrder) {
  auto l = Strings({"a", "b", "c", "d"});
  // Removes indexes 1 and 2 in one step. Both hooks therefore see the final count of 2, not 3 and
  // then 2.
  l->Delete(1, 2);
  EXPECT_THAT(l->GetItems(), ElementsAre("a", "d"));
  ASSERT_EQ(l->calls.size(), 2u);
  EXPECT_EQ(l->calls[0].item, "b");
  EXPECT_EQ(l->calls[1].item, "c");
  EXPECT_EQ(l->calls[0].countSeen, 2);
  // The freed slots hold empty values again.
  EXPECT_THAT(l->GetList(), ElementsAre("a", "d", "", ""));
}

// Unlike Delete, which keeps the capacity, Clear gives the storage back, and its hooks already see
// a count of 0.
TEST(ZQBaseList, ClearHooksEveryItemFirstFirstAndDropsTheStorage) {
  auto l = Strings({"a", "b", "c"});
  l->Clear();
  ASSERT_EQ(l->calls.size(), 3u);
  EXPECT_EQ(l->calls[0].item, "a");
  EXPECT_EQ(l->calls[2].item, "c");
  EXPECT_EQ(l->calls[0].countSeen, 0);
  EXPECT_EQ(l->GetCapacity(), 0);
  EXPECT_TRUE(l->GetIsEmpty());
}

TEST(ZQBaseList, SetItemHooksTheOldItemAfterStoringTheNewOne) {
  auto l = Strings({"a", "b"});
  l->SetItem(1, "x");
  ASSERT_EQ(l->calls.size(), 1u);
  EXPECT_EQ(l->calls[0].item, "b");
  // Replacing an item leaves the count alone, so the hook sees 2 here and not 1.
  EXPECT_EQ(l->calls[0].countSeen, 2);
  EXPECT_EQ(l->GetItem(1), "x");
  EXPECT_EQ(ListErrorOf([&] { l->SetItem(2, "y"); }), "List index out of bounds (2)");
}

// Remove returns the index the item had, or -1 on a miss. A miss runs no hook, which is why a
// single call is recorded after two Remove calls.
TEST(ZQBaseList, RemoveFindsTheFirstEqualItem) {
  auto l = Strings({"a", "b", "a"});
  EXPECT_EQ(l->Remove("a"), 0);
  EXPECT_EQ(l->Remove("z"), -1);
  EXPECT_THAT(l->GetItems(), ElementsAre("b", "a"));
  EXPECT_EQ(l->calls.size(), 1u);
  EXPECT_TRUE(l->Contains("a"));
  EXPECT_EQ(l->IndexOf("z"), -1);
}

// Each entry is finished before the next one starts: key, value, key, value, and not all keys
// first. The range leaves one entry, so the key hook sees a count of 1 both times.
TEST(ZQBaseList, KeyedDeleteHooksKeyThenValuePerEntryAfterTheChange) {
  auto l = Keyed({{"k0", "v0"}, {"k1", "v1"}, {"k2", "v2"}});
  l->Delete(1, 2);
  EXPECT_THAT(l->calls, ElementsAre("k:k1", "v:v1", "k:k2", "v:v2"));
  EXPECT_THAT(l->countsSeen, ElementsAre(1, 1));
  EXPECT_THAT(l->GetItems(), ElementsAre("k0"));
}

TEST(ZQBaseList, RaisingHookLeavesTheListChangedSkipsLaterHooksAndFreesTheLock) {
  auto l = Strings({"a", "b", "c", "d"});
  l->raise = true;
  l->raiseOn = "b";
  // The range a, b, c is already out of the list when the hooks start. The hook of a runs, that of
  // b throws, and the exception leaves Delete without putting anything back.
  EXPECT_THROW(l->Delete(0, 3), std::runtime_error);
  EXPECT_THAT(l->GetItems(), ElementsAre("d"));
  ASSERT_EQ(l->calls.size(), 2u) << "the hook of c does not run";
  // The lock is free: another thread gets it at once.
  std::thread([&] { l->Add("e"); }).join();
  // The count is d plus the e added by the other thread. An add from this thread would prove
  // nothing, because a re-entrant lock lets its holder in again.
  EXPECT_EQ(l->GetCount(), 2);
  // Removed texts were released (the leak checker would report them).
}

// --- extract family ---------------------------------------------------------

TEST(ZQBaseList, ExtractFamilyRunsNoHook) {
  // The list shrinks call by call: a c d, then c d, then c, then empty. That makes the last
  // TryExtractFirst the empty case.
  auto l = Strings({"a", "b", "c", "d"});
  EXPECT_EQ(l->Extract(1), "b");
  EXPECT_EQ(l->ExtractFirst(), "a");
  EXPECT_EQ(l->ExtractLast(), "d");
  std::string s;
  EXPECT_TRUE(l->TryExtractLast(s));
  EXPECT_EQ(s, "c");
  EXPECT_FALSE(l->TryExtractFirst(s));
  EXPECT_THAT(l->calls, IsEmpty());

  auto k = Keyed({{"k0", "v0"}, {"k1", "v1"}, {"k2", "v2"}});
  EXPECT_EQ(k->Extract(0), "k0");
  // Index 0 again, but k1 has moved there after k0 went, so the value is v1.
  EXPECT_EQ(k->ExtractObject(0), "v1");
  EXPECT_EQ(k->ExtractObjectByItem("k2"), "v2");
  // The key is gone by now; the lookup fails and gives the empty value rather than an error.
  EXPECT_EQ(k->ExtractObjectByItem("k2"), "");
  EXPECT_THAT(k->calls, IsEmpty());
  EXPECT_TRUE(k->GetIsEmpty());
}

TEST(ZQBaseList, ExtractItemsAndListsHandOutTheTrimmedStorage) {
  auto l = Strings({"a", "b", "c"});
  ASSERT_EQ(l->GetCapacity(), 4);
  EXPECT_THAT(l->GetList(), ElementsAre("a", "b", "c", "")) << "full capacity, last slot empty";
  // GetAsArray trims the storage to the count, so the capacity falls from 4 to 3 although the call
  // looks like a plain read.
  EXPECT_THAT(l->GetAsArray(), ElementsAre("a", "b", "c"));
  EXPECT_EQ(l->GetCapacity(), 3);
  // Adding and deleting d leaves spare slots behind a count of 3, so ExtractItems has something to
  // trim again.
  l->Add("d");
  l->Delete(3);
  // Drops the hook call that Delete made for d; otherwise the check after ExtractItems would find
  // it.
  l->calls.clear();
  const std::vector<std::string> items = l->ExtractItems();
  EXPECT_THAT(items, ElementsAre("a", "b", "c"));
  EXPECT_EQ(l->GetCapacity(), 0);
  EXPECT_THAT(l->calls, IsEmpty());

  auto k = Keyed({{"k0", "v0"}, {"k1", "v1"}, {"k2", "v2"}});
  ASSERT_EQ(k->GetCapacity(), 4);
  const auto entries = k->ExtractList();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].FItem, "k2");
  EXPECT_EQ(entries[2].FObject, "v2");
  EXPECT_EQ(k->GetCapacity(), 0);
  EXPECT_THAT(k->calls, IsEmpty());
}

// Taking the keys or the values discards the other half as well, and no hook reports it. The list
// is rebuilt between the two calls because the first one empties it.
TEST(ZQBaseList, KeyedExtractItemsAndObjectsEmptyTheList) {
  auto k = Keyed({{"k0", "v0"}, {"k1", "v1"}});
  EXPECT_THAT(k->ExtractObjects(), ElementsAre("v0", "v1"));
  EXPECT_EQ(k->GetCapacity(), 0);
  k = Keyed({{"k0", "v0"}, {"k1", "v1"}});
  EXPECT_THAT(k->ExtractItems(), ElementsAre("k0", "k1"));
  EXPECT_EQ(k->GetCount(), 0);
  EXPECT_THAT(k->calls, IsEmpty());
}

TEST(ZQBaseList, KeyedExtractObjectsByRange) {
  struct Case {
    int32_t index, count;
    std::vector<std::string> result, left;
    const char* error;
  };
  // As with Delete, a count of zero skips the index check, so index 7 is silent. For 2 and 2 the
  // range ends at 4, past the 3 entries, and nothing is taken.
  const Case cases[] = {
      {1, 0, {}, {"k0", "k1", "k2"}, nullptr},
      {7, 0, {}, {"k0", "k1", "k2"}, nullptr},
      {2, 2, {}, {"k0", "k1", "k2"}, "List index out of bounds (2)"},
      {1, 2, {"v1", "v2"}, {"k0"}, nullptr},
  };
  for (const Case& c : cases) {
    auto k = Keyed({{"k0", "v0"}, {"k1", "v1"}, {"k2", "v2"}});
    std::vector<std::string> got;
    // When the call raises, the assignment never happens and got stays empty, which is what the
    // error row lists as its result.
    const std::string err = ListErrorOf([&] { got = k->ExtractObjects(c.index, c.count); });
    EXPECT_EQ(err, c.error ? c.error : "no error") << c.index << "," << c.count;
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(k->GetItems(), c.left);
    EXPECT_THAT(k->calls, IsEmpty());
  }
  // The result is sized first, so a negative count is the runtime's range
  // error, whatever the index.
  for (int32_t index : {0, 7}) {
    auto k = Keyed({{"k0", "v0"}, {"k1", "v1"}, {"k2", "v2"}});
    try {
      k->ExtractObjects(index, -1);
      // Records the failure without leaving the test, so the checks below and the other index
      // still run.
      ADD_FAILURE() << "extracted";
    } catch (const ERangeError& e) {
      EXPECT_EQ(e.Message(), "Range check error");
    }
    EXPECT_EQ(k->GetItems(), (std::vector<std::string>{"k0", "k1", "k2"}));
    EXPECT_THAT(k->calls, IsEmpty());
  }
}

// The first item is looked up at 0 and the last at count - 1, so an empty list reports 0 or -1
// depending on the end that was asked for.
TEST(ZQBaseList, FirstAndLastOnAnEmptyListRaiseWithZeroAndMinusOne) {
  RecordingList<int32_t> l;
  EXPECT_EQ(ListErrorOf([&] { l.First(); }), "List index out of bounds (0)");
  EXPECT_EQ(ListErrorOf([&] { l.Last(); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { l.ExtractFirst(); }), "List index out of bounds (0)");
  EXPECT_EQ(ListErrorOf([&] { l.ExtractLast(); }), "List index out of bounds (-1)");
  RecordingKeyed k;
  EXPECT_EQ(ListErrorOf([&] { k.FirstObject(); }), "List index out of bounds (0)");
  EXPECT_EQ(ListErrorOf([&] { k.LastObject(); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { k.ExtractFirstObject(); }), "List index out of bounds (0)");
  EXPECT_EQ(ListErrorOf([&] { k.ExtractLast(); }), "List index out of bounds (-1)");
}

// --- out arguments of the Try operations --------------------------------------

TEST(ZQBaseList, TryOutArgumentsComeBackEmptyForCountedTypesOnly) {
  RecordingList<std::string> strings;
  // Starts with text, so the empty string afterwards shows that the failed call cleared it.
  std::string s = "kept?";
  EXPECT_FALSE(strings.TryGetFirst(s));
  EXPECT_EQ(s, "");

  RecordingList<int32_t> ints;
  // Not zero, so a call that cleared a plain value would be noticed.
  int32_t i = 42;
  EXPECT_FALSE(ints.TryGetLast(i));
  EXPECT_FALSE(ints.TryExtractFirst(i));
  EXPECT_EQ(i, 42);

  RecordingList<std::shared_ptr<int>> refs;
  // Starts with a live reference; the failed call must release it and leave null.
  auto p = std::make_shared<int>(1);
  EXPECT_FALSE(refs.TryExtractLast(p));
  EXPECT_EQ(p, nullptr);

  auto k = Keyed({{"k0", "v0"}});
  std::string v = "kept?";
  EXPECT_FALSE(k->TryGetObject("missing", v));
  EXPECT_EQ(v, "");
  EXPECT_TRUE(k->TryGetObject("k0", v));
  EXPECT_EQ(v, "v0");
}

// A keyed list of plain values, for the missing-key cases.
template <class K, class V>
class PlainKeyed : public TZQBaseList<K, V> {
 public:
  // The same forward scan as in RecordingKeyed, for key types that have operator==.
  bool Find(const K& AItem, int32_t& AIndex) override {
    for (int32_t i = 0; i < this->FCount; ++i) {
      if (this->FList[static_cast<size_t>(i)].FItem == AItem) {
        AIndex = i;
        return true;
      }
    }
    AIndex = this->FCount;
    return false;
  }
};

TEST(ZQBaseList, MissingKeyGivesTheEmptyValueAndPlainOutArgumentsStay) {
  PlainKeyed<int32_t, void*> objects;
  objects.AddObject(1, &objects);
  EXPECT_EQ(objects.GetObjectByItem(2), nullptr);
  // A pointer to itself is neither null nor the stored address, so both a cleared and a wrongly
  // filled argument would show.
  void* obj = &obj;
  EXPECT_FALSE(objects.TryGetObject(2, obj));
  EXPECT_EQ(obj, &obj);
  EXPECT_FALSE(objects.TryExtractObject(2, obj));
  EXPECT_EQ(obj, &obj);
  EXPECT_TRUE(objects.TryExtractObject(1, obj));
  EXPECT_EQ(obj, &objects);

  PlainKeyed<int32_t, int32_t> numbers;
  numbers.AddObject(1, 5);
  EXPECT_EQ(numbers.GetObjectByItem(2), 0);
  EXPECT_EQ(numbers.Add(3), 1) << "Add stores the key with the empty value";
  EXPECT_EQ(numbers.GetObject(1), 0);
}

// --- keyed rules ----------------------------------------------------------------

TEST(ZQBaseList, BannedDuplicatesRaiseOnAddObjectButNotOnInsertObject) {
  // The ban is set after the first entry is in; it is tested when AddObject is called.
  auto k = Keyed({{"a", "1"}});
  k->SetAllowDuplicates(false);
  // Handlers are tried in order, so EListError stands before Exception; the other way round, a
  // list error could be taken for the general one.
  try {
    k->AddObject("a", "2");
    FAIL() << "no error";
  } catch (const EListError&) {
    FAIL() << "the general exception, not the list error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "List does not allow duplicates");
  }
  EXPECT_EQ(k->GetCount(), 1);
  // InsertObject does not consult the ban: the second a goes in at index 0 and pushes the first to
  // 1. Code that relies on unique keys must not insert this way.
  k->InsertObject(0, "a", "3");
  EXPECT_THAT(k->GetObjects(), ElementsAre("3", "1"));
  EXPECT_EQ(ListErrorOf([&] { k->InsertObject(3, "b", "x"); }), "List index out of bounds (3)");
  // The lock was released as the duplicate error left.
  std::thread([&] { k->AddObject("b", "4"); }).join();
  EXPECT_EQ(k->GetCount(), 3);
}

// The hooks depend on what gets replaced. A new key only appends, a replaced value reports the old
// value, a replaced key reports nothing, and RemoveObject, which searches by value, reports both
// halves of the entry.
TEST(ZQBaseList, SetObjectByItemAppendsOrReplacesAndSetItemRunsNoHook) {
  auto k = Keyed({{"a", "1"}});
  k->SetObjectByItem("b", "2");
  EXPECT_THAT(k->GetItems(), ElementsAre("a", "b"));
  EXPECT_THAT(k->calls, IsEmpty());
  k->SetObjectByItem("a", "9");
  EXPECT_THAT(k->calls, ElementsAre("v:1"));
  EXPECT_EQ(k->GetObjectByItem("a"), "9");
  k->calls.clear();
  k->SetItem(0, "z");
  EXPECT_THAT(k->calls, IsEmpty());
  EXPECT_THAT(k->GetItems(), ElementsAre("z", "b"));
  EXPECT_EQ(k->RemoveObject("2"), 1);
  EXPECT_THAT(k->calls, ElementsAre("k:b", "v:2"));
}

// Pairs are formed by position and stop at the shorter array, so key c, which has no value, is
// dropped without an error.
TEST(ZQBaseList, AddRangesPairsUpToTheShorterArray) {
  RecordingKeyed k;
  const std::vector<std::string> keys{"a", "b", "c"}, values{"1", "2"};
  k.AddRanges(keys, values);
  EXPECT_THAT(k.GetItems(), ElementsAre("a", "b"));
  EXPECT_THAT(k.GetObjects(), ElementsAre("1", "2"));
  // No source list adds nothing (locking it would fault).
  k.AddRanges(std::shared_ptr<IZQBaseList<std::string, std::string>>{});
  EXPECT_THAT(k.GetItems(), ElementsAre("a", "b"));
}

TEST(ZQBaseList, AddRangesFromAListLocksTargetFirstAndCopiesItself) {
  std::vector<std::string> log;
  auto target = Keyed({{"t", "0"}});
  auto source = Keyed({{"a", "1"}, {"b", "2"}});
  target->name = "target";
  source->name = "source";
  target->lockLog = source->lockLog = &log;
  target->AddRanges(std::shared_ptr<IZQBaseList<std::string, std::string>>(source));
  // At least two, because further locking inside the operation may add lines; just the first two
  // requests have a fixed order.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "target.Lock");
  EXPECT_EQ(log[1], "source.Lock");
  EXPECT_THAT(target->GetItems(), ElementsAre("t", "a", "b"));

  source->lockLog = nullptr;
  // Source and target are the same list here, so its lock is taken while already held. The two
  // entries are appended once: the copy must stop at the original count, or it would chase its own
  // additions.
  source->AddRanges(std::shared_ptr<IZQBaseList<std::string, std::string>>(source));
  EXPECT_THAT(source->GetItems(), ElementsAre("a", "b", "a", "b"));
  EXPECT_THAT(source->GetObjects(), ElementsAre("1", "2", "1", "2"));
  // Both locks are free again.
  std::thread([&] {
    // Runs on another thread because one Unlock too few would not be felt by the thread that still
    // holds the lock.
    source->Add("x");
    target->Add("y");
  }).join();
}

// --- enumerators ---------------------------------------------------------------

TEST(ZQBaseList, EnumeratorsCountAndSeeItemsAppendedMeanwhile) {
  auto l = Strings({"a", "b", "c"});
  auto e = l->GetEnumerator();
  std::vector<std::string> seen;
  while (e.MoveNext()) {
    seen.push_back(e.GetCurrent());
    // Appends during the first step. MoveNext compares with the current count, not with one stored
    // at the start, so d is still reached.
    if (seen.size() == 1) l->Add("d");
  }
  EXPECT_THAT(seen, ElementsAre("a", "b", "c", "d"));
  EXPECT_FALSE(e.MoveNext());
  EXPECT_EQ(e.GetCurrent(), "d") << "the position stays on the last item";

  auto k = Keyed({{"k0", "v0"}, {"k1", "v1"}});
  // The three enumerators over one list keep separate positions, so they can advance side by side.
  auto keys = k->GetKeys().GetEnumerator();
  auto values = k->GetValues().GetEnumerator();
  auto entries = k->GetEnumerator();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(keys.MoveNext());
    ASSERT_TRUE(values.MoveNext());
    ASSERT_TRUE(entries.MoveNext());
  }
  EXPECT_FALSE(keys.MoveNext());
  EXPECT_FALSE(values.MoveNext());
  EXPECT_FALSE(entries.MoveNext());
  EXPECT_EQ(keys.GetCurrent(), "k1");
  EXPECT_EQ(values.GetCurrent(), "v1");
  EXPECT_EQ(entries.GetCurrent().FItem, "k1");
  // The entry enumerator stands at index 1. GetCurrent reads the list by index when called, so on
  // the emptied list it raises for index 1 instead of returning an old entry.
  k->Delete(0, 2);
  EXPECT_EQ(ListErrorOf([&] { entries.GetCurrent(); }), "List index out of bounds (1)");
}

// --- concurrency -----------------------------------------------------------------

TEST(ZQBaseList, ConcurrentAddsLoseNothing) {
  auto l = std::make_shared<RecordingList<int32_t>>();
  constexpr int kThreads = 4, kPerThread = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Thread t writes the numbers from t * 5000 up to t * 5000 + 4999, so the four threads
      // together cover 0 to 19999 without repeats.
      for (int i = 0; i < kPerThread; ++i) l->Add(t * kPerThread + i);
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int32_t> items = l->GetItems();
  // The size is asserted first, so the loop below cannot index past the end.
  ASSERT_EQ(items.size(), size_t{kThreads * kPerThread});
  std::sort(items.begin(), items.end());
  // After sorting, each value must equal its index; a lost or doubled add would shift the rest.
  for (int i = 0; i < kThreads * kPerThread; ++i) ASSERT_EQ(items[static_cast<size_t>(i)], i);
}

TEST(ZQBaseList, LockBracketKeepsCountAndExtractTogether) {
  auto l = std::make_shared<RecordingList<int32_t>>();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) l->Add(1);
  });
  int extracted = 0;
  // A round that finds the list empty extracts nothing and tries again, so just real extractions
  // count towards the 200.
  while (extracted < 200) {
    // GetCount and Extract are called inside this bracket, which works because the lock is
    // re-entrant for its holder.
    l->Lock();
    const int32_t n = l->GetCount();
    if (n > 0) {
      // Another thread's Add cannot slip in between the count and the extract.
      l->Extract(n - 1);
      ++extracted;
      // This must not be an ASSERT: returning here would leave the lock held and destroy a thread
      // that can still be joined, which ends the process.
      EXPECT_EQ(l->GetCount(), n - 1);
    }
    l->Unlock();
  }
  // Has to be set before the join, or the writer would never leave its loop.
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace duzudora
