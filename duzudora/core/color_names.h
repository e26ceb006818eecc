#pragma once
// Texts the analytics overlays show: colour names by index and gender texts.
#include <array>
#include <cstdint>
#include <string>

namespace duzudora {

// Index 0 is "No color".
const std::array<std::string, 7>& ColorNames();
// "No color" for an index outside 0..6.
std::string GetColorName(int32_t aIndex);
// "Male" for 1, "Female" for 2, "Unknown" for any other code.
std::string GetGenderText(int32_t aCode);

}  // namespace duzudora
