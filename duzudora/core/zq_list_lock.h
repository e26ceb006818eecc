#pragma once
// The lists' private re-entrant lock. Lists lock on every Add, Delete and
// search, and a locked instruction costs several nanoseconds, so entering
// uncontended costs one compare-exchange and leaving a plain store. A waiter
// that goes to sleep marks the lock word; a leaving owner that sees the mark
// wakes one. An owner can read the word just before a waiter marks it and
// then overwrite the mark, so a sleeper also wakes on a short timeout and
// looks again: a missed wake-up costs latency, never the lock.
#include <atomic>
#include <cstdint>

namespace duzudora {

class TZQListLock {
 public:
  TZQListLock() = default;
  TZQListLock(const TZQListLock&) = delete;
  TZQListLock& operator=(const TZQListLock&) = delete;

  void Enter() {
    const uintptr_t self = Self();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
      return;
    }
    uint32_t seen = kFree;
    if (!FState.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      Wait();
    FOwner.store(self, std::memory_order_relaxed);
    FDepth = 1;
  }

  // Only the owner calls it.
  void Leave() {
    if (FDepth > 1) {
      --FDepth;
      return;
    }
    FDepth = 0;
    FOwner.store(0, std::memory_order_relaxed);
    if (FState.load(std::memory_order_relaxed) == kWaited) {
      FState.store(kFree, std::memory_order_release);
      Wake();
    } else {
      FState.store(kFree, std::memory_order_release);
    }
  }

  bool HeldByCurrentThread() const { return FOwner.load(std::memory_order_relaxed) == Self(); }

 private:
  static constexpr uint32_t kFree = 0, kHeld = 1, kWaited = 2;

  // The thread's control block address: unique among live threads, read
  // without a TLS look-up.
  static uintptr_t Self() {
#if __has_builtin(__builtin_thread_pointer)
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
    static thread_local char tag;
    return reinterpret_cast<uintptr_t>(&tag);
#endif
  }

  void Wait();
  void Wake();

  std::atomic<uint32_t> FState{kFree};
  int32_t FDepth = 0;  // the owner's alone
  // Written by the owner only; a thread sees its own id here only while it
  // holds the lock.
  std::atomic<uintptr_t> FOwner{0};
};

}  // namespace duzudora
