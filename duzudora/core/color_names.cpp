/*
 * Turns colour indexes and gender codes into display texts, answering unknown values with a
 * fallback text instead of an error.
 */
#include "duzudora/core/color_names.h"

namespace duzudora {

const std::array<std::string, 7>& ColorNames() {
  static const std::array<std::string, 7> names{"No color", "Black", "White", "Red",
                                                "Green",    "Blue",  "Yellow"};
  return names;
}

std::string GetColorName(int32_t aIndex) {
  // Tested while still signed, since the cast would turn -1 into a huge index; 6 gives "Yellow", 7
  // falls back.
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(ColorNames().size())) return ColorNames()[0];
  return ColorNames()[static_cast<size_t>(aIndex)];
}

std::string GetGenderText(int32_t aCode) {
  switch (aCode) {
    case 1:
      return "Male";
    case 2:
      return "Female";
    default:
      return "Unknown";
  }
}

}  // namespace duzudora
