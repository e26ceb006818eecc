/*
 * Builds a text report on the process's memory from figures supplied by a replaceable set of
 * callbacks. The default callbacks count the mappings of /proc/self/maps in chunks and ask glibc
 * for its allocator totals. GetMemoryUsageReport copies the current source under a mutex, then
 * runs its callbacks outside the lock, logs how long each one took and formats the results. The
 * detailed form also reads the allocator state and appends its block statistics.
 */
#include "duzudora/core/zq_memory_usage_stats.h"

#include <malloc.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/win/win_time.h"

namespace duzudora {

namespace {

constexpr uint64_t kChunkSize = 64 * 1024;
// The user half of the x86-64 address space.
constexpr uint64_t kAddressSpaceSize = uint64_t{1} << 47;

// Rounds up, so a 4096-byte mapping counts as one chunk and 65537 bytes count as two.
int64_t ChunksOf(uint64_t aBytes) { return static_cast<int64_t>((aBytes + kChunkSize - 1) / kChunkSize); }

TMemoryMapCounts ReadProcMaps() {
  TMemoryMapCounts counts;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int64_t used = 0;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms, offset, device, inode, path;
    in >> range >> perms >> offset >> device >> inode;
    // An anonymous mapping has no path field, which leaves path empty; getline also keeps a path
    // with spaces whole.
    std::getline(in >> std::ws, path);
    const size_t dash = range.find('-');
    if (dash == std::string::npos || perms.size() < 3) continue;
    const uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // Mappings above the user half, such as the vsyscall page, would otherwise be taken off the
    // free chunks they are not part of.
    if (end <= start || start >= kAddressSpaceSize) continue;
    const bool reserved = perms.compare(0, 3, "---") == 0;
    // Any named mapping except the heap counts as system, so the stack does too. An "rw-p" line
    // with "[heap]" becomes csAllocated, a "---p" line with a file path csSysReserved.
    const bool system = !path.empty() && path != "[heap]";
    const TChunkStatus status = system
                                    ? (reserved ? TChunkStatus::csSysReserved : TChunkStatus::csSysAllocated)
                                    : (reserved ? TChunkStatus::csReserved : TChunkStatus::csAllocated);
    const int64_t n = ChunksOf(end - start);
    counts.Chunks[static_cast<size_t>(status)] += n;
    used += n;
  }
  // The total is 2^47 / 65536 = 2147483648 chunks. Each mapping is rounded up on its own, so used
  // can exceed the real extent, and the result is kept from going below zero. If the maps file
  // cannot be opened, everything counts as free.
  const int64_t total = static_cast<int64_t>(kAddressSpaceSize / kChunkSize);
  counts.Chunks[static_cast<size_t>(TChunkStatus::csFree)] = used < total ? total - used : 0;
  return counts;
}

TMemoryManagerState ReadMallInfo() {
  const struct mallinfo2 info = ::mallinfo2();
  TMemoryManagerState state;
  // The medium block count and the small block list keep their defaults, so the report shows 0
  // medium blocks beside a byte total that need not be 0.
  state.TotalAllocatedMediumBlockSize = info.uordblks;
  state.ReservedMediumBlockAddressSpace = info.arena;
  state.AllocatedLargeBlockCount = static_cast<uint32_t>(info.hblks);
  state.TotalAllocatedLargeBlockSize = info.hblkhd;
  state.ReservedLargeBlockAddressSpace = info.hblkhd;
  return state;
}

struct SourceHolder {
  std::mutex lock;
  TMemoryUsageSource source = DefaultMemoryUsageSource();
};

SourceHolder& Holder() {
  static SourceHolder holder;
  return holder;
}

// Returns a copy, so a report in progress keeps its callbacks when SetMemoryUsageSource swaps in
// others, and slow callbacks do not hold the lock.
TMemoryUsageSource CurrentSource() {
  SourceHolder& h = Holder();
  std::lock_guard<std::mutex> guard(h.lock);
  return h.source;
}

std::string ChunkText(int64_t aCount) {
  // 16 chunks make one MB, so 160 chunks read as "160 (10 MB)".
  return Format("%d (%.0n MB)", {aCount, static_cast<double>(aCount) * 64 / 1024});
}

int64_t Signed(uint64_t v) { return static_cast<int64_t>(v); }

}  // namespace

TMemoryUsageSource DefaultMemoryUsageSource() {
  TMemoryUsageSource source;
  source.ReadMemoryMap = &ReadProcMaps;
  source.ReadMemoryManagerState = &ReadMallInfo;
  return source;
}

TMemoryUsageSource SetMemoryUsageSource(TMemoryUsageSource aSource) {
  SourceHolder& h = Holder();
  std::lock_guard<std::mutex> guard(h.lock);
  // After the swap the parameter holds the previous source, ready to be put back by a second call.
  std::swap(h.source, aSource);
  return aSource;
}

std::string GetMemoryUsageReport(bool ADetailed) {
  const TMemoryUsageSource source = CurrentSource();

  TMemoryManagerState state;
  if (ADetailed) {
    const uint32_t start = GetTickCount();
    // This callback and ReadMemoryMap must be set, since calling an empty std::function throws;
    // only ReadUsageSummary may be left unset.
    state = source.ReadMemoryManagerState();
    // The unsigned difference stays right when the tick count wraps: from 4294967290 to 10 gives
    // 16 ms.
    LogDebugMessageFmt("GetMemoryManagerState: %d ms", {GetTickCount() - start});
  }
  uint32_t start = GetTickCount();
  const TMemoryMapCounts map = source.ReadMemoryMap();
  LogDebugMessageFmt("GetMemoryMap: %d ms", {GetTickCount() - start});

  std::string result;
  if (source.ReadUsageSummary) {
    start = GetTickCount();
    const TMemoryManagerUsageSummary summary = source.ReadUsageSummary();
    LogDebugMessageFmt("GetMemoryManagerUsageSummary: %d ms", {GetTickCount() - start});
    result = Format("FastMM-Allocated: %.0n MB, FastMM-Reserved: %.0n MB, ",
                    {static_cast<double>(summary.AllocatedBytes) / 1048576,
                     static_cast<double>(summary.OverheadBytes) / 1048576});
  }
  auto chunks = [&map](TChunkStatus s) { return ChunkText(map.Chunks[static_cast<size_t>(s)]); };
  result += Format("Allocated: %s, Reserved: %s, System: %s, SysReserved: %s, Free: %s",
                   {chunks(TChunkStatus::csAllocated), chunks(TChunkStatus::csReserved),
                    chunks(TChunkStatus::csSysAllocated), chunks(TChunkStatus::csSysReserved),
                    chunks(TChunkStatus::csFree)});
  if (!ADetailed) return result;

  uint64_t smallCount = 0, smallAllocated = 0, smallReserved = 0;
  std::string sizes;
  for (const TSmallBlockTypeState& s : state.SmallBlockTypeStates) {
    smallCount += s.AllocatedBlockCount;
    smallAllocated += s.AllocatedBlockCount * s.InternalBlockSize;
    smallReserved += s.ReservedAddressSpace;
    // Block types with fewer than 100 blocks appear only in the sums. 200 blocks of 32 bytes, 28
    // of them useable, give "32(28): 200 blocks, 6400(5600) allocated". The lines are collected
    // apart because the totals printed before them are known only after the loop.
    if (s.AllocatedBlockCount >= 100)
      sizes += Format("      %d(%d): %d blocks, %d(%d) allocated, %d reserved\r\n",
                      {s.InternalBlockSize, s.UseableBlockSize, Signed(s.AllocatedBlockCount),
                       Signed(s.AllocatedBlockCount * s.InternalBlockSize),
                       Signed(s.AllocatedBlockCount * s.UseableBlockSize), Signed(s.ReservedAddressSpace)});
  }
  result += "\r\n";
  result += Format(
      "Total: %.0n blocks, %.0n allocated, %.0n reserved\r\n",
      {static_cast<double>(smallCount + state.AllocatedMediumBlockCount + state.AllocatedLargeBlockCount),
       static_cast<double>(smallAllocated + state.TotalAllocatedMediumBlockSize +
                           state.TotalAllocatedLargeBlockSize),
       static_cast<double>(smallReserved + state.ReservedMediumBlockAddressSpace +
                           state.ReservedLargeBlockAddressSpace)});
  result += Format("Large: %d blocks, %d allocated, %d reserved\r\n",
                   {state.AllocatedLargeBlockCount, Signed(state.TotalAllocatedLargeBlockSize),
                    Signed(state.ReservedLargeBlockAddressSpace)});
  result += Format("Medium: %d blocks, %d allocated, %d reserved\r\n",
                   {state.AllocatedMediumBlockCount, Signed(state.TotalAllocatedMediumBlockSize),
                    Signed(state.ReservedMediumBlockAddressSpace)});
  result += Format("Small: %d blocks, %d allocated, %d reserved\r\n",
                   {Signed(smallCount), Signed(smallAllocated), Signed(smallReserved)});
  result += sizes;
  return result;
}

}  // namespace duzudora
