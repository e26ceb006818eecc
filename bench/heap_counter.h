#pragma once
// Counts the program's operator new calls. Replaces the global operators:
// include it in one source file of a benchmark program only.
#include <atomic>
#include <cstdlib>
#include <new>

namespace duzbench {

inline std::atomic<long> gAllocations{0};

}  // namespace duzbench

// Kept out of line: inlined, GCC would pair the malloc() and free() inside
// with the new and delete expressions and call them mismatched.
__attribute__((noinline)) void* operator new(std::size_t n) {
  duzbench::gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
