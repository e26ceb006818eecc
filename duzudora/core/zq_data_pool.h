#pragma once
// ZQData pools: containers are taken from a pool and go back to it emptied.
// A ZQData pool owns the block pool its containers use for raw data, and its
// heap takes their item arrays and packed bytes. The pool of pools hands out
// whole private pools, each over a heap of its own.
#include <cstdint>
#include <memory>

#include "duzudora/core/zq_data.h"

namespace duzudora {

class IZQDataPool : public virtual IZQInterfacePool {
 public:
  virtual IZQDataPtr GetZQData() = 0;
  virtual IZQMemPoolPtr GetZQMemPool() = 0;
};

class TZQDataPool final : public TZQInterfacePool,
                          public IZQDataPool,
                          public std::enable_shared_from_this<TZQDataPool> {
 public:
  // The block pool gets the same heap and capacity.
  TZQDataPool(IZQHeapPtr heap, int32_t maxCapacity);
  ~TZQDataPool() override;
  IZQDataPtr GetZQData() override;
  IZQMemPoolPtr GetZQMemPool() override { return memPool_; }
  static IZQDataPoolPtr GetDefaultPool();

 private:
  IZQMemPoolPtr memPool_;
};

IZQDataPoolPtr CreateZQDataPool(IZQHeapPtr heap, int32_t maxCapacity);

inline constexpr int32_t kDefaultZQDataPoolCapacity = 4096;
inline constexpr int32_t kDefaultZQDataPoolPoolCapacity = 1024;
inline constexpr int32_t kPrivateZQDataPoolCapacity = 2048;
inline constexpr int32_t kPrivateZQDataHeapSize = 16777216;

class IZQDataPoolFromPool {
 public:
  virtual ~IZQDataPoolFromPool() = default;
  virtual IZQDataPoolPtr GetPool() = 0;
};
using IZQDataPoolFromPoolPtr = std::shared_ptr<IZQDataPoolFromPool>;

// A pooled holder of one ZQData pool. It keeps its pool (and that pool's heap
// and idle containers) while it waits in the pool of pools.
class TZQDataPoolFromPool final : public TZQInterfacedPoolObject, public IZQDataPoolFromPool {
 public:
  // A null pool: a new private heap and a pool over it.
  TZQDataPoolFromPool(IZQInterfacePoolPtr pool, IZQDataPoolPtr dataPool);
  ~TZQDataPoolFromPool() override;
  IZQDataPoolPtr GetPool() override { return dataPool_; }

 private:
  IZQDataPoolPtr dataPool_;
};

class IZQDataPoolPool : public virtual IZQInterfacePool {
 public:
  virtual IZQDataPoolFromPoolPtr GetZQDataPool() = 0;
};
using IZQDataPoolPoolPtr = std::shared_ptr<IZQDataPoolPool>;

class TZQDataPoolPool final : public TZQInterfacePool,
                              public IZQDataPoolPool,
                              public std::enable_shared_from_this<TZQDataPoolPool> {
 public:
  TZQDataPoolPool(IZQHeapPtr heap, int32_t maxCapacity) : TZQInterfacePool(std::move(heap), maxCapacity) {}
  IZQDataPoolFromPoolPtr GetZQDataPool() override;
  static IZQDataPoolPoolPtr GetDefaultPool();
};

}  // namespace duzudora
