// Get/release cycles of pooled memory blocks and pooled objects on 1 and 8
// threads, against glibc malloc/free and jemalloc for the same size. The
// program links jemalloc, which then serves malloc (and so the default heap);
// glibc's allocator stays reachable under its own names. Runs are named
// <Who>_<What> for ratio_main.cpp: each block run has its glibc and jemalloc
// counterparts under the same <What>.
#include <benchmark/benchmark.h>
#include <jemalloc/jemalloc.h>

#include <cstring>

#include "duzudora/core/zq_mem.h"

namespace {

using namespace duzudora;

constexpr int32_t kBlockSize = 256;

void Ours_DefaultPoolBlock(benchmark::State& state) {
  IZQMemPoolPtr pool = TZQMemPool::GetDefaultPool();
  for (auto _ : state) {
    IZQMemPtr mem = pool->GetZQMem(kBlockSize);
    benchmark::DoNotOptimize(mem->GetMemory());
  }
  state.SetItemsProcessed(state.iterations());
}

void Ours_PrivateHeapBlock(benchmark::State& state) {
  static IZQMemPoolPtr pool = CreateMemPool(CreateHeap(1 << 20), 2048);
  for (auto _ : state) {
    IZQMemPtr mem = pool->GetZQMem(kBlockSize);
    benchmark::DoNotOptimize(mem->GetMemory());
  }
  state.SetItemsProcessed(state.iterations());
}

// The pooled object alone: an empty block handed out and taken back.
void Ours_EmptyBlock(benchmark::State& state) {
  IZQMemPoolPtr pool = TZQMemPool::GetDefaultPool();
  for (auto _ : state) {
    IZQMemPtr mem = pool->GetZQMem();
    benchmark::DoNotOptimize(mem.get());
  }
  state.SetItemsProcessed(state.iterations());
}

// A fresh object per cycle, as without pooling.
void Unpooled_EmptyBlock(benchmark::State& state) {
  IZQMemPoolPtr pool = CreateMemPool(GetDefaultHeap(), 0);
  for (auto _ : state) {
    IZQMemPtr mem = pool->GetZQMem();
    benchmark::DoNotOptimize(mem.get());
  }
  state.SetItemsProcessed(state.iterations());
}

extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);

void GlibcCycle(benchmark::State& state) {
  for (auto _ : state) {
    void* p = __libc_malloc(kBlockSize);
    benchmark::DoNotOptimize(p);
    __libc_free(p);
  }
  state.SetItemsProcessed(state.iterations());
}

void JemallocCycle(benchmark::State& state) {
  for (auto _ : state) {
    void* p = mallocx(kBlockSize, 0);
    benchmark::DoNotOptimize(p);
    dallocx(p, 0);
  }
  state.SetItemsProcessed(state.iterations());
}

void Glibc_DefaultPoolBlock(benchmark::State& state) { GlibcCycle(state); }
void Glibc_PrivateHeapBlock(benchmark::State& state) { GlibcCycle(state); }
void Jemalloc_DefaultPoolBlock(benchmark::State& state) { JemallocCycle(state); }
void Jemalloc_PrivateHeapBlock(benchmark::State& state) { JemallocCycle(state); }

#define DUZ_MEM_BENCH(f) BENCHMARK(f)->Threads(1)->Threads(8)->UseRealTime()
DUZ_MEM_BENCH(Ours_DefaultPoolBlock);
DUZ_MEM_BENCH(Glibc_DefaultPoolBlock);
DUZ_MEM_BENCH(Jemalloc_DefaultPoolBlock);
DUZ_MEM_BENCH(Ours_PrivateHeapBlock);
DUZ_MEM_BENCH(Glibc_PrivateHeapBlock);
DUZ_MEM_BENCH(Jemalloc_PrivateHeapBlock);
DUZ_MEM_BENCH(Ours_EmptyBlock);
DUZ_MEM_BENCH(Unpooled_EmptyBlock);

}  // namespace
