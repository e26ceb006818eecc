// Get/release cycles of pooled memory blocks and pooled objects on 1 and 8
// threads, against glibc malloc/free and jemalloc for the same size. The
// program links jemalloc, which then serves malloc (and so the default heap);
// glibc's allocator stays reachable under its own names.
#include <benchmark/benchmark.h>
#include <jemalloc/jemalloc.h>

#include <cstring>

#include "duzudora/core/zq_mem.h"

namespace {

using namespace duzudora;

constexpr int32_t kBlockSize = 256;

void BM_PooledBlock_DefaultPool(benchmark::State& state) {
  IZQMemPoolPtr pool = TZQMemPool::GetDefaultPool();
  for (auto _ : state) {
    IZQMemPtr mem = pool->GetZQMem(kBlockSize);
    benchmark::DoNotOptimize(mem->GetMemory());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PooledBlock_PrivateHeap(benchmark::State& state) {
  static IZQMemPoolPtr pool = CreateMemPool(CreateHeap(1 << 20), 2048);
  for (auto _ : state) {
    IZQMemPtr mem = pool->GetZQMem(kBlockSize);
    benchmark::DoNotOptimize(mem->GetMemory());
  }
  state.SetItemsProcessed(state.iterations());
}

// The pooled object alone: an empty block handed out and taken back.
void BM_PooledObject(benchmark::State& state) {
  IZQMemPoolPtr pool = TZQMemPool::GetDefaultPool();
  for (auto _ : state) {
    IZQMemPtr mem = pool->GetZQMem();
    benchmark::DoNotOptimize(mem.get());
  }
  state.SetItemsProcessed(state.iterations());
}

// A fresh object per cycle, as without pooling.
void BM_NewObject(benchmark::State& state) {
  IZQMemPoolPtr pool = CreateMemPool(GetDefaultHeap(), 0);
  for (auto _ : state) {
    IZQMemPtr mem = pool->GetZQMem();
    benchmark::DoNotOptimize(mem.get());
  }
  state.SetItemsProcessed(state.iterations());
}

extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);

void BM_GlibcMalloc(benchmark::State& state) {
  for (auto _ : state) {
    void* p = __libc_malloc(kBlockSize);
    benchmark::DoNotOptimize(p);
    __libc_free(p);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Jemalloc(benchmark::State& state) {
  for (auto _ : state) {
    void* p = mallocx(kBlockSize, 0);
    benchmark::DoNotOptimize(p);
    dallocx(p, 0);
  }
  state.SetItemsProcessed(state.iterations());
}

#define DUZ_MEM_BENCH(f) BENCHMARK(f)->Threads(1)->Threads(8)->UseRealTime()
DUZ_MEM_BENCH(BM_PooledBlock_DefaultPool);
DUZ_MEM_BENCH(BM_PooledBlock_PrivateHeap);
DUZ_MEM_BENCH(BM_PooledObject);
DUZ_MEM_BENCH(BM_NewObject);
DUZ_MEM_BENCH(BM_GlibcMalloc);
DUZ_MEM_BENCH(BM_Jemalloc);

}  // namespace
