#pragma once
// The library's millisecond tick: 32 bits over the monotonic clock, wrapping
// after about 49.7 days, so callers compare unsigned differences. Tests
// replace the source to drive time by hand.
#include <atomic>
#include <cstdint>

namespace zqlib {

class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual uint64_t TickMs() = 0;  // milliseconds since an arbitrary start
};

// Moves only when told to; thread-safe. A step per read lets a test advance
// time with the work that reads it.
class ManualTickSource final : public TickSource {
 public:
  explicit ManualTickSource(uint64_t startMs = 0, uint64_t stepPerRead = 0)
      : ms_(startMs), step_(stepPerRead) {}
  void SetMs(uint64_t ms) { ms_.store(ms); }
  void AdvanceMs(uint64_t ms) { ms_.fetch_add(ms); }
  uint64_t Reads() const { return reads_.load(); }
  uint64_t TickMs() override {
    reads_.fetch_add(1);
    return ms_.fetch_add(step_);
  }

 private:
  std::atomic<uint64_t> ms_;
  const uint64_t step_;
  std::atomic<uint64_t> reads_{0};
};

// Installs a source (null: the monotonic clock) and returns the previous one
// (null when it was the monotonic clock). The caller keeps the source alive
// while it is installed.
TickSource* SetTickSource(TickSource* source);

// The low 32 bits of the current source's milliseconds.
uint32_t GetTickCount();

// Installs a source for a scope and puts the previous one back at its end.
class ScopedTickSource {
 public:
  explicit ScopedTickSource(TickSource* source) : previous_(SetTickSource(source)) {}
  ~ScopedTickSource() { SetTickSource(previous_); }
  ScopedTickSource(const ScopedTickSource&) = delete;
  ScopedTickSource& operator=(const ScopedTickSource&) = delete;

 private:
  TickSource* previous_;
};

}  // namespace zqlib
