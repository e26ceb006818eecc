/*
 * Answers the Win32 tick and performance-counter calls from one process-wide clock source. Every
 * query asks g_clock for the current source anew, so SetClockSource affects all later calls on
 * every thread. ScopedClockSource builds on that by holding the source it displaced and putting it
 * back when it is destroyed, so nested scopes must end in reverse order.
 */
#include "duzudora/platform/win/win_time.h"
#include "duzudora/platform/win/replaceable_source.h"

#include <time.h>

#include <atomic>
#include <mutex>

namespace duzudora {

namespace {

int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constinit NoDestroy<SystemClock> g_system;
// Both objects are constinit, so the clock already answers calls made while other statics are
// being initialised.
constinit ReplaceableSource<ClockSource> g_clock(&g_system.value);

}  // namespace

uint64_t SystemClock::TickMs() { return uint64_t(MonotonicNs() / 1000000); }
int64_t SystemClock::PerfCounter() { return MonotonicNs(); }
int64_t SystemClock::PerfFrequency() { return 1000000000; }

ManualClock::ManualClock(uint64_t startMs, int64_t frequency) : ms_(startMs), frequency_(frequency) {}
void ManualClock::SetMs(uint64_t ms) { ms_.store(ms); }
void ManualClock::AdvanceMs(uint64_t ms) { ms_.fetch_add(ms); }
uint64_t ManualClock::TickMs() { return ms_.load(); }
// Counts per millisecond are worked out first: 1000000 / 1000 is 1000, so 5 ms reads as 5000.
int64_t ManualClock::PerfCounter() { return int64_t(ms_.load()) * (frequency_ / 1000); }
int64_t ManualClock::PerfFrequency() { return frequency_; }

std::shared_ptr<ClockSource> SetClockSource(std::shared_ptr<ClockSource> source) {
  return g_clock.Replace(std::move(source));
}

ScopedClockSource::ScopedClockSource(std::shared_ptr<ClockSource> source)
    : previous_(SetClockSource(std::move(source))) {}
ScopedClockSource::~ScopedClockSource() { SetClockSource(std::move(previous_)); }

// The cast keeps the low 32 bits, so a tick of 4294967301 reads as 5.
uint32_t GetTickCount() { return static_cast<uint32_t>(g_clock.Get()->TickMs()); }
uint64_t GetTickCount64() { return g_clock.Get()->TickMs(); }

bool QueryPerformanceCounter(int64_t* count) {
  if (!count) return false;
  *count = g_clock.Get()->PerfCounter();
  return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
  if (!frequency) return false;
  *frequency = g_clock.Get()->PerfFrequency();
  return true;
}

}  // namespace duzudora
