#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main/lib/base/utils/md5/cmd5.h"
#include "main/lib/base/utils/md5/md5_impl.h"

namespace zqlib {
namespace {

std::string HexOfBuffer(const std::vector<uint8_t>& data) {
  uint8_t digest[16];
  return CMD5::DigestToHex(Md5DigestBuffer(data.data(), data.size(), digest));
}

// Bytes (i * 131 + 7) mod 256; the expected digests below come from md5sum.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 131 + 7);
  return v;
}

struct Rfc1321Case {
  const char* text;
  const char* hex;
};

TEST(Md5, Rfc1321SuiteThroughEveryForm) {
  const Rfc1321Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t n = std::strlen(c.text);
    EXPECT_EQ(Md5HexText(c.text, n), c.hex);
    EXPECT_EQ(CMD5::HexDigest(c.text, n), c.hex);
    EXPECT_EQ(CMD5::HexDigest(std::string(c.text)), c.hex);
    EXPECT_EQ(HexOfBuffer(std::vector<uint8_t>(c.text, c.text + n)), c.hex);
    uint8_t digest[16];
    EXPECT_EQ(CMD5::DigestToHex(CMD5::Digest(digest, std::string(c.text))), c.hex);
  }
}

TEST(Md5, BuffersAroundTheWorkBufferSize) {
  const std::pair<size_t, const char*> cases[] = {
      {1023, "2e23427f01b25690e19edb85ca0da263"}, {1024, "15ee510138a80d0470331212a023ab66"},
      {1025, "642ef7bb1127b54d5199d7fa562c1cfa"}, {1100, "16b47f353629cac27e0ef82ca58c908c"},
      {2048, "b5422fd6a83178327162af6c650dea48"},
  };
  for (const auto& [n, hex] : cases) {
    SCOPED_TRACE(n);
    const auto data = Pattern(n);
    EXPECT_EQ(HexOfBuffer(data), hex);
  }
}

TEST(Md5, TextFormsDigestLongTexts) {
  // Longer than the 1024-byte work buffer.
  std::string text;
  for (int i = 0; i < 2000; ++i) text.push_back(char('a' + (i * 7) % 26));
  const char* expected = "5a110a18aba092b0c40960f79fd61b94";
  EXPECT_EQ(Md5HexText(text.c_str(), text.size()), expected);
  EXPECT_EQ(CMD5::HexDigest(text.c_str(), text.size()), expected);
  EXPECT_EQ(CMD5::HexDigest(text), expected);
}

TEST(Md5, TextObjectsWithANulDigestAsTheCText) {
  // A NUL ends what is read; the rest of the length counts as zero bytes.
  // Expected digests from md5sum of the bytes named.
  const std::pair<std::string, const char*> cases[] = {
      {std::string("ab\0cd", 5), "b5a2be883858eeea7ae82e1d285310c7"},  // "ab" and three zeros
      {std::string("ab\0xy", 5), "b5a2be883858eeea7ae82e1d285310c7"},  // the same bytes are read
      {std::string("\0abc", 4), "f1d3ff8443297732862df21dc4e57262"},   // four zeros
      {std::string("abc\0", 4), "147a664a2ca9410911e61986d3f0d52a"},   // a trailing NUL counts
  };
  for (const auto& [text, hex] : cases) {
    SCOPED_TRACE(hex);
    EXPECT_EQ(CMD5::HexDigest(text), hex);
    EXPECT_EQ(CMD5::HexDigest(text.c_str(), text.size()), hex);
    uint8_t digest[16];
    EXPECT_EQ(CMD5::DigestToHex(CMD5::Digest(digest, text)), hex);
  }
}

TEST(Md5, LengthFieldPast512MiB) {
  // 2^29 + 1000 zero bytes (md5sum of /dev/zero); a 32-bit bit count is wrong here.
  const size_t n = (size_t(1) << 29) + 1000;
  EXPECT_EQ(Md5HexText("", n), "b0b9022bf39b2600fd66892a61a628c7");
}

TEST(Md5, ContextStepsGiveTheDigestOfAllFedBytes) {
  const auto data = Pattern(1100);
  Md5Context context;
  Md5Init(context);
  size_t fed = 0;
  for (const size_t chunk : {100, 900, 100}) {
    std::memcpy(context.buffer.get() + context.size, data.data() + fed, chunk);
    context.size += chunk;
    fed += chunk;
    Md5ProcessBlocks(context);
    EXPECT_LT(context.size, 64u);
    EXPECT_EQ(context.total + context.size, fed);
  }
  uint8_t digest[16];
  Md5Final(context, digest);
  EXPECT_EQ(CMD5::DigestToHex(digest), "16b47f353629cac27e0ef82ca58c908c");
  EXPECT_EQ(context.buffer, nullptr);
}

TEST(Md5DeathTest, FinalWithAWholeBlockWaitingAborts) {
  Md5Context context;
  Md5Init(context);
  context.size = 64;
  uint8_t digest[16];
  EXPECT_DEATH(Md5Final(context, digest), "md5_impl:179: Assertion `context->size < 64' failed");
}

TEST(Md5, HexToDigest) {
  struct Case {
    std::string hex;
    std::vector<uint8_t> head;  // the first bytes; the rest must be 0
  };
  const Case cases[] = {
      {"0cc175b9c0f1b6a831c399e269772661",
       {0x0c, 0xc1, 0x75, 0xb9, 0xc0, 0xf1, 0xb6, 0xa8, 0x31, 0xc3, 0x99, 0xe2, 0x69, 0x77, 0x26, 0x61}},
      {"0CC175", {0x0c, 0xc1, 0x75}},  // upper case, short text
      {"abc", {0xab, 0x0c}},           // odd count: last byte from one digit
      {"zz12", {0x00, 0x12}},          // a pair not starting with a digit gives 0
      {"1z", {0x01}},                  // second character not a digit
      {"0x41", {0x00, 0x41}},          // no "0x" prefix is taken
      {"", {}},
      {"000102030405060708090a0b0c0d0e0fff", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    CMD5::HexToDigest(out, c.hex);
    std::vector<uint8_t> expected = c.head;
    expected.resize(16, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), expected);
  }
  uint8_t digest[16], back[16];
  CMD5::Digest(digest, std::string("round trip"));
  CMD5::HexToDigest(back, CMD5::DigestToHex(digest));
  EXPECT_EQ(0, std::memcmp(digest, back, 16));
}

}  // namespace
}  // namespace zqlib
