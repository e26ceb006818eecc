// GDI text on FreeType: faces by fontconfig, glyphs rendered anti-aliased
// and blended into the selected 32-bit bitmap.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/platform/win/win_gdi_objects.h"

namespace duzudora {

struct TGDIFont {
  FT_Face Face = nullptr;
  int32_t Ascent = 0, Descent = 0, Weight = FW_NORMAL;
};

namespace {

std::mutex& FreeTypeLock() {
  static std::mutex lock;
  return lock;
}

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return library;
}

std::string Utf8(const char16_t* AText) {
  std::string out;
  for (; AText && *AText; ++AText) {
    const uint32_t c = *AText;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The file of the face fontconfig matches best; empty when none.
std::string FindFace(const std::string& AName, bool ABold, bool AItalic) {
  // fontconfig keeps its configuration until FcFini; give it back at exit.
  static const bool initialised = [] {
    const bool ok = FcInit() == FcTrue;
    if (ok) std::atexit([] { FcFini(); });
    return ok;
  }();
  if (!initialised) return {};
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(AName.empty() ? "sans" : AName.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, ABold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, AItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string file;
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
    file = reinterpret_cast<char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

// Code points of UTF-16; an unpaired surrogate reads as U+FFFD.
std::vector<uint32_t> CodePoints(const char16_t* AText, size_t ACount) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < ACount; ++i) {
    const uint32_t c = AText[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < ACount && AText[i + 1] >= 0xDC00 && AText[i + 1] < 0xE000) {
      out.push_back(0x10000 + ((c - 0xD800) << 10) + (uint32_t(AText[i + 1]) - 0xDC00));
      ++i;
    } else {
      out.push_back(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
    }
  }
  return out;
}

int32_t Advance(FT_Face AFace, uint32_t ACode) {
  if (FT_Load_Char(AFace, ACode, FT_LOAD_DEFAULT) != 0) return 0;
  return int32_t((AFace->glyph->advance.x + 32) >> 6);
}

struct TTarget {
  uint8_t* Bits = nullptr;
  int32_t Width = 0, Height = 0, Pitch = 0;
};

bool TargetOf(HDC ADC, TTarget& ATarget) {
  BITMAP info;
  HBITMAP bitmap = GetCurrentBitmap(ADC);
  if (!bitmap || !GetBitmap(bitmap, info)) return false;
  ATarget = {static_cast<uint8_t*>(info.bmBits), info.bmWidth, info.bmHeight, info.bmWidthBytes};
  return true;
}

}  // namespace

HFONT CreateFontW(int32_t AHeight, int32_t, int32_t, int32_t, int32_t AWeight, uint32_t AItalic, uint32_t,
                  uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char16_t* AFaceName) {
  std::lock_guard guard(FreeTypeLock());
  if (!Library()) return nullptr;
  const std::string file = FindFace(Utf8(AFaceName), AWeight >= 600, AItalic != 0);
  if (file.empty()) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(Library(), file.c_str(), 0, &face) != 0) return nullptr;
  const int64_t units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  const int64_t cell = std::max<int64_t>(int64_t(face->ascender) - face->descender, 1);
  uint32_t pixels = 16;
  if (AHeight < 0) pixels = uint32_t(std::min(-int64_t(AHeight), int64_t(4096)));
  if (AHeight > 0)
    pixels = uint32_t(std::clamp<int64_t>((int64_t(AHeight) * units + cell / 2) / cell, 1, 4096));
  if (FT_Set_Pixel_Sizes(face, 0, pixels) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto* font = new TGDIFont;
  font->Face = face;
  // From the design units, so that a cell height is kept exactly.
  if (AHeight > 0) {
    font->Ascent = int32_t((int64_t(AHeight) * face->ascender + cell / 2) / cell);
    font->Descent = AHeight - font->Ascent;
  } else {
    font->Ascent = int32_t((int64_t(pixels) * face->ascender + units / 2) / units);
    font->Descent = int32_t((int64_t(pixels) * -face->descender + units / 2) / units);
  }
  font->Weight = AWeight > 0 ? AWeight : FW_NORMAL;
  return font;
}

bool DeleteObject(HFONT AFont) {
  if (!AFont) return false;
  std::lock_guard guard(FreeTypeLock());
  FT_Done_Face(AFont->Face);
  delete AFont;
  return true;
}

HFONT SelectObject(HDC ADC, HFONT AFont) {
  if (!ADC) return nullptr;
  return std::exchange(ADC->Font, AFont);
}

COLORREF SetTextColor(HDC ADC, COLORREF AColor) { return ADC ? std::exchange(ADC->TextColor, AColor) : 0; }
COLORREF SetBkColor(HDC ADC, COLORREF AColor) { return ADC ? std::exchange(ADC->BkColor, AColor) : 0; }
int32_t SetBkMode(HDC ADC, int32_t AMode) {
  if (!ADC || (AMode != TRANSPARENT && AMode != OPAQUE)) return 0;
  return std::exchange(ADC->BkMode, AMode);
}

bool GetTextMetricsW(HDC ADC, TEXTMETRICW* AMetrics) {
  if (!ADC || !ADC->Font || !AMetrics) return false;
  std::lock_guard guard(FreeTypeLock());
  const TGDIFont& f = *ADC->Font;
  AMetrics->tmAscent = f.Ascent;
  AMetrics->tmDescent = f.Descent;
  AMetrics->tmHeight = f.Ascent + f.Descent;
  AMetrics->tmInternalLeading = std::max(0, AMetrics->tmHeight - int32_t(f.Face->size->metrics.y_ppem));
  AMetrics->tmExternalLeading = 0;
  AMetrics->tmAveCharWidth = Advance(f.Face, 'x');
  AMetrics->tmMaxCharWidth = int32_t((f.Face->size->metrics.max_advance + 63) >> 6);
  AMetrics->tmWeight = f.Weight;
  return true;
}

bool GetTextExtentPoint32W(HDC ADC, const char16_t* AText, int32_t ACount, TSize* ASize) {
  if (!ADC || !ADC->Font || !ASize || ACount < 0 || (ACount > 0 && !AText)) return false;
  std::lock_guard guard(FreeTypeLock());
  int32_t width = 0;
  for (uint32_t c : CodePoints(AText, size_t(ACount))) width += Advance(ADC->Font->Face, c);
  *ASize = TSize{width, ADC->Font->Ascent + ADC->Font->Descent};
  return true;
}

bool ExtTextOutW(HDC ADC, int32_t X, int32_t Y, uint32_t AOptions, const TRect* ARect, const char16_t* AText,
                 uint32_t ACount, const int32_t* ADx) {
  if (!ADC || (ACount > 0 && !AText)) return false;
  TTarget t;
  if (!TargetOf(ADC, t)) return false;
  TRect clip{0, 0, t.Width, t.Height};
  if (ARect && (AOptions & ETO_CLIPPED))
    clip = {std::max(clip.Left, ARect->Left), std::max(clip.Top, ARect->Top),
            std::min(clip.Right, ARect->Right), std::min(clip.Bottom, ARect->Bottom)};
  const auto put = [&](int32_t x, int32_t y, COLORREF c, uint32_t coverage) {
    if (x < clip.Left || x >= clip.Right || y < clip.Top || y >= clip.Bottom || coverage == 0) return;
    uint8_t* p = t.Bits + size_t(y) * size_t(t.Pitch) + size_t(x) * 4;
    const uint8_t rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};  // B, G, R in memory
    for (int i = 0; i < 3; ++i) p[i] = uint8_t((p[i] * (255 - coverage) + rgb[i] * coverage + 127) / 255);
  };
  if (ARect && (AOptions & ETO_OPAQUE))
    for (int32_t y = std::max(ARect->Top, 0); y < std::min(ARect->Bottom, t.Height); ++y)
      for (int32_t x = std::max(ARect->Left, 0); x < std::min(ARect->Right, t.Width); ++x)
        put(x, y, ADC->BkColor, 255);
  if (!ADC->Font || ACount == 0) return true;
  std::lock_guard guard(FreeTypeLock());
  FT_Face face = ADC->Font->Face;
  const std::vector<uint32_t> codes = CodePoints(AText, ACount);
  if (ADC->BkMode == OPAQUE && !(AOptions & ETO_OPAQUE)) {
    int32_t width = 0;
    for (uint32_t c : codes) width += Advance(face, c);
    for (int32_t y = Y; y < Y + ADC->Font->Ascent + ADC->Font->Descent; ++y)
      for (int32_t x = X; x < X + width; ++x) put(x, y, ADC->BkColor, 255);
  }
  int64_t pen = X;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (FT_Load_Char(face, codes[i], FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& b = g->bitmap;
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
      for (uint32_t row = 0; row < b.rows; ++row)
        for (uint32_t col = 0; col < b.width; ++col) {
          const int64_t x = pen + g->bitmap_left + col,
                        y = int64_t(Y) + ADC->Font->Ascent - g->bitmap_top + row;
          if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
            put(int32_t(x), int32_t(y), ADC->TextColor, b.buffer[int64_t(row) * b.pitch + col]);
        }
    pen += ADx ? ADx[i] : (g->advance.x + 32) >> 6;
  }
  return true;
}

}  // namespace duzudora
