// GDI text on FreeType: faces by fontconfig, glyphs rendered anti-aliased
// and blended into the selected 32-bit bitmap.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/platform/win/win_gdi_objects.h"

namespace duzudora {

// Finds font files through fontconfig, opens them with FreeType and draws UTF-16 text into the
// 32-bit pixels a device context targets, in two ways. The GDI path loads glyphs through
// LoadGlyph, measures them in whole pixels and blends their bitmaps in ExtTextOutW; DrawTextW
// splits text with BreakLines and hands over line by line. GdipDrawPathText opens a face of its
// own for the call, gathers glyph outlines into coverage planes and blends those as ARGB. FreeType
// work runs under one process-wide lock, which the public functions take and the helpers expect to
// be held. A font's glyph slot is state shared by measuring and drawing.
struct TGDIFont {
  // Owned by the font: CreateFontW opens it and DeleteObject closes it.
  FT_Face Face = nullptr;
  // Ascent and Descent are whole pixels, and their sum is the line height used by the metrics, the
  // text extent and DrawTextW. Weight is the requested one, not read from the face.
  int32_t Ascent = 0, Descent = 0, Weight = FW_NORMAL;
  // What the face's glyph slot holds, so that measuring a character and
  // then drawing it loads the glyph once.
  uint32_t SlotCode = UINT32_MAX;
  // Once true, the slot holds a bitmap instead of an outline, so OutsideClip can no longer test it
  // and answers false.
  bool SlotRendered = false;
};

namespace {

// Guards the shared library object, the faces and their glyph slots. The mutex is not recursive: a
// function holding it must not call another that takes it, such as ExtTextOutW.
std::mutex& FreeTypeLock() {
  static std::mutex lock;
  return lock;
}

// Created on first use and kept for the life of the process. A failed start stays null, so
// CreateFontW and GdipDrawPathText test for it before opening a face.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return library;
}

// Reads up to the terminating zero; null gives an empty string, which FindFace turns into "sans".
// U+00E9, for example, takes the two-byte branch and becomes C3 A9.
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
  // The request is a pattern of wishes: fontconfig returns the nearest font it has, so the file
  // may belong to another family, weight or slant than asked for.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(AName.empty() ? "sans" : AName.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, ABold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, AItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions must come before FcFontMatch: the first applies the configured aliases to
  // the family, the second fills in the properties left unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string file;
  FcChar8* path = nullptr;
  // The path string belongs to the match, so it is copied into the result before the match is
  // destroyed.
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
    file = reinterpret_cast<char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

// Code points of UTF-16 into AOut (cleared first); an unpaired surrogate
// reads as U+FFFD.
void CodePointsInto(std::vector<uint32_t>& out, const char16_t* AText, size_t ACount) {
  out.clear();
  for (size_t i = 0; i < ACount; ++i) {
    const uint32_t c = AText[i];
    // A high surrogate counts as paired only if a low one follows within ACount. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step of i skips the second unit.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < ACount && AText[i + 1] >= 0xDC00 && AText[i + 1] < 0xE000) {
      out.push_back(0x10000 + ((c - 0xD800) << 10) + (uint32_t(AText[i + 1]) - 0xDC00));
      ++i;
    } else {
      out.push_back(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
    }
  }
}

std::vector<uint32_t> CodePoints(const char16_t* AText, size_t ACount) {
  std::vector<uint32_t> out;
  CodePointsInto(out, AText, ACount);
  return out;
}

// Atomic because GlyphBitmapsRendered reads it without the FreeType lock. It is raised before each
// rendering attempt, so failed attempts count too.
std::atomic<uint64_t> GlyphRenders{0};

// The glyph into the font's slot, rendered when asked; FT_LOAD_RENDER is a
// load with the default flags and then a normal rendering.
bool LoadGlyph(TGDIFont& AFont, uint32_t ACode, bool ARender) {
  // The slot already holds this character: measuring needs nothing more, and drawing turns the
  // loaded outline into a bitmap in place instead of loading it again.
  if (AFont.SlotCode == ACode) {
    if (!ARender || AFont.SlotRendered) return true;
    GlyphRenders.fetch_add(1, std::memory_order_relaxed);
    AFont.SlotRendered = FT_Render_Glyph(AFont.Face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    // After a failed rendering the slot's content is not relied on; forgetting the code makes the
    // next request load the glyph afresh.
    if (!AFont.SlotRendered) AFont.SlotCode = UINT32_MAX;
    return AFont.SlotRendered;
  }
  // Cleared before the load, so that a failure cannot leave the old code standing for a slot that
  // has changed. UINT32_MAX lies above the code points CodePointsInto produces and thus marks an
  // empty slot.
  AFont.SlotCode = UINT32_MAX;
  if (ARender) GlyphRenders.fetch_add(1, std::memory_order_relaxed);
  if (FT_Load_Char(AFont.Face, ACode, ARender ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) return false;
  AFont.SlotCode = ACode, AFont.SlotRendered = ARender;
  return true;
}

// Whether the loaded outline glyph, drawn with its origin at (APen,
// ABaseline), surely leaves no pixel inside AClip. Rendering a glyph of a huge
// font costs its whole bitmap, so one outside the clip is only advanced over;
// a glyph already rendered costs nothing more and is drawn as it is.
// The box is the outline's control box widened by two pixels, more than the
// rasteriser's rounding; a box near the rasteriser's size limit is rendered,
// so that a glyph it refuses still advances nothing.
bool OutsideClip(const FT_GlyphSlot AGlyph, int64_t APen, int64_t ABaseline, const TRect& AClip) {
  // Covers a slot that was already rendered as well as a glyph stored as a bitmap: there is no
  // outline to measure, so the caller draws it.
  if (AGlyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_BBox box;
  FT_Outline_Get_CBox(&AGlyph->outline, &box);
  constexpr int64_t kLimit = 0x7F00;  // pixels; the rasteriser's is 0x7FFF
  // The box is in 1/64 pixel; the low edges round down and the high edges up, so it can only grow.
  // An xMin of -10 gives -1, and an xMax of 650 gives 11.
  const int64_t x0 = int64_t(box.xMin) >> 6, x1 = (int64_t(box.xMax) + 63) >> 6;
  const int64_t y0 = int64_t(box.yMin) >> 6, y1 = (int64_t(box.yMax) + 63) >> 6;
  if (x0 < -kLimit || x1 > kLimit || y0 < -kLimit || y1 > kLimit) return false;
  constexpr int64_t kMargin = 2;
  // Glyph y grows upwards while rows grow downwards, so the lowest outline point y0 gives the
  // bottom row and y1 the top. With pen 100 and x1 11, the glyph counts as outside once the clip
  // starts at column 113 or later.
  return APen + x1 + kMargin <= AClip.Left || APen + x0 - kMargin >= AClip.Right ||
         ABaseline - y0 + kMargin <= AClip.Top || ABaseline - y1 - kMargin >= AClip.Bottom;
}

// Whole pixels, rounded to nearest from 1/64 units: 600 gives 632 >> 6 = 9. A glyph that does not
// load counts 0, which matches the drawing loop, where it moves the pen nowhere.
int32_t Advance(TGDIFont& AFont, uint32_t ACode) {
  if (!LoadGlyph(AFont, ACode, false)) return 0;
  return int32_t((AFont.Face->glyph->advance.x + 32) >> 6);
}

// B, G and R of a 32-bit pixel in the low three 16-bit lanes.
inline uint64_t Lanes(uint32_t APixel) {
  // The gaps between the lanes give each product 16 bits of room: 0x00332211 becomes
  // 0x0000'0033'0022'0011. The top byte of the pixel is dropped, so BlendCoverage has to put alpha
  // back itself.
  return uint64_t(APixel & 0xFFu) | (uint64_t(APixel & 0xFF00u) << 8) | (uint64_t(APixel & 0xFF0000u) << 16);
}

// Each of B, G and R becomes (p * (255 - c) + color * c + 127) / 255; alpha
// stays. All three at once in 16-bit lanes: every sum is at most 65152, and
// (u + (u >> 8) + 1) >> 8 equals u / 255 there.
inline void BlendCoverage(uint8_t* APixel, uint64_t AColor, uint32_t ACoverage) {
  constexpr uint64_t kLow = 0x0000'00FF'00FF'00FFull, kOne = 0x0000'0001'0001'0001ull;
  uint32_t pixel;
  std::memcpy(&pixel, APixel, 4);
  const uint64_t u = Lanes(pixel) * (255 - ACoverage) + AColor * ACoverage + 127 * kOne;
  // The mask after u >> 8 removes bits that slid in from the lane above. For p = 200, colour 100
  // and coverage 128, u is 38327, and (38327 + 149 + 1) >> 8 = 150, the same as 38327 / 255.
  const uint64_t q = ((u + ((u >> 8) & kLow) + kOne) >> 8) & kLow;
  pixel = (pixel & 0xFF000000u) | uint32_t(q & 0xFF) | uint32_t((q >> 8) & 0xFF00) |
          uint32_t((q >> 16) & 0xFF0000);
  std::memcpy(APixel, &pixel, 4);
}

// BlendCoverage along a row of pixels, one coverage byte each.
void BlendRow(uint8_t* APixels, const uint8_t* ACoverage, size_t ACount, uint64_t AColor) {
  size_t x = 0;
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes. Alpha lanes get no coverage,
  // which leaves them as they are: (a * 255 + 127) / 255 = a.
  const __m128i zero = _mm_setzero_si128(), lane255 = _mm_set1_epi16(255), lane127 = _mm_set1_epi16(127);
  const __m128i one = _mm_set1_epi16(1), colorMask = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i color = _mm_set_epi64x(int64_t(AColor), int64_t(AColor));
  for (; x + 4 <= ACount; x += 4) {
    uint32_t four;
    std::memcpy(&four, ACoverage + x, 4);
    const __m128i c8 = _mm_cvtsi32_si128(int32_t(four));
    // Each coverage byte is repeated four times, once per channel of its pixel, so that the later
    // unpacking lines it up with B, G, R and A.
    const __m128i c4 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(c8, c8), _mm_unpacklo_epi8(c8, c8));
    // Unaligned loads and stores are needed because a clipped row can begin at any pixel.
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(APixels + x * 4));
    const auto blend = [&](__m128i APixel, __m128i ACov) {
      const __m128i cov = _mm_and_si128(ACov, colorMask);
      // The products and sums fit 16 unsigned bits, so the low halves kept by the multiplication
      // are exact and the logical shifts read them correctly.
      const __m128i u = _mm_add_epi16(
          _mm_add_epi16(_mm_mullo_epi16(APixel, _mm_sub_epi16(lane255, cov)), _mm_mullo_epi16(color, cov)),
          lane127);
      return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(u, _mm_srli_epi16(u, 8)), one), 8);
    };
    const __m128i lo = blend(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(c4, zero));
    const __m128i hi = blend(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(c4, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(APixels + x * 4), _mm_packus_epi16(lo, hi));
  }
#endif
  // The last one to three pixels, or the whole row without SSE2, by the same formula, so the
  // result does not depend on where a row is split.
  for (; x < ACount; ++x) BlendCoverage(APixels + x * 4, AColor, ACoverage[x]);
}

// A borrowed view of pixels; it owns nothing and is meant for the length of one drawing call.
struct TTarget {
  uint8_t* Bits = nullptr;
  int32_t Width = 0, Height = 0, Pitch = 0;
};

// The selected bitmap, or the context's own pixels (a surface's view).
bool TargetOf(HDC ADC, TTarget& ATarget) {
  if (!ADC) return false;
  const TGDIBitmap& b = ADC->Target();
  if (!b.Bits) return false;
  ATarget = {b.Bits, b.Width, b.Height, b.Pitch};
  return true;
}

}  // namespace

HFONT CreateFontW(int32_t AHeight, int32_t, int32_t, int32_t, int32_t AWeight, uint32_t AItalic, uint32_t,
                  uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char16_t* AFaceName) {
  // Held for the whole function, since the font search, the library and the new face are all used
  // here.
  std::lock_guard guard(FreeTypeLock());
  if (!Library()) return nullptr;
  const std::string file = FindFace(Utf8(AFaceName), AWeight >= 600, AItalic != 0);
  if (file.empty()) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(Library(), file.c_str(), 0, &face) != 0) return nullptr;
  // Design units turn into pixels by the em size; a face that reports none is taken as 2048 units.
  // The cell is kept at 1 or more because it serves as a divisor.
  const int64_t units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  const int64_t cell = std::max<int64_t>(int64_t(face->ascender) - face->descender, 1);
  uint32_t pixels = 16;
  // Negated in 64 bits, since the lowest int32_t has no positive counterpart; sizes stop at 4096
  // pixels.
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
    // With ascender 1900, descender -483 and 2048 units per em, a height of 24 gives an em of 21
    // pixels, an ascent of 46791 / 2383 = 19 and a descent of 5. Taking the descent as the
    // remainder makes the two add up to 24.
    font->Ascent = int32_t((int64_t(AHeight) * face->ascender + cell / 2) / cell);
    font->Descent = AHeight - font->Ascent;
  } else {
    font->Ascent = int32_t((int64_t(pixels) * face->ascender + units / 2) / units);
    font->Descent = int32_t((int64_t(pixels) * -face->descender + units / 2) / units);
  }
  font->Weight = AWeight > 0 ? AWeight : FW_NORMAL;
  return font;
}

// Contexts hold the font as a plain pointer and do not own it, and this call does not clear it
// there; select another font before deleting one that is in use.
bool DeleteObject(HFONT AFont) {
  if (!AFont) return false;
  std::lock_guard guard(FreeTypeLock());
  FT_Done_Face(AFont->Face);
  delete AFont;
  return true;
}

// Returns the previous font so that the caller can restore it; null is accepted and leaves the
// context without a font.
HFONT SelectObject(HDC ADC, HFONT AFont) {
  if (!ADC) return nullptr;
  return std::exchange(ADC->Font, AFont);
}

COLORREF SetTextColor(HDC ADC, COLORREF AColor) { return ADC ? std::exchange(ADC->TextColor, AColor) : 0; }
COLORREF SetBkColor(HDC ADC, COLORREF AColor) { return ADC ? std::exchange(ADC->BkColor, AColor) : 0; }
int32_t SetBkMode(HDC ADC, int32_t AMode) {
  // Other modes are refused with 0 and leave the context as it was; 0 is neither mode, so it
  // cannot be mistaken for a previous one.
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
  // The part of the cell beyond the em: a height of 24 at 21 pixels per em gives 3. It is held at
  // 0 for faces whose cell is smaller than the em.
  AMetrics->tmInternalLeading = std::max(0, AMetrics->tmHeight - int32_t(f.Face->size->metrics.y_ppem));
  AMetrics->tmExternalLeading = 0;
  // Stands on the width of 'x' and loads that glyph into the font's slot, which is why the lock is
  // needed even for reading metrics.
  AMetrics->tmAveCharWidth = Advance(*ADC->Font, 'x');
  AMetrics->tmMaxCharWidth = int32_t((f.Face->size->metrics.max_advance + 63) >> 6);
  AMetrics->tmWeight = f.Weight;
  return true;
}

bool GetTextExtentPoint32W(HDC ADC, const char16_t* AText, int32_t ACount, TSize* ASize) {
  if (!ADC || !ADC->Font || !ASize || ACount < 0 || (ACount > 0 && !AText)) return false;
  std::lock_guard guard(FreeTypeLock());
  int32_t width = 0;
  // One scratch list per thread: no allocation per call.
  static thread_local std::vector<uint32_t> codes;
  CodePointsInto(codes, AText, size_t(ACount));
  // Sums the same rounded advances by which ExtTextOutW moves its pen when no ADx is given, so
  // measured and drawn widths agree.
  for (uint32_t c : codes) width += Advance(*ADC->Font, c);
  *ASize = TSize{width, ADC->Font->Ascent + ADC->Font->Descent};
  return true;
}

bool ExtTextOutW(HDC ADC, int32_t X, int32_t Y, uint32_t AOptions, const TRect* ARect, const char16_t* AText,
                 uint32_t ACount, const int32_t* ADx) {
  if (!ADC || (ACount > 0 && !AText)) return false;
  TTarget t;
  if (!TargetOf(ADC, t)) return false;
  // The clip begins as the whole target and can only shrink, so pixel addresses computed inside it
  // stay within the bitmap.
  TRect clip{0, 0, t.Width, t.Height};
  if (ARect && (AOptions & ETO_CLIPPED))
    clip = {std::max(clip.Left, ARect->Left), std::max(clip.Top, ARect->Top),
            std::min(clip.Right, ARect->Right), std::min(clip.Bottom, ARect->Bottom)};
  const auto put = [&](int32_t x, int32_t y, COLORREF c, uint32_t coverage) {
    if (x < clip.Left || x >= clip.Right || y < clip.Top || y >= clip.Bottom || coverage == 0) return;
    uint8_t* p = t.Bits + size_t(y) * size_t(t.Pitch) + size_t(x) * 4;
    const uint8_t rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};  // B, G, R in memory
    // A coverage of 255 stores the colour exactly, which is how the background fills use it. Alpha
    // in the fourth byte is left alone.
    for (int i = 0; i < 3; ++i) p[i] = uint8_t((p[i] * (255 - coverage) + rgb[i] * coverage + 127) / 255);
  };
  if (ARect && (AOptions & ETO_OPAQUE))
    for (int32_t y = std::max(ARect->Top, 0); y < std::min(ARect->Bottom, t.Height); ++y)
      for (int32_t x = std::max(ARect->Left, 0); x < std::min(ARect->Right, t.Width); ++x)
        put(x, y, ADC->BkColor, 255);
  // The background rectangle is already filled here, so a call without text or without a font
  // still serves as a fill and succeeds.
  if (!ADC->Font || ACount == 0) return true;
  std::lock_guard guard(FreeTypeLock());
  FT_Face face = ADC->Font->Face;
  static thread_local std::vector<uint32_t> codes;
  CodePointsInto(codes, AText, ACount);
  // Opaque mode without ETO_OPAQUE paints the text cell itself: the summed advances wide, and
  // ascent plus descent high from Y. It comes before the glyphs, which would otherwise be covered.
  if (ADC->BkMode == OPAQUE && !(AOptions & ETO_OPAQUE)) {
    int32_t width = 0;
    for (uint32_t c : codes) width += Advance(*ADC->Font, c);
    for (int32_t y = Y; y < Y + ADC->Font->Ascent + ADC->Font->Descent; ++y)
      for (int32_t x = X; x < X + width; ++x) put(x, y, ADC->BkColor, 255);
  }
  // The pen is 64-bit so that long text with large advances cannot overflow it.
  int64_t pen = X;
  for (size_t i = 0; i < codes.size(); ++i) {
    // Loaded without rendering first, because the outline's box and advance are enough to decide
    // whether the glyph can be skipped.
    if (!LoadGlyph(*ADC->Font, codes[i], false)) continue;
    if (OutsideClip(face->glyph, pen, int64_t(Y) + ADC->Font->Ascent, clip)) {
      pen += ADx ? ADx[i] : (face->glyph->advance.x + 32) >> 6;
      continue;
    }
    if (!LoadGlyph(*ADC->Font, codes[i], true)) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& b = g->bitmap;
    // Only 8-bit coverage can go to BlendRow; a glyph in another bitmap format draws nothing but
    // still advances the pen.
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
      // The part of the glyph's bitmap inside the clip, then row by row.
      const int64_t left = pen + g->bitmap_left, top = int64_t(Y) + ADC->Font->Ascent - g->bitmap_top;
      // For a glyph starting at column 95, 10 wide, with the clip ending at 100, x0 is 95 and x1
      // is 100, so five columns are drawn. With no overlap x1 falls below x0, and the row count or
      // the column count becomes nothing.
      const int64_t x0 = std::max<int64_t>(left, clip.Left),
                    x1 = std::min<int64_t>(left + b.width, clip.Right);
      const int64_t y0 = std::max<int64_t>(top, clip.Top), y1 = std::min<int64_t>(top + b.rows, clip.Bottom);
      const COLORREF c = ADC->TextColor;
      // COLORREF keeps red in the low byte while the pixel has blue there, so the two swap places:
      // 0x0000FF becomes 0xFF0000.
      const uint64_t color = Lanes(((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu));
      for (int64_t y = y0; y < y1; ++y) {
        // Skips the rows and columns cut off by the clip: with left at -3 and the clip at 0,
        // reading starts at the fourth coverage byte.
        const uint8_t* src = b.buffer + (y - top) * b.pitch + (x0 - left);
        uint8_t* p = t.Bits + size_t(y) * size_t(t.Pitch) + size_t(x0) * 4;
        BlendRow(p, src, size_t(std::max<int64_t>(x1 - x0, 0)), color);
      }
    }
    pen += ADx ? ADx[i] : (g->advance.x + 32) >> 6;
  }
  return true;
}

uint64_t GlyphBitmapsRendered() { return GlyphRenders.load(std::memory_order_relaxed); }

namespace {

// One coverage byte per target pixel, rows from the top without padding; Spans and Blend both
// index it as y * Width + x.
struct TCoverage {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Cells;
};

void Spans(int y, int count, const FT_Span* spans, void* user) {
  auto& c = *static_cast<TCoverage*>(user);
  const int32_t row = c.Height - 1 - y;  // FreeType's y points up
  if (row < 0 || row >= c.Height) return;
  for (int i = 0; i < count; ++i)
    for (int32_t x = std::max(0, int32_t(spans[i].x));
         x < std::min(c.Width, spans[i].x + int32_t(spans[i].len)); ++x) {
      uint8_t& cell = c.Cells[size_t(row) * size_t(c.Width) + size_t(x)];
      // The larger value wins instead of a sum, so overlapping glyphs neither overflow the byte
      // nor erase each other.
      cell = std::max(cell, spans[i].coverage);
    }
}

void RenderOutline(FT_Outline& AOutline, TCoverage& ACoverage) {
  FT_Raster_Params params{};
  // Direct mode sends spans to the callback instead of filling a bitmap, and the clip box keeps
  // them within the coverage plane.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = Spans;
  params.user = &ACoverage;
  params.clip_box = {0, 0, ACoverage.Width, ACoverage.Height};
  FT_Outline_Render(Library(), &AOutline, &params);
}

// A range of the code list given to BreakLines. Width is in the unit of the advances passed in:
// 1/64 pixel from GdipDrawPathText, whole pixels from DrawTextW.
struct TLine {
  size_t First = 0, Count = 0;
  int64_t Width = 0;  // 26.6
};

bool IsBlank(uint32_t c) { return c == ' ' || c == '\t'; }

// Lines of the code points: line feeds always break, a line wider than
// AWidth breaks after its last white space (a word wider than the line stays
// whole); trailing blanks do not count to the width.
std::vector<TLine> BreakLines(const std::vector<uint32_t>& ACodes, const std::vector<int64_t>& AAdvances,
                              int64_t AWidth, bool AWrap, bool AVertical) {
  std::vector<TLine> lines;
  size_t start = 0;
  const auto width = [&](size_t from, size_t to) {
    while (to > from && IsBlank(ACodes[to - 1])) --to;
    int64_t w = 0;
    for (size_t i = from; i < to; ++i) w += AAdvances[i];
    return w;
  };
  const auto push = [&](size_t from, size_t to) {
    size_t end = to;
    // Drops the carriage return of a CR LF pair from the line. Trailing blanks stay in Count but
    // not in Width, so they do not shift centred or right-aligned text.
    if (end > from && ACodes[end - 1] == '\r') --end;
    lines.push_back({from, end - from, width(from, end)});
  };
  int64_t run = 0;
  size_t lastBlank = SIZE_MAX;
  for (size_t i = 0; i < ACodes.size(); ++i) {
    if (ACodes[i] == '\n') {
      push(start, i);
      start = i + 1, run = 0, lastBlank = SIZE_MAX;
      continue;
    }
    // Vertical text puts each character on a line of its own, so wrapping does not apply.
    if (AVertical) {
      push(i, i + 1);
      start = i + 1;
      continue;
    }
    run += AAdvances[i];
    if (IsBlank(ACodes[i])) lastBlank = i;
    // A blank may hang over the edge; only a visible character forces a break. With advances of 10
    // and a width of 50, "aaa bbb" overflows at the second b (60): "aaa " is pushed, and the run
    // restarts with "bb" at 20.
    if (AWrap && run > AWidth && !IsBlank(ACodes[i]) && lastBlank != SIZE_MAX && lastBlank >= start) {
      push(start, lastBlank + 1);
      start = lastBlank + 1, lastBlank = SIZE_MAX;
      run = 0;
      for (size_t j = start; j <= i; ++j) run += AAdvances[j];
    }
  }
  // Empty text still gives one empty line, and a final line feed opens one more. Testing for no
  // lines first keeps back() from being called on an empty list.
  if (start < ACodes.size() || lines.empty() || ACodes.back() == '\n') push(start, ACodes.size());
  return lines;
}

void Blend(const TTarget& ATarget, const TCoverage& ACoverage, uint32_t AColor) {
  const uint32_t alpha = AColor >> 24;
  const uint8_t rgb[3] = {uint8_t(AColor), uint8_t(AColor >> 8), uint8_t(AColor >> 16)};  // B, G, R
  for (int32_t y = 0; y < ATarget.Height; ++y)
    for (int32_t x = 0; x < ATarget.Width; ++x) {
      // Coverage scaled by the colour's alpha: 128 and 128 give 16511 / 255 = 64.
      const uint32_t a = (ACoverage.Cells[size_t(y) * size_t(ATarget.Width) + size_t(x)] * alpha + 127) / 255;
      if (a == 0) continue;
      uint8_t* p = ATarget.Bits + size_t(y) * size_t(ATarget.Pitch) + size_t(x) * 4;
      for (int i = 0; i < 3; ++i) p[i] = uint8_t((p[i] * (255 - a) + rgb[i] * a + 127) / 255);
      // Alpha builds up as in painting over: 64 on an opaque pixel gives 64 + 191 = 255, and on an
      // empty one 64.
      p[3] = uint8_t(a + (p[3] * (255 - a) + 127) / 255);
    }
}

}  // namespace

bool GdipDrawPathText(HDC ADC, const char16_t* AText, size_t ACount, const TGdipPathText& AFormat) {
  // Written as a negated comparison so that a NaN size is refused too.
  if (!ADC || (ACount > 0 && !AText) || !(AFormat.EmSize > 0) || AFormat.EmSize > 4096) return false;
  TTarget t;
  if (!TargetOf(ADC, t)) return false;
  std::lock_guard guard(FreeTypeLock());
  if (!Library()) return false;
  const std::string file = FindFace(Utf8(AFormat.Family), (AFormat.Style & FontStyleBold) != 0,
                                    (AFormat.Style & FontStyleItalic) != 0);
  FT_Face face = nullptr;
  if (file.empty() || FT_New_Face(Library(), file.c_str(), 0, &face) != 0) return false;
  // Closes the face on every return. It is declared after the lock and therefore destroyed before
  // the lock is released.
  const std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> faceGuard(face, FT_Done_Face);
  // At 72 dpi a point is a pixel, so the em size is in pixels and keeps its fraction: 12.5 becomes
  // 800 / 64.
  if (FT_Set_Char_Size(face, FT_F26Dot6(std::lround(AFormat.EmSize * 64)), 0, 72, 72) != 0) return false;

  const std::vector<uint32_t> codes = CodePoints(AText, ACount);
  std::vector<int64_t> advances(codes.size(), 0);
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] != '\n' && codes[i] != '\r' && FT_Load_Char(face, codes[i], FT_LOAD_NO_HINTING) == 0)
      advances[i] = face->glyph->advance.x;
  const bool vertical = (AFormat.Flags & StringFormatFlagsDirectionVertical) != 0;
  const std::vector<TLine> lines = BreakLines(codes, advances, int64_t(AFormat.Width * 64),
                                              !(AFormat.Flags & StringFormatFlagsNoWrap), vertical);
  const int64_t units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  const double em = AFormat.EmSize * 64;
  const int64_t ascent = std::llround(em * face->ascender / double(units));
  const int64_t lineHeight =
      std::llround(em * (face->height > 0 ? face->height : face->ascender - face->descender) / double(units));
  const int64_t total = lineHeight * int64_t(lines.size());
  // With 100 to fill and 30 used, centring starts at 35 and far alignment at 70. Text larger than
  // the space gets a negative offset and overhangs.
  const auto place = [](int32_t AAlign, int64_t AStart, int64_t ASpace, int64_t AUsed) {
    if (AAlign == StringAlignmentCenter) return AStart + (ASpace - AUsed) / 2;
    if (AAlign == StringAlignmentFar) return AStart + ASpace - AUsed;
    return AStart;
  };
  const int64_t top =
      place(AFormat.LineAlign, std::llround(AFormat.Y * 64), std::llround(AFormat.Height * 64), total);

  // Glyphs are collected in planes of the target's size and blended once at the end, so a
  // translucent colour does not build up where glyphs overlap.
  TCoverage fill{t.Width, t.Height, std::vector<uint8_t>(size_t(t.Width) * size_t(t.Height), 0)};
  TCoverage pen = fill;
  FT_Stroker stroker = nullptr;
  const bool outlined = AFormat.PenWidth > 0;
  if (outlined && FT_Stroker_New(Library(), &stroker) != 0) return false;
  const std::unique_ptr<FT_StrokerRec_, decltype(&FT_Stroker_Done)> strokerGuard(stroker, FT_Stroker_Done);
  // The stroker takes a radius, half the pen width, in 1/64 pixel: a width of 3 gives 96, or 1.5
  // pixels on each side of the outline.
  if (outlined)
    FT_Stroker_Set(stroker, FT_Fixed(std::lround(AFormat.PenWidth * 32)), FT_STROKER_LINECAP_BUTT,
                   FT_STROKER_LINEJOIN_MITER, 4 << 16);
  for (size_t l = 0; l < lines.size(); ++l) {
    const TLine& line = lines[l];
    int64_t x =
        place(AFormat.Align, std::llround(AFormat.X * 64), std::llround(AFormat.Width * 64), line.Width);
    const int64_t baseline = top + int64_t(l) * lineHeight + ascent;
    for (size_t i = line.First; i < line.First + line.Count; ++i) {
      // Embedded bitmaps are refused because only outlines can be stroked and filled here; a
      // character without one still takes its advance.
      if (FT_Load_Char(face, codes[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
          face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        x += advances[i];
        continue;
      }
      FT_Glyph glyph = nullptr;
      // Works on a copy of the slot's glyph, which can be moved and stroked freely and has to be
      // released below.
      if (FT_Get_Glyph(face->glyph, &glyph) == 0) {
        auto* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
        // Target rows grow downwards; FreeType's y grows upwards from row Height.
        FT_Outline_Translate(outline, FT_Pos(x), FT_Pos(int64_t(t.Height) * 64 - baseline));
        outline->flags |= FT_OUTLINE_EVEN_ODD_FILL;
        // The fill must be rendered before stroking, because the stroke replaces the glyph and
        // frees this outline. If stroking fails, the glyph stays as it was, and FT_Done_Glyph
        // releases whichever is left.
        RenderOutline(*outline, fill);
        if (outlined && FT_Glyph_Stroke(&glyph, stroker, 1) == 0)
          RenderOutline(reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, pen);
        FT_Done_Glyph(glyph);
      }
      x += advances[i];
    }
  }
  // Pen first, fill on top: an opaque fill hides the inner half of the stroke and leaves the outer
  // half as the border.
  if (outlined) Blend(t, pen, AFormat.PenColor);
  Blend(t, fill, AFormat.FillColor);
  return true;
}

int32_t DrawTextW(HDC ADC, const char16_t* AText, int32_t ACount, TRect* ARect, uint32_t AFormat) {
  if (!ADC || !ADC->Font || !ARect || (ACount != 0 && !AText) || ACount < -1) return 0;
  const size_t count = ACount == -1 ? std::char_traits<char16_t>::length(AText) : size_t(ACount);
  // Advances per UTF-16 unit: a surrogate pair's on its first unit, so that
  // lines stay ranges of units.
  std::vector<uint32_t> units(count);
  std::vector<int64_t> advances(count, 0);
  {
    // The lock covers only the measuring block; ExtTextOutW takes the same mutex below, and
    // holding it until then would deadlock.
    std::lock_guard guard(FreeTypeLock());
    for (size_t i = 0; i < count; ++i) {
      units[i] = AText[i];
      if (AText[i] == '\n' || AText[i] == '\r') continue;
      const bool pair = AText[i] >= 0xD800 && AText[i] < 0xDC00 && i + 1 < count && AText[i + 1] >= 0xDC00 &&
                        AText[i + 1] < 0xE000;
      advances[i] = Advance(*ADC->Font, CodePoints(AText + i, pair ? 2 : 1)[0]);
      if (pair) units[i + 1] = AText[i + 1], ++i;
    }
  }
  // BreakLines looks for line feeds, so replacing them keeps the text on one line; with
  // DT_WORDBREAK the replacement is a blank at which a line may wrap.
  if (AFormat & DT_SINGLELINE)
    for (uint32_t& u : units)
      if (u == '\n') u = ' ';
  const TRect r = *ARect;
  const std::vector<TLine> lines =
      BreakLines(units, advances, int64_t(r.Right) - r.Left, (AFormat & DT_WORDBREAK) != 0, false);
  const int64_t lineHeight = int64_t(ADC->Font->Ascent) + ADC->Font->Descent;
  const int64_t total = lineHeight * int64_t(lines.size());
  int64_t top = r.Top;
  // DT_BOTTOM wins over DT_VCENTER, just as DT_RIGHT wins over DT_CENTER in lineLeft.
  if (AFormat & DT_BOTTOM)
    top = int64_t(r.Bottom) - total;
  else if (AFormat & DT_VCENTER)
    top = r.Top + (int64_t(r.Bottom) - r.Top - total) / 2;
  const auto lineLeft = [&](const TLine& ALine) {
    if (AFormat & DT_RIGHT) return int64_t(r.Right) - ALine.Width;
    if (AFormat & DT_CENTER) return r.Left + (int64_t(r.Right) - r.Left - ALine.Width) / 2;
    return int64_t(r.Left);
  };
  // Layout runs in 64 bits and is saturated only when it goes back into 32-bit coordinates.
  const auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  if (AFormat & DT_CALCRECT) {
    int64_t left = INT64_MAX, right = INT64_MIN;
    // The box follows the alignment: a 40-pixel line centred in 0 to 100 gives 30 to 70, not 0 to
    // 40.
    for (const TLine& line : lines)
      left = std::min(left, lineLeft(line)), right = std::max(right, lineLeft(line) + line.Width);
    *ARect = {clamp32(left), clamp32(top), clamp32(right), clamp32(top + total)};
    return clamp32(total);
  }
  // Without this, an opaque context would paint a background box behind each line; the previous
  // mode is restored after the loop.
  const int32_t oldMode = SetBkMode(ADC, TRANSPARENT);
  for (size_t l = 0; l < lines.size(); ++l) {
    const int64_t y = top + int64_t(l) * lineHeight;
    // Empty lines take up height but need no call, and a line whose top lies beyond the 32-bit
    // range is skipped instead of being drawn at a clamped position.
    if (lines[l].Count > 0 && y > INT32_MIN && y < INT32_MAX)
      ExtTextOutW(ADC, clamp32(lineLeft(lines[l])), int32_t(y), (AFormat & DT_NOCLIP) ? 0 : ETO_CLIPPED, &r,
                  AText + lines[l].First, uint32_t(lines[l].Count), nullptr);
  }
  SetBkMode(ADC, oldMode);
  return clamp32(total);
}

}  // namespace duzudora
