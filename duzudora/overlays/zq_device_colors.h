#pragma once
// The camera's numeric colour codes (object colours of figures, colours of
// the device on-screen display) with their names and ARGB values, and the
// colour index of plate and vehicle results.
#include <cstdint>
#include <string>

#include "duzudora/core/enum_type_info.h"

namespace duzudora {

struct TZQTorvikColorCode {
  uint32_t Color = 0;  // ARGB
  std::string ColorName;
  int32_t ColorCode = 0;
};

// Fills the 39-entry table (names from the overlays' texts); runs once.
void LoadDeviceColorTable();
// 0 outside 0..38 and for the empty entries 0, 1, 19, 20, 21.
uint32_t GetColorCodeColor(int32_t ACode);
// A copy of the entry; outside 0..38 that of entry 0 (colour 0, no name,
// code 0).
TZQTorvikColorCode GetColorCode(int32_t ACode);

// The colour of a vehicle or plate in plate-reading results.
enum class TZQLPRColor : uint8_t { lprUnknown, lprBlack, lprWhite, lprRed, lprGreen, lprBlue, lprYellow };
DUZ_ENUM_TYPE_INFO(TZQLPRColor, "lprUnknown", "lprBlack", "lprWhite", "lprRed", "lprGreen", "lprBlue",
                   "lprYellow");

// "No color" for lprUnknown and for an ordinal above 6.
std::string ColorIndexToText(TZQLPRColor AColor);

}  // namespace duzudora
