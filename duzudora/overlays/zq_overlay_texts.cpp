/*
 * Keeps the overlay texts in one table indexed by TZQOverlayTextID, built on first use by
 * whichever of LoadOverlayTexts and OverlayText comes first.
 */
#include "duzudora/overlays/zq_overlay_texts.h"

#include <array>
#include <string_view>

namespace duzudora {

namespace {

// Matched to the enumeration by position alone, so a text has to be added or moved together with
// its ID.
constexpr std::string_view kEnglish[] = {
    "Human",
    "Vehicle",
    "Small Object",
    "Other",
    "Small",
    "Normal",
    "Large",
    "Unknown",
    "Black",
    "White",
    "Dark Gray",
    "Gray",
    "Light Gray",
    "Red",
    "Green",
    "Blue",
    "Cyan",
    "Magenta",
    "Yellow",
    "Dark Red",
    "Dark Green",
    "Dark Blue",
    "Dark Cyan",
    "Dark Magenta",
    "Dark Yellow",
    "Transparent Black",
    "Transparent White",
    "Transparent Dark Gray",
    "Transparent Gray",
    "Transparent Light Gray",
    "Transparent Red",
    "Transparent Green",
    "Transparent Blue",
    "Transparent Cyan",
    "Transparent Magenta",
    "Transparent Yellow",
    "Transparent Dark Red",
    "Transparent Dark Green",
    "Transparent Dark Blue",
    "Transparent Dark Cyan",
    "Transparent Dark Magenta",
    "Transparent Dark Yellow",
    "Frontal",
    "Total",
    "Glasses:",
    "Yes",
};
constexpr size_t kTextCount = std::size(kEnglish);
// Stops the build when the numbers differ: otYes has ordinal 45, so 46 texts are needed. Two
// swapped texts would still compile.
static_assert(kTextCount == size_t(TZQOverlayTextID::otYes) + 1);

using TTextTable = std::array<std::string, kTextCount>;

// Built on first use, which start-up makes happen before any overlay exists.
const TTextTable& TextTable() {
  static const TTextTable table = [] {
    TTextTable t;
    for (size_t i = 0; i < kTextCount; ++i) t[i] = std::string(kEnglish[i]);
    return t;
  }();
  return table;
}

}  // namespace

void LoadOverlayTexts() { TextTable(); }

// The reference stays valid until the table is destroyed at program exit. An ordinal past the end,
// such as 46, gives "Unknown".
const std::string& OverlayText(TZQOverlayTextID AID) {
  const auto index = static_cast<size_t>(AID);
  return TextTable()[index < kTextCount ? index : size_t(TZQOverlayTextID::otUnknown)];
}

}  // namespace duzudora
