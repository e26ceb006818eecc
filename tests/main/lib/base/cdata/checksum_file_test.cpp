/*
 * Exercises checksummed files on disk and, at the end, a read-only stream over memory. A file has
 * an 8-byte header (43 43 53, a version byte, then a 32-bit checksum, low byte first) followed by
 * data. Tests build such files by hand, open them through the class and compare status codes,
 * positions and the bytes left on disk. The checksum starts at 218 and adds each data byte as a
 * signed value. Positions count from the first data byte, not from the start of the file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/lib/base/cdata/bindatastream.h"
#include "main/lib/base/cdata/checksum_file.h"

namespace zqlib {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Gives each test its own temporary folder and one file path in it; the file itself does not exist
// until a test or the class under test creates it.
class ChecksumFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ccs-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's writable buffer, and
    // the folder name may be copied only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "data.ccs").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream closes on return, so the bytes are on disk before the class under test opens the
  // path.
  void WriteFile(const Bytes& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  Bytes ReadFile() {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  std::string path_;
};

// Header with the given checksum bytes, then data.
Bytes File(uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3, const Bytes& data, uint8_t version = 1,
           uint8_t third = 0x53) {
  // The checksum bytes are passed in rather than computed, so a test can store a wrong one as
  // easily as a right one.
  Bytes b = {0x43, 0x43, third, version, c0, c1, c2, c3};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Statuses run from -2 for a file that cannot be opened, through -3 for a bad start and -4 for the
// version, to -5 for a checksum mismatch. Traced sums: one byte FF gives 218 - 1 = 217 (D9), and
// two bytes of 40 give 218 + 128 = 346, which is 15A and is stored as 5A 01.
TEST_F(ChecksumFileTest, OpenResults) {
  struct Case {
    const char* what;
    bool present;
    Bytes content;
    uint32_t mode;
    int32_t status;
  };
  // Data 01 02 03: 218 + 6 = 224 (0xE0).
  const Case cases[] = {
      {"missing, read", false, {}, 1, -2},
      {"good", true, File(0xE0, 0, 0, 0, {1, 2, 3}), 1, 0},
      {"changed data byte", true, File(0xE0, 0, 0, 0, {1, 2, 4}), 1, -5},
      {"version 2", true, File(0xE0, 0, 0, 0, {1, 2, 3}, 2), 1, -4},
      {"third byte 0x54", true, File(0xE0, 0, 0, 0, {1, 2, 3}, 1, 0x54), 1, -3},
      {"data byte FF counts -1", true, File(0xD9, 0, 0, 0, {0xFF}), 1, 0},
      {"empty data", true, File(0xDA, 0, 0, 0, {}), 1, 0},
      {"sum above one byte", true, File(0x5A, 0x01, 0, 0, Bytes(2, 0x40)), 1, 0},
      {"good file kept for update", true, File(0xE0, 0, 0, 0, {1, 2, 3}), 4, 0},
      {"bad file for update", true, File(0xE1, 0, 0, 0, {1, 2, 3}), 4, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous row's file; the missing-file row relies on this when the test is
    // reordered.
    fs::remove(path_);
    if (c.present) WriteFile(c.content);
    CChecksumFile file;
    // -1 is the status before the first open.
    EXPECT_EQ(file.Status(), -1);
    EXPECT_EQ(file.Open(path_, c.mode), c.status);
    EXPECT_EQ(file.Status(), c.status);
    if (c.present) {
      EXPECT_EQ(ReadFile(), c.content);  // opening never changes a file
    }
  }
}

TEST_F(ChecksumFileTest, ShortFiles) {
  // Magic and version are judged on the first four bytes alone; a good start
  // without all four stored checksum bytes is a header that cannot be read.
  struct Case {
    Bytes content;
    int32_t status;
  };
  const Case cases[] = {
      {{}, -3},
      {{0x43}, -3},
      {{0x43, 0x43, 0x53}, -3},
      {{0x43, 0x43, 0x54, 0x02}, -3},  // the magic is checked before the version
      {{0x43, 0x43, 0x53, 0x02}, -4},
      {{0x43, 0x43, 0x53, 0x00, 0xDA}, -4},
      {{0x43, 0x43, 0x53, 0x02, 0xDA, 0x00, 0x00}, -4},
      {{0x43, 0x43, 0x53, 0x01}, -3},
      {{0x43, 0x43, 0x53, 0x01, 0xDA}, -3},
      {{0x43, 0x43, 0x53, 0x01, 0xDA, 0x00, 0x00}, -3},
      {{0x43, 0x43, 0x53, 0x01, 0xDA, 0x00, 0x00, 0x00}, 0},  // the whole header, no data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content));
    // Mode 4 creates a header only when there is no file; an existing short or even empty file is
    // refused and left unrepaired.
    for (const uint32_t mode : {1u, 4u, 5u}) {
      SCOPED_TRACE(mode);
      WriteFile(c.content);
      CChecksumFile file(path_, mode);
      EXPECT_EQ(file.Status(), c.status);
      EXPECT_EQ(ReadFile(), c.content);  // kept as it was
    }
  }
}

TEST_F(ChecksumFileTest, NegativeDataBytesAndWrapping) {
  // 64 bytes of 0x80 (-128 each) take the sum below zero: 218 - 8192 = -7974.
  const int32_t sum = 218 - 64 * 128;
  // The unsigned conversion yields two's-complement bytes to store: -7974 is FFFFE0DA, so the file
  // holds DA E0 FF FF.
  const auto u = static_cast<uint32_t>(sum);
  WriteFile(File(uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24), Bytes(64, 0x80)));
  CChecksumFile file(path_, CChecksumFile::kRead);
  EXPECT_EQ(file.Status(), 0);
  EXPECT_EQ(file.Checksum(), sum);
}

TEST_F(ChecksumFileTest, NewFileGetsHeaderWithMode2Or4) {
  for (const uint32_t mode : {2u, 4u, 3u}) {
    SCOPED_TRACE(mode);
    fs::remove(path_);
    {
      CChecksumFile file(path_, mode);
      EXPECT_EQ(file.Status(), 0);
      EXPECT_EQ(file.Checksum(), 218);
      // Mode 4 alone also ends up with the write flag when it had to create the file.
      EXPECT_TRUE(CChecksumFile::HasFlags(CChecksumFile::kWrite, file.Mode()));
      // The 8 header bytes are already written, yet the position is 0 because it counts from the
      // data.
      EXPECT_EQ(file.TellWrite(), 0);
    }
    // Read after the inner scope has ended, so the file object is destroyed and its output is on
    // disk.
    EXPECT_EQ(ReadFile(), (Bytes{0x43, 0x43, 0x53, 0x01, 0xDA, 0x00, 0x00, 0x00}));
  }
  // Mode 2 empties an existing file.
  WriteFile(File(0xE0, 0, 0, 0, {1, 2, 3}));
  { CChecksumFile file(path_, CChecksumFile::kWrite); }
  // Only the header is left; the three data bytes are gone.
  EXPECT_EQ(ReadFile().size(), 8u);
}

TEST_F(ChecksumFileTest, AddedBytesAndStoredChecksum) {
  CChecksumFile file(path_, CChecksumFile::kWrite);
  ASSERT_EQ(file.Status(), 0);
  // Adding to the checksum changes the running sum only and writes no data, which is why the file
  // is still 8 bytes long at the end.
  file.AddToChecksum(uint8_t(0xFF));
  const uint8_t more[] = {0x10, 0x80};
  file.AddToChecksum(more, 2);
  EXPECT_EQ(file.Checksum(), 218 - 1 + 16 - 128);
  // The running sum reaches the header through this call: 218 - 1 + 16 - 128 = 105 replaces the
  // initial 218.
  EXPECT_EQ(file.WriteChecksum(), 0);
  EXPECT_EQ(file.Close(), 0);
  const Bytes bytes = ReadFile();
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(bytes[4], uint8_t(105));
  EXPECT_EQ(bytes[5], 0);
}

TEST_F(ChecksumFileTest, SeeksAndTells) {
  // The data sums to 10, so the low checksum byte is 218 + 10 = 228, the same as E0 + 4.
  WriteFile(File(0xE0 + 4, 0, 0, 0, {1, 2, 3, 4}));
  CChecksumFile file(path_, CChecksumFile::kRead);
  ASSERT_EQ(file.Status(), 0);
  EXPECT_EQ(file.TellRead(), 0);
  EXPECT_EQ(file.Status(), 0);

  EXPECT_EQ(file.SeekRead(-4, std::ios::cur), -6);  // before the data: back to 0
  EXPECT_EQ(file.TellRead(), 0);
  EXPECT_EQ(file.SeekRead(2, std::ios::beg), 0);
  EXPECT_EQ(file.TellRead(), 2);
  // One back from the end of four data bytes is position 3.
  EXPECT_EQ(file.SeekRead(-1, std::ios::end), 0);
  EXPECT_EQ(file.TellRead(), 3);
  // Without an origin the offset counts from the start of the data; counted from the current
  // position 3 it would give 4.
  EXPECT_EQ(file.SeekRead(1), 0);
  EXPECT_EQ(file.TellRead(), 1);
  EXPECT_FALSE(file.IsEof());
  // The -6 of the refused seek does not outlast the successful ones.
  EXPECT_EQ(file.Status(), 0);

  // The write side was not opened.
  EXPECT_EQ(file.SeekWrite(0), -6);
  EXPECT_EQ(file.TellWrite(), -9);  // no position (-1), less the header
  EXPECT_EQ(file.Status(), -6);
  EXPECT_EQ(file.WriteChecksum(), -6);

  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.TellRead(), -9);  // closed, though the read flag is still in the mode
  EXPECT_EQ(file.Status(), -6);
  // Only the first close succeeds; a repeated one reports -6.
  EXPECT_EQ(file.Close(), -6);
  EXPECT_FALSE(file.IsEof());
  EXPECT_EQ(file.Status(), -6);
}

TEST_F(ChecksumFileTest, ClosedFilesAndCopies) {
  CChecksumFile never;
  EXPECT_EQ(never.TellRead(), -9);
  // Asking for a position on an unopened file is itself a failure and turns the initial -1 into
  // -6.
  EXPECT_EQ(never.Status(), -6);
  EXPECT_EQ(never.Close(), -6);
  EXPECT_EQ(never.Mode(), 7u);
  EXPECT_EQ(never.SeekRead(0, std::ios::beg), -6);

  CChecksumFile failed(path_, CChecksumFile::kRead);
  EXPECT_EQ(failed.Status(), -2);
  // A copy takes over the status, here -2, but has no open file to close.
  CChecksumFile copy(failed);
  EXPECT_EQ(copy.Status(), -2);
  EXPECT_EQ(copy.Close(), -6);
  copy = failed;
  EXPECT_EQ(copy.Status(), -2);

  // A failed open does not spoil the next one.
  EXPECT_EQ(failed.Open(path_, CChecksumFile::kWrite | CChecksumFile::kRead), 0);
  EXPECT_EQ(failed.TellRead(), 0);

  EXPECT_TRUE(CChecksumFile::Exists(path_));
  EXPECT_FALSE(CChecksumFile::Exists((dir_ / "none").string()));
  // The first argument must be wholly contained in the second: 5 is 4 + 1, and 6 lacks the 1.
  EXPECT_TRUE(CChecksumFile::HasFlags(5, 7));
  EXPECT_FALSE(CChecksumFile::HasFlags(5, 6));

  // A folder that does not exist cannot hold a new file.
  EXPECT_EQ(CChecksumFile((dir_ / "no" / "x.ccs").string(), CChecksumFile::kWrite).Status(), -2);
}

TEST(BinDataStream, ReadsFromTheStartOffsetToTheEnd) {
  CBinData data(Bytes{'a', 'b', 'c', 'd', 'e', 'f'});
  data.start = 3;
  bindatastream in(data);
  std::string rest;
  // Reaching the end after reading characters sets only the end-of-file bit, so getline still
  // counts as a success.
  EXPECT_TRUE(std::getline(in, rest));
  EXPECT_EQ(rest, "def");
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(in.get(), std::char_traits<char>::eof());

  data.start = 9;  // past the end: nothing to read
  bindatastream beyond(data);
  EXPECT_EQ(beyond.get(), std::char_traits<char>::eof());
  EXPECT_TRUE(beyond.eof());

  CBinData lines(Bytes{'x', '\n', 'y'});
  bindatastream two(lines);
  std::string a, b;
  std::getline(two, a);
  std::getline(two, b);
  EXPECT_EQ(a, "x");
  EXPECT_EQ(b, "y");
  // seekg clears the end-of-file bit left by the second getline first, so the failure comes from
  // the refused position itself.
  EXPECT_FALSE(two.seekg(0));  // it does not seek
}

}  // namespace
}  // namespace zqlib
