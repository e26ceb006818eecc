#pragma once
// Recycled reference-counted objects. A pooled object is handed out as a
// std::shared_ptr whose deleter gives it back to its pool on the last release;
// the pool empties it (ClearPoolObject) and keeps it idle up to its capacity,
// or frees it. An object without a pool is freed on its last release.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "duzudora/core/zq_heap.h"
#include "duzudora/platform/win/win_spin_lock.h"

#if !defined(__GLIBCXX__)
#error "pooled objects read their reference count from libstdc++'s control block"
#endif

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
// (each get and release writes its object). The class keeps no weak
// reference to itself: handing out and taking back then costs no atomic
// operation on the shared count (a class that needs shared_from_this derives
// from std::enable_shared_from_this itself). The count is read from the
// control block of the current hand-out, which Share records.
class alignas(64) TZQInterfacedPoolObject {
 public:
  explicit TZQInterfacedPoolObject(IZQInterfacePoolPtr pool) : pool_(std::move(pool)) {}
  virtual ~TZQInterfacedPoolObject() = default;
  TZQInterfacedPoolObject(const TZQInterfacedPoolObject&) = delete;
  TZQInterfacedPoolObject& operator=(const TZQInterfacedPoolObject&) = delete;

  // Number of live shared references (0 when idle or not handed out yet).
  long RefCount() const;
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
    if constexpr (kCountsInPlace<T>)
      return std::shared_ptr<T>(object, KeepOnRelease{}, CountAllocator<char, InPlace>(object));
    else
      return std::shared_ptr<T>(object, LastReleaser{}, CountAllocator<char, OnHeap>(object));
  }

 private:
  struct LastReleaser {
    void operator()(TZQInterfacedPoolObject* object) const noexcept { LastRelease(object); }
  };

  // A class that keeps a weak reference to itself keeps its control block
  // past the last release, so only other classes carry the block inside the
  // object: no allocation per hand-out.
  template <class T>
  static constexpr bool kCountsInPlace = !requires(T & t) {
    t.weak_from_this();
  };

  // The last release empties the object at once; it goes back to its pool
  // only when its control block has gone (CountAllocator), as it must not
  // be handed out again while that block is still being torn down (a weak
  // reference left keeps the emptied object out of the pool until it goes).
  struct KeepOnRelease {
    void operator()(TZQInterfacedPoolObject* object) const noexcept { EmptyOnLastRelease(object); }
  };

  // Where a hand-out's control block lives: in the object's own storage (its
  // release is then the object's last release) or in heap memory.
  struct InPlace {};
  struct OnHeap {};

  // Allocates the control block of a hand-out and records where its counts
  // live.
  template <class U, class Where>
  struct CountAllocator {
    using value_type = U;
    explicit CountAllocator(TZQInterfacedPoolObject* owner) noexcept : owner_(owner) {}
    template <class V>
    CountAllocator(const CountAllocator<V, Where>& other) noexcept : owner_(other.owner_) {}
    U* allocate(size_t n) {
      U* p;
      if constexpr (std::is_same_v<Where, InPlace>) {
        static_assert(sizeof(U) <= sizeof(countsStore_) && alignof(U) <= alignof(std::max_align_t));
        if (n != 1) throw std::bad_alloc();
        p = reinterpret_cast<U*>(owner_->countsStore_);
      } else {
        p = static_cast<U*>(TakeCountBlock(n * sizeof(U)));
      }
      owner_->RecordCounts(p);
      return p;
    }
    void deallocate(U* p, size_t n) noexcept {
      if constexpr (std::is_same_v<Where, InPlace>)
        ReturnEmptied(owner_);
      else
        GiveCountBlock(p, n * sizeof(U));
    }
    template <class V>
    bool operator==(const CountAllocator<V, Where>&) const noexcept {
      return true;
    }
    TZQInterfacedPoolObject* owner_;
  };

  // Control blocks come from a small per-thread stock: one is made and
  // dropped with every hand-out.
  static void* TakeCountBlock(size_t size);
  static void GiveCountBlock(void* block, size_t size) noexcept;

  template <class U>
  void RecordCounts(U* block) noexcept {
    if constexpr (std::is_base_of_v<std::_Sp_counted_base<>, U>)
      counts_.store(static_cast<std::_Sp_counted_base<>*>(block), std::memory_order_relaxed);
  }

  static void LastRelease(TZQInterfacedPoolObject* object) noexcept;
  static void EmptyOnLastRelease(TZQInterfacedPoolObject* object) noexcept;
  static void ReturnEmptied(TZQInterfacedPoolObject* object) noexcept;
  friend class TZQInterfacePool;

  enum class TEmptied : uint8_t { kNo, kYes, kFailed };

  IZQInterfacePoolPtr pool_;
  // Whether the last release already ran ClearPoolObject (in-place hand-outs).
  TEmptied emptied_ = TEmptied::kNo;
  // The control block of the current hand-out; null while idle.
  std::atomic<std::_Sp_counted_base<>*> counts_{nullptr};
  alignas(std::max_align_t) unsigned char countsStore_[32];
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
  // Large pools keep part of their idle objects in per-thread caches in front
  // of the shared list: a thread takes and returns its own objects without a
  // locked instruction. At most kCacheThreads threads hold a cache of one
  // pool at a time, so caches and list together never hold more than the
  // capacity; small pools use the shared list alone (strictly last in, first
  // out). Shutdown and IdleCount reach into every thread's cache.
  struct ThreadCache;
  static constexpr int32_t kCacheThreads = 16;

  bool TakeCached(TZQInterfacedPoolObject*& object);
  bool KeepCached(TZQInterfacedPoolObject* object);
  // The shared list keeps the object unless it is full or shut down.
  bool KeepShared(TZQInterfacedPoolObject* object);
  // Empties (or just counts) this pool's part of every thread's cache.
  size_t SweepCaches(std::vector<TZQInterfacedPoolObject*>* taken);

  IZQHeapPtr heap_;
  TSpinLock lock_{false};  // held only for the list operation
  std::vector<TZQInterfacedPoolObject*> idle_;
  const int32_t maxCapacity_;
  int32_t cacheCapacity_ = 0;  // per thread; 0: no caches
  int32_t sharedCapacity_;     // the shared list's part of the capacity
  std::atomic<int32_t> cacheThreads_{0};
  std::atomic<bool> shutdown_{false};
};

}  // namespace duzudora
