#include "duzudora/platform/win/win_heap.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

class WinHeap {
 public:
  ~WinHeap() {
    for (auto& [ptr, size] : blocks_) std::free(ptr);
  }
  std::mutex lock;
  std::unordered_map<void*, size_t> blocks_;
  size_t bytes_ = 0;
};

namespace {

std::atomic<bool> g_failCreate{false};
std::atomic<bool> g_failAlloc{false};
std::atomic<bool> g_failRealloc{false};
std::atomic<bool> g_failFree{false};

void Fail(int err) {
  errno = err;
  SetLastError(static_cast<uint32_t>(err));
}

}  // namespace

void SetHeapFaults(const HeapFaults& faults) {
  g_failCreate = faults.create;
  g_failAlloc = faults.alloc;
  g_failRealloc = faults.realloc;
  g_failFree = faults.free;
}

HeapFaults GetHeapFaults() {
  return HeapFaults{g_failCreate.load(), g_failAlloc.load(), g_failRealloc.load(), g_failFree.load()};
}

HeapHandle HeapCreate(uint32_t, size_t, size_t) {
  if (g_failCreate) {
    Fail(ENOMEM);
    return nullptr;
  }
  return new WinHeap;
}

bool HeapDestroy(HeapHandle heap) {
  if (!heap) {
    Fail(EINVAL);
    return false;
  }
  delete heap;
  return true;
}

void* HeapAlloc(HeapHandle heap, uint32_t, size_t bytes) {
  if (!heap) {
    Fail(EINVAL);
    return nullptr;
  }
  if (g_failAlloc) {
    Fail(ENOMEM);
    return nullptr;
  }
  // Win32 hands out a distinct block for 0 bytes too.
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) {
    Fail(errno ? errno : ENOMEM);
    return nullptr;
  }
  std::lock_guard guard(heap->lock);
  heap->blocks_.emplace(p, bytes);
  heap->bytes_ += bytes;
  return p;
}

void* HeapReAlloc(HeapHandle heap, uint32_t, void* mem, size_t bytes) {
  if (!heap) {
    Fail(EINVAL);
    return nullptr;
  }
  std::lock_guard guard(heap->lock);
  auto it = heap->blocks_.find(mem);
  if (it == heap->blocks_.end()) {
    Fail(EINVAL);
    return nullptr;
  }
  if (g_failRealloc) {
    Fail(ENOMEM);
    return nullptr;
  }
  void* p = std::realloc(mem, bytes ? bytes : 1);
  if (!p) {
    Fail(errno ? errno : ENOMEM);
    return nullptr;
  }
  heap->bytes_ = heap->bytes_ - it->second + bytes;
  heap->blocks_.erase(it);
  heap->blocks_.emplace(p, bytes);
  return p;
}

bool HeapFree(HeapHandle heap, uint32_t, void* mem) {
  if (!heap) {
    Fail(EINVAL);
    return false;
  }
  std::lock_guard guard(heap->lock);
  auto it = heap->blocks_.find(mem);
  if (it == heap->blocks_.end() || g_failFree) {
    Fail(EINVAL);
    return false;
  }
  heap->bytes_ -= it->second;
  heap->blocks_.erase(it);
  std::free(mem);
  return true;
}

size_t HeapBlockCount(HeapHandle heap) {
  std::lock_guard guard(heap->lock);
  return heap->blocks_.size();
}

size_t HeapBytesInUse(HeapHandle heap) {
  std::lock_guard guard(heap->lock);
  return heap->bytes_;
}

}  // namespace duzudora
