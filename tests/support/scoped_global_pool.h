#pragma once
// Helpers for tests of the thread pool and its clients: a pool of the test's
// own (or none) in the process-wide slot, and a wait for a state another
// thread reaches.
#include <chrono>
#include <cstdint>
#include <functional>

#include "duzudora/core/zq_thread_pool.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

class ScopedGlobalPool {
 public:
  explicit ScopedGlobalPool(TZQThreadPool* pool) : previous_(GlobalThreadPool.exchange(pool)) {}
  ~ScopedGlobalPool() { GlobalThreadPool.store(previous_); }
  ScopedGlobalPool(const ScopedGlobalPool&) = delete;
  ScopedGlobalPool& operator=(const ScopedGlobalPool&) = delete;

 private:
  TZQThreadPool* previous_;
};

// Polls `done` until it holds or timeoutMs (generous: reached only on a
// fault) has passed.
inline bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(1);
  }
  return true;
}

}  // namespace duzudora
