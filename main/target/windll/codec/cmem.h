#pragma once
// The codec memory heap: blocks from the C heap with two process-wide
// counters, occupied (never lowered) and its highest value.
#include <cstddef>
#include <cstdint>

namespace zqlib {

struct CMEM_Ptr {
  CMEM_Ptr() = default;
  // Only 0 is meant; any other value is reported on stdout and ignored.
  explicit CMEM_Ptr(int value);

  void* data = nullptr;
  uint32_t size = 0;
  uint64_t word = 0;
  bool flag = false;
};

// Allocates size bytes into block and counts them. On failure the block is
// emptied, the counters stay and the failure is logged.
bool CmemAlloc(CMEM_Ptr& block, uint32_t size);
// Frees the block's data and zeroes the record; the counters stay.
void CMEM_Free(CMEM_Ptr& block);

uint32_t CmemGetOccupied();
uint32_t CmemGetMax();
uint32_t CmemPeakOccupied();

// The allocation function behind CmemAlloc (malloc by default; blocks are
// freed with free). Returns the previous one. For tests of the failure path.
using CmemAllocator = void* (*)(size_t size);
CmemAllocator SetCmemAllocator(CmemAllocator allocator);

}  // namespace zqlib
