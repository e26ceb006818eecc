// The time-zone rule parsers: TZif file bytes (their footer rule) and POSIX
// TZ rule text, fed the same bytes; the result must be a sane record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "duzudora/platform/win/win_system_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (int pass = 0; pass < 2; ++pass) {
    duzudora::TIME_ZONE_INFORMATION tz;
    const bool ok =
        pass == 0 ? duzudora::TimeZoneFromTZif(bytes, tz) : duzudora::TimeZoneFromPosixRule(bytes, tz);
    if (!ok) continue;
    // Offsets stay within a day and a week; rules within their fields.
    if (tz.Bias < -25 * 60 || tz.Bias > 25 * 60) std::abort();
    if (tz.StandardDate.wMonth > 12 || tz.DaylightDate.wMonth > 12) std::abort();
    if (tz.StandardDate.wMonth != 0 && (tz.StandardDate.wHour > 23 || tz.DaylightDate.wHour > 23 ||
                                        tz.DaylightDate.wDay > 5 || tz.StandardDate.wDayOfWeek > 6))
      std::abort();
  }
  return 0;
}
