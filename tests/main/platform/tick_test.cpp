/*
 * Checks the 32-bit millisecond tick against real time and against a replaced source that runs
 * over the 32-bit limit.
 */
#include "main/platform/tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zqlib {
namespace {

TEST(TickTest, MonotonicTickAdvancesWithRealTime) {
  const uint32_t t0 = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const uint32_t elapsed = GetTickCount() - t0;
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 60000u);
}

TEST(TickTest, ReplacedSourceWrapsAt32BitsAndIsRestored) {
  ManualTickSource clock(0xFFFFFFF0ull);
  {
    ScopedTickSource scope(&clock);
    const uint32_t before = GetTickCount();
    EXPECT_EQ(before, 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 is 0x100000010, of which the tick keeps the low 32 bits, 0x10.
    clock.AdvanceMs(0x20);
    const uint32_t after = GetTickCount();
    EXPECT_EQ(after, 0x10u);
    EXPECT_EQ(after - before, 0x20u);  // the unsigned difference survives the wrap
    clock.SetMs(0x100000005ull);
    EXPECT_EQ(GetTickCount(), 5u);
  }
  // The null returned here shows that the scope took the local clock out again.
  EXPECT_EQ(SetTickSource(nullptr), nullptr);
}

}  // namespace
}  // namespace zqlib
