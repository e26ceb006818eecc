#include "duzudora/core/zq_interface_pool.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_process_barrier.h"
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

// Pools this large get per-thread caches: each takes at most 1/32 of the
// capacity and 32 objects.
constexpr int32_t kCachedCapacity = 256;
constexpr int32_t kMaxThreadCache = 32;

// Sweeps running; while one runs, every thread keeps off its cache.
std::atomic<int32_t> g_sweeps{0};

}  // namespace

// One thread's idle objects of up to kPools large pools. Its owner marks it
// busy around each use and then checks that no sweep runs; a sweep announces
// itself, makes every thread pass a barrier and waits until the cache is not
// busy. Either the owner sees the sweep and keeps off, or the sweep sees the
// owner and waits, so the entries need no lock.
struct TZQInterfacePool::ThreadCache {
  static constexpr int kPools = 4;
  struct Entry {
    TZQInterfacePool* pool = nullptr;  // holds one of the pool's cache places
    int32_t count = 0;
    TZQInterfacedPoolObject* objects[kMaxThreadCache];
  };
  struct Registry {
    std::mutex lock;
    std::vector<ThreadCache*> caches;
  };
  // Retires the thread's cache when the thread ends.
  struct Holder {
    ThreadCache* cache = nullptr;
    ~Holder() {
      if (cache) cache->Retire();
    }
  };

  std::atomic<uint32_t> busy{0};
  Entry entries[kPools];

  static thread_local ThreadCache* tMine;
  static thread_local bool tRetired;

  // Made and never destroyed: threads may end after the statics are gone.
  static Registry& Caches() {
    static auto* registry = new Registry();
    return *registry;
  }

  // The calling thread's cache; nullptr where caches cannot be used.
  static ThreadCache* Mine() { return tMine ? tMine : Make(); }

  static ThreadCache* Make() {
    if (tRetired || !ProcessBarrierAvailable()) return nullptr;
    static thread_local Holder holder;
    auto* cache = new ThreadCache();
    {
      std::lock_guard guard(Caches().lock);
      Caches().caches.push_back(cache);
    }
    holder.cache = cache;
    tMine = cache;
    return cache;
  }

  // True when the entries may be used; Leave in either case.
  bool Enter() {
    busy.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return g_sweeps.load(std::memory_order_acquire) == 0;
  }
  void Leave() { busy.store(0, std::memory_order_release); }

  Entry* Find(const TZQInterfacePool* pool) {
    for (Entry& e : entries)
      if (e.pool == pool) return &e;
    return nullptr;
  }

  // The pool's entry, or an empty one claimed for it while the pool has a
  // cache place free.
  Entry* FindOrClaim(TZQInterfacePool* pool) {
    Entry* empty = nullptr;
    for (Entry& e : entries) {
      if (e.pool == pool) return &e;
      if (!empty && e.count == 0) empty = &e;
    }
    if (!empty) return nullptr;
    if (pool->cacheThreads_.fetch_add(1, std::memory_order_relaxed) >= kCacheThreads) {
      pool->cacheThreads_.fetch_sub(1, std::memory_order_relaxed);
      return nullptr;
    }
    // A pool stays alive while an entry names it: its shutdown clears them.
    if (empty->pool) empty->pool->cacheThreads_.fetch_sub(1, std::memory_order_relaxed);
    empty->pool = pool;
    return empty;
  }

  // The thread ends: its objects go to their pools' shared lists (or are
  // freed) and the cache places are given back.
  void Retire() {
    tMine = nullptr;
    tRetired = true;
    std::vector<TZQInterfacedPoolObject*> surplus;
    {
      // No sweep can look at this cache while the registry is held.
      std::lock_guard guard(Caches().lock);
      auto& caches = Caches().caches;
      caches.erase(std::find(caches.begin(), caches.end(), this));
      for (Entry& e : entries) {
        if (!e.pool) continue;
        for (int32_t i = 0; i < e.count; ++i)
          if (!e.pool->KeepShared(e.objects[i])) surplus.push_back(e.objects[i]);
        e.pool->cacheThreads_.fetch_sub(1, std::memory_order_relaxed);
      }
    }
    delete this;
    // Outside the registry: freeing an object may free its pool.
    for (TZQInterfacedPoolObject* object : surplus) delete object;
  }
};

thread_local TZQInterfacePool::ThreadCache* TZQInterfacePool::ThreadCache::tMine = nullptr;
thread_local bool TZQInterfacePool::ThreadCache::tRetired = false;

bool TZQInterfacePool::TakeCached(TZQInterfacedPoolObject*& object) {
  ThreadCache* cache = ThreadCache::Mine();
  if (!cache) return false;
  bool taken = false;
  if (cache->Enter() && !shutdown_.load(std::memory_order_relaxed)) {
    if (ThreadCache::Entry* e = cache->Find(this); e && e->count > 0) {
      object = e->objects[--e->count];
      taken = true;
    }
  }
  cache->Leave();
  return taken;
}

bool TZQInterfacePool::KeepCached(TZQInterfacedPoolObject* object) {
  ThreadCache* cache = ThreadCache::Mine();
  if (!cache) return false;
  bool kept = false;
  if (cache->Enter() && !shutdown_.load(std::memory_order_relaxed)) {
    if (ThreadCache::Entry* e = cache->FindOrClaim(this); e && e->count < cacheCapacity_) {
      e->objects[e->count++] = object;
      kept = true;
    }
  }
  cache->Leave();
  return kept;
}

bool TZQInterfacePool::KeepShared(TZQInterfacedPoolObject* object) {
  SpinGuard guard(lock_);
  const bool keep = !shutdown_.load() && static_cast<int64_t>(idle_.size()) < sharedCapacity_;
  if (keep) idle_.push_back(object);
  return keep;
}

size_t TZQInterfacePool::SweepCaches(std::vector<TZQInterfacedPoolObject*>* taken) {
  if (cacheCapacity_ == 0) return 0;
  auto& registry = ThreadCache::Caches();
  g_sweeps.fetch_add(1);
  ProcessBarrier();
  size_t count = 0;
  {
    std::lock_guard guard(registry.lock);
    for (ThreadCache* cache : registry.caches) {
      while (cache->busy.load(std::memory_order_acquire) != 0) std::this_thread::yield();
      for (ThreadCache::Entry& e : cache->entries) {
        if (e.pool != this) continue;
        count += size_t(e.count);
        if (!taken) continue;
        taken->insert(taken->end(), e.objects, e.objects + e.count);
        e.count = 0;
        e.pool = nullptr;
        cacheThreads_.fetch_sub(1, std::memory_order_relaxed);
      }
    }
  }
  g_sweeps.fetch_sub(1, std::memory_order_release);
  return count;
}

namespace {

// Every control block of a hand-out fits in this many bytes.
constexpr size_t kCountBlockSize = 64;

struct CountBlockStock {
  static constexpr int kMax = 64;
  void* blocks[kMax];
  int count = 0;
};

thread_local CountBlockStock tCountBlocks;
thread_local bool tCountBlocksRetired = false;

// Frees the thread's stock when the thread ends; later blocks go straight
// back to the heap.
struct CountBlockStockHolder {
  bool armed = false;
  ~CountBlockStockHolder() {
    tCountBlocksRetired = true;
    while (tCountBlocks.count > 0) ::operator delete(tCountBlocks.blocks[--tCountBlocks.count]);
  }
};

}  // namespace

void* TZQInterfacedPoolObject::TakeCountBlock(size_t size) {
  if (size > kCountBlockSize) return ::operator new(size);
  CountBlockStock& stock = tCountBlocks;
  if (stock.count > 0) return stock.blocks[--stock.count];
  return ::operator new(kCountBlockSize);
}

void TZQInterfacedPoolObject::GiveCountBlock(void* block, size_t size) noexcept {
  CountBlockStock& stock = tCountBlocks;
  if (size <= kCountBlockSize && !tCountBlocksRetired && stock.count < CountBlockStock::kMax) {
    static thread_local CountBlockStockHolder holder;
    holder.armed = true;
    stock.blocks[stock.count++] = block;
    return;
  }
  ::operator delete(block);
}

void TZQInterfacedPoolObject::Free(TZQInterfacedPoolObject* object) {
  if (!object) return;
  if (object->RefCount() != 0) throw EInvalidPointer(kInvalidPointerText);
  delete object;
}

long TZQInterfacedPoolObject::RefCount() const {
  const auto* counts = counts_.load(std::memory_order_relaxed);
  return counts ? counts->_M_get_use_count() : 0;
}

void TZQInterfacedPoolObject::LastRelease(TZQInterfacedPoolObject* object) noexcept {
  // The control block goes once this returns; an idle object counts 0.
  object->counts_.store(nullptr, std::memory_order_relaxed);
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

void TZQInterfacedPoolObject::EmptyOnLastRelease(TZQInterfacedPoolObject* object) noexcept {
  // Without a pool the object is simply freed when its counts go.
  if (!object->pool_) return;
  try {
    object->ClearPoolObject();
    object->emptied_ = TEmptied::kYes;
  } catch (const std::exception& e) {
    object->emptied_ = TEmptied::kFailed;
    LogCallerMessageFmt("%s", {e.what()});
  }
}

void TZQInterfacedPoolObject::ReturnEmptied(TZQInterfacedPoolObject* object) noexcept {
  if (object->emptied_ == TEmptied::kFailed) {
    delete object;
    return;
  }
  LastRelease(object);
}

TZQInterfacePool::TZQInterfacePool(IZQHeapPtr heap, int32_t maxCapacity)
    : heap_(std::move(heap)), maxCapacity_(maxCapacity), sharedCapacity_(maxCapacity) {
  if (maxCapacity >= kCachedCapacity) {
    cacheCapacity_ = std::min(kMaxThreadCache, maxCapacity / (2 * kCacheThreads));
    sharedCapacity_ = maxCapacity - kCacheThreads * cacheCapacity_;
  }
  idle_.reserve(static_cast<size_t>(std::clamp(sharedCapacity_, 0, 1024)));
}

TZQInterfacePool::~TZQInterfacePool() { Shutdown(); }

void TZQInterfacePool::ReleaseObject(TZQInterfacedPoolObject* object) {
  // An in-place hand-out was emptied on its last release already.
  if (std::exchange(object->emptied_, TZQInterfacedPoolObject::TEmptied::kNo) ==
      TZQInterfacedPoolObject::TEmptied::kNo) {
    try {
      object->ClearPoolObject();
    } catch (...) {
      delete object;
      throw;
    }
  }
  if (cacheCapacity_ > 0 && KeepCached(object)) return;
  if (!KeepShared(object)) delete object;
}

TZQInterfacedPoolObject* TZQInterfacePool::GetPoolObject(bool init) {
  TZQInterfacedPoolObject* object = nullptr;
  if (cacheCapacity_ > 0) TakeCached(object);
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
  SweepCaches(&idle);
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
  count += SweepCaches(nullptr);
  return static_cast<int32_t>(count);
}

}  // namespace duzudora
