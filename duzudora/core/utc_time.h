#pragma once
// TUTCTime: milliseconds since 1601-01-01 00:00 UTC, the program's one
// absolute time. Conversion to local time goes through a table of the local
// zone's daylight-saving transitions that grows a year at a time on demand,
// within the years 1899 to 2101.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/win/win_critical_section.h"
#include "duzudora/platform/win/win_system_time.h"

namespace duzudora {

using TUTCTime = int64_t;
// Days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

DUZ_DECLARE_EXCEPTION(EUTCTimeException, Exception);

class EUTCTimeInvalidYear : public EUTCTimeException {
 public:
  explicit EUTCTimeInvalidYear(int32_t aYear);
  const char* ClassName() const noexcept override { return "EUTCTimeInvalidYear"; }
};

class EUTCTimeInvalidUTCTime : public EUTCTimeException {
 public:
  explicit EUTCTimeInvalidUTCTime(TUTCTime aUTCTime);
  const char* ClassName() const noexcept override { return "EUTCTimeInvalidUTCTime"; }
};

// (FILETIME + 5000) div 10000, truncating toward zero: positive values round
// to the nearest millisecond, halves up.
TUTCTime FileTimeToUTCTime(int64_t aFileTime);
TDateTime FileTimeToDateTime(int64_t aFileTime);

// The transition table of one time zone.
class TTimeZoneUTCBias {
 public:
  // The system's zone, built around the current local year.
  TTimeZoneUTCBias();
  TTimeZoneUTCBias(const TIME_ZONE_INFORMATION& aTimeZone, int32_t aCurrentYear);
  TTimeZoneUTCBias(const TTimeZoneUTCBias&) = delete;
  TTimeZoneUTCBias& operator=(const TTimeZoneUTCBias&) = delete;

  // Bias in milliseconds: local time = UTC - bias. Raise EUTCTimeInvalidYear
  // when the table would have to grow past 2101 or before 1899.
  int64_t GetTimeZoneUTCBias(TUTCTime aUTCTime);
  int64_t GetTimeZoneUTCBias(TDateTime aLocalTime);
  int64_t GetTimeZoneUTCBias(const FILETIME& aLocalFileTime);

  bool HasDaylightSaving() const { return FTimeZone.StandardDate.wMonth != 0; }
  // The lock of lookups and growth; a zone with a fixed bias never takes it.
  WinCriticalSection& Lock() { return FLock; }

 private:
  template <typename T>
  struct TPair {
    std::vector<T> Future, Past;
  };
  struct TTransition {
    TUTCTime UTC;
    TDateTime Local;
    int64_t LocalFileTime;
  };

  void InitTimeZone(int32_t aCurrentYear);
  void CalcTransitions(int32_t aYear, TTransition& aStandard, TTransition& aDaylight) const;
  void Append(std::vector<TTransition>& aTarget, const TTransition& aTransition);
  void AppendFuture(const TTransition& t);
  void AppendPast(const TTransition& t);
  void ExtendFuture();
  void ExtendPast();
  template <typename T>
  int64_t Lookup(const TPair<T>& aTable, T aValue);

  WinCriticalSection FLock;
  TIME_ZONE_INFORMATION FTimeZone;
  int64_t FUTCBias = 0;
  int64_t FUTCStandardBias = 0;
  int64_t FUTCDayLightBias = 0;
  TPair<TUTCTime> FUTCTime;
  TPair<TDateTime> FLocalTime;
  TPair<int64_t> FLocalFileTime;
  int32_t FFutureYear = 0;
  int32_t FPastYear = 0;
};

// The shared table of the system's zone, built on first use.
TTimeZoneUTCBias& TimeZoneUTCBias();
// Replaces the shared table (nullptr: the system's zone again, built on next
// use); returns the previous one. For tests and zone changes.
std::shared_ptr<TTimeZoneUTCBias> SetTimeZoneUTCBias(std::shared_ptr<TTimeZoneUTCBias> aTable);

int64_t GetUTCBias(TUTCTime aUTCTime);
// (UTCTime - bias) x 10000; EUTCTimeInvalidUTCTime when the zone's table
// cannot answer or the result leaves the 64-bit range.
int64_t UTCTimeToLocalFileTime(TUTCTime aUTCTime);
TDateTime UTCTimeToLocalDateTime(TUTCTime aUTCTime);
// "yyyy.mm.dd. hh:nn:ss.zzz" in local time; "(MIN)", "(MAX)" and "(0)" for
// the extremes and zero; "Invalid UTCTime: %d" when it cannot be converted.
std::string UTCTimeToStr(TUTCTime aUTCTime);

// The current time: the system clock, or the monotonic clock below.
TUTCTime UTCNowSystem();
TUTCTime UTCNowMonotonic();
void SetMonotonicUTCNow(bool aEnabled);
using TUTCNowFunc = TUTCTime (*)();
extern std::atomic<TUTCNowFunc> UTCNowSource;
inline TUTCTime UTCNow() { return UTCNowSource.load(std::memory_order_relaxed)(); }

// A clock that never goes back while the system clock steps back by up to
// 15 minutes: it runs on at three quarters (up to 2 minutes ahead) or half
// (2 to 15 minutes ahead) of the tick's speed until the system time catches
// up. A larger step back is taken at once.
class TMonotonicUTCClock {
 public:
  TMonotonicUTCClock();
  TUTCTime Now();

 private:
  WinCriticalSection FLock;
  int64_t FLast = 0;
  uint32_t FTickBase;
};

}  // namespace duzudora
