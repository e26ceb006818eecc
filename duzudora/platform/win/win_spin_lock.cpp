/*
 * Implements a lock in one atomic word, taken by swapping 0 for a token and released by storing 0.
 * It is not recursive: a holder that calls Enter again spins forever.
 */
#include "duzudora/platform/win/win_spin_lock.h"

#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

namespace {
constexpr int kSpinsBeforeYield = 64;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

// Linux thread ids are never 0, so a token cannot be mistaken for the free state.
uint32_t TSpinLock::Token() const { return tracking_ ? GetCurrentThreadId() : 1u; }

bool TSpinLock::TryEnter() {
  uint32_t expected = 0;
  return state_.compare_exchange_strong(expected, Token(), std::memory_order_acquire,
                                        std::memory_order_relaxed);
}

void TSpinLock::Enter() {
  const uint32_t token = Token();
  for (int spins = 0;; ++spins) {
    // A plain read first keeps waiting threads from contending for the cache line with failed
    // swaps. The weak swap may fail spuriously, which the loop absorbs.
    if (state_.load(std::memory_order_relaxed) == 0) {
      uint32_t expected = 0;
      if (state_.compare_exchange_weak(expected, token, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    }
    if (spins < kSpinsBeforeYield)
      CpuRelax();
    else
      SwitchToThread();
  }
}

void TSpinLock::Exit(bool publishNow) {
  // Relaxed suffices: only the calling thread could have stored its own id.
  if (tracking_ && state_.load(std::memory_order_relaxed) != GetCurrentThreadId()) throw ESpinLockNotOwner();
  state_.store(0, std::memory_order_release);
  if (publishNow) std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool TSpinLock::IsLockedByCurrentThread() const {
  return tracking_ && state_.load(std::memory_order_acquire) == GetCurrentThreadId();
}

}  // namespace duzudora
