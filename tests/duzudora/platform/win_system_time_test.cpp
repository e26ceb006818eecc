/*
 * Checks how POSIX time zone rules and TZif footers become Win32 time zone records, and that a
 * manual source can stand in for the system clock. The rule tests compare whole SYSTEMTIME values,
 * with Rule building the expected ones.
 */
#include "duzudora/platform/win/win_system_time.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace duzudora {
namespace {

// The argument order differs from the POSIX text: M10.5.0/3 is month, week, weekday and hour, and
// is written Rule(10, 0, 5, 3). wDay holds the week of the month, where 5 means the last one.
SYSTEMTIME Rule(uint16_t month, uint16_t dayOfWeek, uint16_t day, uint16_t hour, uint16_t minute = 0) {
  SYSTEMTIME t;
  t.wMonth = month;
  t.wDayOfWeek = dayOfWeek;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  return t;
}

TEST(PosixTimeZoneRule, BecomesTheWin32Record) {
  struct Row {
    const char* rule;
    // Minutes, positive west of Greenwich as in POSIX, so CET-1 gives -60. The daylight bias is
    // relative to the standard one: LHDT-11 against LHST-10:30 is -660 + 630 = -30.
    int32_t bias, daylightBias;
    // The standard date comes from the second rule of the text and the daylight date from the
    // first. A rule without a time means 02:00.
    SYSTEMTIME standard, daylight;
  } rows[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, Rule(10, 0, 5, 3), Rule(3, 0, 5, 2)},
      {"EST5EDT,M3.2.0,M11.1.0", 300, -60, Rule(11, 0, 1, 2), Rule(3, 0, 2, 2)},
      {"EST5EDT", 300, -60, Rule(11, 0, 1, 2), Rule(3, 0, 2, 2)},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, Rule(4, 0, 1, 3), Rule(10, 0, 1, 2)},
      {"<+0330>-3:30", -210, 0, SYSTEMTIME{}, SYSTEMTIME{}},
      {"IST-5:30", -330, 0, SYSTEMTIME{}, SYSTEMTIME{}},
      {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", -630, -30, Rule(4, 0, 1, 2), Rule(10, 0, 1, 2)},
      {"UTC0", 0, 0, SYSTEMTIME{}, SYSTEMTIME{}},
      // Julian days and hours past midnight do not fit the record: fixed bias.
      {"XST3XDT,J60,J300", 180, 0, SYSTEMTIME{}, SYSTEMTIME{}},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 120, 0, SYSTEMTIME{}, SYSTEMTIME{}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rule);
    TIME_ZONE_INFORMATION tz;
    ASSERT_TRUE(TimeZoneFromPosixRule(r.rule, tz));
    EXPECT_EQ(tz.Bias, r.bias);
    EXPECT_EQ(tz.DaylightBias, r.daylightBias);
    EXPECT_EQ(tz.StandardDate, r.standard);
    EXPECT_EQ(tz.DaylightDate, r.daylight);
  }
}

TEST(PosixTimeZoneRule, RejectsMalformedText) {
  for (const char* bad :
       {"", "C", "CET", "CET-", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0",
        "CET-1CEST,M3.5.7,M10.5.0", "<CET-1", "CET-99", "CET-1CEST,M3.5.0,M10.5.0x", "Europe/Berlin"}) {
    TIME_ZONE_INFORMATION tz;
    EXPECT_FALSE(TimeZoneFromPosixRule(bad, tz)) << bad;
  }
}

TEST(PosixTimeZoneRule, TzifFooter) {
  std::string file = "TZif2";
  // The five characters and these 39 zero bytes make up the 44-byte TZif header, after which the
  // footer stands between two newlines.
  file.append(39, '\0');
  file += "\nCET-1CEST,M3.5.0,M10.5.0/3\n";
  TIME_ZONE_INFORMATION tz;
  ASSERT_TRUE(TimeZoneFromTZif(file, tz));
  EXPECT_EQ(tz.Bias, -60);
  EXPECT_EQ(tz.StandardDate, Rule(10, 0, 5, 3));
  file[4] = '\0';  // version 1 files carry no footer
  EXPECT_FALSE(TimeZoneFromTZif(file, tz));
  EXPECT_FALSE(TimeZoneFromTZif("TZif2", tz));
}

TEST(SystemTimeSource, ManualTimeReplacesTheSystemClock) {
  auto manual = std::make_shared<ManualSystemTime>();
  manual->SetFileTime(123456789);
  ScopedSystemTimeSource scoped(manual);
  EXPECT_EQ(GetSystemTimeAsFileTime(), 123456789);
  manual->AdvanceFileTime(11);
  EXPECT_EQ(GetSystemTimeAsFileTime(), 123456800);
  // A negative value must survive the split into two 32-bit halves.
  EXPECT_EQ(FILETIME::FromInt64(-2).ToInt64(), -2);
}

}  // namespace
}  // namespace duzudora
