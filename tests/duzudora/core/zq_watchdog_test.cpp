/*
 * Checks when a watchdog item counts as timed out, what it writes to the debug output and which
 * time-outs reach the exception report hook. The fixture puts in a clock set by hand, so a test
 * picks a tick, calls QueryTimeout, Reset or Stop, and takes the captured output, which also
 * clears it for the next step. The hook, the reported flag and the monitor are process-wide, so a
 * test must leave them as the next one expects.
 */
#include "duzudora/core/zq_watchdog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_exception_hooks.h"
#include "duzudora/platform/rtl/debug_hook.h"
#include "duzudora/platform/win/win_time.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

struct Report {
  std::string text;
  std::string category;
  uint32_t code = 0;
};
// Global because the hook is a plain function with no object to write to. It has no lock, so tests
// with threads read it after joining them.
std::vector<Report> g_reports;

void RecordReport(const std::exception_ptr& E, const std::string& Category, uint32_t ACode) {
  try {
    // Rethrowing is how the hook gets at the exception's type and message; a type other than
    // EZQWatchdogTimeout would escape from here.
    std::rethrow_exception(E);
  } catch (const EZQWatchdogTimeout& e) {
    g_reports.push_back({e.Message(), Category, ACode});
  }
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A 32-bit tick driven by hand, a recording report hook and a fresh
// process-wide report flag.
class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugOptions.SendOutputDebugString = true;
    g_reports.clear();
    // A flag left set by an earlier test would keep this test's first time-out from being
    // reported.
    WatchdogTimeoutReported.store(false);
    ExceptionReportHook.store(&RecordReport);
  }
  void TearDown() override {
    ExceptionReportHook.store(nullptr);
    DebugHook.store(0);
    WatchdogTimeoutReported.store(false);
  }
  void SetTick(uint32_t ms) { clock_->SetMs(ms); }

  // Must stay declared before scoped_, which is initialised from it. Ticks start at 1000, hence
  // the 1000 + n in the tests.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1000);
  ScopedClockSource scoped_{clock_};
  TDebugOutputCapture out_;
};

TEST_F(Watchdog, TimesOutAfterItsPeriodAndLogsOncePerPeriod) {
  TZQWatchdogItem item(false, 30000, "Call", true);
  SetTick(1000 + 29999);
  EXPECT_FALSE(item.QueryTimeout());
  // Exactly 30000 ms is not yet a time-out; the period has to be exceeded, so 30001 is the first
  // tick that counts.
  SetTick(1000 + 30000);
  EXPECT_FALSE(item.QueryTimeout());
  EXPECT_EQ(out_.Take(), "");

  SetTick(1000 + 30001);
  EXPECT_TRUE(item.QueryTimeout());
  // The second query still answers true but adds no line, as the count of 1 below shows.
  EXPECT_TRUE(item.QueryTimeout());
  const std::string log = out_.Take();
  EXPECT_EQ(Count(log, "Watchdog timeout: Call (30000)"), 1u) << log;

  // Resetting after the logged time-out tells how long the period took.
  SetTick(1000 + 30500);
  item.Reset();
  EXPECT_EQ(Count(out_.Take(), "Watchdog reset after timeout: Call (30000). Elapsed time: 30500"), 1u);
  // The new period has logged nothing: its own reset and stop stay silent.
  SetTick(1000 + 31000);
  item.Reset();
  item.Stop();
  EXPECT_EQ(out_.Take(), "");
}

TEST_F(Watchdog, StopAfterTimeoutLogsTheElapsedTime) {
  TZQWatchdogItem item(false, 100, "S", true);
  SetTick(1000 + 250);
  ASSERT_TRUE(item.QueryTimeout());
  // Discards the time-out line, so the check below sees what Stop writes.
  out_.Take();
  item.Stop();
  EXPECT_FALSE(item.GetStarted());
  EXPECT_EQ(Count(out_.Take(), "Watchdog reset after timeout: S (100). Elapsed time: 250"), 1u);
}

TEST_F(Watchdog, ElapsedTimeIsRightAcrossTheTickWrap) {
  SetTick(0xFFFFFF00u);
  TZQWatchdogItem item(false, 1000, "Wrap", true);
  // The unsigned difference 0x100 - 0xFFFFFF00 wraps to 0x200, which is 512. Adding 489 gives
  // 1001, just over the period of 1000.
  SetTick(0x00000100u);  // 512 ms later
  EXPECT_FALSE(item.QueryTimeout());
  SetTick(0x00000100u + 489);  // 1001 ms
  EXPECT_TRUE(item.QueryTimeout());
  EXPECT_EQ(Count(out_.Take(), "Watchdog timeout: Wrap (1000)"), 1u);
}

TEST_F(Watchdog, NewPeriodAtTheSameTickIsNotTakenForTheLoggedOne) {
  TZQWatchdogItem item(false, 10, "Same", true);
  SetTick(1000 + 50);
  ASSERT_TRUE(item.QueryTimeout());
  // Setting the clock back gives the new period the same start tick as the logged one, so
  // comparing start ticks alone would suppress its line.
  SetTick(1000);  // the tick value of the logged period again
  item.Reset();
  out_.Take();
  SetTick(1000 + 50);
  ASSERT_TRUE(item.QueryTimeout());
  EXPECT_EQ(Count(out_.Take(), "Watchdog timeout: Same (10)"), 1u);
}

TEST_F(Watchdog, OnlyTheFirstReportableTimeoutReachesTheHook) {
  struct Case {
    bool debugOnly;
    uint8_t debugHook;
    bool reported;
  };
  // The order matters: the first two cases must log without using up the single report, or the
  // third would find it gone. g_reports is not cleared between them.
  const Case cases[] = {{true, 0, false}, {false, 1, false}, {false, 0, true}};
  for (const Case& c : cases) {
    DebugHook.store(c.debugHook);
    SetTick(1000);
    TZQWatchdogItem item(c.debugOnly, 5, "W", true);
    SetTick(1010);
    EXPECT_TRUE(item.QueryTimeout());
    EXPECT_EQ(Count(out_.Take(), "Watchdog timeout: W (5)"), 1u);
    EXPECT_EQ(g_reports.empty(), !c.reported) << c.debugOnly << int(c.debugHook);
  }
  DebugHook.store(0);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].text, "Watchdog timeout: W (5)");
  EXPECT_EQ(g_reports[0].category, "Watchdog");
  EXPECT_EQ(g_reports[0].code, 65549u);
  EXPECT_TRUE(WatchdogTimeoutReported.load());

  // A second item times out with nothing else in the way, yet the report count stays at 1 because
  // the flag is already set.
  SetTick(2000);
  TZQWatchdogItem later(false, 5, "Later", true);
  SetTick(2010);
  EXPECT_TRUE(later.QueryTimeout());
  EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(Watchdog, TwoMonitorsAskingAtOnceLogOneLine) {
  TZQWatchdogItem item(false, 30000, "Race", true);
  SetTick(1000 + 30001);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      // The two threads make 400 queries in all, each answered true, and together they may produce
      // one log line and one report.
      for (int i = 0; i < 200; ++i) EXPECT_TRUE(item.QueryTimeout());
    });
  for (auto& t : threads) t.join();
  const std::string log = out_.Take();
  EXPECT_EQ(Count(log, "Watchdog timeout: Race (30000)"), 1u) << log;
  EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(Watchdog, WithoutMonitorAWatchdogWritesNothing) {
  ASSERT_EQ(WatchdogMonitor, nullptr);
  {
    auto w = CreateWatchdog(30000, "Quiet", false);
    w->Start();
    w->SetName("Renamed");
    w->Reset();
    w->Stop();
    // Even with no monitor the returned object offers the debug interface.
    EXPECT_NE(std::dynamic_pointer_cast<IZQDebugWatchdog>(w), nullptr);
  }
  EXPECT_EQ(out_.Take(), "");
}

TEST_F(Watchdog, MonitorGetsTheItemAndSeesItDeleted) {
  WatchdogMonitor = std::make_shared<TZQWatchdogMonitor>();
  {
    auto w = CreateWatchdog(100, "Polled", true);
    // The item is fetched before the rename, and the time-out line below still carries the new
    // name, so the change reaches the item the monitor holds.
    auto items = WatchdogMonitor->Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0]->GetStarted());
    EXPECT_FALSE(items[0]->GetDebugOnly());
    EXPECT_FALSE(items[0]->GetDeleted());
    w->SetName("Renamed");
    SetTick(1000 + 101);
    EXPECT_TRUE(items[0]->QueryTimeout());
    EXPECT_EQ(Count(out_.Take(), "Watchdog timeout: Renamed (100)"), 1u);
  }
  // The watchdog is gone here, but its item is still listed and marked as deleted.
  EXPECT_TRUE(WatchdogMonitor->Items()[0]->GetDeleted());
  // Clears the global again, since the test without a monitor asserts that it is null.
  WatchdogMonitor.reset();
}

}  // namespace
}  // namespace duzudora
