#pragma once
// Private heaps in the shape of the Win32 heap calls: an arena over malloc that
// knows its blocks, so destroying it frees whatever is left. Every call is
// serialised per heap. A failing call leaves errno in the last-error slot.
// Tests can make the calls fail on purpose (HeapFaults).
#include <cstddef>
#include <cstdint>

namespace duzudora {

class WinHeap;
using HeapHandle = WinHeap*;

// dwOptions and dwMaximumSize are accepted as Win32 takes them; the arena is
// always growable and serialised.
HeapHandle HeapCreate(uint32_t options, size_t initialSize, size_t maximumSize);
bool HeapDestroy(HeapHandle heap);
void* HeapAlloc(HeapHandle heap, uint32_t flags, size_t bytes);
// nullptr on failure; the old block is then left as it was.
void* HeapReAlloc(HeapHandle heap, uint32_t flags, void* mem, size_t bytes);
// False (last error EINVAL) for a block of another heap. As on Win32, a pointer
// that is no heap's live block (never handed out, or freed already) must not
// be passed; HeapReAlloc refuses a block of another heap the same way.
bool HeapFree(HeapHandle heap, uint32_t flags, void* mem);
// Number of blocks the heap holds and their total size (for tests and reports).
size_t HeapBlockCount(HeapHandle heap);
size_t HeapBytesInUse(HeapHandle heap);

// Makes the next heap calls of one kind fail (process-wide, for tests), with
// ENOMEM (create, alloc, realloc) or EINVAL (free).
struct HeapFaults {
  bool create = false;
  bool alloc = false;
  bool realloc = false;
  bool free = false;
};
void SetHeapFaults(const HeapFaults& faults);
HeapFaults GetHeapFaults();

// Sets faults for a scope and puts the previous ones back at its end.
class ScopedHeapFaults {
 public:
  explicit ScopedHeapFaults(const HeapFaults& faults) : previous_(GetHeapFaults()) { SetHeapFaults(faults); }
  ~ScopedHeapFaults() { SetHeapFaults(previous_); }
  ScopedHeapFaults(const ScopedHeapFaults&) = delete;
  ScopedHeapFaults& operator=(const ScopedHeapFaults&) = delete;

 private:
  HeapFaults previous_;
};

}  // namespace duzudora
