/*
 * Supplies the time, local time and zone record through a replaceable source, by default the real
 * clock. The free functions at the end forward to whichever source is installed. The real source
 * derives its zone from a POSIX TZ rule, taken directly from TZ or from the last line of a zone
 * file. Both routes end in TimeZoneFromPosixRule, which uses RuleParser to read the text from left
 * to right.
 */
#include "duzudora/platform/win/win_system_time.h"
#include "duzudora/platform/win/replaceable_source.h"

#include <time.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace duzudora {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDeltaSeconds = 11644473600LL;

constinit NoDestroy<RealSystemTime> g_real;
// Constant initialisation makes the source usable even from the dynamic initialisers of other
// globals.
constinit ReplaceableSource<SystemTimeSource> g_systemTime(&g_real.value);

// ---- POSIX TZ rules -------------------------------------------------------

struct RuleParser {
  std::string_view s;
  size_t i = 0;

  bool AtEnd() const { return i >= s.size(); }
  char Peek() const { return AtEnd() ? '\0' : s[i]; }

  // Accepts letters only, or any text in angle brackets: "<+03>-3" gives the name "+03". Both
  // forms need at least three characters.
  bool Name(std::string& out) {
    if (Peek() == '<') {
      const size_t close = s.find('>', i + 1);
      if (close == std::string_view::npos) return false;
      out.assign(s.substr(i + 1, close - i - 1));
      i = close + 1;
      return out.size() >= 3;
    }
    const size_t start = i;
    while (!AtEnd() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
    out.assign(s.substr(start, i - start));
    return out.size() >= 3;
  }

  // Checking against max after each digit also keeps v from overflowing on long digit runs.
  bool Number(int32_t& out, int32_t max) {
    if (AtEnd() || s[i] < '0' || s[i] > '9') return false;
    int32_t v = 0;
    while (!AtEnd() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      if (v > max) return false;
      ++i;
    }
    out = v;
    return true;
  }

  // [+|-]hh[:mm[:ss]] in seconds; hours up to maxHours.
  bool Time(int32_t& seconds, int32_t maxHours) {
    int32_t sign = 1;
    if (Peek() == '+' || Peek() == '-') sign = s[i++] == '-' ? -1 : 1;
    int32_t h = 0, m = 0, sec = 0;
    if (!Number(h, maxHours)) return false;
    if (Peek() == ':') {
      ++i;
      if (!Number(m, 59)) return false;
      if (Peek() == ':') {
        ++i;
        if (!Number(sec, 59)) return false;
      }
    }
    // The sign covers the minutes and seconds too: "-5:30" gives -(18000 + 1800) = -19800.
    seconds = sign * (h * 3600 + m * 60 + sec);
    return true;
  }

  // Mm.w.d[/time], Jn[/time] or n[/time]. `representable` turns false for a
  // rule a Win32 record cannot hold.
  bool Date(SYSTEMTIME& out, bool& representable) {
    if (Peek() == 'M') {
      ++i;
      int32_t m = 0, w = 0, d = 0;
      if (!Number(m, 12) || m < 1 || Peek() != '.') return false;
      ++i;
      if (!Number(w, 5) || w < 1 || Peek() != '.') return false;
      ++i;
      if (!Number(d, 6)) return false;
      out.wMonth = static_cast<uint16_t>(m);
      out.wDay = static_cast<uint16_t>(w);
      out.wDayOfWeek = static_cast<uint16_t>(d);
    } else {
      int32_t n = 0;
      if (Peek() == 'J') ++i;
      // The day number is read but not kept, so that the rest of the rule is still checked for
      // syntax.
      if (!Number(n, 365)) return false;
      representable = false;
    }
    // Without a "/time" part the change happens at 02:00.
    int32_t t = 7200;
    if (Peek() == '/') {
      ++i;
      if (!Time(t, 167)) return false;
    }
    // Times such as "/-1" or "/24" are valid in a rule but fall outside the hours of the same day.
    if (t < 0 || t >= 86400) {
      representable = false;
    } else {
      out.wHour = static_cast<uint16_t>(t / 3600);
      out.wMinute = static_cast<uint16_t>(t / 60 % 60);
      out.wSecond = static_cast<uint16_t>(t % 60);
    }
    return true;
  }
};

std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// For "CET-1CEST,M3.5.0,M10.5.0/3" the offset is -3600 s, so Bias is -60; daylight time defaults
// to -7200 s, so DaylightBias is -60.
bool TimeZoneFromPosixRule(std::string_view rule, TIME_ZONE_INFORMATION& out) {
  RuleParser p{rule};
  std::string stdName, dstName;
  int32_t stdOffset = 0;
  if (!p.Name(stdName) || !p.Time(stdOffset, 24)) return false;
  // Filled locally and copied out only on success: RealSystemTime::TimeZone ignores the result and
  // relies on its record staying unchanged on failure.
  TIME_ZONE_INFORMATION tz;
  tz.Bias = stdOffset / 60;
  tz.StandardName = Ascii16(stdName);
  if (p.AtEnd()) {
    out = tz;
    return true;
  }
  if (!p.Name(dstName)) return false;
  // Offsets count seconds west of UTC, so an hour ahead means 3600 less.
  int32_t dstOffset = stdOffset - 3600;
  if (!p.AtEnd() && p.Peek() != ',' && !p.Time(dstOffset, 24)) return false;
  SYSTEMTIME start, end;
  bool representable = true;
  if (p.AtEnd()) {
    // No rule given: the customary one.
    start = SYSTEMTIME{0, 3, 0, 2, 2, 0, 0, 0};
    // From the second Sunday of March to the first Sunday of November, both at 02:00.
    end = SYSTEMTIME{0, 11, 0, 1, 2, 0, 0, 0};
  } else {
    if (p.Peek() != ',') return false;
    ++p.i;
    if (!p.Date(start, representable) || p.Peek() != ',') return false;
    ++p.i;
    if (!p.Date(end, representable) || !p.AtEnd()) return false;
  }
  tz.DaylightName = Ascii16(dstName);
  // Otherwise both wMonth fields stay 0, which marks a zone without daylight saving, though
  // DaylightName is set.
  if (representable) {
    tz.DaylightDate = start;
    tz.StandardDate = end;
    tz.DaylightBias = (dstOffset - stdOffset) / 60;
  }
  out = tz;
  return true;
}

bool TimeZoneFromTZif(std::string_view bytes, TIME_ZONE_INFORMATION& out) {
  // The header takes 44 bytes with the version digit at index 4. Version 1 files have no footer.
  if (bytes.size() < 44 || bytes.substr(0, 4) != "TZif" || bytes[4] < '2') return false;
  if (bytes.back() != '\n') return false;
  // The search starts before the final newline and so finds the one that opens the footer. The
  // rule is the text between the two.
  const size_t open = bytes.rfind('\n', bytes.size() - 2);
  if (open == std::string_view::npos) return false;
  const std::string_view rule = bytes.substr(open + 1, bytes.size() - open - 2);
  return TimeZoneFromPosixRule(rule, out);
}

int64_t RealSystemTime::FileTimeNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The epoch shift is added in seconds before scaling to 100 ns units; 1970-01-01 gives
  // 116444736000000000.
  return (static_cast<int64_t>(ts.tv_sec) + kEpochDeltaSeconds) * 10000000 + ts.tv_nsec / 100;
}

SYSTEMTIME RealSystemTime::LocalTimeNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  ::localtime_r(&ts.tv_sec, &t);
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(t.tm_year + 1900);
  st.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
  st.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
  st.wDay = static_cast<uint16_t>(t.tm_mday);
  st.wHour = static_cast<uint16_t>(t.tm_hour);
  st.wMinute = static_cast<uint16_t>(t.tm_min);
  // tm_sec can be 60 in a leap second; it is held at 59.
  st.wSecond = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
  st.wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
  return st;
}

// An unset TZ means the system's zone file, while an empty one gives the default record with Bias
// 0. That record is also the result when nothing can be read or parsed.
TIME_ZONE_INFORMATION RealSystemTime::TimeZone() {
  TIME_ZONE_INFORMATION tz;
  std::string bytes;
  const char* env = std::getenv("TZ");
  if (env == nullptr) {
    if (ReadWholeFile("/etc/localtime", bytes)) TimeZoneFromTZif(bytes, tz);
    return tz;
  }
  std::string name = env;
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  // The rule is tried before the file. "Europe/Berlin" fails as a rule at the "/", where an offset
  // is due, and goes on to the zone folder.
  if (name.empty() || TimeZoneFromPosixRule(name, tz)) return tz;
  // A zone file: absolute, or a name below the zone folder.
  if (name.find("..") != std::string::npos) return tz;
  const std::string path = name[0] == '/' ? name : "/usr/share/zoneinfo/" + name;
  if (ReadWholeFile(path, bytes)) TimeZoneFromTZif(bytes, tz);
  return tz;
}

void ManualSystemTime::SetLocalTime(const SYSTEMTIME& t) {
  // The mutex keeps a reader from seeing a half-written record. The file time is a separate
  // atomic, so setting one does not move the other.
  std::lock_guard lock(mutex_);
  local_ = t;
}

void ManualSystemTime::SetTimeZone(const TIME_ZONE_INFORMATION& tz) {
  std::lock_guard lock(mutex_);
  zone_ = tz;
}

SYSTEMTIME ManualSystemTime::LocalTimeNow() {
  std::lock_guard lock(mutex_);
  return local_;
}

TIME_ZONE_INFORMATION ManualSystemTime::TimeZone() {
  std::lock_guard lock(mutex_);
  return zone_;
}

std::shared_ptr<SystemTimeSource> SetSystemTimeSource(std::shared_ptr<SystemTimeSource> source) {
  return g_systemTime.Replace(std::move(source));
}

ScopedSystemTimeSource::ScopedSystemTimeSource(std::shared_ptr<SystemTimeSource> source)
    : previous_(SetSystemTimeSource(std::move(source))) {}
// Nested scopes must end in reverse order, or an older source is put back too early.
ScopedSystemTimeSource::~ScopedSystemTimeSource() { SetSystemTimeSource(std::move(previous_)); }

int64_t GetSystemTimeAsFileTime() { return g_systemTime.Get()->FileTimeNow(); }
SYSTEMTIME GetLocalTime() { return g_systemTime.Get()->LocalTimeNow(); }
TIME_ZONE_INFORMATION GetTimeZoneInformation() { return g_systemTime.Get()->TimeZone(); }

}  // namespace duzudora
