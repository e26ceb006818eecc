#include "duzudora/core/zq_list_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "duzudora/core/zq_process_barrier.h"

namespace duzudora {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the lock word is a futex word");

void TZQListLock::EnterLocked(uintptr_t self) {
  uint32_t seen = kFree;
  if (!FState.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
    Wait();
  const uintptr_t bias = FBias.load(std::memory_order_relaxed);
  if (bias == kUnbiased) {
    if (FStreakOwner != self) {
      FStreakOwner = self;
      FStreak = 0;
    }
    if (++FStreak >= kBiasStreak && ProcessBarrierAvailable()) FBias.store(self, std::memory_order_relaxed);
  } else if (bias != self && !FRevoked.load(std::memory_order_relaxed)) {
    // Another thread holds the bias: take it away, then wait until that
    // thread is out. Its entries after the barrier see the bias gone.
    FRevoked.store(true, std::memory_order_relaxed);
    ProcessBarrier();
    for (int spin = 0; FBiasHeld.load(std::memory_order_acquire) != 0; ++spin) {
      if (spin < 100) {
        __builtin_ia32_pause();
      } else if (spin < 200) {
        std::this_thread::yield();
      } else {
        const timespec pause{0, 100'000};
        ::nanosleep(&pause, nullptr);
      }
    }
  }
  FOwner.store(self, std::memory_order_relaxed);
  FDepth = 1;
}

void TZQListLock::LeaveLocked() {
  if (FState.load(std::memory_order_relaxed) == kWaited) {
    FState.store(kFree, std::memory_order_release);
    Wake();
  } else {
    FState.store(kFree, std::memory_order_release);
  }
}

void TZQListLock::Wait() {
  for (int spin = 0; spin < 100; ++spin) {
    __builtin_ia32_pause();
    uint32_t seen = FState.load(std::memory_order_relaxed);
    if (seen == kWaited) break;
    if (seen == kFree &&
        FState.compare_exchange_weak(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return;
  }
  // From here the lock is taken as kWaited, so that its own release wakes
  // the next sleeper too.
  long timeoutNs = 50'000;
  while (FState.exchange(kWaited, std::memory_order_acquire) != kFree) {
    const timespec timeout{0, timeoutNs};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&FState), FUTEX_WAIT_PRIVATE, kWaited, &timeout, nullptr,
              0);
    // Timeouts grow while the owner keeps the lock, so a long hold costs few
    // wake-ups; a lost mark delays a sleeper by 2 ms at most.
    timeoutNs = std::min(2 * timeoutNs, 2'000'000L);
  }
}

void TZQListLock::Wake() {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&FState), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace duzudora
