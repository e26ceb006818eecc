/*
 * Pins down the text helpers with tables of inputs and expected outputs, chosen mostly at the
 * edges: empty text, broken escapes, embedded zero bytes and bytes above 0x7F. Percent encoding is
 * also checked as a round trip over all 256 byte values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/lib/base/utils/text_utils.h"

namespace zqlib {
namespace {

TEST(PercentEncoding, Encode) {
  EXPECT_EQ(PercentEncode("A-z_0.9~"), "A-z_0.9~");
  EXPECT_EQ(PercentEncode("a b"), "a%20b");
  EXPECT_EQ(PercentEncode("\xC3"), "%C3");
  // The explicit length of 4 keeps the leading zero byte; built from the bare literal the string
  // would be empty.
  EXPECT_EQ(PercentEncode(std::string("\0:%+", 4)), "%00%3A%25%2B");
}

TEST(PercentEncoding, Decode) {
  // A broken escape is not an error: its percent sign is copied and decoding resumes at the next
  // character. So "%%41" keeps the first "%" and still turns "%41" into "A".
  const std::pair<std::string, std::string> cases[] = {
      {"%41", "A"},
      {"%4a", "J"},
      {"%4A", "J"},
      {"%zz", "%zz"},
      {"ab%4", "ab%4"},
      {"ab%", "ab%"},
      {"%", "%"},
      {"%%41", "%A"},
      {"a+b", "a+b"},
      {"", ""},
      {"x%3a%00y", std::string("x:\0y", 4)},
      {"%G1%41", "%G1A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PercentDecode(in), out) << in;
}

TEST(PercentEncoding, DecodeInvertsEncodeForEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  EXPECT_EQ(PercentDecode(PercentEncode(all)), all);
  // The percent sign itself has to be encoded, or "a%41" would come back as "aA".
  EXPECT_EQ(PercentDecode(PercentEncode("100% sure: a%41")), "100% sure: a%41");
}

TEST(TextHelpers, SplitText) {
  using V = std::vector<std::string>;
  // There is one field more than there are separators, so ":" gives two empty ones; empty text is
  // the exception and gives none.
  const std::pair<std::string, V> cases[] = {
      {"", V{}},
      {"abc", V{"abc"}},
      {"a:b:c", V{"a", "b", "c"}},
      {"a::b", V{"a", "", "b"}},
      {"a:", V{"a", ""}},
      {":", V{"", ""}},
      {"0:user:secret:", V{"0", "user", "secret", ""}},  // a known empty password
  };
  for (const auto& [text, fields] : cases) EXPECT_EQ(SplitText(text, ':'), fields) << text;
}

TEST(TextHelpers, TrimWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t\n\v\f\rab c\r\n ", "ab c"}, {" \t\r\n", ""}, {"", ""}, {"x", "x"}, {"\xA0x\xA0", "\xA0x\xA0"},
  };
  // The pair is copied because TrimWhiteSpace edits its argument in place and the table is const.
  for (auto [text, trimmed] : cases) {
    TrimWhiteSpace(text);
    EXPECT_EQ(text, trimmed);
  }
}

TEST(TextHelpers, BytesToHexCaseAndIndent) {
  const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  EXPECT_EQ(BytesToHex(bytes, 3), "00abff");
  EXPECT_EQ(BytesToHex(bytes, 0), "");
  // "@" and "[" sit directly beside "A" and "Z" in ASCII, and C3 84 is a UTF-8 capital letter; all
  // must stay as they are.
  std::string text = "AbZ\xC3\x84@[";
  ToLowerInPlace(text);
  EXPECT_EQ(text, "abz\xC3\x84@[");
  EXPECT_EQ(IndentText(2), "        ");
  EXPECT_EQ(IndentText(0), "");
  EXPECT_EQ(IndentText(-3), "");
}

TEST(TextHelpers, PrefixesAndSuffixes) {
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_TRUE(StartsWith("abc", "ab"));
  EXPECT_FALSE(StartsWith("abc", "abcd"));
  EXPECT_FALSE(StartsWith("abc", "b"));
  EXPECT_TRUE(EndsWith("abc", ""));
  EXPECT_TRUE(EndsWith("abc", "bc"));
  EXPECT_FALSE(EndsWith("abc", "zabc"));
  EXPECT_FALSE(EndsWith("abc", "b"));
}

TEST(TextHelpers, DigitTests) {
  struct Case {
    std::string text;
    bool digitsOnly, integer, digitsAfterFirst;
  };
  // The rows show where the three tests part: "" passes as digits only, "7" is digits only but no
  // integer, and "-12" is an integer but not digits only.
  const Case cases[] = {
      {"", true, false, false},     {"7", true, false, false},  {"12", true, true, true},
      {"-12", false, true, true},   {"-", false, false, false}, {"1a", false, false, false},
      {"1234", true, true, true},   {" 1", false, false, true}, {"x12", false, false, true},
      {"--1", false, false, false}, {"-1", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsDigitsOnly(c.text), c.digitsOnly);
    EXPECT_EQ(IsInteger(c.text), c.integer);
    EXPECT_EQ(IsDigitsAfterFirst(c.text), c.digitsAfterFirst);
  }
}

TEST(TextHelpers, XmlEscape) {
  EXPECT_EQ(XmlEscape("a<b & \"c\""), "a&lt;b &amp; &quot;c&quot;");
  EXPECT_EQ(XmlEscape("'>"), "&apos;&gt;");
  EXPECT_EQ(XmlEscape(std::string("x\0\xFFy", 4)), std::string("x\0\xFFy", 4));
}

}  // namespace
}  // namespace zqlib
