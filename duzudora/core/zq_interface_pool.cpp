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

// A thread's slot, handed out round-robin at its first use.
int ThreadSlot(int slots) {
  static std::atomic<unsigned> next{0};
  thread_local const unsigned index = next.fetch_add(1, std::memory_order_relaxed);
  return int(index % unsigned(slots));
}

// Pools this large get slots: each slot takes at most 1/32 of the capacity
// and 32 objects.
constexpr int32_t kSlottedCapacity = 256;
constexpr int32_t kMaxSlotCapacity = 32;
}  // namespace

void TZQInterfacedPoolObject::Free(TZQInterfacedPoolObject* object) {
  if (!object) return;
  if (object->RefCount() != 0) throw EInvalidPointer(kInvalidPointerText);
  delete object;
}

void TZQInterfacedPoolObject::LastRelease(TZQInterfacedPoolObject* object) noexcept {
  // The object's own reference keeps the pool alive while it takes the
  // object back: a pool touches nothing of its own after it keeps or frees
  // the object (no counted copy here, whose count every thread would share).
  IZQInterfacePool* pool = object->pool_.get();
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
    : heap_(std::move(heap)), maxCapacity_(maxCapacity), sharedCapacity_(maxCapacity) {
  if (maxCapacity >= kSlottedCapacity) {
    slotCapacity_ = std::min(kMaxSlotCapacity, maxCapacity / (2 * kIdleSlots));
    sharedCapacity_ = maxCapacity - kIdleSlots * slotCapacity_;
    slots_ = std::make_unique<IdleSlot[]>(kIdleSlots);
    for (int i = 0; i < kIdleSlots; ++i) slots_[i].idle.reserve(size_t(slotCapacity_));
  }
  idle_.reserve(static_cast<size_t>(std::clamp(sharedCapacity_, 0, 1024)));
}

TZQInterfacePool::~TZQInterfacePool() { Shutdown(); }

void TZQInterfacePool::ReleaseObject(TZQInterfacedPoolObject* object) {
  try {
    object->ClearPoolObject();
  } catch (...) {
    delete object;
    throw;
  }
  if (slots_) {
    IdleSlot& slot = slots_[ThreadSlot(kIdleSlots)];
    slot.lock.Enter();
    // Read under the slot's lock: Shutdown sets it before it empties the slots.
    const bool kept = !shutdown_.load() && static_cast<int32_t>(slot.idle.size()) < slotCapacity_;
    if (kept) slot.idle.push_back(object);
    slot.lock.Exit(false);
    if (kept) return;
  }
  bool keep;
  {
    SpinGuard guard(lock_);
    keep = !shutdown_.load() && static_cast<int64_t>(idle_.size()) < sharedCapacity_;
    if (keep) idle_.push_back(object);
  }
  if (!keep) delete object;
}

TZQInterfacedPoolObject* TZQInterfacePool::GetPoolObject(bool init) {
  TZQInterfacedPoolObject* object = nullptr;
  if (slots_) {
    IdleSlot& slot = slots_[ThreadSlot(kIdleSlots)];
    slot.lock.Enter();
    if (!shutdown_.load() && !slot.idle.empty()) {
      object = slot.idle.back();
      slot.idle.pop_back();
    }
    slot.lock.Exit(false);
  }
  if (!object) {
    SpinGuard guard(lock_);
    if (!shutdown_.load() && !idle_.empty()) {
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
  shutdown_.store(true);
  {
    SpinGuard guard(lock_);
    idle.swap(idle_);
  }
  if (slots_) {
    for (int i = 0; i < kIdleSlots; ++i) {
      SpinGuard guard(slots_[i].lock);
      idle.insert(idle.end(), slots_[i].idle.begin(), slots_[i].idle.end());
      slots_[i].idle.clear();
    }
  }
  // Freed outside the lock: an idle object may hold the last reference to
  // this very pool.
  for (auto it = idle.rbegin(); it != idle.rend(); ++it) delete *it;
}

int32_t TZQInterfacePool::IdleCount() {
  size_t count = 0;
  {
    SpinGuard guard(lock_);
    count = idle_.size();
  }
  if (slots_) {
    for (int i = 0; i < kIdleSlots; ++i) {
      SpinGuard guard(slots_[i].lock);
      count += slots_[i].idle.size();
    }
  }
  return static_cast<int32_t>(count);
}

}  // namespace duzudora
