#include "duzudora/core/zq_list_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace duzudora {
namespace {

TEST(ZQListLock, ReentersAndKnowsItsOwner) {
  TZQListLock lock;
  EXPECT_FALSE(lock.HeldByCurrentThread());
  lock.Enter();
  lock.Enter();
  lock.Leave();
  // Still held after the inner Leave: another thread cannot take it.
  bool otherSawHeld = false;
  std::thread([&] { otherSawHeld = !lock.HeldByCurrentThread(); }).join();
  EXPECT_TRUE(otherSawHeld);
  EXPECT_TRUE(lock.HeldByCurrentThread());
  lock.Leave();
  EXPECT_FALSE(lock.HeldByCurrentThread());
  std::thread([&] {
    lock.Enter();
    EXPECT_TRUE(lock.HeldByCurrentThread());
    lock.Leave();
  }).join();
}

// 8 threads, nested entries, a plain counter: every increment survives, so
// no two threads were ever inside at once and no waiter was stranded.
TEST(ZQListLock, ExcludesUnderContention) {
  TZQListLock lock;
  int64_t counter = 0;
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        lock.Enter();
        lock.Enter();
        ++counter;
        lock.Leave();
        ++counter;
        lock.Leave();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, int64_t{2} * kThreads * kRounds);
}

// Waiters that went to sleep behind a long hold all get the lock once it is
// left, in turn.
TEST(ZQListLock, SleepersGetTheLockAfterALongHold) {
  TZQListLock lock;
  lock.Enter();
  std::atomic<int> inside{0}, done{0};
  std::vector<std::thread> waiters;
  for (int t = 0; t < 4; ++t) {
    waiters.emplace_back([&] {
      lock.Enter();
      EXPECT_EQ(inside.fetch_add(1), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      inside.fetch_sub(1);
      lock.Leave();
      done.fetch_add(1);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(done.load(), 0);
  lock.Leave();
  for (auto& th : waiters) th.join();
  EXPECT_EQ(done.load(), 4);
}

// A lock one thread entered many times in a row is biased to it. Another
// thread that comes while the biased owner is inside waits until it leaves;
// the owner then takes the lock like anyone else.
TEST(ZQListLock, ABiasedOwnerStillExcludesOthers) {
  TZQListLock lock;
  for (int i = 0; i < 1000; ++i) {
    lock.Enter();
    lock.Leave();
  }
  lock.Enter();
  std::atomic<bool> otherInside{false};
  std::thread other([&] {
    lock.Enter();
    otherInside = true;
    lock.Leave();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(otherInside.load());
  EXPECT_TRUE(lock.HeldByCurrentThread());
  // The waiting thread has taken the bias away by now; the owner still
  // re-enters, and its inner Leave lets nobody in.
  lock.Enter();
  EXPECT_TRUE(lock.HeldByCurrentThread());
  lock.Leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(otherInside.load());
  EXPECT_TRUE(lock.HeldByCurrentThread());
  lock.Leave();
  other.join();
  EXPECT_TRUE(otherInside.load());
  lock.Enter();
  lock.Enter();
  EXPECT_TRUE(lock.HeldByCurrentThread());
  lock.Leave();
  lock.Leave();
  EXPECT_FALSE(lock.HeldByCurrentThread());
}

// One thread runs alone long enough to hold the bias, then seven more join
// while it keeps going: every increment survives the hand-over.
TEST(ZQListLock, ExcludesWhenOthersJoinABiasedOwner) {
  TZQListLock lock;
  int64_t counter = 0;
  constexpr int kThreads = 8, kRounds = 20000;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (t == 0 && i == 1000) go = true;
        while (t != 0 && !go) std::this_thread::yield();
        lock.Enter();
        ++counter;
        lock.Leave();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
}

}  // namespace
}  // namespace duzudora
