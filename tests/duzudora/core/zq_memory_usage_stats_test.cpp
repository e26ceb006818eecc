/*
 * Checks the text of GetMemoryUsageReport against fixed figures and, in the last test, against
 * those of the running process. The fixture swaps in a TMemoryUsageSource whose callbacks return
 * constants and puts the earlier source back afterwards, so the last test, which has no fixture,
 * reads the source that was there before. Two tests also capture the debug output to see which
 * readers left a log line.
 */
#include <gtest/gtest.h>

#include <string>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_memory_usage_stats.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

// Installs fixed figures for one test.
class MemoryReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugOptions.SendOutputDebugString = true;
    TMemoryUsageSource source;
    source.ReadMemoryMap = [] {
      TMemoryMapCounts m;
      // The report prints these counts as they stand and also as MB, at 16 counts to 1 MB: 20000 /
      // 16 = 1250 and 160 / 16 = 10.
      m.Chunks = {64000, 20000, 160, 16, 0};  // free, allocated, reserved, system, system-reserved
      return m;
    };
    source.ReadMemoryManagerState = [] {
      TMemoryManagerState s;
      // Each entry holds block size, usable bytes, block count and reserved bytes. The middle one
      // has 99 blocks, one short of getting a line of its own in the detailed report.
      s.SmallBlockTypeStates = {{16, 12, 100, 65536}, {32, 28, 99, 65536}, {48, 44, 1000, 131072}};
      s.AllocatedMediumBlockCount = 3;
      s.TotalAllocatedMediumBlockSize = 30000;
      s.ReservedMediumBlockAddressSpace = 1048576;
      s.AllocatedLargeBlockCount = 2;
      s.TotalAllocatedLargeBlockSize = 4194304;
      s.ReservedLargeBlockAddressSpace = 4259840;
      return s;
    };
    previous_ = SetMemoryUsageSource(source);
  }
  void TearDown() override { SetMemoryUsageSource(previous_); }

  TMemoryUsageSource previous_;
};

constexpr const char* kShort =
    "Allocated: 20000 (1,250 MB), Reserved: 160 (10 MB), System: 16 (1 MB), SysReserved: 0 (0 MB), "
    "Free: 64000 (4,000 MB)";

TEST_F(MemoryReportTest, ShortFormIsOneLine) {
  TDebugOutputCapture log;
  EXPECT_EQ(GetMemoryUsageReport(false), kShort);
  const std::string lines = log.Take();
  EXPECT_NE(lines.find("GetMemoryMap: "), std::string::npos);
  EXPECT_EQ(lines.find("GetMemoryManagerState"), std::string::npos);
  EXPECT_EQ(lines.find("GetMemoryManagerUsageSummary"), std::string::npos);
}

TEST_F(MemoryReportTest, DetailedFormListsSizesFromAHundredBlocks) {
  // Small allocation is summed over full block sizes: 100 * 16 + 99 * 32 + 1000 * 48 = 52768. The
  // 32-byte type counts in the sums although it has no line.
  const std::string expected = std::string(kShort) +
                               "\r\n"
                               "Total: 1,204 blocks, 4,277,072 allocated, 5,570,560 reserved\r\n"
                               "Large: 2 blocks, 4194304 allocated, 4259840 reserved\r\n"
                               "Medium: 3 blocks, 30000 allocated, 1048576 reserved\r\n"
                               "Small: 1199 blocks, 52768 allocated, 262144 reserved\r\n"
                               "      16(12): 100 blocks, 1600(1200) allocated, 65536 reserved\r\n"
                               "      48(44): 1000 blocks, 48000(44000) allocated, 131072 reserved\r\n";
  EXPECT_EQ(GetMemoryUsageReport(true), expected);
}

TEST_F(MemoryReportTest, UsageSummaryComesFirstWhenASourceGivesOne) {
  // The setter returns the source it replaces, so this takes the fixture's source out to add a
  // summary reader to it. previous_ still holds the one from before SetUp, which TearDown
  // restores.
  TMemoryUsageSource source = SetMemoryUsageSource({});
  source.ReadUsageSummary = [] { return TMemoryManagerUsageSummary{3 * 1048576, 2 * 1048576}; };
  SetMemoryUsageSource(source);
  TDebugOutputCapture log;
  EXPECT_EQ(GetMemoryUsageReport(false),
            std::string("FastMM-Allocated: 3 MB, FastMM-Reserved: 2 MB, ") + kShort);
  EXPECT_NE(log.Take().find("GetMemoryManagerUsageSummary: "), std::string::npos);
}

TEST(MemoryReportDefaultTest, ProcessFiguresGiveTheSameLayout) {
  const std::string report = GetMemoryUsageReport(true);
  // rfind from position 0 matches only at the very start, so no usage summary may come before the
  // text here.
  EXPECT_EQ(report.rfind("Allocated: ", 0), 0u);
  EXPECT_NE(report.find(", Free: "), std::string::npos);
  EXPECT_NE(report.find("\r\nTotal: "), std::string::npos);
  EXPECT_NE(report.find("\r\nSmall: "), std::string::npos);
}

}  // namespace
}  // namespace duzudora
