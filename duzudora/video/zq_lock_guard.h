#pragma once
// Holds a critical section for a scope; nothing for a null one.
#include "duzudora/core/zq_sync_objs.h"

namespace duzudora {

class TZQLockGuard {
 public:
  explicit TZQLockGuard(ICriticalSection* ALock) : FLock(ALock) {
    if (FLock) FLock->Enter();
  }
  ~TZQLockGuard() {
    if (FLock) FLock->Leave();
  }
  TZQLockGuard(const TZQLockGuard&) = delete;
  TZQLockGuard& operator=(const TZQLockGuard&) = delete;

 private:
  ICriticalSection* FLock;
};

}  // namespace duzudora
