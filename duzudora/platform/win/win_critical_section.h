#pragma once
// A Win32-style critical section: recursive, with try-enter and a spin count
// that is kept (and reported). Uncontended, entering costs one atomic
// compare-exchange and leaving one exchange, so that the lists and objects
// locking per call pay a few nanoseconds; a waiter spins briefly, then sleeps
// on a futex.
#include <atomic>
#include <cstdint>

#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

class WinCriticalSection {
 public:
  explicit WinCriticalSection(uint32_t spinCount = 0) : spinCount_(spinCount) {}
  WinCriticalSection(const WinCriticalSection&) = delete;
  WinCriticalSection& operator=(const WinCriticalSection&) = delete;

  void Enter() {
    const uint32_t self = ThreadId();
    if (owner_.load(std::memory_order_relaxed) == self) {
      recursion_.store(recursion_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return;
    }
    uint32_t seen = kFree;
    if (!state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      Wait(seen);
    owner_.store(self, std::memory_order_relaxed);
    recursion_.store(1, std::memory_order_relaxed);
  }

  void Leave() {
    const int32_t depth = recursion_.load(std::memory_order_relaxed);
    if (depth > 1) {
      recursion_.store(depth - 1, std::memory_order_relaxed);
      return;
    }
    recursion_.store(0, std::memory_order_relaxed);
    owner_.store(0, std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) Wake();
  }

  bool TryEnter() {
    const uint32_t self = ThreadId();
    if (owner_.load(std::memory_order_relaxed) == self) {
      recursion_.store(recursion_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return true;
    }
    uint32_t seen = kFree;
    if (!state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    owner_.store(self, std::memory_order_relaxed);
    recursion_.store(1, std::memory_order_relaxed);
    return true;
  }

  // Previous spin count, as SetCriticalSectionSpinCount returns it.
  uint32_t SetSpinCount(uint32_t count) { return spinCount_.exchange(count); }
  uint32_t SpinCount() const { return spinCount_.load(); }
  // Thread id of the owner, 0 when free; recursion depth of the owner.
  uint32_t OwningThread() const { return owner_.load(); }
  int32_t RecursionCount() const { return recursion_.load(std::memory_order_relaxed); }

 private:
  static constexpr uint32_t kFree = 0, kHeld = 1, kWaited = 2;  // kWaited: a thread may sleep on state_

  static uint32_t ThreadId() {
    static thread_local uint32_t id = 0;
    if (id == 0) id = GetCurrentThreadId();
    return id;
  }
  void Wait(uint32_t seen);
  void Wake();

  std::atomic<uint32_t> state_{kFree};
  std::atomic<uint32_t> spinCount_;
  // Written by the owner only; a thread never reads its own id here unless it
  // holds the section.
  std::atomic<uint32_t> owner_{0};
  std::atomic<int32_t> recursion_{0};
};

}  // namespace duzudora
