#pragma once
// Colours, fonts and the canvas that paint handlers receive. A colour is an
// RGB value (red in the low byte) or one of the system colours, which the
// platform's palette resolves.
#include <cstdint>
#include <span>
#include <vector>

#include "duzudora/platform/win/win_gdi.h"

class QColor;

namespace duzudora {

using TColor = uint32_t;

inline constexpr TColor clSystemColor = 0xFF000000u;
inline constexpr TColor clWindowText = clSystemColor | 8u;
inline constexpr TColor clGrayText = clSystemColor | 17u;
inline constexpr TColor clDefault = 0x20000000u;
inline constexpr TColor clBlack = 0x000000u;
inline constexpr TColor clGray = 0x808080u;
inline constexpr TColor clSilver = 0xC0C0C0u;
inline constexpr TColor clWhite = 0xFFFFFFu;

// An RGB colour from its parts.
constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

// The colour as Qt draws it; system colours from the application's palette.
QColor ColorToQColor(TColor AColor);

class TFont {
 public:
  TColor Color = clDefault;
  bool Bold = false;
};

// What a paint handler may change about the text it is about to draw.
// A solid brush and a pen of one pixel; colours are RGB values (the low 24
// bits; a system colour's flag byte is ignored).
class TBrush {
 public:
  TColor Color = clWhite;
};
class TPen {
 public:
  TColor Color = clBlack;
  int32_t Width = 1;
};

class TCanvas {
 public:
  TFont Font;
  TBrush Brush;
  TPen Pen;
  // The device context drawn on; a bitmap's canvas has one.
  HDC Handle = nullptr;

  // The shapes draw opaque pixels into the selected bitmap, clipped to it.
  // Pixels X1 .. X2 - 1 by Y1 .. Y2 - 1: the brush inside, the pen round.
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  // The brush over the pixels whose centres lie inside by the even-odd
  // rule, then the pen along the closed outline.
  void Polygon(std::span<const TPoint> APoints);
};

enum class TPixelFormat : uint8_t {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};

// A GDI bitmap with its canvas. The pixels are always 32-bit rows (B, G, R,
// A); PixelFormat only records what the caller asked for, except that a
// pf8bit bitmap with a palette reads as 8-bit palette indices.
class TBitmap {
 public:
  TBitmap();
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // A new zeroed bitmap of the size; 0 x 0 drops the pixels.
  void SetSize(int32_t AWidth, int32_t AHeight);
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat AFormat) { FPixelFormat = AFormat; }
  HBITMAP Handle() const { return FHandle; }
  // Takes the bitmap over (a DIB section: pf32bit) and frees the old one.
  void SetHandle(HBITMAP AHandle);
  TCanvas* Canvas() { return &FCanvas; }
  // Row ARow's pixels; null outside the bitmap. For pf8bit with a palette,
  // one byte per pixel: the index of the entry nearest the colour drawn
  // there (the first of equals), read from the drawing at each call; rows
  // are padded to 4 bytes and writes to them do not reach the drawing.
  uint8_t* ScanLine(int32_t ARow) const;
  // The palette's entries are copied: the caller keeps and deletes the
  // handle. Null removes the palette.
  void SetPalette(HPALETTE APalette);
  const std::vector<PALETTEENTRY>& PaletteEntries() const { return FPaletteEntries; }

 private:
  void Select(HBITMAP AHandle);
  uint8_t* IndexRow(int32_t ARow, const uint8_t* APixels) const;
  int32_t FWidth = 0, FHeight = 0;
  TPixelFormat FPixelFormat = TPixelFormat::pfDevice;
  HBITMAP FHandle = nullptr;
  TCanvas FCanvas;
  std::vector<PALETTEENTRY> FPaletteEntries;
  mutable std::vector<uint8_t> FIndexRows;
};

}  // namespace duzudora
