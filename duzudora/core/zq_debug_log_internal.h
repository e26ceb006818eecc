#pragma once
// Internal state and helpers the debug log sources share; not for other code.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>

#include "duzudora/core/zq_plain_locks.h"

namespace duzudora {

extern std::atomic<bool> g_callStackInfoAvailable;

// ---- the log file state, guarded by DebugLogLock -----------------------------

struct DebugLogState {
  std::shared_ptr<TCriticalSection> lock = TCriticalSection::Create();
  std::atomic<int> fd{-1};
  std::array<std::string, 10> names;
  int32_t index = 0;
  int32_t number = 1;
  int32_t size = 0;
};

DebugLogState& LogState();

class LockGuard {
 public:
  explicit LockGuard(ICriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~LockGuard() { cs_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  ICriticalSection& cs_;
};

std::string Demangle(const char* name);

std::string CallerName(const std::source_location& loc);

std::string CallerLocation(const std::source_location& loc);

}  // namespace duzudora
