#pragma once
// One small allocator interface for every pooled payload: a private heap per
// owner (TZQHeap) or the shared default heap over the C allocator
// (TZQDefaultHeap). TZQHeapMem carries a block together with its heap, and
// TZQHeapMemoryStream is a stream over such a block.
#include <atomic>
#include <cstdint>
#include <memory>

#include "duzudora/platform/rtl/tstream.h"
#include "duzudora/platform/win/win_heap.h"

namespace duzudora {

class IZQHeap {
 public:
  virtual ~IZQHeap() = default;
  // Size 0 gives nullptr.
  virtual void* AllocMem(int32_t size) = 0;
  // nullptr allocates, size 0 frees (and sets ptr to nullptr). On failure ptr
  // keeps the old block and EOutOfMemory is raised.
  virtual void ReallocMem(void*& ptr, int32_t newSize) = 0;
  // nullptr does nothing.
  virtual void FreeMem(void* ptr) = 0;
};

using IZQHeapPtr = std::shared_ptr<IZQHeap>;

// A private heap; destroying it frees every block still on it.
class TZQHeap final : public IZQHeap {
 public:
  explicit TZQHeap(int32_t initialSize);
  ~TZQHeap() override;
  void* AllocMem(int32_t size) override;
  void ReallocMem(void*& ptr, int32_t newSize) override;
  void FreeMem(void* ptr) override;
  HeapHandle Handle() const { return heap_; }

 private:
  HeapHandle heap_ = nullptr;
};

// The process's ordinary allocator behind IZQHeap.
class TZQDefaultHeap final : public IZQHeap {
 public:
  void* AllocMem(int32_t size) override;
  void ReallocMem(void*& ptr, int32_t newSize) override;
  void FreeMem(void* ptr) override;
  static IZQHeapPtr GetDefaultHeap();
};

IZQHeapPtr CreateHeap(int32_t initialSize);

// A process-wide object made on first use and published with one
// compare-exchange (a thread that loses drops its copy, after `lose`). Made
// with `new` and never destroyed, so finalisers of any unit may still reach it.
template <typename T>
class TZQLazyShared {
 public:
  template <typename Make, typename Lose>
  std::shared_ptr<T> Get(Make make, Lose lose) {
    if (auto value = slot_.load()) return value;
    std::shared_ptr<T> expected;
    std::shared_ptr<T> mine = make();
    if (slot_.compare_exchange_strong(expected, mine)) return mine;
    lose(*mine);
    return expected;
  }
  template <typename Make>
  std::shared_ptr<T> Get(Make make) {
    return Get(make, [](T&) {});
  }
  // Takes the object out (finalisation).
  std::shared_ptr<T> Take() { return slot_.exchange(nullptr); }

 private:
  std::atomic<std::shared_ptr<T>> slot_;
};
IZQHeapPtr GetDefaultHeap();

// A block and the heap that owns it. Not thread-safe: its owner guards it.
struct TZQHeapMem {
  IZQHeapPtr FHeap;
  void* FPtr = nullptr;
  int32_t FSize = 0;

  TZQHeapMem() = default;
  explicit TZQHeapMem(IZQHeapPtr heap, int32_t size = 0);
  TZQHeapMem(const TZQHeapMem&) = delete;
  TZQHeapMem& operator=(const TZQHeapMem&) = delete;
  TZQHeapMem(TZQHeapMem&& other) noexcept;
  TZQHeapMem& operator=(TZQHeapMem&& other) noexcept;
  ~TZQHeapMem() { Destroy(); }

  // Takes a block of `size` bytes; a block already held is not freed first.
  void Alloc(int32_t size);
  // Resizes; on failure the old block and size stay and EOutOfMemory is raised.
  void Realloc(int32_t newSize);
  void FreeMem();
  // FreeMem, then drops the heap reference.
  void Destroy();
};

class TZQHeapMemoryStream : public TStream {
 public:
  TZQHeapMemoryStream(IZQHeapPtr heap, int32_t size);
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  void SetSize(int32_t newSize) override;
  int32_t Size() override { return heapMem_.FSize; }

  void SaveToStream(TStream& stream);
  // Hands the block (with its heap) to the caller and keeps an empty block on
  // the same heap.
  TZQHeapMem ReleaseMem();
  const TZQHeapMem& HeapMem() const { return heapMem_; }

 private:
  TZQHeapMem heapMem_;
  int32_t position_ = 0;
};

}  // namespace duzudora
