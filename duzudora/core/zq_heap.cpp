/*
 * Hands out and resizes raw memory through two interchangeable allocators, one on a private
 * Win32-style heap and one on malloc, and builds an owning block and a growable stream on top. A
 * stream call goes through its TZQHeapMem to whichever heap that block references. The block's
 * shared reference keeps the heap alive until the block has been given back. Failed allocations
 * surface as EOutOfMemory, and the private heap also logs the error code first.
 */
#include "duzudora/core/zq_heap.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

namespace {

int LastErrorCode() { return static_cast<int>(GetLastError()); }

// Negative sizes ask the arena for an impossible size, as the Win32 call
// sees the value unsigned, and fail there.
size_t HeapSize(int32_t size) {
  // Every negative value maps to SIZE_MAX: -1 and -4096 ask for the same size, while 100 stays
  // 100.
  return static_cast<size_t>(static_cast<int64_t>(size) < 0 ? SIZE_MAX : size);
}

}  // namespace

TZQHeap::TZQHeap(int32_t initialSize) {
  // A negative initial size counts as 0 here, but the log below shows the value as passed.
  heap_ = HeapCreate(0, static_cast<size_t>(std::max(initialSize, 0)), 0);
  if (!heap_) {
    LogCallerMessageFmt("HeapCreate(%d bytes) failed. Error code: %d", {initialSize, LastErrorCode()});
    throw EOutOfMemory(kOutOfMemoryText);
  }
}

TZQHeap::~TZQHeap() {
  if (heap_) HeapDestroy(heap_);
}

void* TZQHeap::AllocMem(int32_t size) {
  if (size == 0) return nullptr;
  void* p = HeapAlloc(heap_, 0, HeapSize(size));
  if (!p) {
    LogCallerMessageFmt("HeapAlloc(%d bytes) failed. Error code: %d", {size, LastErrorCode()});
    throw EOutOfMemory(kOutOfMemoryText);
  }
  return p;
}

void TZQHeap::ReallocMem(void*& ptr, int32_t newSize) {
  if (!ptr) {
    ptr = AllocMem(newSize);
    return;
  }
  if (newSize == 0) {
    FreeMem(ptr);
    ptr = nullptr;
    return;
  }
  // The result goes to a local first, because a null written straight to ptr would lose the old
  // block.
  void* p = HeapReAlloc(heap_, 0, ptr, HeapSize(newSize));
  if (!p) {
    // The old block is still valid and stays with the caller.
    LogCallerMessageFmt("HeapReAlloc(%p, %d bytes) failed. Error code: %d",
                        {static_cast<const void*>(ptr), newSize, LastErrorCode()});
    throw EOutOfMemory(kOutOfMemoryText);
  }
  ptr = p;
}

void TZQHeap::FreeMem(void* ptr) {
  if (!ptr) return;
  // A failed free is only logged, since this also runs from TZQHeapMem's destructor, where an
  // exception would end the process.
  if (!HeapFree(heap_, 0, ptr))
    LogCallerMessageFmt("HeapFree(%p) failed. Error code: %d",
                        {static_cast<const void*>(ptr), LastErrorCode()});
}

void* TZQDefaultHeap::AllocMem(int32_t size) {
  if (size == 0) return nullptr;
  // A negative size skips malloc and raises like a real shortage, without a log entry.
  void* p = size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
  if (!p) throw EOutOfMemory(kOutOfMemoryText);
  return p;
}

void TZQDefaultHeap::ReallocMem(void*& ptr, int32_t newSize) {
  if (!ptr) {
    ptr = AllocMem(newSize);
    return;
  }
  // Handled before realloc, whose null result for size 0 could be mistaken for a failure.
  if (newSize == 0) {
    std::free(ptr);
    ptr = nullptr;
    return;
  }
  void* p = newSize > 0 ? std::realloc(ptr, static_cast<size_t>(newSize)) : nullptr;
  if (!p) throw EOutOfMemory(kOutOfMemoryText);
  ptr = p;
}

void TZQDefaultHeap::FreeMem(void* ptr) { std::free(ptr); }

namespace {

TZQLazyShared<IZQHeap>& DefaultHeapSlot() {
  static auto* slot = new TZQLazyShared<IZQHeap>();
  return *slot;
}

// Blocks keep their heap alive; only the shared reference goes here.
struct DefaultHeapFinalizer {
  // Take leaves the slot empty, so a later GetDefaultHeap makes a fresh heap.
  ~DefaultHeapFinalizer() { DefaultHeapSlot().Take(); }
} g_defaultHeapFinalizer;

}  // namespace

IZQHeapPtr TZQDefaultHeap::GetDefaultHeap() {
  return DefaultHeapSlot().Get([] { return std::make_shared<TZQDefaultHeap>(); });
}

IZQHeapPtr CreateHeap(int32_t initialSize) { return std::make_shared<TZQHeap>(initialSize); }
IZQHeapPtr GetDefaultHeap() { return TZQDefaultHeap::GetDefaultHeap(); }

// --- TZQHeapMem ---

TZQHeapMem::TZQHeapMem(IZQHeapPtr heap, int32_t size) : FHeap(std::move(heap)) {
  // A negative size gives an empty block here, whereas Alloc passes it on and the heap raises.
  if (size > 0) {
    FPtr = FHeap->AllocMem(size);
    FSize = size;
  }
}

TZQHeapMem::TZQHeapMem(TZQHeapMem&& other) noexcept
    : FHeap(std::move(other.FHeap)),
      FPtr(std::exchange(other.FPtr, nullptr)),
      FSize(std::exchange(other.FSize, 0)) {}

TZQHeapMem& TZQHeapMem::operator=(TZQHeapMem&& other) noexcept {
  if (this != &other) {
    // The old block must go back to its own heap before FHeap is replaced.
    Destroy();
    FHeap = std::move(other.FHeap);
    FPtr = std::exchange(other.FPtr, nullptr);
    FSize = std::exchange(other.FSize, 0);
  }
  return *this;
}

void TZQHeapMem::Alloc(int32_t size) {
  FPtr = FHeap->AllocMem(size);
  FSize = FPtr ? size : 0;
}

void TZQHeapMem::Realloc(int32_t newSize) {
  if (newSize == FSize) return;
  void* p = FPtr;
  FHeap->ReallocMem(p, newSize);  // raises with FPtr and FSize unchanged
  FPtr = p;
  FSize = p ? newSize : 0;
}

void TZQHeapMem::FreeMem() {
  if (FPtr) {
    FHeap->FreeMem(FPtr);
    FPtr = nullptr;
    FSize = 0;
  }
}

void TZQHeapMem::Destroy() {
  FreeMem();
  // Dropped last, as this may be the final reference and destroy the heap.
  FHeap.reset();
}

// --- TZQHeapMemoryStream ---

TZQHeapMemoryStream::TZQHeapMemoryStream(IZQHeapPtr heap, int32_t size) : heapMem_(std::move(heap), size) {}

int32_t TZQHeapMemoryStream::Read(void* buffer, int32_t count) {
  // With size 10 and position 8, a request for 5 bytes yields 2.
  const int32_t n = std::min(count, heapMem_.FSize - position_);
  if (n <= 0) return 0;
  std::memcpy(buffer, static_cast<uint8_t*>(heapMem_.FPtr) + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TZQHeapMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Summed in 64 bits so that a position near INT32_MAX cannot overflow. Position 8 plus 5 bytes
  // gives 13, and a 10-byte block grows to exactly 13.
  const int64_t end = int64_t{position_} + count;
  if (end > INT32_MAX) throw EWriteError(kWriteErrorText);
  if (end > heapMem_.FSize) heapMem_.Realloc(static_cast<int32_t>(end));
  std::memcpy(static_cast<uint8_t*>(heapMem_.FPtr) + position_, buffer, static_cast<size_t>(count));
  position_ = static_cast<int32_t>(end);
  return count;
}

int32_t TZQHeapMemoryStream::Seek(int32_t offset, uint16_t origin) {
  int64_t target = position_;
  switch (origin) {
    case soFromBeginning:
      target = offset;
      break;
    case soFromCurrent:
      target = int64_t{position_} + offset;
      break;
    case soFromEnd:
      target = int64_t{heapMem_.FSize} + offset;
      break;
    default:
      break;
  }
  // Clamping keeps the position within the block, so Write never leaves a gap. With size 10,
  // soFromEnd and +5 gives 15, which becomes 10; an unknown origin leaves the position as it was.
  position_ = static_cast<int32_t>(std::clamp<int64_t>(target, 0, heapMem_.FSize));
  return position_;
}

void TZQHeapMemoryStream::SetSize(int32_t newSize) {
  // Added bytes are not cleared; a size of 0 or less frees the block.
  heapMem_.Realloc(std::max(newSize, 0));
  if (position_ > heapMem_.FSize) position_ = heapMem_.FSize;
}

void TZQHeapMemoryStream::SaveToStream(TStream& stream) {
  // Writes the whole block whatever the current position, and does not move it.
  if (heapMem_.FSize > 0) stream.WriteBuffer(heapMem_.FPtr, heapMem_.FSize);
}

TZQHeapMem TZQHeapMemoryStream::ReleaseMem() {
  TZQHeapMem result(std::move(heapMem_));
  // The move took the heap reference too; without this copy the next Write would have no heap to
  // allocate from.
  heapMem_.FHeap = result.FHeap;
  position_ = 0;
  return result;
}

}  // namespace duzudora
