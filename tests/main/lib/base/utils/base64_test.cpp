#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/lib/base/utils/base64.h"

namespace zqlib {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 37 + 11);
  return v;
}

TEST(Base64, LineLengths) {
  struct Case {
    size_t bytes;
    int lineLength;
    std::string shape;  // the result with every alphabet character as 'x'
  };
  const std::string line76(76, 'x');
  const Case cases[] = {
      {0, 0, ""},
      {0, 76, ""},
      {0, -76, ""},
      {57, 76, line76 + "\n"},
      {58, 76, line76 + "\nxx==\n"},
      {59, 76, line76 + "\nxxx=\n"},
      {114, 76, line76 + "\n" + line76 + "\n"},
      {3, -4, "xxxx\r\n"},
      {6, -4, "xxxx\r\nxxxx\r\n"},
      {7, 4, "xxxx\nxxxx\nxx==\n"},
      {30, 3, std::string(40, 'x')},
      {31, -3, std::string(40, 'x') + "xx=="},
      {4, 0, "xxxxxx=="},
      {3, 7, "xxxx\n"},  // 7 / 4 = one group per line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes at " << c.lineLength);
    std::string shape = Base64Encode(Counting(c.bytes), c.lineLength);
    for (char& ch : shape)
      if (ch != '\r' && ch != '\n' && ch != '=') ch = 'x';
    EXPECT_EQ(shape, c.shape);
  }
}

TEST(Base64, KnownTextsAndEveryForm) {
  EXPECT_EQ(Base64Encode(std::string("Hello"), 0), "SGVsbG8=");
  EXPECT_EQ(Base64Encode(std::string("Hell"), 0), "SGVsbA==");
  EXPECT_EQ(Base64Encode(std::string("\xfb\xff\xbf", 3), 0), "+/+/");
  EXPECT_EQ(Base64Encode(Bytes("Man"), -76), "TWFu\r\n");
  EXPECT_EQ(Base64Decode(std::string("SGVsbG8=")), Bytes("Hello"));
  EXPECT_EQ(Base64Decode(Bytes("SGVsbA==")), Bytes("Hell"));
  EXPECT_EQ(Base64Decode("+/+/", 4), Bytes("\xfb\xff\xbf"));
}

TEST(Base64, DecodeOfEncodeForEveryLengthAndLineLength) {
  for (const int lineLength : {0, 3, -3, 4, -4, 76, -76}) {
    for (size_t n = 0; n <= 100; ++n) {
      const auto data = Counting(n);
      ASSERT_EQ(Base64Decode(Base64Encode(data, lineLength)), data) << n << " at " << lineLength;
    }
  }
}

TEST(Base64, DecodeEdgeCases) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"SGV", ""},                      // three alphabet characters
      {"SGVsbG8", ""},                  // unpadded, not a multiple of four
      {"SGVsbG8=", "Hello"},            // "=" gives two bytes
      {"SGVsbA==", "Hell"},             // "==" gives one
      {"S G\r\nV*s b G 8 =", "Hello"},  // junk between characters is skipped
      {"\n\r\t !!", ""},
      {"QQ==QUJD", std::string("A\0\0ABC", 6)},  // "=" inside the text is the value 0
      {"====", std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64Decode(c.text), Bytes(c.bytes));
  }
}

TEST(Base64, LenientDecode) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"SGVs bG8=", "Hello"},  // blank after the fourth character
      {"SGVsbG8", "Hello"},    // closing "=" left out
      {"=SGVsbG8=", ""},       // starts with "="
      {" \n=SGVs", ""},        // starts with "=" once white space is gone
      {"", ""},
      {"SGVsbG8*ignored", "Hello"},  // ends at the first foreign character
      {"SGVsb", "Hel"},              // single leftover character gives nothing
      {"SGVsbA==QUJD", "Hell"},      // the first "=" ends the scan
      {"TWFu", "Man"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64DecodeLenient(c.text), Bytes(c.bytes));
  }
}

}  // namespace
}  // namespace zqlib
