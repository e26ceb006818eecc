#pragma once
// The GDI the renderer's bitmap conversions use: memory device contexts over
// 32-bit top-down DIBs (B, G, R, A bytes, as A8R8G8B8 lies in memory),
// BitBlt, StretchBlt (HALFTONE averages the source area of each pixel, the
// other modes take the nearest pixel), bitmap bits, solid fills and palettes.
// Handles are plain pointers; null is the failed handle.
#include <cstdint>
#include <vector>

#include "duzudora/platform/win/win_types.h"

namespace duzudora {

struct TGDIBitmap;
struct TGDIDeviceContext;
struct TGDIBrush;
struct TGDIPalette;
struct TGDIFont;
using HBITMAP = TGDIBitmap*;
using HDC = TGDIDeviceContext*;
using HBRUSH = TGDIBrush*;
using HPALETTE = TGDIPalette*;
using HFONT = TGDIFont*;
using COLORREF = uint32_t;  // red in the low byte

inline constexpr uint32_t SRCCOPY = 0x00CC0020u;
inline constexpr int32_t BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
inline constexpr uint32_t IMAGE_BITMAP = 0;
inline constexpr uint32_t LR_CREATEDIBSECTION = 0x2000;

struct PALETTEENTRY {
  uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};
struct LOGPALETTE {
  uint16_t palVersion = 0x300;
  std::vector<PALETTEENTRY> palPalEntry;
};

// A device context of 1 x 1 pixel until a bitmap is selected into it.
HDC CreateCompatibleDC(HDC ADC);
bool DeleteDC(HDC ADC);
// A 32-bit bitmap of the size, all zero; null for a size below 1 or too large.
HBITMAP CreateCompatibleBitmap(HDC ADC, int32_t AWidth, int32_t AHeight);
// The same, with its pixels at ABits.
HBITMAP CreateDIBSection32(int32_t AWidth, int32_t AHeight, void** ABits);
// Returns the bitmap that was selected (null for the context's own 1 x 1).
HBITMAP SelectObject(HDC ADC, HBITMAP ABitmap);
HBRUSH CreateSolidBrush(COLORREF AColor);
HPALETTE CreatePalette(const LOGPALETTE* APalette);
bool DeleteObject(HBITMAP ABitmap);
bool DeleteObject(HBRUSH ABrush);
bool DeleteObject(HPALETTE APalette);

int32_t SetStretchBltMode(HDC ADC, int32_t AMode);
int32_t GetStretchBltMode(HDC ADC);
// SRCCOPY only; parts outside either bitmap are left out.
bool BitBlt(HDC ADest, int32_t X, int32_t Y, int32_t AWidth, int32_t AHeight, HDC ASource, int32_t XSrc,
            int32_t YSrc, uint32_t ARop);
bool StretchBlt(HDC ADest, int32_t X, int32_t Y, int32_t AWidth, int32_t AHeight, HDC ASource, int32_t XSrc,
                int32_t YSrc, int32_t ASrcWidth, int32_t ASrcHeight, uint32_t ARop);
// Fills with the brush's colour, alpha 0 as GDI leaves it.
bool FillRect(HDC ADC, const TRect& ARect, HBRUSH ABrush);
// Copies at most the bitmap's bytes in row order; returns the bytes copied.
int32_t SetBitmapBits(HBITMAP ABitmap, uint32_t ACount, const void* ABits);
int32_t GetBitmapBits(HBITMAP ABitmap, int32_t ACount, void* ABits);
// A new bitmap with the same pixels (IMAGE_BITMAP only; sizes 0 keep the
// source's size, other sizes are not offered).
HBITMAP CopyImage(HBITMAP ABitmap, uint32_t AType, int32_t AWidth, int32_t AHeight, uint32_t AFlags);

// The bitmap's description: its size and its rows; false for null.
struct BITMAP {
  int32_t bmWidth = 0, bmHeight = 0, bmWidthBytes = 0;
  uint16_t bmBitsPixel = 32;
  void* bmBits = nullptr;
};
bool GetBitmap(HBITMAP ABitmap, BITMAP& AInfo);
HBITMAP GetCurrentBitmap(HDC ADC);
// Palette entries for tests and callers that read them back.
bool GetPaletteEntries(HPALETTE APalette, std::vector<PALETTEENTRY>& AEntries, uint16_t& AVersion);

// ---- text: FreeType glyphs of the face fontconfig finds for the name
// ("Arial" finds DejaVu Sans), anti-aliased, drawn at the top-left of the
// text cell.
inline constexpr int32_t TRANSPARENT = 1, OPAQUE = 2;
inline constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4;
inline constexpr int32_t FW_NORMAL = 400, FW_BOLD = 700;

struct TEXTMETRICW {
  int32_t tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0;
};

// AHeight below 0: the em height in pixels; above 0: the cell height
// (ascent plus descent); 0: 16 pixels. Null when no face is found.
HFONT CreateFontW(int32_t AHeight, int32_t AWidth, int32_t AEscapement, int32_t AOrientation, int32_t AWeight,
                  uint32_t AItalic, uint32_t AUnderline, uint32_t AStrikeOut, uint32_t ACharSet,
                  uint32_t AOutPrecision, uint32_t AClipPrecision, uint32_t AQuality,
                  uint32_t APitchAndFamily, const char16_t* AFaceName);
HFONT SelectObject(HDC ADC, HFONT AFont);
bool DeleteObject(HFONT AFont);
COLORREF SetTextColor(HDC ADC, COLORREF AColor);
COLORREF SetBkColor(HDC ADC, COLORREF AColor);
int32_t SetBkMode(HDC ADC, int32_t AMode);
// False without a selected font.
bool GetTextMetricsW(HDC ADC, TEXTMETRICW* AMetrics);
bool GetTextExtentPoint32W(HDC ADC, const char16_t* AText, int32_t ACount, TSize* ASize);
// The text's cell starts at (X, Y). ETO_OPAQUE fills ARect with the
// background colour first; ETO_CLIPPED keeps the glyphs inside ARect. ADx,
// when given, holds the advance of each character.
bool ExtTextOutW(HDC ADC, int32_t X, int32_t Y, uint32_t AOptions, const TRect* ARect, const char16_t* AText,
                 uint32_t ACount, const int32_t* ADx);
// How many glyph bitmaps ExtTextOutW has rendered in this process; glyphs
// wholly outside the clip are not rendered.
uint64_t GlyphBitmapsRendered();

inline constexpr uint32_t DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
                          DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400;
// The text in ARect with the selected font and text colour, transparent:
// lines break at line feeds (not with DT_SINGLELINE) and, with DT_WORDBREAK,
// after the last white space that fits; each line placed by the horizontal
// flags, the block by DT_VCENTER/DT_BOTTOM; clipped to ARect unless
// DT_NOCLIP. DT_CALCRECT draws nothing and sets ARect to the text's box.
// ACount -1: up to the terminating zero. Returns the text's height, 0 on
// failure.
int32_t DrawTextW(HDC ADC, const char16_t* AText, int32_t ACount, TRect* ARect, uint32_t AFormat);

// ---- GDI+ path text: the text's outlines outlined with a pen and then
// filled, anti-aliased, blended as ARGB over the selected bitmap. Lines break
// at line feeds and, unless StringFormatFlagsNoWrap, at the last white space
// that fits the layout width.
inline constexpr int32_t StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2;
inline constexpr uint32_t StringFormatFlagsDirectionRightToLeft = 1, StringFormatFlagsDirectionVertical = 2,
                          StringFormatFlagsNoWrap = 0x1000;
inline constexpr int32_t FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2;

struct TGdipPathText {
  float X = 0, Y = 0, Width = 0, Height = 0;  // layout rectangle
  const char16_t* Family = u"Arial";
  int32_t Style = FontStyleRegular;
  float EmSize = 12;  // pixels
  int32_t Align = StringAlignmentNear, LineAlign = StringAlignmentNear;
  uint32_t Flags = 0;
  uint32_t FillColor = 0xFF000000u;  // ARGB
  float PenWidth = 0;                // no outline at 0
  uint32_t PenColor = 0xFF000000u;
};
// False without a target or a face for the family.
bool GdipDrawPathText(HDC ADC, const char16_t* AText, size_t ACount, const TGdipPathText& AFormat);

// For surfaces: a context over pixels it does not own (32-bit rows APitch
// bytes apart). Deleted with DeleteDC.
HDC CreateDCOverBits(void* ABits, int32_t AWidth, int32_t AHeight, int32_t APitch);

}  // namespace duzudora
