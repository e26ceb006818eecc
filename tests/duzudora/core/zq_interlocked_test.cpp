// The interlocked records and the interlocked value.
#include "duzudora/core/zq_interlocked.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace duzudora {
namespace {

// Add, Sub and CompareExchange return the value before the change, while Increment and Decrement
// return the one after it. From 5, Add(3) gives 5 and leaves 8, and Increment then gives 9.
TEST(InterlockedRecords, IntegerAndCardinalResults) {
  TZQInterlockedInteger i;
  i.Exchange(5);
  EXPECT_EQ(i.Add(3), 5);
  EXPECT_EQ(i.Increment(), 9);
  EXPECT_EQ(i.Sub(2), 9);
  EXPECT_EQ(i.Value(), 7);
  EXPECT_EQ(i.Decrement(), 6);
  // The new value comes first, the comparand second. The old value is returned either way, so the
  // swap took place only if the result equals the comparand.
  EXPECT_EQ(i.CompareExchange(100, 5), 6) << "other comparand";
  EXPECT_EQ(i.Value(), 6);
  EXPECT_EQ(i.CompareExchange(100, 6), 6);
  EXPECT_EQ(i.Value(), 100);

  TZQInterlockedCardinal c;
  // Starts at 0, so one step down wraps to the highest value, and adding 2 wraps back to 1.
  EXPECT_EQ(c.Decrement(), 0xFFFFFFFFu) << "unsigned view of the same bits";
  EXPECT_EQ(c.Add(2), 0xFFFFFFFFu);
  EXPECT_EQ(c.Value(), 1u);
  c.SetValue(0x80000000u);
  EXPECT_EQ(c.Sub(1), 0x80000000u);
  EXPECT_EQ(c.Value(), 0x7FFFFFFFu);
}

TEST(InterlockedRecords, BooleanResults) {
  TZQInterlockedBoolean b;
  EXPECT_FALSE(b);
  // Returns the earlier state, so the call that really changed the flag is the one that gets
  // false.
  EXPECT_FALSE(b.SetTrue());
  EXPECT_TRUE(b.Value());
  EXPECT_TRUE(b.SetTrue());
  EXPECT_TRUE(b.Reset());
  EXPECT_TRUE(!b);
  EXPECT_FALSE(b.CompareExchange(true, true)) << "other comparand";
  EXPECT_FALSE(b.Value());
  EXPECT_FALSE(b.CompareExchange(true, false));
  EXPECT_TRUE(b.Value());
}

TEST(InterlockedRecords, IncrementsFromManyThreadsAreNotLost) {
  TZQInterlockedInteger n;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      // Four threads of 10000 steps must give exactly 40000; one lost update would make it less.
      for (int i = 0; i < 10000; ++i) n.Increment();
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(n.Value(), 40000);
}

TEST(InterlockedValue, EmptyClearAndCompareExchange) {
  auto v = std::make_shared<TZQInterlockedValue<std::string>>();
  EXPECT_TRUE(v->IsEmpty());
  v->SetValue("abc");
  EXPECT_FALSE(v->IsEmpty());
  EXPECT_EQ(v->CompareExchange("x", "ABC"), "abc") << "case-sensitive";
  EXPECT_EQ(v->Value(), "abc");
  EXPECT_EQ(v->CompareExchange("x", "abc"), "abc");
  // Returns what it removes, here the "x" stored by the matching exchange above.
  EXPECT_EQ(v->Clear(), "x");
  EXPECT_TRUE(v->IsEmpty());
  EXPECT_EQ(TZQInterlockedValue<std::string>("init").GetValue(), "init");
}

// The lock counts its levels on the owning thread, so two Lock calls need two Unlock calls.
TEST(InterlockedValue, NestedLockHoldsOthersOffUntilTheLastUnlock) {
  TZQInterlockedValue<std::string> v("held");
  v.Lock();
  v.Lock();
  EXPECT_EQ(v.GetValue(), "held") << "re-entry on the owning thread";

  std::atomic<bool> got{false};
  std::thread other([&] {
    EXPECT_EQ(v.GetValue(), "changed");
    got = true;
  });
  // The other thread starts while the lock is held and can read only after the last Unlock, so it
  // must see this value.
  v.SetValue("changed");
  v.Unlock();
  // Gives the other thread a chance to run, so that a lock released one level too early can show
  // up.
  std::this_thread::yield();
  EXPECT_FALSE(got.load()) << "one level is still held";
  v.Unlock();
  other.join();
  EXPECT_TRUE(got.load());
}

TEST(InterlockedValue, ExactlyOneRacingExchangeReceivesTheProcedure) {
  using Proc = std::shared_ptr<std::function<void()>>;
  for (int round = 0; round < 300; ++round) {
    TZQInterlockedValue<Proc> holder(std::make_shared<std::function<void()>>([] {}));
    std::atomic<int> ready{0};
    Proc got[2];
    // Each thread waits until both have arrived, which brings the two exchanges close together.
    // Many rounds make a real overlap more likely.
    auto take = [&](int i) {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      // Swapping in null and fetching the old value is one step, so the first thread gets the
      // procedure and the second the null.
      got[i] = holder.Exchange(nullptr);
    };
    std::thread a(take, 0), b(take, 1);
    a.join();
    b.join();
    ASSERT_EQ((got[0] != nullptr) + (got[1] != nullptr), 1) << "round " << round;
    EXPECT_TRUE(holder.IsEmpty());
  }
}

}  // namespace
}  // namespace duzudora
