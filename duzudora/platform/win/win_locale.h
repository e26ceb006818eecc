#pragma once
// The few locale facts the program reads at start-up: the short date format,
// the date separator, the day names and the measurement system.
#include <array>
#include <string>

namespace duzudora {

struct TLocaleFacts {
  // In the class library's pattern letters ("d.M.yyyy", "MM/dd/yy").
  std::string ShortDateFormat = "MM/dd/yy";
  // Empty when the locale gives none; the current separator then stays.
  std::string DateSeparator = "/";
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  // The LOCALE_IMEASURE character: '0' metric, '1' US.
  char MeasureSystem = '0';
};

// Reads the facts of the user's locale (the environment's LC_* and LANG),
// without changing the process locale.
TLocaleFacts ReadSystemLocaleFacts();

// Turns a strftime date format ("%d.%m.%Y") into the class library's pattern
// letters ("dd.MM.yyyy"); unknown directives are dropped.
std::string StrftimeToDateFormat(const std::string& format);

}  // namespace duzudora
