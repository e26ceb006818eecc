/*
 * Times single calls of two platform clock wrappers, one returning its value and one writing
 * through a pointer, with DoNotOptimize keeping the results alive.
 */
#include <benchmark/benchmark.h>

#include "duzudora/platform/win/win_time.h"

namespace {

void BM_GetTickCount64(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(duzudora::GetTickCount64());
}
BENCHMARK(BM_GetTickCount64);

void BM_QueryPerformanceCounter(benchmark::State& state) {
  int64_t c = 0;
  for (auto _ : state) {
    duzudora::QueryPerformanceCounter(&c);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_QueryPerformanceCounter);

}  // namespace
