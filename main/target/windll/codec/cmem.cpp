/*
 * Hands out codec memory through a replaceable allocator and keeps process-wide byte counts in
 * relaxed atomics. CmemAlloc adds each success to the occupied total and then raises the recorded
 * peak.
 */
#include "main/target/windll/codec/cmem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "main/lib/base/logger.h"

namespace zqlib {

namespace {

std::atomic<uint32_t> g_occupied{0};
std::atomic<uint32_t> g_max{0};
std::atomic<CmemAllocator> g_allocator{&std::malloc};

}  // namespace

CMEM_Ptr::CMEM_Ptr(int value) {
  if (value != 0) std::fputs("Erroneous CMEM_Ptr usage: ctor parameter is not 0!\n", stdout);
}

bool CmemAlloc(CMEM_Ptr& block, uint32_t size) {
  block.size = size;
  block.data = g_allocator.load(std::memory_order_relaxed)(size);
  if (block.data) {
    const uint32_t occupied = g_occupied.fetch_add(size, std::memory_order_relaxed) + size;
    uint32_t max = g_max.load(std::memory_order_relaxed);
    // A failed exchange reloads max, so the loop ends once this value is stored or another thread
    // has stored one at least as high.
    while (occupied > max && !g_max.compare_exchange_weak(max, occupied, std::memory_order_relaxed)) {
    }
    return true;
  }
  block.size = 0;
  block.word = 0;
  block.flag = false;
  GetLogger()->Log(kLogError, "main/target/windll/codec/cmem", 39,
                   "CMEM ERROR: failed to allocate %u bytes from CMEM heap! (occupied: %u, max: %u)", size,
                   g_occupied.load(std::memory_order_relaxed), g_max.load(std::memory_order_relaxed));
  return false;
}

void CMEM_Free(CMEM_Ptr& block) {
  if (!block.data) return;
  std::free(block.data);
  // Clearing data makes a second call on the same record return at the check above.
  block = CMEM_Ptr();
}

uint32_t CmemGetOccupied() { return g_occupied.load(std::memory_order_relaxed); }
uint32_t CmemGetMax() { return g_max.load(std::memory_order_relaxed); }
uint32_t CmemPeakOccupied() { return CmemGetMax(); }

CmemAllocator SetCmemAllocator(CmemAllocator allocator) {
  // Null puts malloc back, so the stored pointer can be called without a check.
  return g_allocator.exchange(allocator ? allocator : &std::malloc);
}

}  // namespace zqlib
