/*
 * Converts between UTC milliseconds, file times, local dates and text, and supplies the current
 * time. Local conversions ask the shared zone table for the bias at the given moment; the table
 * holds daylight-saving transitions for a span of years around its starting year and grows under
 * its lock when a lookup runs past either end. Failures inside a lookup surface as exceptions,
 * which the conversion functions turn into one exception type and the text function into a
 * message. The current time comes through a replaceable function pointer that selects either the
 * system clock or one that smooths small backward steps.
 */
#include "duzudora/core/utc_time.h"

#include <limits>
#include <mutex>

#include "duzudora/core/format.h"
#include "duzudora/platform/win/win_time.h"

namespace duzudora {

namespace {

constexpr int64_t kFileTimePerMs = 10000;
constexpr int64_t kFileTimePerDay = 864000000000LL;
constexpr int64_t kDaysFrom1601To1899 = 109205;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so the leap day falls at the end and month lengths follow one
  // formula. For 1970-01-01 this gives year 1969, era 4, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  // Rounds the era down for negative days too, so doe stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days first; a plain division by 365 would reach the next year too early.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = yoe + era * 400 + (m <= 2);
}

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; IsValidRule ensures this for zone rules.
int64_t DaysInMonth(int64_t y, int64_t m) {
  static constexpr int8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

bool IsValidTimeOfDay(const SYSTEMTIME& t) {
  return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// Accepts only yearly recurring rules, marked by year zero, where wDay is the occurrence of the
// weekday within the month and not a date.
bool IsValidRule(const SYSTEMTIME& t) {
  return t.wYear == 0 && t.wMonth != 0 && t.wMonth <= 12 && t.wDayOfWeek <= 6 && t.wDay != 0 &&
         IsValidTimeOfDay(t);
}

// Overflow-checked a * b and a - b.
bool Mul(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool Sub(int64_t a, int64_t b, int64_t& out) { return !__builtin_sub_overflow(a, b, &out); }

}  // namespace

EUTCTimeInvalidYear::EUTCTimeInvalidYear(int32_t aYear)
    : EUTCTimeException(Format("Invalid year %d", {aYear})) {}

EUTCTimeInvalidUTCTime::EUTCTimeInvalidUTCTime(TUTCTime aUTCTime)
    : EUTCTimeException(Format("Invalid UTCTime %d", {aUTCTime})) {}

// Near the upper limit adding 5000 would overflow, so quotient and remainder are rounded apart
// there. Elsewhere 10004999 gives 1000 and 10005000 gives 1001.
TUTCTime FileTimeToUTCTime(int64_t aFileTime) {
  if (aFileTime > std::numeric_limits<int64_t>::max() - 5000)
    return aFileTime / kFileTimePerMs + (aFileTime % kFileTimePerMs + 5000) / kFileTimePerMs;
  return (aFileTime + 5000) / kFileTimePerMs;
}

TDateTime FileTimeToDateTime(int64_t aFileTime) {
  // Whole days apart from the fraction, so large values keep their precision.
  const int64_t days = aFileTime / kFileTimePerDay;
  // Noon of 1601-01-02 splits into 1 day and a rest of half a day, giving -109203.5.
  const int64_t rest = aFileTime % kFileTimePerDay;
  return static_cast<double>(days - kDaysFrom1601To1899) +
         static_cast<double>(rest) / static_cast<double>(kFileTimePerDay);
}

// ---- TTimeZoneUTCBias ------------------------------------------------------

TTimeZoneUTCBias::TTimeZoneUTCBias() : TTimeZoneUTCBias(GetTimeZoneInformation(), GetLocalTime().wYear) {}

TTimeZoneUTCBias::TTimeZoneUTCBias(const TIME_ZONE_INFORMATION& aTimeZone, int32_t aCurrentYear)
    : FTimeZone(aTimeZone) {
  InitTimeZone(aCurrentYear);
}

void TTimeZoneUTCBias::InitTimeZone(int32_t aCurrentYear) {
  // The zone data counts in minutes, the table in milliseconds.
  FUTCBias = int64_t{FTimeZone.Bias} * 60000;
  if (FTimeZone.StandardDate.wMonth == 0) return;
  if (!IsValidRule(FTimeZone.StandardDate) || !IsValidRule(FTimeZone.DaylightDate)) {
    // Month zero is the mark for a fixed bias that Lookup and HasDaylightSaving test, so a zone
    // with an unusable rule falls back to its base bias.
    FTimeZone.StandardDate.wMonth = 0;
    return;
  }
  FUTCStandardBias = (int64_t{FTimeZone.Bias} + FTimeZone.StandardBias) * 60000;
  FUTCDayLightBias = (int64_t{FTimeZone.Bias} + FTimeZone.DaylightBias) * 60000;

  FFutureYear = FPastYear = aCurrentYear;
  TTransition standard, daylight;
  CalcTransitions(aCurrentYear, standard, daylight);
  // Future[0] must be a daylight start and Past[0] the standard start just before it, because
  // Lookup tells the two biases apart by index parity. Where daylight time begins late in the
  // year, that year's standard start comes earlier and therefore goes to Past.
  AppendFuture(daylight);
  if (daylight.UTC < standard.UTC)
    AppendFuture(standard);
  else
    AppendPast(standard);
  ExtendFuture();
  ExtendPast();
}

void TTimeZoneUTCBias::CalcTransitions(int32_t aYear, TTransition& aStandard, TTransition& aDaylight) const {
  auto calc = [&](const SYSTEMTIME& rule, int64_t utcBias, TTransition& out) {
    const int64_t first = DaysFromCivil(aYear, rule.wMonth, 1);  // since 1970
    // Weekday of the 1st, 1 = Sunday .. 7 = Saturday (1970-01-01 was a Thursday).
    const int64_t d = ((first + 4) % 7 + 7) % 7 + 1;
    // Days from the 1st to the first matching weekday. For the last Sunday of October 2024 the 1st
    // is a Tuesday, d is 3, and -2 becomes 5, the 6th.
    int64_t offset = int64_t{rule.wDayOfWeek} - d + 1;
    if (offset < 0) offset += 7;
    offset += (int64_t{rule.wDay} - 1) * 7;
    // An occurrence past the month's end moves back by weeks, so wDay 5 means the last one. In the
    // October example 5 + 28 is 33, which drops to 26, the 27th.
    const int64_t monthDays = DaysInMonth(aYear, rule.wMonth);
    while (offset >= monthDays) offset -= 7;
    const int64_t timeMs =
        ((int64_t{rule.wHour} * 60 + rule.wMinute) * 60 + rule.wSecond) * 1000 + rule.wMilliseconds;
    const int64_t days1601 = first + offset + kDaysFrom1601To1970;
    out.LocalFileTime = days1601 * kFileTimePerDay + timeMs * kFileTimePerMs;
    out.Local =
        static_cast<double>(days1601 - kDaysFrom1601To1899) + static_cast<double>(timeMs) / 86400000.0;
    // Local time plus bias is UTC: a change at 02:00 on a clock with a bias of -60 minutes happens
    // at 01:00 UTC.
    out.UTC = FileTimeToUTCTime(out.LocalFileTime) + utcBias;
  };
  // The standard-time start is read on the daylight clock and vice versa.
  calc(FTimeZone.StandardDate, FUTCDayLightBias, aStandard);
  calc(FTimeZone.DaylightDate, FUTCStandardBias, aDaylight);
}

// The three tables grow together, so an index names the same transition in each and the parity
// rule holds for all of them.
void TTimeZoneUTCBias::AppendFuture(const TTransition& t) {
  FUTCTime.Future.push_back(t.UTC);
  FLocalTime.Future.push_back(t.Local);
  FLocalFileTime.Future.push_back(t.LocalFileTime);
}

// Past runs backwards in time: higher indexes are earlier transitions.
void TTimeZoneUTCBias::AppendPast(const TTransition& t) {
  FUTCTime.Past.push_back(t.UTC);
  FLocalTime.Past.push_back(t.Local);
  FLocalFileTime.Past.push_back(t.LocalFileTime);
}

void TTimeZoneUTCBias::ExtendFuture() {
  // Checked before anything changes, so a refused extension leaves the table as it was.
  if (FFutureYear > 2100) throw EUTCTimeInvalidYear(FFutureYear);
  ++FFutureYear;
  TTransition standard, daylight;
  CalcTransitions(FFutureYear, standard, daylight);
  // Appends the earlier transition first, which keeps Future ascending and the two kinds
  // alternating.
  if (standard.UTC < daylight.UTC) {
    AppendFuture(standard);
    AppendFuture(daylight);
  } else {
    AppendFuture(daylight);
    AppendFuture(standard);
  }
}

void TTimeZoneUTCBias::ExtendPast() {
  if (FPastYear < 1900) throw EUTCTimeInvalidYear(FPastYear);
  --FPastYear;
  TTransition standard, daylight;
  CalcTransitions(FPastYear, standard, daylight);
  // Appends the later transition first, since Past descends.
  if (standard.UTC > daylight.UTC) {
    AppendPast(standard);
    AppendPast(daylight);
  } else {
    AppendPast(daylight);
    AppendPast(standard);
  }
}

// Finds the interval that holds the value by stepping outward from Future[0], extending the table
// by a year whenever the end is reached. Works with indexes because an extension may move the
// vectors' storage.
template <typename T>
int64_t TTimeZoneUTCBias::Lookup(const TPair<T>& aTable, T aValue) {
  if (FTimeZone.StandardDate.wMonth == 0) return FUTCBias;
  FLock.Enter();
  try {
    size_t i;
    if (aValue < aTable.Future[0]) {
      i = 0;
      while (aValue < aTable.Past[i]) {
        // Each extension adds two entries, so the next comparison reads a valid element.
        if (++i == aTable.Past.size()) ExtendPast();
      }
    } else {
      i = 1;  // the table always holds three or more future entries
      while (aValue >= aTable.Future[i]) {
        if (++i == aTable.Future.size()) ExtendFuture();
      }
    }
    FLock.Leave();
    // Odd means daylight time on both sides: Future[0] up to Future[1] gives i = 1, and so does
    // Past[1] up to Past[0]. Before Future[0] but not before Past[0], i is 0 and standard time
    // applies.
    return (i % 2 == 1) ? FUTCDayLightBias : FUTCStandardBias;
  } catch (...) {
    FLock.Leave();
    throw;
  }
}

int64_t TTimeZoneUTCBias::GetTimeZoneUTCBias(TUTCTime aUTCTime) { return Lookup(FUTCTime, aUTCTime); }
// In the hour repeated when daylight time ends, a local time still lies before the transition as
// read on the daylight clock, so it counts as daylight time.
int64_t TTimeZoneUTCBias::GetTimeZoneUTCBias(TDateTime aLocalTime) { return Lookup(FLocalTime, aLocalTime); }
int64_t TTimeZoneUTCBias::GetTimeZoneUTCBias(const FILETIME& aLocalFileTime) {
  return Lookup(FLocalFileTime, aLocalFileTime.ToInt64());
}

// ---- the shared table -------------------------------------------------------

namespace {
std::mutex g_tableSwap;
// Holds ownership and changes only under g_tableSwap; g_table mirrors its raw pointer so that
// readers can skip the mutex.
std::shared_ptr<TTimeZoneUTCBias> g_tableOwned;
std::atomic<TTimeZoneUTCBias*> g_table{nullptr};
}  // namespace

TTimeZoneUTCBias& TimeZoneUTCBias() {
  if (TTimeZoneUTCBias* t = g_table.load(std::memory_order_acquire)) return *t;
  std::lock_guard lock(g_tableSwap);
  // Tested again under the mutex, as another thread may have built the table since the load above.
  if (!g_tableOwned) {
    g_tableOwned = std::make_shared<TTimeZoneUTCBias>();
    // The release store pairs with the acquire load, so a thread that sees the pointer also sees
    // the finished table.
    g_table.store(g_tableOwned.get(), std::memory_order_release);
  }
  return *g_tableOwned;
}

std::shared_ptr<TTimeZoneUTCBias> SetTimeZoneUTCBias(std::shared_ptr<TTimeZoneUTCBias> aTable) {
  std::lock_guard lock(g_tableSwap);
  std::shared_ptr<TTimeZoneUTCBias> previous = std::move(g_tableOwned);
  g_tableOwned = std::move(aTable);
  // A null pointer stored here sends the next TimeZoneUTCBias call down its building path.
  // References given out earlier depend on the previous table, which the caller now owns.
  g_table.store(g_tableOwned.get(), std::memory_order_release);
  return previous;
}

int64_t GetUTCBias(TUTCTime aUTCTime) { return TimeZoneUTCBias().GetTimeZoneUTCBias(aUTCTime); }

int64_t UTCTimeToLocalFileTime(TUTCTime aUTCTime) {
  int64_t local = 0, fileTime = 0;
  try {
    if (!Sub(aUTCTime, GetUTCBias(aUTCTime), local) || !Mul(local, kFileTimePerMs, fileTime))
      throw EUTCTimeInvalidUTCTime(aUTCTime);
  } catch (...) {
    // A year error from the table ends up as the same exception type as an arithmetic overflow.
    throw EUTCTimeInvalidUTCTime(aUTCTime);
  }
  return fileTime;
}

TDateTime UTCTimeToLocalDateTime(TUTCTime aUTCTime) {
  return FileTimeToDateTime(UTCTimeToLocalFileTime(aUTCTime));
}

std::string UTCTimeToStr(TUTCTime aUTCTime) {
  if (aUTCTime == std::numeric_limits<int64_t>::min()) return "(MIN)";
  if (aUTCTime == std::numeric_limits<int64_t>::max()) return "(MAX)";
  if (aUTCTime == 0) return "(0)";
  try {
    // Formatted from the exact local file time rather than its double form.
    const int64_t ms = UTCTimeToLocalFileTime(aUTCTime) / kFileTimePerMs;
    int64_t days = ms / 86400000, msOfDay = ms % 86400000;
    // Division truncates toward zero, so times before 1601 need a borrowed day: -1 ms becomes day
    // -1 with 86399999 ms, the last millisecond of 1600.
    if (msOfDay < 0) {
      msOfDay += 86400000;
      --days;
    }
    int64_t y, m, d;
    CivilFromDays(days - kDaysFrom1601To1970, y, m, d);
    // No calendar date lies before 0001-01-01. Later years than 9999 (up to
    // 30828, where the local file time ends) take as many digits as they need.
    if (y < 1) throw EUTCTimeInvalidUTCTime(aUTCTime);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d.%02d.%02d. %02d:%02d:%02d.%03d", static_cast<int>(y),
                  static_cast<int>(m), static_cast<int>(d), static_cast<int>(msOfDay / 3600000),
                  static_cast<int>(msOfDay / 60000 % 60), static_cast<int>(msOfDay / 1000 % 60),
                  static_cast<int>(msOfDay % 1000));
    return buf;
  } catch (...) {
    return Format("Invalid UTCTime: %d", {aUTCTime});
  }
}

// ---- current time -------------------------------------------------------------

TUTCTime UTCNowSystem() { return FileTimeToUTCTime(GetSystemTimeAsFileTime()); }

std::atomic<TUTCNowFunc> UTCNowSource{&UTCNowSystem};

namespace {
// Built on the first call and kept, so its last reading survives switching the source off and on.
TMonotonicUTCClock& MonotonicClock() {
  static TMonotonicUTCClock clock;
  return clock;
}
}  // namespace

TUTCTime UTCNowMonotonic() { return MonotonicClock().Now(); }

void SetMonotonicUTCNow(bool aEnabled) {
  if (aEnabled) MonotonicClock();  // its tick base starts now
  UTCNowSource.store(aEnabled ? &UTCNowMonotonic : &UTCNowSystem);
}

TMonotonicUTCClock::TMonotonicUTCClock() : FTickBase(GetTickCount()) {}

// Compares the last value given out with the system time and picks normal, three-quarter or half
// speed. The lock spans reading and updating, so concurrent callers cannot store readings out of
// order.
TUTCTime TMonotonicUTCClock::Now() {
  FLock.Enter();
  const TUTCTime now = UTCNowSystem();
  const uint32_t tick = GetTickCount();
  int64_t ahead = 0;
  const bool overflow = __builtin_sub_overflow(FLast, now, &ahead);
  TUTCTime result;
  // Takes the system time when it has caught up, and also on the first call, where FLast is 0. A
  // lead above 15 minutes is given up at once, which is the one case where the result goes back.
  if (overflow || ahead <= 0 || ahead > 900000) {
    FTickBase = tick;
    result = now;
  } else if (ahead < 120000) {
    // Unsigned subtraction gives the right elapsed time across a wrap of the tick counter.
    const uint32_t adv = ((tick - FTickBase) * 3u) / 4u;
    if (adv > 0) {
      result = FLast + adv;
      // Moves the base only by the ticks used up: 10 elapsed ticks advance 7 ms and consume 9, and
      // the tick left over counts next time.
      FTickBase += (adv * 4u) / 3u;
    } else {
      // The base stays put, so ticks too few for a whole millisecond add up instead of being lost.
      result = FLast;
    }
  } else {
    // Half speed with the same carry: 5 ticks advance 2 ms, consume 4 and leave 1.
    const uint32_t adv = (tick - FTickBase) / 2u;
    if (adv > 0) {
      result = FLast + adv;
      FTickBase += adv * 2u;
    } else {
      result = FLast;
    }
  }
  FLast = result;
  FLock.Leave();
  return result;
}

}  // namespace duzudora
