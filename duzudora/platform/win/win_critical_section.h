#pragma once
// A Win32-style critical section: recursive, with try-enter and a spin count
// that is kept (and reported) but not needed by the mutex underneath.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace duzudora {

class WinCriticalSection {
 public:
  explicit WinCriticalSection(uint32_t spinCount = 0) : spinCount_(spinCount) {}
  WinCriticalSection(const WinCriticalSection&) = delete;
  WinCriticalSection& operator=(const WinCriticalSection&) = delete;

  void Enter();
  void Leave();
  bool TryEnter();

  // Previous spin count, as SetCriticalSectionSpinCount returns it.
  uint32_t SetSpinCount(uint32_t count) { return spinCount_.exchange(count); }
  uint32_t SpinCount() const { return spinCount_.load(); }
  // Thread id of the owner, 0 when free; recursion depth of the owner.
  uint32_t OwningThread() const { return owner_.load(); }
  int32_t RecursionCount() const { return recursion_.load(std::memory_order_relaxed); }

 private:
  std::recursive_mutex mutex_;
  std::atomic<uint32_t> spinCount_;
  std::atomic<uint32_t> owner_{0};
  // Changed only by the owner; others may read it for diagnostics.
  std::atomic<int32_t> recursion_{0};
};

}  // namespace duzudora
