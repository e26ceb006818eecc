#pragma once
// The overlays' localisable texts (object types, the device colour names),
// loaded once at start-up before any overlay class registers, so that what
// is read from them afterwards follows the language present then. The
// colour index and gender texts live with the core's colour names.
#include <cstdint>
#include <string>

namespace duzudora {

enum class TZQOverlayTextID : uint8_t {
  otHuman,
  otVehicle,
  otSmallObject,
  otOther,
  otSmall,
  otNormal,
  otLarge,
  otUnknown,
  // The device colours 2..18, then their transparent forms 22..38.
  otColorBlack,
  otColorWhite,
  otColorDarkGray,
  otColorGray,
  otColorLightGray,
  otColorRed,
  otColorGreen,
  otColorBlue,
  otColorCyan,
  otColorMagenta,
  otColorYellow,
  otColorDarkRed,
  otColorDarkGreen,
  otColorDarkBlue,
  otColorDarkCyan,
  otColorDarkMagenta,
  otColorDarkYellow,
  otColorTransparentBlack,
  otColorTransparentWhite,
  otColorTransparentDarkGray,
  otColorTransparentGray,
  otColorTransparentLightGray,
  otColorTransparentRed,
  otColorTransparentGreen,
  otColorTransparentBlue,
  otColorTransparentCyan,
  otColorTransparentMagenta,
  otColorTransparentYellow,
  otColorTransparentDarkRed,
  otColorTransparentDarkGreen,
  otColorTransparentDarkBlue,
  otColorTransparentDarkCyan,
  otColorTransparentDarkMagenta,
  otColorTransparentDarkYellow,
  // Face captions.
  otFrontal,
  otTotal,
  otGlasses,
  otYes,
};

// Fills the table (English); runs once, later calls do nothing.
void LoadOverlayTexts();
// The loaded text; loads the table first when start-up has not.
const std::string& OverlayText(TZQOverlayTextID AID);

}  // namespace duzudora
