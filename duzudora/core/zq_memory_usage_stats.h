#pragma once
// The state of the process's memory as one text for the debug log: the
// address space in 64 KB chunks by status, and in the detailed form the
// allocator's block statistics.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace duzudora {

enum class TChunkStatus : uint8_t { csFree, csAllocated, csReserved, csSysAllocated, csSysReserved };

// Chunks of 64 KB counted by status (indexed by TChunkStatus).
struct TMemoryMapCounts {
  std::array<int64_t, 5> Chunks{};
};

struct TSmallBlockTypeState {
  uint32_t InternalBlockSize = 0;
  uint32_t UseableBlockSize = 0;
  uint64_t AllocatedBlockCount = 0;
  uint64_t ReservedAddressSpace = 0;
};

struct TMemoryManagerState {
  std::vector<TSmallBlockTypeState> SmallBlockTypeStates;
  uint32_t AllocatedMediumBlockCount = 0;
  uint64_t TotalAllocatedMediumBlockSize = 0;
  uint64_t ReservedMediumBlockAddressSpace = 0;
  uint32_t AllocatedLargeBlockCount = 0;
  uint64_t TotalAllocatedLargeBlockSize = 0;
  uint64_t ReservedLargeBlockAddressSpace = 0;
};

struct TMemoryManagerUsageSummary {
  uint64_t AllocatedBytes = 0;
  uint64_t OverheadBytes = 0;
};

// Where the figures come from. The default reads /proc/self/maps (anonymous
// mappings are the allocator's, PROT_NONE ones reserved; file and kernel
// mappings are the system's) and mallinfo2 (mmapped chunks are the large
// blocks, the arenas the medium ones; glibc counts no blocks per size), and
// has no usage summary.
struct TMemoryUsageSource {
  std::function<TMemoryMapCounts()> ReadMemoryMap;
  std::function<TMemoryManagerState()> ReadMemoryManagerState;
  // Unset: no usage summary.
  std::function<TMemoryManagerUsageSummary()> ReadUsageSummary;
};

TMemoryUsageSource DefaultMemoryUsageSource();
// Installs a source (tests); returns the previous one.
TMemoryUsageSource SetMemoryUsageSource(TMemoryUsageSource aSource);

// One line beginning "Allocated: " (after the usage summary when there is
// one); the detailed form adds CR LF and the block statistics.
std::string GetMemoryUsageReport(bool ADetailed);

}  // namespace duzudora
