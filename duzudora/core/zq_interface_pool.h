#pragma once
// Recycled reference-counted objects. A pooled object is handed out as a
// std::shared_ptr whose deleter gives it back to its pool on the last release;
// the pool empties it (ClearPoolObject) and keeps it idle up to its capacity,
// or frees it. An object without a pool is freed on its last release.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "duzudora/core/zq_heap.h"
#include "duzudora/platform/win/win_spin_lock.h"

namespace duzudora {

class TZQInterfacedPoolObject;

class IZQInterfacePool {
 public:
  virtual ~IZQInterfacePool() = default;
  // The heap on which the pool's objects allocate their payload.
  virtual IZQHeapPtr GetHeap() = 0;
  // Takes back an object whose last reference went. An exception of its
  // ClearPoolObject frees it and reaches the caller.
  virtual void ReleaseObject(TZQInterfacedPoolObject* object) = 0;
  // From now on nothing is handed out and every release frees.
  virtual void Shutdown() = 0;
};

using IZQInterfacePoolPtr = std::shared_ptr<IZQInterfacePool>;

// Cache-line aligned: objects in use on different threads never share a line
// (each get and release writes its object).
class alignas(64) TZQInterfacedPoolObject : public std::enable_shared_from_this<TZQInterfacedPoolObject> {
 public:
  explicit TZQInterfacedPoolObject(IZQInterfacePoolPtr pool) : pool_(std::move(pool)) {}
  virtual ~TZQInterfacedPoolObject() = default;
  TZQInterfacedPoolObject(const TZQInterfacedPoolObject&) = delete;
  TZQInterfacedPoolObject& operator=(const TZQInterfacedPoolObject&) = delete;

  // Number of live shared references.
  long RefCount() const { return weak_from_this().use_count(); }
  const IZQInterfacePoolPtr& Pool() const { return pool_; }

  // Prepares a recycled object (and a new one after construction).
  virtual void InitPoolObject() {}
  // Releases the payload (last release, before going idle).
  virtual void ClearPoolObject() {}

  // Frees an object; EInvalidPointer while references to it are left.
  static void Free(TZQInterfacedPoolObject* object);

  // Constructs an object, runs InitPoolObject (an exception frees it and
  // propagates) and hands out the first reference.
  template <class T, class... Args>
  static std::shared_ptr<T> Create(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    try {
      object->InitPoolObject();
    } catch (...) {
      delete object;
      throw;
    }
    return Share(object);
  }

  // Hands out a reference to an object that has none (new or idle).
  template <class T>
  static std::shared_ptr<T> Share(T* object) {
    return std::shared_ptr<T>(object, &LastRelease);
  }

 private:
  static void LastRelease(TZQInterfacedPoolObject* object) noexcept;
  IZQInterfacePoolPtr pool_;
};

class TZQInterfacePool : public virtual IZQInterfacePool {
 public:
  TZQInterfacePool(IZQHeapPtr heap, int32_t maxCapacity);
  ~TZQInterfacePool() override;

  IZQHeapPtr GetHeap() override { return heap_; }
  void ReleaseObject(TZQInterfacedPoolObject* object) override;
  void Shutdown() override;

  int32_t MaxCapacity() const { return maxCapacity_; }
  int32_t IdleCount();

 protected:
  // The most recently returned idle object (InitPoolObject run when asked),
  // or nullptr; the caller owns it and hands it out with Share.
  TZQInterfacedPoolObject* GetPoolObject(bool init);

 private:
  // Large pools keep part of their idle objects in per-thread slots in front
  // of the shared list, so that threads taking and returning objects do not
  // meet on one lock. Slots and list together never hold more than the
  // capacity; small pools use the shared list alone (strictly last in,
  // first out).
  static constexpr int kIdleSlots = 16;
  struct alignas(64) IdleSlot {
    TSpinLock lock{false};
    std::vector<TZQInterfacedPoolObject*> idle;
  };

  IZQHeapPtr heap_;
  TSpinLock lock_{false};  // held only for the list operation
  std::vector<TZQInterfacedPoolObject*> idle_;
  const int32_t maxCapacity_;
  int32_t slotCapacity_ = 0;  // per slot; 0: no slots
  int32_t sharedCapacity_;    // the shared list's part of the capacity
  std::unique_ptr<IdleSlot[]> slots_;
  std::atomic<bool> shutdown_{false};
};

}  // namespace duzudora
