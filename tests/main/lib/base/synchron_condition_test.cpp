// CConditionMutex, CRWMutex and CRWAutoLock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/lib/base/synchron_pthread.h"

namespace zqlib {
namespace {

bool HeldElsewhere(const CMutex& mutex) {
  return !std::async(std::launch::async, [&mutex] {
            const bool taken = mutex.TryLock();
            if (taken) mutex.Unlock();
            return taken;
          }).get();
}

TEST(CConditionMutex, NonPositiveWaitTimesOutAtOnceWithMutexHeld) {
  CConditionMutex condition;
  for (int ms : {0, -5}) {
    CAutoLock guard(condition);
    EXPECT_FALSE(condition.TimedWaitMS(ms)) << ms;
    EXPECT_TRUE(HeldElsewhere(condition));
  }
}

TEST(CConditionMutex, TimedWaitWithoutSignalTimesOut) {
  CConditionMutex condition;
  CAutoLock guard(condition);
  EXPECT_FALSE(condition.TimedWaitMS(200));
  EXPECT_TRUE(HeldElsewhere(condition));
}

// The signaller can take the mutex only while the waiter waits, so the
// signal cannot be lost; the generous wait keeps a loaded machine from
// turning this into a time-out.
bool WaitForSignal(const std::function<bool(const CConditionMutex&)>& wait) {
  CConditionMutex condition;
  CAutoLock guard(condition);
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CAutoLock inner(condition);
    condition.Signal();
  });
  const bool woken = wait(condition);
  const bool held = HeldElsewhere(condition);
  condition.Unlock();  // let the signaller finish if the wait timed out
  signaller.join();
  condition.Lock();
  return woken && held;
}

TEST(CConditionMutex, SignalEndsTimedWaits) {
  EXPECT_TRUE(WaitForSignal([](const CConditionMutex& c) { return c.TimedWaitMS(20000); }));
  // 2,200,000 s is past what 32-bit milliseconds hold.
  EXPECT_TRUE(WaitForSignal([](const CConditionMutex& c) { return c.TimedWait(2200000); }));
  EXPECT_TRUE(WaitForSignal([](const CConditionMutex& c) {
    c.Wait();
    return true;
  }));
}

TEST(CConditionMutex, BroadcastWakesEveryWaiter) {
  constexpr int kWaiters = 4;
  CConditionMutex condition;
  int waiting = 0;
  std::vector<std::future<bool>> results;
  for (int i = 0; i < kWaiters; ++i) {
    results.push_back(std::async(std::launch::async, [&] {
      CAutoLock guard(condition);
      ++waiting;
      return condition.TimedWaitMS(30000);
    }));
  }
  // Each waiter counts itself and starts waiting under the mutex, so once
  // the count is complete under the mutex, all of them wait.
  for (;;) {
    CAutoLock guard(condition);
    if (waiting == kWaiters) {
      condition.Broadcast();
      break;
    }
  }
  for (auto& result : results) EXPECT_TRUE(result.get());
}

TEST(CConditionMutex, SignalWithNobodyWaitingIsLost) {
  CConditionMutex condition;
  condition.Signal();
  condition.Broadcast();
  CAutoLock guard(condition);
  EXPECT_FALSE(condition.TimedWaitMS(1));
}

TEST(CRWMutex, ReadersShareAndWriterWaitsForBoth) {
  CRWMutex lock;
  std::latch bothReading(2);
  std::promise<void> releaseFirst, releaseSecond;
  std::atomic<bool> written{false};
  auto reader = [&](std::future<void> release) {
    CRWAutoLock guard(lock, CRWAutoLock::kRead);
    bothReading.arrive_and_wait();  // would never return if reads excluded each other
    release.wait();
  };
  std::thread first(reader, releaseFirst.get_future());
  std::thread second(reader, releaseSecond.get_future());
  bothReading.wait();
  std::thread writer([&] {
    CRWAutoLock guard(lock, CRWAutoLock::kWrite);
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(written);
  releaseFirst.set_value();
  first.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(written);
  releaseSecond.set_value();
  second.join();
  writer.join();
  EXPECT_TRUE(written);
}

TEST(CRWMutex, DestroyingHeldLockReportsAndGoesOn) {
  auto* lock = new CRWMutex();
  lock->RLock();
  ::testing::internal::CaptureStdout();
  EXPECT_NO_THROW(delete lock);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: Read/Write lock still locked in destructor\n");
}

TEST(CRWMutex, UnheldUnlockRaises) {
  CRWMutex lock;
  try {
    lock.Unlock();
    FAIL() << "no exception";
  } catch (const CSynchronException& e) {
    EXPECT_THAT(
        e.what(),
        ::testing::MatchesRegex(
            R"(Exception \[main/lib/base/synchron_pthread[^:]*:[0-9]+\] - Read/Write lock's unlock failed)"));
  }
}

// Holds taken and given back on many threads at once leave the count at
// zero: no unlock is refused on the way, the next one is, and destroying the
// lock reports nothing.
TEST(CRWMutex, HoldsOfManyThreadsBalance) {
  auto* lock = new CRWMutex();
  constexpr int kThreads = 12;
  constexpr int kRounds = 2000;
  int written = 0;  // guarded by the write hold
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (i % 10 == 0) {
          CRWAutoLock guard(*lock, CRWAutoLock::kWrite);
          ++written;
        } else {
          CRWAutoLock outer(*lock, CRWAutoLock::kRead);
          CRWAutoLock inner(*lock, CRWAutoLock::kRead);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(written, kThreads * kRounds / 10);
  EXPECT_THROW(lock->Unlock(), CSynchronException);
  ::testing::internal::CaptureStdout();
  delete lock;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(CRWAutoLock, UnknownModeTakesAndReleasesNothing) {
  CRWMutex lock;
  lock.WLock();
  { CRWAutoLock guard(lock, 2); }
  lock.Unlock();  // still ours: the guard released nothing
  EXPECT_THROW(lock.Unlock(), CSynchronException);
  { CRWAutoLock guard(lock, -1); }
  lock.WLock();  // free: the guard took nothing
  lock.Unlock();
}

}  // namespace
}  // namespace zqlib
