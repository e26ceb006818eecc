#include "duzudora/platform/win/win_heap.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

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

// In front of every block: its place in its slot's list, its size and a tag
// naming heap and slot, so that freeing finds the block without a search. The
// tag is mixed with the block's address, so a block of another heap (or a
// copy of a header) does not pass for one of this heap. Outside the anonymous
// namespace since WinHeap, named in the header, holds pointers to it.
struct alignas(16) WinHeapBlockHeader {
  WinHeapBlockHeader* prev;
  WinHeapBlockHeader* next;
  size_t size;
  uintptr_t tag;
};
using BlockHeader = WinHeapBlockHeader;
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0);

namespace {

constexpr uintptr_t kTagKey = 0x5A17'C0DE'9E37'79B9ull;

BlockHeader* HeaderOf(void* mem) { return static_cast<BlockHeader*>(mem) - 1; }
void* MemOf(BlockHeader* h) { return h + 1; }

}  // namespace

// Blocks are listed in the slot of the thread that made them, so threads
// working on one heap rarely meet on a lock. Every count is exact: the sums
// over the slots.
class WinHeap {
 public:
  static constexpr unsigned kSlots = 16;
  struct alignas(64) Slot {
    TSpinLock lock{false};
    BlockHeader* head = nullptr;
    size_t count = 0;
    size_t bytes = 0;

    void Link(BlockHeader* h) {
      h->prev = nullptr;
      h->next = head;
      if (head) head->prev = h;
      head = h;
      ++count;
      bytes += h->size;
    }
    void Unlink(BlockHeader* h) {
      (h->prev ? h->prev->next : head) = h->next;
      if (h->next) h->next->prev = h->prev;
      --count;
      bytes -= h->size;
    }
    // The block moved from where its neighbours point (realloc).
    void Relink(BlockHeader* h) {
      (h->prev ? h->prev->next : head) = h;
      if (h->next) h->next->prev = h;
    }
  };

  ~WinHeap() {
    for (Slot& slot : slots) {
      for (BlockHeader* h = slot.head; h;) {
        BlockHeader* next = h->next;
        std::free(h);
        h = next;
      }
    }
  }

  uintptr_t Tag(const BlockHeader* h, unsigned slot) const {
    return (reinterpret_cast<uintptr_t>(this) + slot) ^ reinterpret_cast<uintptr_t>(h) ^ kTagKey;
  }

  // The slot listing the block, or nullptr when the block is not this heap's.
  Slot* SlotOf(const BlockHeader* h) {
    const uintptr_t own = h->tag ^ reinterpret_cast<uintptr_t>(h) ^ kTagKey;
    const uintptr_t slot = own - reinterpret_cast<uintptr_t>(this);
    return slot < kSlots ? &slots[slot] : nullptr;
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
  if (g_failAlloc || bytes > SIZE_MAX - sizeof(BlockHeader)) {
    Fail(ENOMEM);
    return nullptr;
  }
  // A zero-byte request still gets a block of its own, as on Win32.
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (!h) {
    Fail(errno ? errno : ENOMEM);
    return nullptr;
  }
  const unsigned index = ThreadSlot() % WinHeap::kSlots;
  h->size = bytes;
  h->tag = heap->Tag(h, index);
  WinHeap::Slot& slot = heap->slots[index];
  SlotGuard guard(slot.lock);
  slot.Link(h);
  return MemOf(h);
}

void* HeapReAlloc(HeapHandle heap, uint32_t, void* mem, size_t bytes) {
  WinHeap::Slot* slot = heap && mem ? heap->SlotOf(HeaderOf(mem)) : nullptr;
  if (!slot) {
    Fail(EINVAL);
    return nullptr;
  }
  if (g_failRealloc || bytes > SIZE_MAX - sizeof(BlockHeader)) {
    Fail(ENOMEM);
    return nullptr;
  }
  const unsigned index = unsigned(slot - heap->slots);
  SlotGuard guard(slot->lock);
  // Resized under the slot's lock: the neighbours in the list point at it.
  auto* h = static_cast<BlockHeader*>(std::realloc(HeaderOf(mem), sizeof(BlockHeader) + bytes));
  if (!h) {
    Fail(errno ? errno : ENOMEM);
    return nullptr;
  }
  slot->Relink(h);
  slot->bytes = slot->bytes - h->size + bytes;
  h->size = bytes;
  h->tag = heap->Tag(h, index);
  return MemOf(h);
}

bool HeapFree(HeapHandle heap, uint32_t, void* mem) {
  WinHeap::Slot* slot = heap && mem && !g_failFree ? heap->SlotOf(HeaderOf(mem)) : nullptr;
  if (!slot) {
    Fail(EINVAL);
    return false;
  }
  BlockHeader* h = HeaderOf(mem);
  {
    SlotGuard guard(slot->lock);
    slot->Unlink(h);
  }
  h->tag = 0;
  std::free(h);
  return true;
}

size_t HeapBlockCount(HeapHandle heap) {
  size_t count = 0;
  for (WinHeap::Slot& slot : heap->slots) {
    SlotGuard guard(slot.lock);
    count += slot.count;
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
