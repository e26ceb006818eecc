/*
 * Checks the text hash and the fixed table of names that maps each text to a numeric id. The hash
 * is compared with the standard library's, first over the table and then over random bytes. The
 * table is then checked in both directions, id to text and text to id, and with near misses that
 * must not be found.
 */
#include "main/lib/base/cdata/token_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace zqlib {
namespace {

// libstdc++ hashes strings with MurmurHash64A and the same seed on x86-64,
// which makes it an independent oracle for TextHash.
uint64_t Oracle(std::string_view s) { return std::hash<std::string_view>{}(s); }

TEST(TextHash, MatchesTheStandardLibraryHashOverAllNames) {
  for (Token id = 0; id < TokenTable::kCount; ++id) {
    const auto& e = TokenTable::At(id);
    ASSERT_EQ(TextHash(e.text, e.length), Oracle({e.text, e.length})) << e.text;
    // The hash stored in the entry is checked apart from the function, so a renamed entry with a
    // stale hash fails here.
    ASSERT_EQ(e.hash, Oracle({e.text, e.length})) << e.text;
  }
}

TEST(TextHash, MatchesTheStandardLibraryHashOverRandomTexts) {
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 2000; ++round) {
    // Lengths 0 to 64 cover whole 8-byte blocks as well as every possible remainder of 1 to 7
    // bytes.
    std::string s(rng() % 65, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    ASSERT_EQ(TextHash(s), Oracle(s)) << "length " << s.size();
    // Unaligned starts read the same bytes.
    std::string shifted = "x" + s;
    ASSERT_EQ(TextHash(shifted.data() + 1, s.size()), Oracle(s));
  }
}

TEST(TextHash, IsUsableAtCompileTime) {
  // constexpr makes this a build error if the function stops being a constant expression.
  constexpr uint64_t h = TextHash(std::string_view("Options"));
  EXPECT_EQ(h, Oracle("Options"));
}

TEST(TokenTable, EveryNameLooksUpToItsOwnId) {
  size_t longest = 0;
  for (Token id = 0; id < TokenTable::kCount; ++id) {
    const auto& e = TokenTable::At(id);
    EXPECT_EQ(e.length, std::strlen(e.text));
    // This also rules out duplicate names, since one text can return only one id.
    EXPECT_EQ(TokenTable::Lookup(e.text, e.length), id) << e.text;
    longest = std::max<size_t>(longest, e.length);
  }
  EXPECT_EQ(TokenTable::kCount, 826);
  EXPECT_EQ(longest, 39u);
  EXPECT_STREQ(TokenTable::At(825).text, "{01E8C591-EE4D-5B3F-AB9D-75180DC9DCB6}");
}

TEST(TokenTable, FixedIds) {
  // Ids are pinned numbers: inserting a name ahead of one of these shifts it and fails the test.
  // ID and Id are separate entries, and the order is not strictly alphabetical.
  const struct {
    Token id;
    const char* text;
  } cases[] = {
      {0, ""},
      {66, "Class"},
      {100, "Default"},
      {283, "Height"},
      {304, "ID"},
      {305, "Id"},
      {480, "ObjectColors"},
      {488, "Options"},
      {493, "OsdLevel"},
      {494, "OpticsBoard"},
      {779, "Width"},
      {782, "X"},
      {792, "Y"},
      {805, "ZoomSpeed"},
      {806, "StorageMount"},
      {819, "{00000000-0000-0000-0000-000000000000}"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(TokenTable::At(c.id).text, c.text) << c.id;
    EXPECT_EQ(TokenTable::Lookup(c.text), c.id) << c.text;
  }
}

TEST(TokenTable, AbsentAndDifferentlyCasedTextsAreAbsent) {
  for (const char* text : {"iD", "options", "OPTIONS", "Option", "Optionss", "Nope", " Width", "Width "}) {
    EXPECT_EQ(TokenTable::Lookup(text), TokenTable::kAbsent) << text;
  }
  // A name with a NUL inside is not the name.
  EXPECT_EQ(TokenTable::Lookup(std::string_view("Width\0", 6)), TokenTable::kAbsent);
}

}  // namespace
}  // namespace zqlib
