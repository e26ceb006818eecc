/*
 * Hands out data containers and whole private container pools, reusing an idle pooled object when
 * there is one and otherwise creating one tied to the pool that made it. Two process-wide default
 * pools are built on first request and shut down during static destruction; CreateZQData draws on
 * the first of them.
 */
#include "duzudora/core/zq_data_pool.h"

namespace duzudora {

// The heap is copied into the base, not moved, because the block pool initialised after it needs
// the same pointer.
TZQDataPool::TZQDataPool(IZQHeapPtr heap, int32_t maxCapacity)
    : TZQInterfacePool(heap, maxCapacity), memPool_(CreateMemPool(heap, maxCapacity)) {}

TZQDataPool::~TZQDataPool() {
  if (memPool_) memPool_->Shutdown();
}

// A new container holds its pool through shared_from_this, so the pool itself must already be
// owned by a shared_ptr.
IZQDataPtr TZQDataPool::GetZQData() {
  if (auto* idle = GetPoolObject(true)) return TZQInterfacedPoolObject::Share(static_cast<TZQData*>(idle));
  return TZQInterfacedPoolObject::Create<TZQData>(std::static_pointer_cast<IZQDataPool>(shared_from_this()));
}

IZQDataPoolPtr CreateZQDataPool(IZQHeapPtr heap, int32_t maxCapacity) {
  return std::make_shared<TZQDataPool>(std::move(heap), maxCapacity);
}

TZQDataPoolFromPool::TZQDataPoolFromPool(IZQInterfacePoolPtr pool, IZQDataPoolPtr dataPool)
    : TZQInterfacedPoolObject(std::move(pool)), dataPool_(std::move(dataPool)) {
  if (!dataPool_)
    dataPool_ = CreateZQDataPool(CreateHeap(kPrivateZQDataHeapSize), kPrivateZQDataPoolCapacity);
}

// Shuts down the held pool even when the caller supplied it.
TZQDataPoolFromPool::~TZQDataPoolFromPool() {
  if (dataPool_) dataPool_->Shutdown();
}

IZQDataPoolFromPoolPtr TZQDataPoolPool::GetZQDataPool() {
  if (auto* idle = GetPoolObject(true))
    return TZQInterfacedPoolObject::Share(static_cast<TZQDataPoolFromPool*>(idle));
  // The null pool makes the new holder build its own heap and pool; a reused holder keeps those it
  // has.
  return TZQInterfacedPoolObject::Create<TZQDataPoolFromPool>(
      std::static_pointer_cast<IZQDataPoolPool>(shared_from_this()), nullptr);
}

namespace {

template <typename P>
TZQLazyShared<P>& Slot() {
  // Allocated once per pool type and never deleted, so the slot is still valid when the finalizer
  // runs at exit.
  static auto* slot = new TZQLazyShared<P>();
  return *slot;
}

void ShutdownLost(IZQInterfacePool& pool) { pool.Shutdown(); }

struct DefaultPoolsFinalizer {
  ~DefaultPoolsFinalizer() {
    if (auto pool = Slot<IZQDataPool>().Take()) pool->Shutdown();
    if (auto pool = Slot<IZQDataPoolPool>().Take()) pool->Shutdown();
  }
} g_defaultPoolsFinalizer;

}  // namespace

IZQDataPoolPtr TZQDataPool::GetDefaultPool() {
  return Slot<IZQDataPool>().Get(
      [] { return CreateZQDataPool(GetDefaultHeap(), kDefaultZQDataPoolCapacity); }, ShutdownLost);
}

IZQDataPoolPoolPtr TZQDataPoolPool::GetDefaultPool() {
  return Slot<IZQDataPoolPool>().Get(
      [] { return std::make_shared<TZQDataPoolPool>(GetDefaultHeap(), kDefaultZQDataPoolPoolCapacity); },
      ShutdownLost);
}

IZQDataPtr CreateZQData() { return TZQDataPool::GetDefaultPool()->GetZQData(); }

IZQDataPtr CreateZQData(const IZQDataPoolPtr& pool) {
  return pool ? pool->GetZQData() : TZQDataPool::GetDefaultPool()->GetZQData();
}

}  // namespace duzudora
