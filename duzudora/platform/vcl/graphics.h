#pragma once
// Colours, fonts and the canvas that paint handlers receive. A colour is an
// RGB value (red in the low byte) or one of the system colours, which the
// platform's palette resolves.
#include <cstdint>

class QColor;

namespace duzudora {

using TColor = uint32_t;

inline constexpr TColor clSystemColor = 0xFF000000u;
inline constexpr TColor clWindowText = clSystemColor | 8u;
inline constexpr TColor clGrayText = clSystemColor | 17u;
inline constexpr TColor clDefault = 0x20000000u;
inline constexpr TColor clBlack = 0x000000u;

// An RGB colour from its parts.
constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) { return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16); }

// The colour as Qt draws it; system colours from the application's palette.
QColor ColorToQColor(TColor AColor);

class TFont {
 public:
  TColor Color = clDefault;
  bool Bold = false;
};

// What a paint handler may change about the text it is about to draw.
class TCanvas {
 public:
  TFont Font;
};

}  // namespace duzudora
