/*
 * Reads a locale's date format, day names and measurement system into one record. The locale
 * object is private to the call, so the process locale stays untouched. The strftime format is
 * first rewritten into pattern letters, and the separator is then picked from that result.
 */
#include "duzudora/platform/win/win_locale.h"

#include <langinfo.h>
#include <locale.h>

namespace duzudora {

// Walks the format once: literals are copied, and each directive becomes its letters, so
// "%-d/%m/%y" gives "d/MM/yy". A "%" with no directive after it ends the output.
std::string StrftimeToDateFormat(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) break;
    // glibc flags and field widths ("%-d" unpadded, "%02d", "%Ey").
    bool unpadded = false;
    // Leaves i on the directive letter. Only "-" changes the result; "%02d" still gives "dd".
    while (i < format.size() && (format[i] == '-' || format[i] == '_' || format[i] == '0' ||
                                 format[i] == '^' || format[i] == '#' || format[i] == 'E' ||
                                 format[i] == 'O' || (format[i] >= '1' && format[i] <= '9'))) {
      unpadded = unpadded || format[i] == '-';
      ++i;
    }
    if (i >= format.size()) break;
    switch (format[i]) {
      case 'd':
        out += unpadded ? "d" : "dd";
        break;
      case 'e':
        out += "d";
        break;
      case 'm':
        out += unpadded ? "M" : "MM";
        break;
      case 'y':
        out += "yy";
        break;
      case 'Y':
        out += "yyyy";
        break;
      case 'F':
        out += "yyyy-MM-dd";
        break;
      case 'D':
        out += "MM/dd/yy";
        break;
      case '%':
        out += '%';
        break;
      default:
        break;
    }
  }
  return out;
}

namespace {

// The first character of a date format that is not a pattern letter.
std::string SeparatorOf(const std::string& dateFormat) {
  for (char c : dateFormat) {
    if (c != 'd' && c != 'M' && c != 'y' && c != ' ') return std::string(1, c);
  }
  // Empty when the format holds pattern letters and spaces only.
  return {};
}

}  // namespace

TLocaleFacts ReadSystemLocaleFacts() {
  TLocaleFacts facts;
  locale_t loc = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  // An environment naming an uninstalled locale makes the first call fail. If "C" fails too, the
  // record's defaults are returned.
  if (loc == static_cast<locale_t>(0)) loc = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return facts;

  facts.ShortDateFormat = StrftimeToDateFormat(::nl_langinfo_l(D_FMT, loc));
  facts.DateSeparator = SeparatorOf(facts.ShortDateFormat);
  static constexpr nl_item kAbDay[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  static constexpr nl_item kDay[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  // ABDAY_1 and DAY_1 are Sunday, so index 0 is Sunday. The strings are copied here because their
  // storage belongs to loc.
  for (int i = 0; i < 7; ++i) {
    facts.ShortDayNames[i] = ::nl_langinfo_l(kAbDay[i], loc);
    facts.LongDayNames[i] = ::nl_langinfo_l(kDay[i], loc);
  }
#ifdef _NL_MEASUREMENT_MEASUREMENT
  // glibc: 1 metric, 2 US.
  const char* measurement = ::nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
  // The item's first byte is the number itself, not a digit character.
  facts.MeasureSystem = (measurement && measurement[0] == 2) ? '1' : '0';
#endif
  ::freelocale(loc);
  return facts;
}

}  // namespace duzudora
