#pragma once
// UTC time texts from milliseconds since 1970, ISO 8601 durations, the time
// of day from the system clock and a millisecond sleep.
#include <cstdint>
#include <string>

namespace zqlib {

// Filled by GetTimeOfDay. Seconds are 64-bit so that times after 2038 fit.
struct TimeOfDay {
  int64_t seconds = 0;       // whole seconds since 1970-01-01 UTC
  int32_t microseconds = 0;  // 0..999,999 within that second
};

// strftime of the UTC calendar time of milliseconds / 1000 (truncating), with
// "%Y-%m-%dT%H:%M:%SZ" for an empty format. Empty when the time has no UTC
// calendar form or the text does not fit in 511 characters.
std::string FormatUtcTime(int64_t milliseconds, const std::string& format);

// "%Y-%m-%dT%H:%M:%SZ" of milliseconds / 1000.
std::string UtcTimeText(uint64_t milliseconds);

// "%Y-%m-%dT%H:%M:%S", a point and the three millisecond digits, then "Z"
// when `z`.
std::string UtcTimeTextMs(uint64_t milliseconds, bool z);

// Milliseconds of "P[nY][nM][nD][T[nH][nM][nS]]" (years of 365 days, months of
// 30); fractions are kept. 0 for a text shorter than three characters or not
// beginning with "P". Parsing ends at a character where no component can
// start, with the total so far.
uint64_t ParseIsoDuration(const std::string& text);

// The system time as a count of 100-ns intervals since 1601-01-01 UTC.
uint64_t GetSystemTimeAsFileTime();

// Fills `tv` from a file time (100-ns intervals since 1601-01-01 UTC).
void FileTimeToTimeOfDay(uint64_t fileTime, TimeOfDay& tv);

// Fills `tv` from the system clock; returns 0.
int GetTimeOfDay(TimeOfDay& tv);

// Suspends the calling thread for `milliseconds`; returns 0.
int SleepMs(uint32_t milliseconds);

// One random identifier in 8-4-4-4-12 form from the kernel, or an empty text
// when it cannot be read.
std::string ReadRandomUuid();

}  // namespace zqlib
