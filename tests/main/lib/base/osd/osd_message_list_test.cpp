/*
 * Exercises a store that keeps plain texts, which stay until cleared or replaced, apart from timed
 * texts, which a capacity and a time-out limit. Init sets both limits and enables the list; before
 * it, added texts are dropped. SetTime stamps the timed texts added after it, and Expire compares
 * those stamps with the time it is given.
 */
#include "main/lib/base/osd/osd_message_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/lib/base/osd/osd_tokens.h"

namespace zqlib {
namespace {

std::vector<std::string> Texts(const std::list<COsdMessageList::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.text);
  return out;
}

std::string Joined(const COsdMessageList& list) {
  std::string s;
  list.GetText(s);
  return s;
}

// The three fields differ, so an age computed from two different fields would miss the exact
// expiry boundary.
CFrameTimes At(int64_t ms) { return CFrameTimes{ms - 1, ms - 2, ms}; }

TEST(COsdMessageList, CapacityKeepsTheNewestTimedTexts) {
  struct Row {
    const char* what;
    int32_t capacity;
    int adds;
    int32_t lowerTo;  // SetCapacity after the adds (-1: none)
    int moreAdds;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"eleven at ten", 10, 11, -1, 0, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"lowering does not trim", 10, 5, 2, 2, {"2", "3", "4", "5", "6"}},
      {"capacity 0 keeps none", 0, 3, -1, 0, {}},
      {"negative keeps none", -4, 1, -1, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    COsdMessageList list;
    list.Init(row.capacity, 10);
    int n = 0;
    for (int i = 0; i < row.adds; ++i) list.AddTimedText(std::to_string(n++).c_str());
    if (row.lowerTo >= 0) {
      list.SetCapacity(row.lowerTo);
      EXPECT_EQ(list.TimedEntries().size(), static_cast<size_t>(row.adds));
    }
    // An add to a full list drops one oldest text and no more: with 0 to 4 held and the capacity
    // lowered to 2, adding 5 and 6 removes 0 and 1 and still leaves five.
    for (int i = 0; i < row.moreAdds; ++i) list.AddTimedText(std::to_string(n++).c_str());
    EXPECT_EQ(Texts(list.TimedEntries()), row.expected);
  }
}

TEST(COsdMessageList, InitAndDisabledLists) {
  COsdMessageList list;
  EXPECT_FALSE(list.IsEnabled());
  list.AddText("a");
  list.AddTimedText("b");
  EXPECT_EQ(Joined(list), "");

  list.Init(10, 10);
  EXPECT_TRUE(list.IsEnabled());
  EXPECT_EQ(list.TimeoutMs(), 10000);
  list.AddText("keep");
  list.AddTimedText("t");
  // A second Init empties both kinds of text and replaces both limits.
  list.Init(3, 5);
  EXPECT_EQ(Joined(list), "");
  EXPECT_EQ(list.Capacity(), 3);
  EXPECT_EQ(list.TimeoutMs(), 5000);

  // Seconds become milliseconds in 32 bits.
  list.Init(1, 3000000);
  // 3000000000 does not fit into int32_t and arrives as -1294967296; the unsigned factors keep the
  // product itself from overflowing as a signed number.
  EXPECT_EQ(list.TimeoutMs(), static_cast<int32_t>(3000000u * 1000u));
}

TEST(COsdMessageList, JoinsPlainThenTimed) {
  COsdMessageList list;
  list.Init(10, 10);
  list.AddText("A");
  list.AddTimedText("C");
  list.AddText("B");
  // A null text adds nothing, and GetText appends to the string it gets, so "pre:" stays in front.
  list.AddText(nullptr);
  std::string out = "pre:";
  list.GetText(out);
  EXPECT_EQ(out, "pre:ABC");

  list.SetText("Z");
  EXPECT_EQ(Joined(list), "ZC");
  list.ClearTexts();
  EXPECT_EQ(Joined(list), "C");
  list.ClearTimedTexts();
  EXPECT_EQ(Joined(list), "");
}

TEST(COsdMessageList, SetTextOnADisabledListAddsNothing) {
  COsdMessageList off;
  off.SetText("B");
  EXPECT_TRUE(off.PlainEntries().empty());
}

TEST(COsdMessageList, ExpiresAtExactlyTheTimeOut) {
  COsdMessageList list;
  list.Init(10, 10);
  list.SetTime(At(1000));
  list.AddTimedText("old");
  list.SetTime(At(5000));
  list.AddTimedText("new");
  EXPECT_EQ(list.TimedEntries().front().times, At(1000));

  // "old" is stamped 1000 and the time-out is 10000 ms, so it survives 10999 and goes at 11000.
  const std::pair<int64_t, std::vector<std::string>> steps[] = {
      {10999, {"old", "new"}}, {11000, {"new"}}, {14999, {"new"}}, {15000, {}}};
  for (const auto& [now, left] : steps) {
    list.Expire(At(now));
    EXPECT_EQ(Texts(list.TimedEntries()), left) << now;
  }

  // Plain texts never age.
  list.AddText("plain");
  EXPECT_EQ(list.PlainEntries().front().times, CFrameTimes{});
  list.Expire(At(1000000000));
  EXPECT_EQ(Joined(list), "plain");
}

TEST(COsdMessageList, ExpiryStopsAtTheFirstYoungEntry) {
  COsdMessageList list;
  list.Init(10, 10);
  list.SetTime(At(9000));
  list.AddTimedText("young");
  list.SetTime(At(0));
  list.AddTimedText("old");
  // "young" is 3000 ms old and stops the scan at the front, so "old" stays although its age is
  // 12000 ms.
  list.Expire(At(12000));
  EXPECT_EQ(Texts(list.TimedEntries()), (std::vector<std::string>{"young", "old"}));
}

TEST(COsdMessageList, ToCDataAppendsStr) {
  COsdMessageList list;
  list.Init(10, 10);
  CData node;
  list.ToCData(node);
  EXPECT_EQ(node.GetCount(), 0u);
  list.AddText("A");
  list.AddTimedText("B");
  list.ToCData(node);
  // The second call adds another element under the same key instead of replacing the first.
  list.ToCData(node);
  ASSERT_EQ(node.GetCount(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(node.GetElement(i).key, osd_tokens::kStr);
    EXPECT_EQ(node.GetElement(i).value.GetString(), "AB");
  }
}

}  // namespace
}  // namespace zqlib
