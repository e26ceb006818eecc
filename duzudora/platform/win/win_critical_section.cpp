#include "duzudora/platform/win/win_critical_section.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace duzudora {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the lock word is a futex word");

void Pause() { __builtin_ia32_pause(); }

}  // namespace

// The three-state futex lock: a sleeper marks the word kWaited, so that the
// leaving owner knows to wake one.
void WinCriticalSection::Wait(uint32_t seen) {
  for (int spin = 0; spin < 100 && seen != kWaited; ++spin) {
    Pause();
    seen = kFree;
    if (state_.compare_exchange_weak(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return;
  }
  if (seen != kWaited) seen = state_.exchange(kWaited, std::memory_order_acquire);
  while (seen != kFree) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, kWaited, nullptr, nullptr,
              0);
    seen = state_.exchange(kWaited, std::memory_order_acquire);
  }
}

void WinCriticalSection::Wake() {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace duzudora
