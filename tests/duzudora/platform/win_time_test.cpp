#include "duzudora/platform/win/win_time.h"

#include <gtest/gtest.h>

#include "duzudora/platform/win/win_critical_section.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace duzudora {
namespace {

TEST(ClockSource, ReplacedTickDrivesThe32BitTickAcrossItsWrap) {
  auto clock = std::make_shared<ManualClock>(0xFFFFFFFFull - 5);
  ScopedClockSource scoped(clock);
  const uint32_t before = GetTickCount();
  EXPECT_EQ(before, 0xFFFFFFFAu);
  clock->AdvanceMs(10);
  const uint32_t after = GetTickCount();
  EXPECT_EQ(after, 4u);
  EXPECT_EQ(uint32_t(after - before), 10u) << "unsigned difference survives the wrap";
  EXPECT_EQ(GetTickCount64(), 0xFFFFFFFFull + 5);
}

TEST(ClockSource, PerformanceCounterFollowsTheReplacedClock) {
  auto clock = std::make_shared<ManualClock>(1000, 1000000);
  ScopedClockSource scoped(clock);
  int64_t freq = 0, c0 = 0, c1 = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&freq));
  ASSERT_TRUE(QueryPerformanceCounter(&c0));
  clock->AdvanceMs(250);
  ASSERT_TRUE(QueryPerformanceCounter(&c1));
  EXPECT_EQ(freq, 1000000);
  EXPECT_EQ(c1 - c0, 250000);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

// Another thread reads the clock through the pointer it loaded while the
// test puts its clocks in and takes them out again: a clock taken out must
// not be freed under that reader.
TEST(ClockSource, AClockTakenOutStaysValidForAThreadStillReadingIt) {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> reads{0};
  std::thread reader([&] {
    while (!stop) {
      GetTickCount64();
      ++reads;
    }
  });
  while (reads.load() == 0) std::this_thread::yield();
  // Replaces until the reader has read many times meanwhile (or 20 s went).
  const uint64_t before = reads.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (uint64_t i = 0;
       i < 2000 || (reads.load() - before < 20000 && std::chrono::steady_clock::now() < deadline); ++i) {
    ScopedClockSource scoped(std::make_shared<ManualClock>(i));
    EXPECT_EQ(GetTickCount64(), i);
  }
  stop = true;
  reader.join();
  EXPECT_GE(reads.load() - before, 20000u);
}

TEST(ClockSource, ScopeRestoresTheSystemClock) {
  {
    ScopedClockSource scoped(std::make_shared<ManualClock>(7));
    EXPECT_EQ(GetTickCount64(), 7u);
  }
  const uint64_t a = GetTickCount64();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(GetTickCount64(), a);
}

TEST(WinCriticalSection, IsRecursiveAndExcludesOtherThreads) {
  WinCriticalSection cs(4000);
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());
  EXPECT_EQ(cs.RecursionCount(), 2);
  bool otherGot = true;
  std::thread([&] { otherGot = cs.TryEnter(); }).join();
  EXPECT_FALSE(otherGot);
  cs.Leave();
  cs.Leave();
  EXPECT_EQ(cs.OwningThread(), 0u);
  std::thread([&] {
    otherGot = cs.TryEnter();
    if (otherGot) cs.Leave();
  }).join();
  EXPECT_TRUE(otherGot);
  EXPECT_EQ(cs.SetSpinCount(10), 4000u);
  EXPECT_EQ(cs.SpinCount(), 10u);
}

// Threads that sleep on the section while others hold it, entering it
// recursively and by try, lose no update.
TEST(WinCriticalSection, ThreadsTakingItInTurnLoseNoUpdate) {
  WinCriticalSection cs;
  int64_t counter = 0;
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if ((i + t) % 5 == 0) {
          while (!cs.TryEnter()) std::this_thread::yield();
        } else {
          cs.Enter();
        }
        cs.Enter();
        ++counter;
        if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));  // let waiters sleep
        cs.Leave();
        cs.Leave();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
  EXPECT_EQ(cs.OwningThread(), 0u);
  EXPECT_EQ(cs.RecursionCount(), 0);
}

}  // namespace
}  // namespace duzudora
