/*
 * Covers the time, environment and MAC address helpers with fixed inputs, plus loose checks where
 * the result comes from the system clock or a random source. The environment cases change real
 * process state, so they share a fixture that removes the variable again.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main/lib/base/utils/env_utils.h"
#include "main/lib/base/utils/mac_address.h"
#include "main/lib/base/utils/time_utils.h"

namespace zqlib {
namespace {

TEST(TimeTexts, UtcForms) {
  EXPECT_EQ(UtcTimeTextMs(1000000000123ull, true), "2001-09-09T01:46:40.123Z");
  EXPECT_EQ(UtcTimeTextMs(1000000000123ull, false), "2001-09-09T01:46:40.123");
  EXPECT_EQ(UtcTimeTextMs(5, true), "1970-01-01T00:00:00.005Z");
  EXPECT_EQ(UtcTimeText(1000000000123ull), "2001-09-09T01:46:40Z");
  EXPECT_EQ(FormatUtcTime(1000000000999, ""), "2001-09-09T01:46:40Z");
  EXPECT_EQ(FormatUtcTime(1000000000999, "%d.%m.%Y %H"), "09.09.2001 01");
  // -1500 ms becomes -1 s, one second before the epoch; rounding down would give -2 s and
  // 23:59:58.
  EXPECT_EQ(FormatUtcTime(-1500, ""), "1969-12-31T23:59:59Z");  // truncates toward zero
}

TEST(TimeTexts, ExtremeTimesAndOverlongTexts) {
  // 64-bit time covers every input; the year simply grows.
  EXPECT_EQ(UtcTimeTextMs(UINT64_MAX, true), "584556019-04-03T14:25:51.615Z");
  EXPECT_EQ(FormatUtcTime(INT64_MIN, "%Y"), "-292275055");
  // The two lengths lie on either side of the limit: 511 characters come back whole, while 600
  // give an empty text, not a cut one.
  EXPECT_EQ(FormatUtcTime(0, std::string(600, 'x')), "");
  EXPECT_EQ(FormatUtcTime(0, std::string(511, 'x')), std::string(511, 'x'));
}

TEST(IsoDuration, Examples) {
  // Years count as 365 days and months as 30, without a calendar: "P1Y" is 365 * 86400000 =
  // 31536000000 ms. Fractions are kept to the millisecond, so "P1D1.5H" is 86400000 + 5400000.
  const std::pair<const char*, uint64_t> cases[] = {
      {"PT1H30M", 5400000},
      {"P1DT0.5S", 86400500},
      {"P2M", 5184000000},
      {"PT", 0},
      {"P1Y", 31536000000},
      {"PT1M", 60000},
      {"P1M", 2592000000},
      {"P", 0},
      {"X1D", 0},
      {"P1D2", 86400000},     // a number without unit is dropped
      {"P1X2D", 172800000},   // an unknown unit drops its number
      {"P1DXT1H", 86400000},  // a stray character ends the parse
      {"P1D1.5H", 91800000},  // the time units work before "T" as well
      {"PT0.001S", 1},
      {"P1D1M", 2678400000},  // "M" before the time part is months
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(ParseIsoDuration(text), ms) << text;
  // Values beyond 64 bits saturate instead of overflowing.
  EXPECT_EQ(ParseIsoDuration("P99999999999999999999999Y"), UINT64_MAX);
}

TEST(TimeOfDay, FileTimeConversion) {
  TimeOfDay tv;
  // File times count steps of 100 ns, and the large constant is the Unix epoch on that scale. The
  // added 12345678 steps are 1.2345678 s, which gives 1 s and 234567 us with the last digit cut
  // off.
  FileTimeToTimeOfDay(116444736000000000ull + 12345678ull, tv);
  EXPECT_EQ(tv.seconds, 1);
  EXPECT_EQ(tv.microseconds, 234567);
  // 2040-01-01T00:00:00Z: past 2^31 seconds.
  const uint64_t seconds2040 = 2208988800ull;
  // 70 steps of 100 ns are the 7 us expected below.
  FileTimeToTimeOfDay(116444736000000000ull + seconds2040 * 10000000ull + 70, tv);
  EXPECT_EQ(tv.seconds, int64_t(seconds2040));
  EXPECT_GT(tv.seconds, int64_t(1) << 31);
  EXPECT_EQ(tv.microseconds, 7);
}

TEST(TimeOfDay, SystemClock) {
  TimeOfDay tv;
  ASSERT_EQ(GetTimeOfDay(tv), 0);
  const time_t now = time(nullptr);
  // The two clocks are read one after the other, so a second may tick over in between; the margin
  // also allows for a slow machine.
  EXPECT_LE(std::llabs(tv.seconds - int64_t(now)), 2);
  EXPECT_GE(tv.microseconds, 0);
  EXPECT_LT(tv.microseconds, 1000000);
  EXPECT_EQ(SleepMs(1), 0);
}

TEST(RandomUuid, StandardForm) {
  const std::string a = ReadRandomUuid(), b = ReadRandomUuid();
  ASSERT_EQ(a.size(), 36u) << a;
  for (size_t i = 0; i < a.size(); ++i) {
    // Hyphens at these places split the 36 characters into groups of 8, 4, 4, 4 and 12 hex digits.
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(a[i], '-') << a;
    else
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(a[i])) &&
                  !std::isupper(static_cast<unsigned char>(a[i])))
          << a;
  }
  EXPECT_NE(a, b);
}

class Environment : public testing::Test {
 protected:
  // The environment belongs to the process, so a value left behind would leak into later tests,
  // even after a failed ASSERT.
  void TearDown() override { unsetenv(kName); }
  static constexpr const char* kName = "ZQLIB_TEST_ENV_HELPER";
};

TEST_F(Environment, TextIntAndPresence) {
  unsetenv(kName);
  EXPECT_FALSE(HasEnv(kName));
  EXPECT_EQ(GetEnvText(kName), "");
  EXPECT_EQ(GetEnvInt(std::string(kName)), 0);
  ASSERT_EQ(SetEnvText(kName, "42abc"), 0);
  EXPECT_TRUE(HasEnv(std::string(kName)));
  EXPECT_EQ(GetEnvText(std::string(kName)), "42abc");
  // The leading number is read and the text after it ignored.
  EXPECT_EQ(GetEnvInt(kName), 42);
  ASSERT_EQ(SetEnvText(std::string(kName), std::string()), 0);  // an empty value stays set
  EXPECT_TRUE(HasEnv(kName));
  EXPECT_EQ(GetEnvText(kName), "");
  EXPECT_NE(SetEnvText("", "x"), 0);
}

TEST_F(Environment, Bool) {
  unsetenv(kName);
  EXPECT_FALSE(GetEnvBool(kName));
  // "true" counts in different letter cases but must be the whole word, as "truex" shows. Numbers
  // count when above zero, so "2" is true and "-1" is false.
  const std::pair<const char*, bool> cases[] = {
      {"True", true}, {"TRUE", true}, {"true", true}, {"2", true}, {"1", true},
      {"yes", false}, {"0", false},   {"-1", false},  {"", false}, {"truex", false},
  };
  for (const auto& [value, expected] : cases) {
    SetEnvText(kName, value);
    EXPECT_EQ(GetEnvBool(kName), expected) << value;
    EXPECT_EQ(GetEnvBool(std::string(kName)), expected) << value;
  }
}

TEST(MacAddress, TextAndNumberForms) {
  const CMacAddress mac(0x0011AABBCCFFull);
  // A separator of 0 means none, giving 12 digits; with one, five separators bring the length to
  // 17.
  EXPECT_EQ(mac.ToText(0), "0011aabbccff");
  EXPECT_EQ(mac.ToText('-'), "00-11-aa-bb-cc-ff");
  EXPECT_EQ(mac.ToText(':').size(), 17u);
  EXPECT_EQ(mac.DeviceText(), "bbccff");
  EXPECT_EQ(mac.Data()[1], 0x11);
  EXPECT_EQ(mac.ToNumber(), 0x0011AABBCCFFull);

  // 258 is 0x0102, so the last two bytes are 1 and 2: the most significant byte comes first.
  const CMacAddress small(258);
  const uint8_t expected[6] = {0, 0, 0, 0, 1, 2};
  EXPECT_EQ(std::memcmp(small.Data(), expected, 6), 0);
  EXPECT_EQ(small.ToNumber(), 258u);

  // Bits above the 48 of an address are dropped on construction, so this one equals the address
  // made from 1.
  const CMacAddress high(0xFFFF000000000001ull);
  EXPECT_EQ(high.ToText(0), "000000000001");
  EXPECT_EQ(high, CMacAddress(1));
  EXPECT_FALSE(high == CMacAddress(2));
  EXPECT_EQ(CMacAddress().ToNumber(), 0u);
  CMacAddress copy;
  copy = mac;
  EXPECT_EQ(copy, mac);
}

}  // namespace
}  // namespace zqlib
