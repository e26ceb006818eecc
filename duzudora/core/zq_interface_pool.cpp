#include "duzudora/core/zq_interface_pool.h"

#include <algorithm>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/rtl/rtl_errors.h"

namespace duzudora {

namespace {
class SpinGuard {
 public:
  explicit SpinGuard(TSpinLock& lock) : lock_(lock) { lock_.Enter(); }
  ~SpinGuard() { lock_.Exit(); }

 private:
  TSpinLock& lock_;
};
}  // namespace

void TZQInterfacedPoolObject::Free(TZQInterfacedPoolObject* object) {
  if (!object) return;
  if (object->RefCount() != 0) throw EInvalidPointer(kInvalidPointerText);
  delete object;
}

void TZQInterfacedPoolObject::LastRelease(TZQInterfacedPoolObject* object) noexcept {
  // Keeps the pool alive while it takes the object back.
  IZQInterfacePoolPtr pool = object->pool_;
  if (!pool) {
    delete object;
    return;
  }
  try {
    pool->ReleaseObject(object);
  } catch (const std::exception& e) {
    // A release has no caller to raise to; the object is already freed.
    LogCallerMessageFmt("%s", {e.what()});
  }
}

TZQInterfacePool::TZQInterfacePool(IZQHeapPtr heap, int32_t maxCapacity)
    : heap_(std::move(heap)), maxCapacity_(maxCapacity) {
  idle_.reserve(static_cast<size_t>(std::clamp(maxCapacity, 0, 1024)));
}

TZQInterfacePool::~TZQInterfacePool() { Shutdown(); }

void TZQInterfacePool::ReleaseObject(TZQInterfacedPoolObject* object) {
  try {
    object->ClearPoolObject();
  } catch (...) {
    delete object;
    throw;
  }
  bool keep;
  {
    SpinGuard guard(lock_);
    keep = !shutdown_ && static_cast<int64_t>(idle_.size()) < maxCapacity_;
    if (keep) idle_.push_back(object);
  }
  if (!keep) delete object;
}

TZQInterfacedPoolObject* TZQInterfacePool::GetPoolObject(bool init) {
  TZQInterfacedPoolObject* object = nullptr;
  {
    SpinGuard guard(lock_);
    if (!shutdown_ && !idle_.empty()) {
      object = idle_.back();
      idle_.pop_back();
    }
  }
  if (object && init) {
    try {
      object->InitPoolObject();
    } catch (...) {
      delete object;
      throw;
    }
  }
  return object;
}

void TZQInterfacePool::Shutdown() {
  std::vector<TZQInterfacedPoolObject*> idle;
  {
    SpinGuard guard(lock_);
    shutdown_ = true;
    idle.swap(idle_);
  }
  // Freed outside the lock: an idle object may hold the last reference to
  // this very pool.
  for (auto it = idle.rbegin(); it != idle.rend(); ++it) delete *it;
}

int32_t TZQInterfacePool::IdleCount() {
  SpinGuard guard(lock_);
  return static_cast<int32_t>(idle_.size());
}

}  // namespace duzudora
