/*
 * Checks the 16-byte id against its braced text form, its platform GUID record, its hashes and its
 * generator. One fixed sample, held as raw bytes, is the expected value throughout, so parsing,
 * printing and conversion are tied to the same byte order. Objects are preloaded with that sample
 * where a test must tell a cleared value from an untouched one.
 */
#include "main/lib/base/cdata/cguid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "main/lib/base/cdata/token_table.h"

namespace zqlib {
namespace {

// Copies 16 bytes whatever the list length, so a caller must supply at least that many.
CGuid FromBytes(std::initializer_list<uint8_t> bytes) {
  CGuid g;
  std::memcpy(g.Raw(), std::data(bytes), 16);
  return g;
}

const CGuid kSample = FromBytes(
    {0x20, 0x7F, 0x79, 0x26, 0x5A, 0xDF, 0x66, 0x49, 0xBF, 0xF4, 0x7F, 0x4E, 0xC1, 0x84, 0x90, 0xE2});

TEST(CGuid, ParsesAndPrintsTheRegistryForm) {
  const struct {
    const char* text;
    CGuid expected;
  } cases[] = {
      {"{26797F20-DF5A-4966-BFF4-7F4EC18490E2}", kSample},
      {"{26797f20-df5a-4966-bff4-7f4ec18490e2}", kSample},
      {"{}", CGuid()},
      {"{G6797F20-DF5A-4966-BFF4-7F4EC18490E2}", CGuid()},
      {"{00000000-0000-0000-0000-000000000000}", CGuid()},
      {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", CGuid(255)},
  };
  for (const auto& c : cases) {
    // Starting from the sample shows that malformed text really zeroes the id instead of leaving
    // it alone.
    CGuid g(kSample);
    g.FromBracedString(c.text);
    EXPECT_EQ(g, c.expected) << c.text;
  }
  EXPECT_EQ(kSample.ToString(), "{26797F20-DF5A-4966-BFF4-7F4EC18490E2}");
  EXPECT_EQ(CGuid(255).ToString(), "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
}

TEST(CGuid, MissingBraceShiftsTheDigits) {
  CGuid g;
  g.FromBracedString("26797F20-DF5A-4966-BFF4-7F4EC18490E2}");
  // "6797F20-..." : the first four conversions read 67, 97, F2, 0 (stopped
  // by the hyphen), so Data1 comes out wrong and the rest still follows.
  EXPECT_NE(g, kSample);
  EXPECT_EQ(g.Raw()[3], 0x67);
  EXPECT_EQ(g.Raw()[2], 0x97);
  EXPECT_EQ(g.Raw()[1], 0xF2);
  EXPECT_EQ(g.Raw()[0], 0x00);
  // Data2 is stored low byte first, so DF5A puts DF in byte 5.
  EXPECT_EQ(g.Raw()[5], 0xDF);
}

TEST(CGuid, EmptyTextKeepsTheOldValueAndAnyOtherTextDiscardsIt) {
  CGuid g(kSample);
  g.FromBracedString("");
  EXPECT_EQ(g, kSample);
  g.FromBracedString("{");
  EXPECT_EQ(g, CGuid());
  g = kSample;
  g.FromBracedString("xyz");
  EXPECT_EQ(g, CGuid());
}

TEST(CGuid, TextConstructorSkipsNoCharacter) {
  EXPECT_EQ(CGuid("26797F20-DF5A-4966-BFF4-7F4EC18490E2"), kSample);
  // With no character skipped, the brace is read as a digit and the parse ends in the zero id.
  EXPECT_EQ(CGuid("{26797F20-DF5A-4966-BFF4-7F4EC18490E2}"), CGuid());
}

TEST(CGuid, CopiesMovesAndPlatformRecord) {
  CGuid a(kSample);
  CGuid b(std::move(a));
  EXPECT_EQ(b, kSample);
  EXPECT_EQ(a, CGuid());  // NOLINT(bugprone-use-after-move): the move empties the source
  const GUID rec = b.ToGUID();
  EXPECT_EQ(rec.Data1, 0x26797F20u);
  EXPECT_EQ(rec.Data2, 0xDF5Au);
  EXPECT_EQ(rec.Data3, 0x4966u);
  EXPECT_EQ(rec.Data4[0], 0xBF);
  EXPECT_EQ(CGuid(rec), kSample);
  CGuid c;
  c.Assign(kSample);
  EXPECT_EQ(c, kSample);
  EXPECT_NE(c, CGuid(255));
}

TEST(CGuid, HashesAreTextHashesOfTheBytes) {
  EXPECT_EQ(kSample.Hash(), TextHash(kSample.Raw(), 16));
  const uint64_t lo = TextHash(kSample.Raw(), 8);
  const uint64_t hi = TextHash(kSample.Raw() + 8, 8);
  EXPECT_EQ(kSample.PairHash(), (hi << 32) | lo);
  // OR and XOR differ only where both operands have a set bit, which the sample provides.
  EXPECT_NE(kSample.PairHash(), (hi << 32) ^ lo);  // an OR, not an XOR
}

TEST(CGuid, GeneratedIdsDifferAndCarryVersionAndVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    CGuid g = (i % 2) ? CGuid::NewGuid() : CGuid().Generate();
    EXPECT_EQ(g.Raw()[7] >> 4, 4) << g.ToString();
    EXPECT_EQ(g.Raw()[8] & 0xC0, 0x80) << g.ToString();
    // Index 15 is the first digit of the third group: one brace, 8 digits, a hyphen, 4 digits and
    // a hyphen precede it.
    EXPECT_EQ(g.ToString()[15], '4');
    seen.insert(g.ToString());
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace zqlib
