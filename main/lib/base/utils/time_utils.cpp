/*
 * Turns millisecond counts into UTC texts, reads ISO durations and wraps the system's clock, sleep
 * and random identifier. The text functions reduce their input to whole seconds and share
 * FormatSeconds, whose empty result signals failure. The time of day takes a detour: the clock is
 * first expressed as a file time and then split into seconds and microseconds.
 */
#include "main/lib/base/utils/time_utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zqlib {

namespace {

constexpr const char* kIsoFormat = "%Y-%m-%dT%H:%M:%SZ";
constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;

// strftime of whole seconds since 1970; empty on any failure.
std::string FormatSeconds(int64_t seconds, const char* format) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm calendar;
  if (!gmtime_r(&t, &calendar)) return {};
  char buffer[512];
  const size_t n = strftime(buffer, sizeof buffer, format, &calendar);
  // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so the string
  // is built from the count and not up to a NUL.
  return std::string(buffer, n);
}

// A non-negative double to uint64, saturating where it does not fit.
uint64_t ToUnsigned(double value) {
  // Written as a negation so that NaN also gives 0.
  if (!(value > 0)) return 0;
  // The bound is 2^64; converting a double that large or larger would be undefined.
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

}  // namespace

std::string FormatUtcTime(int64_t milliseconds, const std::string& format) {
  return FormatSeconds(milliseconds / 1000, format.empty() ? kIsoFormat : format.c_str());
}

std::string UtcTimeText(uint64_t milliseconds) {
  return FormatSeconds(int64_t(milliseconds / 1000), kIsoFormat);
}

std::string UtcTimeTextMs(uint64_t milliseconds, bool z) {
  std::string text = FormatSeconds(int64_t(milliseconds / 1000), "%Y-%m-%dT%H:%M:%S");
  // Keeps a failure empty instead of returning a bare fraction such as ".007Z".
  if (text.empty()) return text;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03llu", static_cast<unsigned long long>(milliseconds % 1000));
  text += fraction;
  if (z) text += 'Z';
  return text;
}

uint64_t ParseIsoDuration(const std::string& text) {
  if (text.size() < 3 || text[0] != 'P') return 0;
  constexpr double kSecond = 1000.0, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;
  uint64_t total = 0;
  bool timePart = false;
  size_t pos = 1;
  while (pos < text.size()) {
    if (text[pos] == 'T') {
      // From here on "M" means minutes instead of months: "P1M" is 2,592,000,000 ms, while "PT1M"
      // is 60,000 ms.
      timePart = true;
      ++pos;
      continue;
    }
    const size_t start = pos;
    while (pos < text.size() && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '.')) ++pos;
    if (pos == start) break;        // no component can start here
    if (pos == text.size()) break;  // a number without unit is dropped
    const double n = std::atof(text.substr(start, pos - start).c_str());
    double unit = 0;
    // The position moves past the unit even when it is unknown, so the loop always advances.
    // "P1DT2H30M" adds 86,400,000, 7,200,000 and 1,800,000 to reach 95,400,000.
    switch (text[pos++]) {
      case 'Y':
        unit = 365 * kDay;
        break;
      case 'M':
        unit = timePart ? kMinute : 30 * kDay;
        break;
      case 'D':
        unit = kDay;
        break;
      case 'H':
        unit = kHour;
        break;
      case 'S':
        unit = kSecond;
        break;
      default:
        continue;  // unknown unit: its number is dropped
    }
    total += ToUnsigned(n * unit);
  }
  return total;
}

uint64_t GetSystemTimeAsFileTime() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return uint64_t(now.tv_sec) * 10000000ull + uint64_t(now.tv_nsec) / 100 + kFileTimeOfUnixEpoch;
}

void FileTimeToTimeOfDay(uint64_t fileTime, TimeOfDay& tv) {
  tv.seconds = static_cast<int64_t>(fileTime - kFileTimeOfUnixEpoch) / 10000000;
  // The epoch offset is a whole number of seconds, so the part below one second can be taken
  // without subtracting it.
  tv.microseconds = static_cast<int32_t>((fileTime / 10) % 1000000);
}

int GetTimeOfDay(TimeOfDay& tv) {
  FileTimeToTimeOfDay(GetSystemTimeAsFileTime(), tv);
  return 0;
}

int SleepMs(uint32_t milliseconds) {
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal ends nanosleep early and leaves the remaining time in left, so the loop sleeps for
  // just that rest. 1500 ms starts as 1 s and 500,000,000 ns.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return 0;
}

std::string ReadRandomUuid() {
  FILE* f = std::fopen("/proc/sys/kernel/random/uuid", "r");
  if (!f) return {};
  char buffer[37];
  // Reads the 36 characters of the identifier without the line end that follows; a short read
  // gives a shorter text.
  const size_t n = std::fread(buffer, 1, 36, f);
  std::fclose(f);
  return std::string(buffer, n);
}

}  // namespace zqlib
