#pragma once
// The lists' private re-entrant lock. Lists lock on every Add, Delete and
// search, and a locked instruction costs several nanoseconds, so entering
// uncontended costs one compare-exchange and leaving a plain store. A waiter
// that goes to sleep marks the lock word; a leaving owner that sees the mark
// wakes one. An owner can read the word just before a waiter marks it and
// then overwrite the mark, so a sleeper also wakes on a short timeout and
// looks again: a missed wake-up costs latency, never the lock.
//
// A lock that one thread took many times in a row, with no other thread in
// between, is biased to that thread: it then enters and leaves with plain
// stores. The first other thread that comes takes the bias away for good
// (one process-wide barrier) and waits until the biased owner has left.
#include <atomic>
#include <cstdint>

namespace duzudora {

class TZQListLock {
 public:
  TZQListLock() = default;
  TZQListLock(const TZQListLock&) = delete;
  TZQListLock& operator=(const TZQListLock&) = delete;

  [[gnu::always_inline]] void Enter() {
    const uintptr_t self = Self();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
      return;
    }
    if (FBias.load(std::memory_order_relaxed) == self) {
      // Inside through the bias already (taken away meanwhile or not): only
      // this thread writes the mark.
      if (FBiasHeld.load(std::memory_order_relaxed) != 0) {
        ++FDepth;
        return;
      }
      // Marked first, then the revocation read: a revoking thread either
      // sees the mark and waits, or this thread sees the bias gone.
      if (!FRevoked.load(std::memory_order_relaxed)) {
        FBiasHeld.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (!FRevoked.load(std::memory_order_relaxed)) {
          FDepth = 1;
          return;
        }
        FBiasHeld.store(0, std::memory_order_release);
      }
    }
    EnterLocked(self);
  }

  // Only the owner calls it. An owner not named in FOwner came in through
  // the bias (the bias may be taken away meanwhile; the revoking thread
  // waits for the mark).
  [[gnu::always_inline]] void Leave() {
    if (FDepth > 1) {
      --FDepth;
      return;
    }
    FDepth = 0;
    if (FOwner.load(std::memory_order_relaxed) != Self()) {
      FBiasHeld.store(0, std::memory_order_release);
      return;
    }
    FOwner.store(0, std::memory_order_relaxed);
    LeaveLocked();
  }

  bool HeldByCurrentThread() const {
    const uintptr_t self = Self();
    return FOwner.load(std::memory_order_relaxed) == self ||
           (FBias.load(std::memory_order_relaxed) == self && FBiasHeld.load(std::memory_order_relaxed) != 0);
  }

 private:
  static constexpr uint32_t kFree = 0, kHeld = 1, kWaited = 2;
  // FBias: no bias yet, or the thread it was granted to (for good; FRevoked
  // tells whether it still holds).
  static constexpr uintptr_t kUnbiased = 0;
  // Entries in a row by one thread through the word before it gets the bias.
  static constexpr uint32_t kBiasStreak = 32;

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

  // Takes the lock word, then takes away a bias held by another thread or
  // grants one after a streak.
  void EnterLocked(uintptr_t self);
  void LeaveLocked();
  void Wait();
  void Wake();

  std::atomic<uint32_t> FState{kFree};
  int32_t FDepth = 0;  // the owner's alone
  // Written by the owner through the lock word only; a thread sees its own
  // id here only while it holds the lock that way.
  std::atomic<uintptr_t> FOwner{0};
  // Granted and taken away only by a holder of the lock word.
  std::atomic<uintptr_t> FBias{kUnbiased};
  std::atomic<bool> FRevoked{false};
  std::atomic<uint32_t> FBiasHeld{0};  // the biased thread is inside
  // Under the lock word: who entered through it last and how often in a row.
  uintptr_t FStreakOwner = 0;
  uint32_t FStreak = 0;
};

}  // namespace duzudora
