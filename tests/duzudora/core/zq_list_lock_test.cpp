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

}  // namespace
}  // namespace duzudora
