#pragma once
// Helpers for tests of the thread pool and its clients: a pool of the test's
// own (or none) in the process-wide slot, and a wait for a state another
// thread reaches.
#include <chrono>
#include <cstdint>
#include <functional>

#include "duzudora/core/zq_thread_pool.h"
#include "duzudora/platform/win/win_thread.h"
#include "tests/support/step_thread.h"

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

}  // namespace duzudora
