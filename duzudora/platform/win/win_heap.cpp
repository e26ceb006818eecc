#include "duzudora/platform/win/win_heap.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "duzudora/platform/win/win_spin_lock.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

namespace {

// A thread's slot number, handed out round-robin at its first use.
unsigned ThreadSlot() {
  static std::atomic<unsigned> next{0};
  thread_local const unsigned index = next.fetch_add(1, std::memory_order_relaxed);
  return index;
}

// The blocks of one slot: an open-addressing table (linear probing, null
// marks a free cell), so that recording a block allocates nothing.
class BlockTable {
 public:
  size_t Count() const { return count_; }

  void Insert(void* p, size_t size) {
    if ((count_ + 1) * 2 > cells_.size()) Grow();
    size_t i = Home(p);
    while (cells_[i].ptr) i = (i + 1) & mask_;
    cells_[i] = {p, size};
    ++count_;
  }

  // The block's size, or false when p is not recorded here.
  bool Find(void* p, size_t* size) const {
    if (cells_.empty()) return false;
    for (size_t i = Home(p); cells_[i].ptr; i = (i + 1) & mask_) {
      if (cells_[i].ptr == p) {
        *size = cells_[i].size;
        return true;
      }
    }
    return false;
  }

  bool Erase(void* p, size_t* size) {
    if (cells_.empty()) return false;
    size_t i = Home(p);
    while (cells_[i].ptr && cells_[i].ptr != p) i = (i + 1) & mask_;
    if (!cells_[i].ptr) return false;
    *size = cells_[i].size;
    // Later cells of the run move into the hole unless their home lies
    // after it (cyclically), so that every search still reaches them.
    for (size_t j = i;;) {
      j = (j + 1) & mask_;
      if (!cells_[j].ptr) break;
      const size_t k = Home(cells_[j].ptr);
      const bool stays = i < j ? (i < k && k <= j) : (i < k || k <= j);
      if (!stays) {
        cells_[i] = cells_[j];
        i = j;
      }
    }
    cells_[i] = {};
    --count_;
    return true;
  }

  template <typename F>
  void ForEach(F f) const {
    for (const Cell& c : cells_)
      if (c.ptr) f(c.ptr, c.size);
  }

 private:
  struct Cell {
    void* ptr = nullptr;
    size_t size = 0;
  };

  size_t Home(void* p) const {
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }

  void Grow() {
    std::vector<Cell> old;
    old.swap(cells_);
    cells_.resize(old.empty() ? 16 : old.size() * 2);
    mask_ = cells_.size() - 1;
    count_ = 0;
    for (const Cell& c : old)
      if (c.ptr) Insert(c.ptr, c.size);
  }

  std::vector<Cell> cells_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

class SlotGuard {
 public:
  explicit SlotGuard(TSpinLock& lock) : lock_(lock) { lock_.Enter(); }
  ~SlotGuard() { lock_.Exit(false); }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  TSpinLock& lock_;
};

}  // namespace

// Blocks are recorded in the slot of the thread that made them; a thread
// finds its own blocks in its own slot first, so threads working on one heap
// rarely meet on a lock. Every count is exact: the sums over the slots.
class WinHeap {
 public:
  static constexpr unsigned kSlots = 16;
  struct alignas(64) Slot {
    TSpinLock lock{false};
    BlockTable blocks;
    size_t bytes = 0;
  };

  ~WinHeap() {
    for (Slot& slot : slots)
      slot.blocks.ForEach([](void* p, size_t) { std::free(p); });
  }

  Slot& Mine() { return slots[ThreadSlot() % kSlots]; }

  // Calls f(slot) under the lock of the slot holding mem, own slot first;
  // false when no slot holds it.
  template <typename F>
  bool WithBlock(void* mem, F f) {
    const unsigned first = ThreadSlot() % kSlots;
    for (unsigned n = 0; n < kSlots; ++n) {
      Slot& slot = slots[(first + n) % kSlots];
      SlotGuard guard(slot.lock);
      size_t size = 0;
      if (slot.blocks.Find(mem, &size)) {
        f(slot, size);
        return true;
      }
    }
    return false;
  }

  Slot slots[kSlots];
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
  WinHeap::Slot& slot = heap->Mine();
  SlotGuard guard(slot.lock);
  try {
    slot.blocks.Insert(p, bytes);
  } catch (const std::bad_alloc&) {
    std::free(p);
    Fail(ENOMEM);
    return nullptr;
  }
  slot.bytes += bytes;
  return p;
}

void* HeapReAlloc(HeapHandle heap, uint32_t, void* mem, size_t bytes) {
  if (!heap) {
    Fail(EINVAL);
    return nullptr;
  }
  void* result = nullptr;
  int err = 0;
  const bool found = heap->WithBlock(mem, [&](WinHeap::Slot& slot, size_t oldBytes) {
    if (g_failRealloc) {
      err = ENOMEM;
      return;
    }
    void* p = std::realloc(mem, bytes ? bytes : 1);
    if (!p) {
      err = errno ? errno : ENOMEM;
      return;
    }
    size_t ignored = 0;
    slot.blocks.Erase(mem, &ignored);
    slot.blocks.Insert(p, bytes);
    slot.bytes = slot.bytes - oldBytes + bytes;
    result = p;
  });
  if (!found) err = EINVAL;
  if (!result) Fail(err);
  return result;
}

bool HeapFree(HeapHandle heap, uint32_t, void* mem) {
  if (!heap) {
    Fail(EINVAL);
    return false;
  }
  const bool found = !g_failFree && heap->WithBlock(mem, [&](WinHeap::Slot& slot, size_t bytes) {
    size_t ignored = 0;
    slot.blocks.Erase(mem, &ignored);
    slot.bytes -= bytes;
    std::free(mem);
  });
  if (!found) Fail(EINVAL);
  return found;
}

size_t HeapBlockCount(HeapHandle heap) {
  size_t count = 0;
  for (WinHeap::Slot& slot : heap->slots) {
    SlotGuard guard(slot.lock);
    count += slot.blocks.Count();
  }
  return count;
}

size_t HeapBytesInUse(HeapHandle heap) {
  size_t bytes = 0;
  for (WinHeap::Slot& slot : heap->slots) {
    SlotGuard guard(slot.lock);
    bytes += slot.bytes;
  }
  return bytes;
}

}  // namespace duzudora
