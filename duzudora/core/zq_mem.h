#pragma once
// The pooled byte block IZQMem: either its own memory on its pool's heap or a
// window (offset, count) onto another block. Blocks come from block pools;
// the default pool lies on the default heap and keeps up to 2048 idle blocks.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_interface_pool.h"
#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

DUZ_DECLARE_EXCEPTION(EZQMem, Exception);
DUZ_DECLARE_EXCEPTION(EZQMemOutOfMemory, EZQMem);

class IZQMem;
class IZQMemPool;
using IZQMemPtr = std::shared_ptr<IZQMem>;
using IZQMemPoolPtr = std::shared_ptr<IZQMemPool>;

// Pointer and size together, for code that wants a plain view.
struct TCZQMemBuffer {
  void* FData = nullptr;
  uint64_t FSize = 0;
};

class IZQMem {
 public:
  virtual ~IZQMem() = default;
  virtual IZQMemPoolPtr GetPool() = 0;
  virtual void* GetMemory() = 0;
  virtual void* GetData() = 0;
  virtual int32_t GetSize() = 0;
  // Refreshed on each call; valid as long as the block object.
  virtual TCZQMemBuffer* GetMemBuffer() = 0;
  virtual void SetSize(int32_t size) = 0;
  virtual void Map(const IZQMemPtr& source, int32_t offset, int32_t count) = 0;
  virtual void LoadFromFile(const std::string& fileName) = 0;
  virtual void SaveToFile(const std::string& fileName) = 0;
};

class IZQMemPool : public virtual IZQInterfacePool {
 public:
  virtual IZQMemPtr GetZQMem() = 0;
  virtual IZQMemPtr GetZQMem(int32_t size) = 0;
};

enum class TZQMemType : uint8_t { mtHeapMem, mtMappedMem };

class TZQMem final : public TZQInterfacedPoolObject, public IZQMem {
 public:
  explicit TZQMem(const IZQMemPoolPtr& pool);
  TZQMem(const IZQMemPoolPtr& pool, int32_t size);
  ~TZQMem() override;

  IZQMemPoolPtr GetPool() override;
  void* GetMemory() override;
  void* GetData() override { return GetMemory(); }
  int32_t GetSize() override;
  TCZQMemBuffer* GetMemBuffer() override;
  void SetSize(int32_t size) override;
  void Map(const IZQMemPtr& source, int32_t offset, int32_t count) override;
  void LoadFromFile(const std::string& fileName) override;
  void SaveToFile(const std::string& fileName) override;

  void ClearPoolObject() override;

  TZQMemType Type() const { return type_; }
  const IZQMemPtr& Source() const { return source_; }
  int32_t Offset() const { return offset_; }

 private:
  TZQMemType type_ = TZQMemType::mtHeapMem;
  IZQMemPtr source_;  // window: a block with its own memory
  int32_t offset_ = 0;
  int32_t mappedSize_ = 0;
  TZQHeapMem heapMem_;
  TCZQMemBuffer memBuffer_;
};

class TZQMemPool final : public TZQInterfacePool,
                         public IZQMemPool,
                         public std::enable_shared_from_this<TZQMemPool> {
 public:
  TZQMemPool(IZQHeapPtr heap, int32_t maxCapacity) : TZQInterfacePool(std::move(heap), maxCapacity) {}
  IZQMemPtr GetZQMem() override;
  IZQMemPtr GetZQMem(int32_t size) override;
  static IZQMemPoolPtr GetDefaultPool();

 private:
  std::shared_ptr<TZQMem> TakeBlock();
};

inline constexpr int32_t kDefaultMemPoolCapacity = 2048;

IZQMemPtr GetDefaultZQMem();
// An empty block from `pool`, or from the default pool when it is null.
IZQMemPtr GetPooledZQMem(const IZQMemPoolPtr& pool);
IZQMemPoolPtr CreateMemPool(IZQHeapPtr heap, int32_t maxCapacity);
// Sizes `mem` to `size` and copies the bytes in; nothing when mem is null.
void WriteToZQMem(const IZQMemPtr& mem, const void* buffer, int32_t size);
// Writes `size` bytes whole to the open file `fd` and closes it, also when
// the write fails; raises EWriteError.
void WriteAllToFileAndClose(int fd, const void* data, int32_t size);
// Write callback of the library's exports: aContext is the IZQMem* to fill
// (nothing for null); each call replaces the block's content. Never raises:
// a failure is logged and leaves the block empty.
void ZQMemWriteFn(void* aContext, const void* aData, uint32_t aSize) noexcept;

// Called with the requested size before EZQMemOutOfMemory is raised, when the
// size is below 2000000 bytes. Unset by default.
using TOutOfMemoryHook = void (*)(int32_t size);
extern TOutOfMemoryHook OutOfMemoryHook;

}  // namespace duzudora
