/*
 * Checks the bookkeeping of the block allocator: its counters, the record after success, failure
 * and freeing, the logged error and the warning of the constructor. Freeing does not lower the
 * occupied count, so the expectations are relative to the value read at the start.
 */
#include "main/target/windll/codec/cmem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/main/target/windll/codec/recording_logger.h"

namespace zqlib {
namespace {

// Fails for any size, which reaches the failure path without using up memory.
void* Refuse(size_t) { return nullptr; }

TEST(Cmem, CountersGrowAndFailuresEmptyTheBlock) {
  auto& log = zqtest::FreshLog();
  const uint32_t start = CmemGetOccupied();
  CMEM_Ptr a, b;
  ASSERT_TRUE(CmemAlloc(a, 100));
  ASSERT_TRUE(CmemAlloc(b, 50));
  EXPECT_EQ(a.size, 100u);
  EXPECT_NE(a.data, nullptr);
  std::memset(a.data, 1, 100);
  EXPECT_EQ(CmemGetOccupied(), start + 150);
  EXPECT_EQ(CmemGetMax(), start + 150);
  EXPECT_EQ(CmemPeakOccupied(), CmemGetMax());

  CMEM_Ptr failed;
  // Stale values in each field show that a failed call resets the record and does not merely leave
  // it alone.
  failed.data = &failed;
  failed.size = 9;
  failed.word = 77;
  failed.flag = true;
  const CmemAllocator previous = SetCmemAllocator(Refuse);
  EXPECT_FALSE(CmemAlloc(failed, 4000));
  // The allocator is a shared setting, so it goes back before anything else allocates.
  SetCmemAllocator(previous);
  EXPECT_EQ(failed.data, nullptr);
  EXPECT_EQ(failed.size, 0u);
  EXPECT_EQ(failed.word, 0u);
  EXPECT_FALSE(failed.flag);
  EXPECT_EQ(CmemGetOccupied(), start + 150);
  EXPECT_EQ(CmemGetMax(), start + 150);
  const std::string text =
      "CMEM ERROR: failed to allocate 4000 bytes from CMEM heap! (occupied: " + std::to_string(start + 150) +
      ", max: " + std::to_string(start + 150) + ")";
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], (zqtest::LogEntry{1, "main/target/windll/codec/cmem", 39, text}));

  // Freeing zeroes the record and leaves the counters.
  a.word = 5;
  a.flag = true;
  CMEM_Free(a);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.word, 0u);
  EXPECT_FALSE(a.flag);
  CMEM_Free(b);
  EXPECT_EQ(CmemGetOccupied(), start + 150);
  CMEM_Ptr empty;
  // The size 3 is a marker: had the call zeroed the record, it would read 0.
  empty.size = 3;
  CMEM_Free(empty);  // a null block is left alone
  EXPECT_EQ(empty.size, 3u);
}

TEST(Cmem, RecordsStartEmptyAndWarnOnANonZeroArgument) {
  for (int value : {0, 3, -1}) {
    ::testing::internal::CaptureStdout();
    CMEM_Ptr p(value);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, value ? "Erroneous CMEM_Ptr usage: ctor parameter is not 0!\n" : "") << value;
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.size, 0u);
    EXPECT_EQ(p.word, 0u);
    EXPECT_FALSE(p.flag);
  }
}

}  // namespace
}  // namespace zqlib
