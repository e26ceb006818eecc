#pragma once
// The system time as Win32 gives it: a FILETIME (100 ns units since
// 1601-01-01 UTC), the local time broken down, and the time-zone record.
// The source is replaceable so that tests set the time and the zone by hand.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace duzudora {

// 100-nanosecond units since 1601-01-01, in two 32-bit halves.
struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
  static FILETIME FromInt64(int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    return {static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32)};
  }
  int64_t ToInt64() const { return static_cast<int64_t>((uint64_t{dwHighDateTime} << 32) | dwLowDateTime); }
};

struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;  // 0 = Sunday
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
  friend bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};

// Local time = UTC - Bias (minutes). A zone without daylight saving has
// StandardDate.wMonth 0. The dates are day-in-month rules when wYear is 0:
// the wDay-th (5 = last) wDayOfWeek of wMonth at wHour:wMinute local time.
struct TIME_ZONE_INFORMATION {
  int32_t Bias = 0;
  std::u16string StandardName;
  SYSTEMTIME StandardDate;
  int32_t StandardBias = 0;
  std::u16string DaylightName;
  SYSTEMTIME DaylightDate;
  int32_t DaylightBias = 0;
};

class SystemTimeSource {
 public:
  virtual ~SystemTimeSource() = default;
  virtual int64_t FileTimeNow() = 0;
  virtual SYSTEMTIME LocalTimeNow() = 0;
  virtual TIME_ZONE_INFORMATION TimeZone() = 0;
};

// CLOCK_REALTIME, localtime_r and the zone of TZ or /etc/localtime.
class RealSystemTime final : public SystemTimeSource {
 public:
  int64_t FileTimeNow() override;
  SYSTEMTIME LocalTimeNow() override;
  TIME_ZONE_INFORMATION TimeZone() override;
};

// Time that moves only when told to; thread-safe.
class ManualSystemTime final : public SystemTimeSource {
 public:
  void SetFileTime(int64_t fileTime) { fileTime_.store(fileTime); }
  void AdvanceFileTime(int64_t delta) { fileTime_.fetch_add(delta); }
  void SetLocalTime(const SYSTEMTIME& t);
  void SetTimeZone(const TIME_ZONE_INFORMATION& tz);
  int64_t FileTimeNow() override { return fileTime_.load(); }
  SYSTEMTIME LocalTimeNow() override;
  TIME_ZONE_INFORMATION TimeZone() override;

 private:
  std::atomic<int64_t> fileTime_{0};
  std::mutex mutex_;
  SYSTEMTIME local_;
  TIME_ZONE_INFORMATION zone_;
};

// Installs `source` (nullptr: the real one) and returns the previous one.
std::shared_ptr<SystemTimeSource> SetSystemTimeSource(std::shared_ptr<SystemTimeSource> source);

class ScopedSystemTimeSource {
 public:
  explicit ScopedSystemTimeSource(std::shared_ptr<SystemTimeSource> source);
  ~ScopedSystemTimeSource();
  ScopedSystemTimeSource(const ScopedSystemTimeSource&) = delete;
  ScopedSystemTimeSource& operator=(const ScopedSystemTimeSource&) = delete;

 private:
  std::shared_ptr<SystemTimeSource> previous_;
};

int64_t GetSystemTimeAsFileTime();
SYSTEMTIME GetLocalTime();
TIME_ZONE_INFORMATION GetTimeZoneInformation();

// Builds the zone record from a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3").
// False for text that is not such a rule. Rules a Win32 record cannot hold
// (Julian days, transition hours outside 0..23) give the standard bias only.
bool TimeZoneFromPosixRule(std::string_view rule, TIME_ZONE_INFORMATION& out);
// The same from the footer rule of a TZif (version 2 or later) file's bytes.
bool TimeZoneFromTZif(std::string_view bytes, TIME_ZONE_INFORMATION& out);

}  // namespace duzudora
