#pragma once
// A global operator new that counts the heap allocations of the program it
// is built into: include it from exactly one source file of a benchmark
// program (replacement allocation functions are defined once per program).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace duzbench {
inline std::atomic<uint64_t> gAllocations{0};
}  // namespace duzbench

void* operator new(size_t size) {
  duzbench::gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The counting operator new takes its blocks from malloc, so free is the match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
