/*
 * Exercises a list that keeps its keys in comparer order with an object beside each key, and a
 * variant that can own and delete those objects. The tests insert out of order, then check
 * positions, neighbour searches, a comparer that throws and the moment at which owned objects are
 * freed. The comparer decides the order, so it also decides what counts as previous and next.
 */
#include "duzudora/core/zq_sorted_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace duzudora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Sorted = TZQSortedList<int64_t, std::string>;

std::shared_ptr<Sorted> MakeSorted(std::initializer_list<int64_t> AKeys) {
  auto l = std::make_shared<Sorted>();
  for (int64_t k : AKeys) l->Add(k);
  return l;
}

TEST(ZQSortedList, AddKeepsKeyOrderAndPutsTheNewestEqualKeyFirst) {
  Sorted l;
  EXPECT_EQ(l.Add(5), 0);
  EXPECT_EQ(l.Add(1), 0);
  EXPECT_EQ(l.Add(3), 1);
  EXPECT_THAT(l.GetItems(), ElementsAre(1, 3, 5));

  Sorted d;
  d.SetAllowDuplicates(false);  // not consulted
  d.AddObject(2, "a");
  d.AddObject(2, "b");
  EXPECT_THAT(d.GetObjects(), ElementsAre("b", "a"));
  // Both lookups return the first of the equal keys, which is the newest entry, b.
  EXPECT_EQ(d.IndexOf(2), 0);
  int32_t index = -1;
  EXPECT_TRUE(d.Find(2, index));
  EXPECT_EQ(index, 0);

  // Everything that adds goes through the ordered insertion.
  d.SetObjectByItem(1, "c");
  // 9 and 0 arrive out of order and still land at opposite ends. The 1 comes from SetObjectByItem,
  // which adds a key it does not find.
  d.AddRanges(std::vector<int64_t>{9, 0}, std::vector<std::string>{"x", "y"});
  EXPECT_THAT(d.GetItems(), ElementsAre(0, 1, 2, 2, 9));
}

TEST(ZQSortedList, FindPrevAndNextTables) {
  struct Case {
    int64_t key;
    bool found;
    int32_t findIndex, prev, next;
  };
  // For a missing key the find index is the insertion point: 4 in 1, 3, 5 gives 2, with 3 before
  // it and 5, at that same index, after it. A key that is found is skipped on both sides, and -1
  // means that there is no neighbour.
  const Case on135[] = {
      {0, false, 0, -1, 0}, {1, true, 0, -1, 1}, {3, true, 1, 0, 2},
      {4, false, 2, 1, 2},  {5, true, 2, 1, -1}, {9, false, 3, 2, -1},
  };
  auto l = MakeSorted({5, 1, 3});
  for (const Case& c : on135) {
    // -7 is no possible result, so the checks show that Find sets the index even when it returns
    // false.
    int32_t index = -7;
    EXPECT_EQ(l->Find(c.key, index), c.found) << c.key;
    EXPECT_EQ(index, c.findIndex) << c.key;
    EXPECT_EQ(l->IndexOfPrev(c.key), c.prev) << c.key;
    EXPECT_EQ(l->IndexOfNext(c.key), c.next) << c.key;
  }
  auto empty = MakeSorted({});
  int32_t index = -7;
  EXPECT_FALSE(empty->Find(4, index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(empty->IndexOfPrev(4), -1);
  EXPECT_EQ(empty->IndexOfNext(4), -1);
}

TEST(ZQSortedList, DescendingComparerKeepsTheLargestFirst) {
  auto l = std::make_shared<Sorted>(
      TComparison<int64_t>([](const int64_t& a, const int64_t& b) { return a > b ? -1 : (a < b ? 1 : 0); }));
  for (int64_t k : {3, 9, 1, 5}) l->Add(k);
  EXPECT_THAT(l->GetItems(), ElementsAre(9, 5, 3, 1));
  EXPECT_EQ(l->IndexOfNext(4), 2) << "the first entry the comparer places after 4";
  EXPECT_EQ(l->IndexOfPrev(4), 1);
  EXPECT_EQ(l->IndexOf(3), 2);
  std::shared_ptr<IZQReadOnlySortedList<int64_t, std::string>> view = l->AsReadOnly();
  l->Add(7);
  // The view was taken before 7 was added and still shows it, so it reads the live list and not a
  // snapshot.
  EXPECT_EQ(view->GetItem(1), 7);
}

TEST(ZQSortedList, RaisingComparerLeavesTheListUnchangedAndTheLockFree) {
  bool raise = false;
  Sorted l(TComparison<int64_t>([&](const int64_t& a, const int64_t& b) {
    if (raise) throw std::runtime_error("compare");
    return a < b ? -1 : (a > b ? 1 : 0);
  }));
  l.Add(1);
  l.Add(3);
  raise = true;
  EXPECT_THROW(l.AddObject(2, "x"), std::runtime_error);
  EXPECT_THAT(l.GetItems(), ElementsAre(1, 3));
  raise = false;
  // The add runs on another thread because it would hang there if the failed insertion had kept
  // the lock; a re-entrant lock would let this thread in and hide that.
  std::thread([&] { l.Add(2); }).join();
  EXPECT_THAT(l.GetItems(), ElementsAre(1, 2, 3));
}

struct Freed : TObject {
  Freed(int64_t AId, std::vector<int64_t>* ALog) : id(AId), log(ALog) {}
  // Logging on destruction records both that an object was freed and in which order.
  ~Freed() override { log->push_back(id); }
  int64_t id;
  std::vector<int64_t>* log;
};

TEST(ZQSortedList, OwningListFreesOnRemovalButNotOnExtract) {
  std::vector<int64_t> log;
  std::unique_ptr<TObject> extracted;
  {
    TZQSortedObjectList<int64_t, TObject*> l(otOwner);
    for (int64_t k : {4, 2, 3, 1, 5}) l.AddObject(k, new Freed(k, &log));
    l.Delete(0);
    // Remove takes a key, not an index: the keys are 2, 3, 4, 5 by now and object 2 is the one
    // freed.
    l.Remove(2);
    EXPECT_THAT(log, ElementsAre(1, 2));
    // Object 3 now belongs to the caller, whose unique_ptr outlives the list.
    extracted.reset(l.ExtractObject(0));
    EXPECT_THAT(log, ElementsAre(1, 2));
    TObject* same = l.GetObject(0);
    l.SetObject(0, same);
    EXPECT_THAT(log, ElementsAre(1, 2)) << "storing the held object frees nothing";
    l.Clear();
    EXPECT_THAT(log, ElementsAre(1, 2, 4, 5));
    // This one is still in the list at the closing brace, so its log entry comes from the list's
    // destructor.
    l.AddObject(7, new Freed(7, &log));
  }
  EXPECT_THAT(log, ElementsAre(1, 2, 4, 5, 7));
  EXPECT_EQ(static_cast<Freed*>(extracted.get())->id, 3);

  std::vector<int64_t> none;
  // A local variable, which no list may delete; otNotOwner has to leave it alone on Clear and on
  // destruction.
  Freed keep(1, &none);
  {
    TZQSortedObjectList<int64_t, TObject*> l(otNotOwner);
    l.AddObject(1, &keep);
    l.Clear();
  }
  EXPECT_THAT(none, IsEmpty());
}

}  // namespace
}  // namespace duzudora
