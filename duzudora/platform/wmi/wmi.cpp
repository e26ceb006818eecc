/*
 * Holds the replaceable WMI runtime, the case-blind property store of a result object and the
 * parser for CIM date-times. CreateSWbemLocator hands the request to the installed runtime, and to
 * one that raises when none is installed. Callers go from the locator to services and from there
 * to query results.
 */
#include "duzudora/platform/wmi/wmi.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <utility>

namespace duzudora {

namespace {

std::string Lower(std::string aText) {
  std::transform(aText.begin(), aText.end(), aText.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return aText;
}

class NoWmi final : public WmiRuntime {
 public:
  ISWbemLocatorPtr CreateLocator() override { throw EOleException("Invalid class string"); }
};

std::mutex gWmiLock;
std::shared_ptr<WmiRuntime> gWmiRuntime;

// The caller must have checked that aAt + aCount lies within the text; with at most six digits the
// value cannot overflow.
bool Digits(std::string_view aText, size_t aAt, size_t aCount, int64_t& aValue) {
  aValue = 0;
  for (size_t i = aAt; i < aAt + aCount; ++i) {
    const char c = aText[i];
    if (c < '0' || c > '9') return false;
    aValue = aValue * 10 + (c - '0');
  }
  return true;
}

constexpr int64_t kDaysFrom1899To1970 = 25569;

}  // namespace

// Goes through Set, so names that differ only in case share one entry and the last value wins.
TWmiObject::TWmiObject(std::initializer_list<std::pair<const std::string, OleVariant>> aProperties) {
  for (const auto& [name, value] : aProperties) Set(name, value);
}

OleVariant TWmiObject::Get(const std::string& aName) const {
  const auto it = FProperties.find(Lower(aName));
  if (it == FProperties.end()) throw EOleException("Unknown name");
  return it->second;
}

void TWmiObject::Set(const std::string& aName, OleVariant aValue) {
  FProperties[Lower(aName)] = std::move(aValue);
}

std::shared_ptr<WmiRuntime> SetWmiRuntime(std::shared_ptr<WmiRuntime> aRuntime) {
  std::lock_guard g(gWmiLock);
  return std::exchange(gWmiRuntime, std::move(aRuntime));
}

ISWbemLocatorPtr CreateSWbemLocator() {
  std::shared_ptr<WmiRuntime> runtime;
  {
    std::lock_guard g(gWmiLock);
    if (!gWmiRuntime) gWmiRuntime = std::make_shared<NoWmi>();
    // The copy keeps the runtime alive if another thread replaces it, and lets CreateLocator run
    // outside the lock.
    runtime = gWmiRuntime;
  }
  return runtime->CreateLocator();
}

void SWbemDateTime::SetValue(std::string_view aText) {
  int64_t year, month, day, hour, minute, second, micro, offset;
  // The length test comes first because the later tests index fixed positions.
  const bool shaped = aText.size() == 25 && aText[14] == '.' && (aText[21] == '+' || aText[21] == '-') &&
                      Digits(aText, 0, 4, year) && Digits(aText, 4, 2, month) && Digits(aText, 6, 2, day) &&
                      Digits(aText, 8, 2, hour) && Digits(aText, 10, 2, minute) &&
                      Digits(aText, 12, 2, second) && Digits(aText, 15, 6, micro) &&
                      Digits(aText, 22, 3, offset);
  // Fields may be unset when the shape is wrong, so zeros stand in for them.
  const std::chrono::year_month_day date{std::chrono::year(int(shaped ? year : 0)),
                                         std::chrono::month(unsigned(shaped ? month : 0)),
                                         std::chrono::day(unsigned(shaped ? day : 0))};
  if (!shaped || !date.ok() || hour > 23 || minute > 59 || second > 59)
    throw EOleException("Invalid CIM date-time: " + std::string(aText.substr(0, 64)));
  if (aText[21] == '-') offset = -offset;
  // Local time = UTC + offset.
  const int64_t days = std::chrono::sys_days(date).time_since_epoch().count() + kDaysFrom1899To1970;
  // The offset is taken off in minutes: 12:00 at +060 gives 660 minutes, or 39600 s, a day
  // fraction of 0.4583. A negative result moves the sum into the previous day.
  const int64_t microOfDay = ((hour * 60 + minute - offset) * 60 + second) * 1000000 + micro;
  FDate = double(days) + double(microOfDay) / 86400e6;
}

}  // namespace duzudora
