#include "duzudora/core/utc_time.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

#include "duzudora/platform/win/win_time.h"

namespace duzudora {
namespace {

// UTC milliseconds since 1601 of a Unix time in seconds.
constexpr TUTCTime kMin = std::numeric_limits<TUTCTime>::min();
constexpr TUTCTime kMax = std::numeric_limits<TUTCTime>::max();

constexpr TUTCTime FromUnix(int64_t seconds) { return (seconds + 11644473600LL) * 1000; }

SYSTEMTIME Rule(uint16_t month, uint16_t dayOfWeek, uint16_t day, uint16_t hour) {
  SYSTEMTIME t;
  t.wMonth = month;
  t.wDayOfWeek = dayOfWeek;
  t.wDay = day;
  t.wHour = hour;
  return t;
}

TIME_ZONE_INFORMATION Zone(int32_t bias, SYSTEMTIME standard, SYSTEMTIME daylight, int32_t daylightBias) {
  TIME_ZONE_INFORMATION tz;
  tz.Bias = bias;
  tz.StandardDate = standard;
  tz.DaylightDate = daylight;
  tz.DaylightBias = daylightBias;
  return tz;
}

// Central Europe: summer time from the last Sunday of March 02:00 to the last
// Sunday of October 03:00.
const TIME_ZONE_INFORMATION kCET = Zone(-60, Rule(10, 0, 5, 3), Rule(3, 0, 5, 2), -60);
// Sydney: summer time from the first Sunday of October to the first Sunday of April.
const TIME_ZONE_INFORMATION kSydney = Zone(-600, Rule(4, 0, 1, 3), Rule(10, 0, 1, 2), -60);
// Summer time ending on the last Sunday of February at midnight.
const TIME_ZONE_INFORMATION kFebruary = Zone(180, Rule(2, 0, 5, 0), Rule(10, 0, 3, 0), -60);

TEST(TimeZoneUTCBias, LookupsAcrossZonesAndStartYears) {
  struct Row {
    const char* what;
    const TIME_ZONE_INFORMATION* zone;
    int32_t startYear;
    TUTCTime instant;
    int64_t biasMinutes;
  } rows[] = {
      {"CET winter", &kCET, 2024, FromUnix(1704110400), -60},            // 2024-01-01 12:00Z
      {"CET at summer start", &kCET, 2024, FromUnix(1711846800), -120},  // 2024-03-31 01:00Z
      {"CET just before", &kCET, 2024, FromUnix(1711846800) - 1, -60},
      {"CET at summer end", &kCET, 2024, FromUnix(1729990800), -60},  // 2024-10-27 01:00Z
      {"CET just before end", &kCET, 2024, FromUnix(1729990800) - 1, -120},
      {"CET table grown back", &kCET, 2030, FromUnix(1719835200), -120},  // 2024-07-01 12:00Z
      {"CET table grown on", &kCET, 2010, FromUnix(1719835200), -120},
      {"Sydney summer, January", &kSydney, 2024, FromUnix(1704110400), -660},
      {"Sydney at summer end", &kSydney, 2024, FromUnix(1712419200), -600},  // 2024-04-06 16:00Z
      {"Sydney just before end", &kSydney, 2024, FromUnix(1712419200) - 1, -660},
      {"Sydney at summer start", &kSydney, 2024, FromUnix(1728144000), -660},  // 2024-10-05 16:00Z
      {"Sydney just before start", &kSydney, 2024, FromUnix(1728144000) - 1, -600},
      {"Sydney grown back", &kSydney, 2030, FromUnix(1728144000), -660},
      {"Sydney grown on", &kSydney, 2015, FromUnix(1728144000) - 1, -600},
      // 2015 has no 29 February: the fifth Sunday falls back to the 22nd.
      {"last Sunday of February", &kFebruary, 2015, FromUnix(1424570400), 180},  // 2015-02-22 02:00Z
      {"before it", &kFebruary, 2015, FromUnix(1424570400) - 1, 120},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    TTimeZoneUTCBias table(*r.zone, r.startYear);
    EXPECT_EQ(table.GetTimeZoneUTCBias(r.instant), r.biasMinutes * 60000);
  }
}

TEST(TimeZoneUTCBias, LocalScalesAgreeWithUtc) {
  TTimeZoneUTCBias table(kCET, 2024);
  // 2024-07-01 14:00 local, summer time.
  const int64_t localFileTime = (FromUnix(1719842400)) * 10000;
  EXPECT_EQ(table.GetTimeZoneUTCBias(FILETIME::FromInt64(localFileTime)), -7200000);
  EXPECT_EQ(table.GetTimeZoneUTCBias(FileTimeToDateTime(localFileTime)), -7200000);
  EXPECT_EQ(table.GetTimeZoneUTCBias(TDateTime{45292.5}), -3600000) << "2024-01-01 12:00 local";
}

TEST(TimeZoneUTCBias, FixedBiasAnswersEveryInstantWithoutTheLock) {
  TIME_ZONE_INFORMATION absolute = kCET;
  absolute.StandardDate.wYear = 2024;  // absolute dates are not rules
  const TIME_ZONE_INFORMATION fixed = Zone(-330, SYSTEMTIME{}, SYSTEMTIME{}, 0);
  TIME_ZONE_INFORMATION month13 = kCET;
  month13.DaylightDate.wMonth = 13;  // no such month: read as no rule, not past the month table
  for (const TIME_ZONE_INFORMATION* zone : {&fixed, static_cast<const TIME_ZONE_INFORMATION*>(&absolute),
                                            static_cast<const TIME_ZONE_INFORMATION*>(&month13)}) {
    TTimeZoneUTCBias table(*zone, 2024);
    std::promise<void> held, release;
    std::thread holder([&] {
      table.Lock().Enter();
      held.set_value();
      release.get_future().wait();
      table.Lock().Leave();
    });
    held.get_future().wait();
    const int64_t expected = int64_t{zone->Bias} * 60000;
    for (TUTCTime t : {kMin, TUTCTime{0}, FromUnix(1719835200), kMax})
      EXPECT_EQ(table.GetTimeZoneUTCBias(t), expected);
    release.set_value();
    holder.join();
  }
}

TEST(TimeZoneUTCBias, TableEndsRaiseInvalidYear) {
  TTimeZoneUTCBias table(kCET, 2024);
  EXPECT_THROW(table.GetTimeZoneUTCBias(FromUnix(4200000000LL)), EUTCTimeInvalidYear);  // 2103
  try {
    table.GetTimeZoneUTCBias(TUTCTime{0});  // 1601
    FAIL();
  } catch (const EUTCTimeInvalidYear& e) {
    EXPECT_STREQ(e.what(), "Invalid year 1899");
  }
  EXPECT_EQ(table.GetTimeZoneUTCBias(FromUnix(1719835200)), -7200000) << "table kept";
}

class SharedZone : public ::testing::Test {
 protected:
  void Use(const TIME_ZONE_INFORMATION& tz, int32_t year) {
    previous_ = SetTimeZoneUTCBias(std::make_shared<TTimeZoneUTCBias>(tz, year));
  }
  void TearDown() override { SetTimeZoneUTCBias(previous_); }
  std::shared_ptr<TTimeZoneUTCBias> previous_;
};

TEST_F(SharedZone, TextForms) {
  Use(kCET, 2024);
  EXPECT_EQ(UTCTimeToStr(FromUnix(1719835200) + 42), "2024.07.01. 14:00:00.042");
  EXPECT_EQ(UTCTimeToStr(FromUnix(1704067200)), "2024.01.01. 01:00:00.000");

  // The special values do not touch the table: they pass while it is locked.
  std::promise<void> held, release;
  std::thread holder([&] {
    TimeZoneUTCBias().Lock().Enter();
    held.set_value();
    release.get_future().wait();
    TimeZoneUTCBias().Lock().Leave();
  });
  held.get_future().wait();
  EXPECT_EQ(UTCTimeToStr(kMin), "(MIN)");
  EXPECT_EQ(UTCTimeToStr(kMax), "(MAX)");
  EXPECT_EQ(UTCTimeToStr(0), "(0)");
  release.set_value();
  holder.join();
}

TEST_F(SharedZone, InstantsOutsideTheTableAreInvalid) {
  Use(kCET, 2024);
  const TUTCTime in2102 = FromUnix(4166000000LL);
  const TUTCTime in1601 = 1000;
  for (TUTCTime t : {in2102, in1601}) {
    EXPECT_THROW(UTCTimeToLocalFileTime(t), EUTCTimeInvalidUTCTime);
    EXPECT_THROW(UTCTimeToLocalDateTime(t), EUTCTimeInvalidUTCTime);
    EXPECT_EQ(UTCTimeToStr(t), "Invalid UTCTime: " + std::to_string(t));
  }
  try {
    UTCTimeToLocalFileTime(in1601);
  } catch (const EUTCTimeInvalidUTCTime& e) {
    EXPECT_STREQ(e.what(), "Invalid UTCTime 1000");
  }
}

TEST_F(SharedZone, ValuesThatOverflowTheLocalFileTimeAreInvalid) {
  Use(Zone(-60, SYSTEMTIME{}, SYSTEMTIME{}, 0), 2024);
  for (TUTCTime t : {kMax - 1, kMin + 1, TUTCTime{922337203685477LL}, kMax - 3599999}) {
    EXPECT_THROW(UTCTimeToLocalFileTime(t), EUTCTimeInvalidUTCTime) << t;
    EXPECT_EQ(UTCTimeToStr(t), "Invalid UTCTime: " + std::to_string(t));
  }
  EXPECT_EQ(UTCTimeToLocalFileTime(1000), (1000 + 3600000) * 10000LL);
}

// In a zone without daylight saving every instant whose local file time fits
// has a text: years past 9999 take a fifth digit, and times before 1899 (where
// the day fraction of a date value runs backwards) read as their exact date.
TEST_F(SharedZone, DistantInstantsOfAFixedZoneAreFormatted) {
  Use(Zone(-60, SYSTEMTIME{}, SYSTEMTIME{}, 0), 2024);
  constexpr TUTCTime kHour = 3600000;
  struct Row {
    TUTCTime localMs;  // since 1601-01-01 00:00 local
    const char* text;
  } rows[] = {
      {265046774399999, "9999.12.31. 23:59:59.999"},  {265046774400000, "10000.01.01. 00:00:00.000"},
      {922337203685477, "30828.09.14. 02:48:05.477"},  // the last local file time
      {9435247200000, "1899.12.29. 06:00:00.000"},     // date value -0.75
      {-50491123200000, "0001.01.01. 00:00:00.000"},   // the first calendar day
  };
  for (const auto& r : rows) EXPECT_EQ(UTCTimeToStr(r.localMs - kHour), r.text) << r.localMs;
  // Past the last local file time, and before the first calendar day.
  for (TUTCTime t : {922337203685478 - kHour, -50491123200001 - kHour})
    EXPECT_EQ(UTCTimeToStr(t), "Invalid UTCTime: " + std::to_string(t));
}

TEST(UTCTimeScales, FileTimeRoundingTruncatesTowardZero) {
  struct Row {
    int64_t fileTime;
    TUTCTime ms;
  } rows[] = {{4999, 0},  {5000, 1},   {14999, 1},   {15000, 2},   {-5000, 0},
              {-5001, 0}, {-14999, 0}, {-15000, -1}, {-15001, -1}, {kMax, 922337203685478LL}};
  for (const auto& r : rows) EXPECT_EQ(FileTimeToUTCTime(r.fileTime), r.ms) << r.fileTime;
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(0), -109205.0);
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(109205LL * 864000000000LL + 432000000000LL), 0.5);
}

TEST(MonotonicClock, StepsBackAreSmoothedOrTakenAtOnce) {
  auto system = std::make_shared<ManualSystemTime>();
  auto ticks = std::make_shared<ManualClock>(1000);
  ScopedSystemTimeSource scopedSystem(system);
  ScopedClockSource scopedTicks(ticks);
  const TUTCTime t0 = FromUnix(1719835200);
  auto setSystem = [&](TUTCTime ms) { system->SetFileTime(ms * 10000); };
  auto advance = [&](int64_t ms) {
    system->AdvanceFileTime(ms * 10000);
    ticks->AdvanceMs(static_cast<uint64_t>(ms));
  };

  TMonotonicUTCClock clock;
  setSystem(t0);
  EXPECT_EQ(clock.Now(), t0);

  // 60 s back: three quarters speed until the system time passes the reading.
  setSystem(t0 - 60000);
  TUTCTime last = t0;
  int steps = 0;
  for (; steps < 1000; ++steps) {
    advance(400);
    const TUTCTime now = clock.Now();
    const TUTCTime systemNow = FileTimeToUTCTime(system->FileTimeNow());
    if (now == systemNow) break;
    ASSERT_EQ(now, last + 300) << "step " << steps;
    last = now;
  }
  // The gap closes by 100 ms a step; the system time catches up at step 596.
  EXPECT_EQ(steps, 596);

  // 5 minutes back: half speed.
  const TUTCTime before = clock.Now();
  setSystem(before - 300000);
  advance(1000);
  EXPECT_EQ(clock.Now(), before + 500);

  // More than 15 minutes back: taken at once.
  setSystem(before - 900001);
  EXPECT_EQ(clock.Now(), before - 900001);
}

TEST(UTCNowSource, SystemAndMonotonicFollowTheInjectedTime) {
  auto system = std::make_shared<ManualSystemTime>();
  ScopedSystemTimeSource scoped(system);
  system->SetFileTime(FromUnix(1719835200) * 10000 + 5000);
  EXPECT_EQ(UTCNow(), FromUnix(1719835200) + 1);
  SetMonotonicUTCNow(true);
  EXPECT_EQ(UTCNow(), FromUnix(1719835200) + 1);
  SetMonotonicUTCNow(false);
  EXPECT_EQ(UTCNowSource.load(), &UTCNowSystem);
}

}  // namespace
}  // namespace duzudora
