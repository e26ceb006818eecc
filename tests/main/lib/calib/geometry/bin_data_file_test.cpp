/*
 * Tests saving, writing and loading the raw bytes of a CBinData, using real files in a temporary
 * folder. Saving puts down only the bytes from start to the end of the buffer, and loading
 * replaces the buffer's contents and sets start back to 0. The two directions treat emptiness
 * differently: saving no bytes reports false yet leaves an empty file, whereas loading an empty
 * file succeeds.
 */
#include "main/lib/calib/geometry/bin_data_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "tests/main/lib/base/log_capture.h"

namespace zqlib {
namespace {

using testing_support::TempFolder;
using Bytes = std::vector<uint8_t>;

std::shared_ptr<CBinData> BinOf(Bytes bytes, uint64_t start = 0) {
  auto bin = std::make_shared<CBinData>(std::move(bytes));
  bin->start = start;
  return bin;
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Since 131 is odd, 256 consecutive bytes are all different (7, 138, 13 and so on), so bytes
// shifted by a few places show up in a comparison.
Bytes Sample(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 131 + 7);
  return b;
}

TEST(BinDataFileTest, SaveAndLoadRoundTrip) {
  TempFolder dir;
  const std::string path = dir.File("data.bin");
  for (const size_t n : {size_t{1}, size_t{4096}, size_t{200000}}) {
    const Bytes bytes = Sample(n);
    ASSERT_TRUE(SaveBinData(BinOf(bytes), path)) << n;
    EXPECT_EQ(FileBytes(path), bytes) << n;  // raw, no header
    // Starts out with 33 other bytes and an offset of 5, so leftovers of either would be noticed
    // after the load.
    auto loaded = BinOf(Sample(33), 5);
    ASSERT_TRUE(LoadBinData(loaded, path)) << n;
    EXPECT_EQ(loaded->start, 0u);
    EXPECT_EQ(*loaded->buffer, bytes) << n;
  }
}

TEST(BinDataFileTest, StartOffsetAndEmptyData) {
  TempFolder dir;
  const std::string path = dir.File("data.bin");
  // Only the bytes from the start offset on.
  const Bytes hundred = Sample(100);
  ASSERT_TRUE(SaveBinData(BinOf(hundred, 40), path));
  EXPECT_EQ(FileBytes(path), Bytes(hundred.begin() + 40, hundred.end()));

  // No data (offset at or past the end): false, but the file is truncated.
  for (const uint64_t start : {uint64_t{10}, uint64_t{11}, uint64_t{1} << 40}) {
    // Five bytes are saved first so that a size of 0 afterwards shows that the failed save emptied
    // the file.
    ASSERT_TRUE(SaveBinData(BinOf(Sample(5)), path));
    EXPECT_FALSE(SaveBinData(BinOf(Sample(10), start), path)) << start;
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << start;
  }
  const std::string fresh = dir.File("fresh.bin");
  EXPECT_FALSE(SaveBinData(BinOf({}), fresh));
  EXPECT_TRUE(std::filesystem::exists(fresh));

  EXPECT_FALSE(SaveBinData(BinOf(Sample(3)), dir.File("no/such/folder.bin")));
}

TEST(BinDataFileTest, WriteToAnOpenStream) {
  TempFolder dir;
  const std::string path = dir.File("stream.bin");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteBinData(BinOf(Sample(10), 2), f));
  EXPECT_TRUE(WriteBinData(BinOf({1, 2, 3}), f));  // appends to what is there
  EXPECT_FALSE(WriteBinData(BinOf(Sample(4), 4), f));
  EXPECT_FALSE(WriteBinData(nullptr, f));
  // Closing flushes the stream's buffer; the file must not be read back before that.
  std::fclose(f);
  const Bytes ten = Sample(10);
  // Eight bytes come from the first write and three from the second; the refused writes add
  // nothing.
  Bytes want(ten.begin() + 2, ten.end());
  want.insert(want.end(), {1, 2, 3});
  EXPECT_EQ(FileBytes(path), want);
  EXPECT_FALSE(WriteBinData(BinOf(Sample(4)), nullptr));
}

TEST(BinDataFileTest, LoadFailuresLeaveAnEmptyBuffer) {
  TempFolder dir;
  struct Case {
    const char* what;
    std::string path;
    bool ok;
  };
  const std::string empty = dir.File("empty.bin");
  { std::ofstream touch(empty); }
  std::filesystem::create_directory(dir.File("folder"));
  const Case cases[] = {
      {"empty file", empty, true},
      {"missing file", dir.File("missing.bin"), false},
      {"directory (read error)", dir.File("folder"), false},
  };
  for (const Case& c : cases) {
    // Old content and a non-zero offset show that even a failed load clears the object.
    auto bin = BinOf(Sample(64), 8);
    EXPECT_EQ(LoadBinData(bin, c.path), c.ok) << c.what;
    EXPECT_TRUE(bin->buffer->empty()) << c.what;
    EXPECT_EQ(bin->start, 0u) << c.what;
    EXPECT_EQ(bin->Size(), 0u) << c.what;
  }
  EXPECT_FALSE(LoadBinData(nullptr, empty));
}

TEST(BinDataFileTest, LoadKeepsTheBufferShared) {
  // Copies of a CBinData share its vector: a load is seen through all of them.
  TempFolder dir;
  const std::string path = dir.File("shared.bin");
  ASSERT_TRUE(SaveBinData(BinOf({9, 8, 7}), path));
  auto bin = BinOf(Sample(20), 3);
  const CBinData copy = *bin;
  ASSERT_TRUE(LoadBinData(bin, path));
  // The load has to refill the vector in place; a new one would leave copy with the old 20 bytes.
  EXPECT_EQ(copy.buffer, bin->buffer);
  EXPECT_EQ(*copy.buffer, (Bytes{9, 8, 7}));
}

}  // namespace
}  // namespace zqlib
