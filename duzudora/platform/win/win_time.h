#pragma once
// Millisecond ticks and the performance counter. The source is replaceable so
// tests can drive time by hand (a 32-bit tick across its wrap, say).
#include <atomic>
#include <cstdint>
#include <memory>

namespace duzudora {

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual uint64_t TickMs() = 0;      // milliseconds since an arbitrary start
  virtual int64_t PerfCounter() = 0;  // counts of PerfFrequency() per second
  virtual int64_t PerfFrequency() = 0;
};

// The monotonic clock of the system (CLOCK_MONOTONIC).
class SystemClock final : public ClockSource {
 public:
  uint64_t TickMs() override;
  int64_t PerfCounter() override;
  int64_t PerfFrequency() override;
};

// A clock that moves only when told to; thread-safe.
class ManualClock final : public ClockSource {
 public:
  explicit ManualClock(uint64_t startMs = 0, int64_t frequency = 1000000);
  void SetMs(uint64_t ms);
  void AdvanceMs(uint64_t ms);
  uint64_t TickMs() override;
  int64_t PerfCounter() override;
  int64_t PerfFrequency() override;

 private:
  std::atomic<uint64_t> ms_;
  const int64_t frequency_;
};

// Installs `source` (nullptr: the system clock) and returns the previous one.
std::shared_ptr<ClockSource> SetClockSource(std::shared_ptr<ClockSource> source);

// Installs a clock for a scope and puts the previous one back at its end.
class ScopedClockSource {
 public:
  explicit ScopedClockSource(std::shared_ptr<ClockSource> source);
  ~ScopedClockSource();
  ScopedClockSource(const ScopedClockSource&) = delete;
  ScopedClockSource& operator=(const ScopedClockSource&) = delete;

 private:
  std::shared_ptr<ClockSource> previous_;
};

uint32_t GetTickCount();  // wraps after 49.7 days, as on Windows
uint64_t GetTickCount64();
bool QueryPerformanceCounter(int64_t* count);
bool QueryPerformanceFrequency(int64_t* frequency);

}  // namespace duzudora
