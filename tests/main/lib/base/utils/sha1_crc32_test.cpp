/*
 * Checks the SHA-1 and CRC-32 helpers against known check values and against a second way of
 * computing the same result. The SHA-1 cases send one message through the one-shot function and
 * through the incremental class, then follow the state of the class across reading, late input and
 * reset. The CRC cases cut one input at each position and compare the library's update with a
 * plain bitwise loop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main/lib/base/utils/crc32.h"
#include "main/lib/base/utils/sha1.h"
#include "main/lib/base/utils/text_utils.h"

namespace zqlib {
namespace {

std::string Sha1Hex(const std::string& data) {
  const auto digest = Sha1Digest(data.data(), data.size());
  return BytesToHex(digest.data(), digest.size());
}

TEST(Sha1, Fips180Vectors) {
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, ByteRunAndTextFormsAgree) {
  // Lengths around the 56- and 64-byte padding edges.
  for (const size_t n : {55, 56, 57, 63, 64, 65, 127, 128, 129}) {
    SCOPED_TRACE(n);
    std::string data;
    // The letters contain no zero byte, which matters because the text form below gets a bare C
    // string and has to find its end.
    for (size_t i = 0; i < n; ++i) data.push_back(char('A' + i % 26));
    SHA1 byByte, byText, byRuns;
    for (const char c : data) byByte << c;
    byText << data.c_str();
    // The second run starts in a partly filled block: for n = 65 it brings 55 bytes and crosses
    // the 64-byte edge.
    byRuns.AddBytes(data.data(), 10 < n ? 10 : n);
    if (n > 10) byRuns.AddBytes(data.data() + 10, n - 10);
    uint32_t a[5], b[5], c[5];
    ASSERT_TRUE(byByte.GetDigest(a));
    ASSERT_TRUE(byText.GetDigest(b));
    ASSERT_TRUE(byRuns.GetDigest(c));
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    EXPECT_EQ(0, std::memcmp(a, c, sizeof a));
    const auto digest = Sha1Digest(data.data(), n);
    // The class gives five 32-bit words, the one-shot form 20 bytes with the most significant
    // first, so word 1 is bytes 4 to 7.
    for (int w = 0; w < 5; ++w)
      EXPECT_EQ(a[w], uint32_t(digest[4 * w]) << 24 | uint32_t(digest[4 * w + 1]) << 16 |
                          uint32_t(digest[4 * w + 2]) << 8 | digest[4 * w + 3]);
  }
}

TEST(Sha1, DigestIsFinalUntilReset) {
  SHA1 sha;
  sha << "abc";
  uint32_t first[5], second[5];
  ASSERT_TRUE(sha.GetDigest(first));
  ASSERT_TRUE(sha.GetDigest(second));
  EXPECT_EQ(0, std::memcmp(first, second, sizeof first));
  EXPECT_EQ(first[0], 0xA9993E36u);

  // Input after a digest was read spoils the object: GetDigest then fails and leaves the caller's
  // array alone until Reset.
  sha.AddByte('d');
  uint32_t untouched[5] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(sha.GetDigest(untouched));
  EXPECT_EQ(untouched[0], 1u);
  sha.AddBytes("", 0);  // nothing taken, still corrupted
  EXPECT_FALSE(sha.GetDigest(untouched));

  sha.Reset();
  sha << "abc";
  ASSERT_TRUE(sha.GetDigest(second));
  EXPECT_EQ(0, std::memcmp(first, second, sizeof first));
}

TEST(Crc32, CheckValueChainingAndEmptyInput) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32Update(text.data(), text.size(), 0), 0xCBF43926u);
  // The value returned for the head is the start value for the tail; splits 0 and 9 leave one side
  // empty.
  for (size_t split = 0; split <= text.size(); ++split) {
    const uint32_t head = Crc32Update(text.data(), split, 0);
    EXPECT_EQ(Crc32Update(text.data() + split, text.size() - split, head), 0xCBF43926u) << split;
  }
  EXPECT_EQ(Crc32Update(nullptr, 0, 0x12345678u), 0x12345678u);
  EXPECT_EQ(Crc32Update(nullptr, 0, 0), 0u);
  EXPECT_EQ(kCrc32Table[1], 0x77073096u);
  EXPECT_EQ(kCrc32Table[255], 0x2D02EF8Du);
}

// Bit by bit, without any table.
uint32_t BitwiseCrc32(const uint8_t* p, size_t n) {
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    // 0u - (reg & 1) is all ones for a set low bit and zero otherwise, so the polynomial is mixed
    // in without a branch.
    for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
  }
  return ~reg;
}

TEST(Crc32, AgreesWithBitwiseCrcAtEveryLengthAndAlignment) {
  std::vector<uint8_t> data(80);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 97 + 13);
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t n = 0; offset + n <= data.size(); ++n)
      ASSERT_EQ(Crc32Update(data.data() + offset, n, 0), BitwiseCrc32(data.data() + offset, n))
          << offset << "+" << n;
}

}  // namespace
}  // namespace zqlib
