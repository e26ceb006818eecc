/*
 * Measures how long watched code has gone without a reset and reports when its limit is passed. A
 * TZQWatchdog shares one item with the installed monitor, if there is one; the watched code stamps
 * that item through Start and Reset, and a poller calls QueryTimeout, which compares the tick
 * count with the stamp. The stamp also identifies the period, so comparing it with the logged tick
 * tells whether this period's time-out was logged. WatchdogTimeoutReported is common to all items
 * and limits the exception report to one per process.
 */
#include "duzudora/core/zq_watchdog.h"

#include "duzudora/core/format.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_exception_hooks.h"
#include "duzudora/platform/rtl/debug_hook.h"
#include "duzudora/platform/win/win_time.h"

namespace duzudora {

std::shared_ptr<TZQWatchdogMonitor> WatchdogMonitor;
std::atomic<bool> WatchdogTimeoutReported{false};

namespace {
constexpr uint32_t kNoTimeoutLogged = 0xFFFFFFFFu;
}

TZQWatchdogItem::TZQWatchdogItem(bool ADebugOnly, int32_t ATimeoutInMS, const std::string& AWatchdogName,
                                 bool ACreateStarted)
    : FName(std::make_shared<TZQInterlockedValue<std::string>>(AWatchdogName)),
      FTimeoutInMS(ATimeoutInMS),
      FDebugOnly(ADebugOnly) {
  // Must precede Start, whose Reset compares this field with the last reset tick and logs when
  // they are equal.
  FTimeoutLoggedForResetTick.SetValue(kNoTimeoutLogged);
  if (ACreateStarted) Start();
}

void TZQWatchdogItem::LogResetAfterTimeout() {
  const uint32_t last = FLastResetTick.Value();
  if (FTimeoutLoggedForResetTick.Value() != last) return;
  const uint32_t elapsed = GetTickCount() - last;
  LogCallerMessageFmt("Watchdog reset after timeout: %s (%d). Elapsed time: %d",
                      {FName->GetValue(), FTimeoutInMS, elapsed});
}

void TZQWatchdogItem::Reset() {
  // Has to run before the new stamp is stored, because it computes the elapsed time from the old
  // one.
  LogResetAfterTimeout();
  const uint32_t now = GetTickCount();
  // A new period that begins at the tick of the logged one must not count as
  // already logged.
  FTimeoutLoggedForResetTick.CompareExchange(now - 1, now);
  FLastResetTick.SetValue(now);
}

void TZQWatchdogItem::Start() {
  // Stamped before the flag is set, so a poller that sees the item started does not measure from
  // an old stamp.
  Reset();
  FStarted.SetValue(true);
}

void TZQWatchdogItem::Stop() {
  LogResetAfterTimeout();
  FStarted.SetValue(false);
}

bool TZQWatchdogItem::QueryTimeout() {
  const uint32_t last = FLastResetTick.Value();
  const uint32_t elapsed = GetTickCount() - last;  // right across the wrap
  // Elapsed time equal to the limit is still in time. A negative limit turns into a huge unsigned
  // one: -1 becomes 4294967295, which elapsed cannot exceed.
  if (elapsed <= static_cast<uint32_t>(FTimeoutInMS)) return false;
  const std::string name = FName->GetValue();
  if (FTimeoutLoggedForResetTick.Exchange(last) != last)
    LogCallerMessageFmt("Watchdog timeout: %s (%d)", {name, FTimeoutInMS});
  // One exchange, so that two time-outs at the same instant report once.
  if (FDebugOnly || DebugHook.load() != 0 || WatchdogTimeoutReported.exchange(true)) return true;
  // The debug tests stand before the exchange, so a debug-only item or a set DebugHook does not
  // use up the single report.
  try {
    throw EZQWatchdogTimeout(Format("Watchdog timeout: %s (%d)", {name, FTimeoutInMS}));
  } catch (...) {
    ReportExceptionByHook(std::current_exception(), kWatchdogReportCategory, kWatchdogReportCode);
  }
  return true;
}

TZQWatchdog::TZQWatchdog(bool ADebugOnly, int32_t ATimeoutInMS, const std::string& AWatchdogName,
                         bool ACreateStarted)
    : FWatchdogItem(
          std::make_shared<TZQWatchdogItem>(ADebugOnly, ATimeoutInMS, AWatchdogName, ACreateStarted)) {
  if (const std::shared_ptr<TZQWatchdogMonitor> monitor = WatchdogMonitor) monitor->Add(FWatchdogItem);
}

// The monitor's list may keep the item alive after this, so the flag tells it that the owner is
// gone.
TZQWatchdog::~TZQWatchdog() { FWatchdogItem->Delete(); }

std::shared_ptr<IZQWatchdog> CreateWatchdog(int32_t ATimeoutInMS, const std::string& AWatchdogName,
                                            bool ACreateStarted) {
  return std::make_shared<TZQWatchdog>(false, ATimeoutInMS, AWatchdogName, ACreateStarted);
}

void TZQWatchdogMonitor::Add(std::shared_ptr<IZQWatchdogItem> AItem) {
  std::lock_guard<std::mutex> guard(FLock);
  FItems.push_back(std::move(AItem));
}

std::vector<std::shared_ptr<IZQWatchdogItem>> TZQWatchdogMonitor::Items() {
  std::lock_guard<std::mutex> guard(FLock);
  // Returns a copy, so the caller can query items without holding FLock.
  return FItems;
}

}  // namespace duzudora
