/*
 * Draws text as textured quads whose glyphs GDI renders on demand into a square bitmap, mirrored
 * cell by cell in an A4R4G4B4 texture. The equal cells form a linked list from least to most
 * recently used, and FCharIndex maps a code point to its cell. GetTextInfo first brings the text's
 * characters into the cache, then measures them and breaks the text into rows; DrawText turns
 * those rows into vertices between capturing and restoring the caller's device state. When the
 * cells run out the atlas is doubled, and once that is not possible the oldest glyph is replaced.
 * The GDI side outlives a lost device, while the texture, buffer, state blocks and cells are
 * rebuilt.
 */
#include "duzudora/video/zq_fast_directx_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/d3d9/d3dx9.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

constexpr uint32_t kFontFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // $144
// Room for 1024 glyphs at six vertices each; longer texts are drawn in several batches.
constexpr uint32_t kVertexCount = 6144;
constexpr uint32_t kMaxTexSide = 2048;

// The member order and size must match kFontFVF: transformed position, diffuse colour, one pair of
// texture coordinates, 16 + 4 + 8 = 28 bytes.
struct TFontVertex {
  float X, Y, Z, Rhw;
  uint32_t Color;
  float Tu, Tv;
};
static_assert(sizeof(TFontVertex) == 28);

// The places where GetTextInfo may wrap a row. The no-break spaces 0xA0 and 0x202F are among them.
bool IsWhiteSpace(uint32_t ACode) {
  return ACode == 0x20 || ACode == 0xA0 || ACode == 0x1680 || (ACode >= 0x2000 && ACode <= 0x200A) ||
         ACode == 0x202F || ACode == 0x205F || ACode == 0x3000;
}

// The code point at AIndex and its length in units; false for a surrogate
// without its partner.
[[gnu::always_inline]] inline bool CodePointAt(std::u16string_view AText, size_t AIndex, uint32_t& ACode,
                                               size_t& ALength) {
  const uint32_t c = AText[AIndex];
  if (c < 0xD800 || c >= 0xE000) [[likely]] {
    ACode = c;
    ALength = 1;
    return true;
  }
  if (c < 0xDC00) {
    if (AIndex + 1 >= AText.size()) return false;
    const uint32_t low = AText[AIndex + 1];
    if (low < 0xDC00 || low >= 0xE000) return false;
    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    ACode = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    ALength = 2;
    return true;
  }
  return false;
}

// The reverse of CodePointAt, returning the number of units written. It does not check for
// surrogate values, so the code should come from CodePointAt.
size_t ToUtf16(uint32_t ACode, char16_t (&AOut)[2]) {
  if (ACode < 0x10000) {
    AOut[0] = char16_t(ACode);
    return 1;
  }
  AOut[0] = char16_t(0xD800 + ((ACode - 0x10000) >> 10));
  AOut[1] = char16_t(0xDC00 + ((ACode - 0x10000) & 0x3FF));
  return 2;
}

// White texels whose alpha is the high nibble of each 32-bit pixel's blue
// byte; no alpha makes the texel 0.
void BlueToA4R4G4B4(const uint8_t* ASource, uint16_t* ADest, size_t ACount) {
  size_t x = 0;
#if defined(__SSE2__)
  // The nibble mask covers the lowest byte of each 32-bit lane, which is blue in BGRA memory
  // order.
  const __m128i nibble = _mm_set1_epi32(0xF0), white = _mm_set1_epi16(0x0FFF), zero = _mm_setzero_si128();
  const auto alpha = [&](size_t AAt) {  // four pixels' nibbles in 32-bit lanes
    return _mm_srli_epi32(
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ASource + AAt * 4)), nibble), 4);
  };
  const auto texels = [&](__m128i AAlpha) {  // eight nibbles in 16-bit lanes
    // The compare yields all ones where alpha is 0, and andnot then removes the white there,
    // leaving the texel 0 as in the scalar loop.
    return _mm_or_si128(_mm_slli_epi16(AAlpha, 12), _mm_andnot_si128(_mm_cmpeq_epi16(AAlpha, zero), white));
  };
  // Packing saturates to signed 16 bits, but nibbles are at most 15 and pass unchanged. Loads and
  // stores are unaligned because a cell may start at any pixel.
  for (; x + 8 <= ACount; x += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ADest + x), texels(_mm_packs_epi32(alpha(x), alpha(x + 4))));
  // A cell of 20 pixels ends with four.
  if (x + 4 <= ACount) {
    const __m128i a = alpha(x);
    // Four pixels are packed twice to fill the register; only the low eight bytes, four texels,
    // are stored, so nothing past them is overwritten.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ADest + x), texels(_mm_packs_epi32(a, a)));
    x += 4;
  }
#endif
  // Does the remaining pixels, or all of them without SSE2. Blue 0xC8 gives nibble 12 and texel
  // 0xCFFF; blue 0x0F gives nibble 0 and texel 0, as 0u - 0 leaves no white bits.
  for (; x < ACount; ++x) {
    const uint32_t a = uint32_t(ASource[x * 4]) >> 4;
    ADest[x] = uint16_t((a << 12) | ((0u - uint32_t(a != 0)) & 0x0FFFu));
  }
}

template <class T>
void ReleaseCom(T*& AObject) {
  if (AObject) AObject->Release(), AObject = nullptr;
}

// One BGRA top-down 32-bit BMP file.
bool WriteBmp32(const std::string& AFileName, const uint8_t* ABits, int32_t AWidth, int32_t AHeight,
                int32_t APitch) {
  std::ofstream f(AFileName, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  const uint32_t imageSize = uint32_t(AWidth) * uint32_t(AHeight) * 4;
  uint8_t header[54] = {'B', 'M'};
  // BMP fields are little-endian whatever the host, so the bytes are written one by one.
  const auto put32 = [&](size_t AAt, uint32_t AValue) {
    for (int i = 0; i < 4; ++i) header[AAt + size_t(i)] = uint8_t(AValue >> (8 * i));
  };
  put32(2, 54 + imageSize);
  // Pixels start after the 14-byte file header and the 40-byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(AWidth));
  put32(22, uint32_t(-AHeight));  // top-down
  header[26] = 1;
  header[28] = 32;
  put32(34, imageSize);
  f.write(reinterpret_cast<const char*>(header), sizeof header);
  // The pitch is used only for reading. The file needs no row padding, as four bytes per pixel
  // already meet BMP's four-byte row alignment.
  for (int32_t y = 0; y < AHeight; ++y)
    f.write(reinterpret_cast<const char*>(ABits + size_t(y) * size_t(APitch)), std::streamsize(AWidth) * 4);
  return f.good();
}

}  // namespace

TZQFastDirectXFont::TZQFastDirectXFont(IDirect3DDevice9* AD3DDevice, uint32_t AHeight, uint32_t AWeight,
                                       bool AItalic, uint32_t ACharSet, uint32_t AOutputPrecision,
                                       uint32_t AQuality, uint32_t APitchAndFamily, const char16_t* AFontName,
                                       TZQInitialFontCacheSize AInitialCacheSize)
    : FCharIndex(kZQFastFontMaxCodePoint + 1, nullptr) {
  FFontData.Italic = AItalic ? 1 : 0;
  FFontData.Height = AHeight, FFontData.Weight = AWeight, FFontData.CharSet = ACharSet;
  FFontData.Quality = AQuality, FFontData.PitchAndFamily = APitchAndFamily;
  FFontData.OutputPrecision = AOutputPrecision;
  for (size_t i = 0; AFontName && i < 79 && AFontName[i]; ++i) FFontData.FontName[i] = AFontName[i];
  // The device's kind is read here and not again in OnResetDevice; it decides the texture's pool
  // in CreateDeviceObjects.
  FIsD3DDeviceEx = AD3DDevice && AD3DDevice->IsEx();
  static constexpr int32_t kSizes[] = {256, 512, 1024, 2048};
  // The mask keeps the index within the four sizes. SetCacheSize has to run first: the cells and
  // the texture are laid out from FTexWidth and FCharSize. Without a device only the GDI side
  // exists until OnResetDevice brings one.
  FValid = SetCacheSize(kSizes[size_t(AInitialCacheSize) & 3]) >= 0;
  if (CreateDeviceObjects(AD3DDevice) >= 0) CreateBuffers();
}

TZQFastDirectXFont::~TZQFastDirectXFont() {
  ReleaseDeviceObjects();
  ReleaseCom(FD3DDevice);
  DeleteGDIObjects();
}

IZQFastDirectXFontPtr CreateFastDirectXFont(IDirect3DDevice9* AD3DDevice, uint32_t AHeight, uint32_t AWeight,
                                            bool AItalic, uint32_t ACharSet, uint32_t AOutputPrecision,
                                            uint32_t AQuality, uint32_t APitchAndFamily,
                                            const char16_t* AFontName,
                                            TZQInitialFontCacheSize AInitialCacheSize) {
  return std::make_shared<TZQFastDirectXFont>(AD3DDevice, AHeight, AWeight, AItalic, ACharSet,
                                              AOutputPrecision, AQuality, APitchAndFamily, AFontName,
                                              AInitialCacheSize);
}

// ---------------------------------------------------------------- GDI side

void TZQFastDirectXFont::DeleteGDIObjects() {
  // The DC goes first, so that neither font nor bitmap can still be selected into it when deleted.
  // FCharBitmapBits points into the bitmap's own memory and is cleared with it. Repeated calls do
  // nothing.
  if (FCharBitmapDC) DeleteDC(FCharBitmapDC), FCharBitmapDC = nullptr;
  if (FGDIFont) DeleteObject(FGDIFont), FGDIFont = nullptr;
  if (FCharBitmap) DeleteObject(FCharBitmap), FCharBitmap = nullptr;
  if (FBlackBrush) DeleteObject(FBlackBrush), FBlackBrush = nullptr;
  FCharBitmapBits = nullptr;
}

// Builds the DC, font, bitmap and brush, and measures the cell size. It overwrites the handles
// without freeing them, so existing ones must be deleted before the call, as GrowCache does. A
// failure on the way deletes whatever was made and leaves FTexWidth as it was.
HRESULT TZQFastDirectXFont::SetCacheSize(int32_t ASize) {
  // Never below the present side, yet capped by the largest texture: asking 256 with a side of 512
  // keeps 512 if the device allows it.
  const int32_t side =
      std::min({std::max(ASize, FTexWidth), VideoFeatures.MaxTextureSize.X, VideoFeatures.MaxTextureSize.Y});
  const auto fail = [this] {
    DeleteGDIObjects();
    return E_FAIL;
  };
  if (side <= 0) return E_FAIL;
  FCharBitmapDC = CreateCompatibleDC(nullptr);
  if (!FCharBitmapDC) return fail();
  FGDIFont = CreateFontW(int32_t(FFontData.Height), 0, 0, 0, int32_t(FFontData.Weight),
                         uint32_t(FFontData.Italic), 0, 0, FFontData.CharSet, FFontData.OutputPrecision, 0,
                         FFontData.Quality, FFontData.PitchAndFamily, FFontData.FontName);
  if (!FGDIFont) return fail();
  const HFONT previous = SelectObject(FCharBitmapDC, FGDIFont);
  TEXTMETRICW metrics;
  const bool measured = GetTextMetricsW(FCharBitmapDC, &metrics);
  SelectObject(FCharBitmapDC, previous);
  if (!measured) return fail();
  // The extra quarter leaves room for glyphs wider than the font is high. A tmHeight of 20 gives
  // cells of 25 x 25, one of 21 gives 26.25, rounded up to 27.
  FCharSize.cx = FCharSize.cy = int32_t(std::ceil(double(metrics.tmHeight) * 1.25));
  void* bits = nullptr;
  FCharBitmap = CreateDIBSection32(side, side, &bits);
  if (!FCharBitmap) return fail();
  FCharBitmapBits = static_cast<uint8_t*>(bits);
  FBlackBrush = CreateSolidBrush(0);
  if (!FBlackBrush) return fail();
  FTexWidth = FTexHeight = side;
  return S_OK;
}

// ---------------------------------------------------------------- device side

void TZQFastDirectXFont::InitCache() {
  std::fill(FCharIndex.begin(), FCharIndex.end(), nullptr);
  FCells.clear();
  FCharCacheBegin = FCharCacheEnd = nullptr;
  // Atlas and cells are square, so one count serves rows and columns. A side of 256 with cells of
  // 25 gives 10 per row and 100 cells; the last 6 pixels stay unused.
  const int32_t perRow = FCharSize.cx > 0 ? FTexWidth / FCharSize.cx : 0;
  if (perRow <= 0) return;
  FCells.resize(size_t(perRow) * size_t(perRow));
  for (int32_t row = 0; row < perRow; ++row)
    for (int32_t col = 0; col < perRow; ++col) {
      TCharacterCacheItem& cell = FCells[size_t(row) * size_t(perRow) + size_t(col)];
      cell.Area =
          TRect{col * FCharSize.cx, row * FCharSize.cy, (col + 1) * FCharSize.cx, (row + 1) * FCharSize.cy};
    }
  // The links are taken only after the resize. FCells must not change its size while list or
  // FCharIndex pointers exist, since its elements would move.
  for (size_t i = 0; i < FCells.size(); ++i) {
    FCells[i].PrevItem = i > 0 ? &FCells[i - 1] : nullptr;
    FCells[i].NextItem = i + 1 < FCells.size() ? &FCells[i + 1] : nullptr;
  }
  FCharCacheBegin = &FCells.front();
  FCharCacheEnd = &FCells.back();
}

HRESULT TZQFastDirectXFont::CreateDeviceObjects(IDirect3DDevice9* ADevice) {
  if (!ADevice) return E_FAIL;
  if (FD3DDevice != ADevice) {
    // The new device is referenced before the old one is released. GrowCache passes FD3DDevice
    // itself, which skips this and keeps the one reference held.
    ADevice->AddRef();
    ReleaseCom(FD3DDevice);
    FD3DDevice = ADevice;
  }
  // A new texture holds no glyphs, so the index and the cells must start empty with it.
  InitCache();
  if (FTexWidth <= 0) return E_FAIL;
  // Direct3D 9Ex devices have no managed pool, so they get a default-pool texture, which must be
  // dynamic to be lockable.
  return FIsD3DDeviceEx
             ? FD3DDevice->CreateTexture(uint32_t(FTexWidth), uint32_t(FTexHeight), 1, D3DUSAGE_DYNAMIC,
                                         D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT, &FFontTexture, nullptr)
             : FD3DDevice->CreateTexture(uint32_t(FTexWidth), uint32_t(FTexHeight), 1, 0, D3DFMT_A4R4G4B4,
                                         D3DPOOL_MANAGED, &FFontTexture, nullptr);
}

HRESULT TZQFastDirectXFont::CreateBuffers() {
  if (!FD3DDevice) return E_FAIL;
  HRESULT hr = FD3DDevice->CreateVertexBuffer(kVertexCount * sizeof(TFontVertex),
                                              D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                              &FFontVB, nullptr);
  if (hr < 0) return hr;
  IDirect3DDevice9& d = *FD3DDevice;
  // Both blocks record the same states: one to capture the caller's values, the other to hold the
  // values for drawing. A state that DrawText changes must be listed here, or it will not be
  // restored.
  for (IDirect3DStateBlock9** block : {&FStateBlockSaved, &FStateBlockDrawText}) {
    if ((hr = d.BeginStateBlock()) < 0) return hr;
    d.SetTexture(0, FFontTexture);
    // The vertex format and stream belong to the block as well, so that the
    // caller's come back after a draw.
    d.SetFVF(kFontFVF);
    d.SetStreamSource(0, FFontVB, 0, sizeof(TFontVertex));
    d.SetRenderState(D3DRS_ZENABLE, 0);
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Drops pixels with almost no alpha. With an opaque colour the smallest non-zero nibble
    // expands to 17 and passes, so only empty texels are rejected.
    d.SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d.SetRenderState(D3DRS_ALPHAREF, 8);
    d.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d.SetRenderState(D3DRS_STENCILENABLE, 0);
    d.SetRenderState(D3DRS_CLIPPING, 1);
    d.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    d.SetRenderState(D3DRS_VERTEXBLEND, 0);
    d.SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, 0);
    d.SetRenderState(D3DRS_FOGENABLE, 0);
    d.SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    // The texels are white, so multiplying gives the vertex colour, with glyph coverage times
    // colour alpha as the alpha.
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    if ((hr = d.EndStateBlock(block)) < 0) return hr;
  }
  return S_OK;
}

// The state blocks refer to the texture and the vertex buffer, so all of them go together.
// FCharIndex is cleared too, as it points into FCells. The device reference is kept, which
// GrowCache needs for rebuilding.
void TZQFastDirectXFont::ReleaseDeviceObjects() {
  ReleaseCom(FFontVB);
  ReleaseCom(FStateBlockSaved);
  ReleaseCom(FStateBlockDrawText);
  ReleaseCom(FFontTexture);
  std::fill(FCharIndex.begin(), FCharIndex.end(), nullptr);
  FCells.clear();
  FCharCacheBegin = FCharCacheEnd = nullptr;
}

void TZQFastDirectXFont::OnLostDevice() {
  ReleaseDeviceObjects();
  ReleaseCom(FD3DDevice);
}

void TZQFastDirectXFont::OnResetDevice(IDirect3DDevice9* ADevice) {
  ReleaseDeviceObjects();
  if (CreateDeviceObjects(ADevice) >= 0) CreateBuffers();
}

// Doubles the atlas and empties the cache. True means the objects were rebuilt, not that they are
// larger: if the doubled size fails, the old size is made again. On true, earlier cell pointers
// are void.
bool TZQFastDirectXFont::GrowCache() {
  const int32_t old = FTexWidth;
  if (old >= int32_t(kMaxTexSide) || 2 * old > VideoFeatures.MaxTextureSize.X ||
      2 * old > VideoFeatures.MaxTextureSize.Y)
    return false;
  LogDebugMessageFmt("Font cache size increased from %d to %d.", {old, 2 * old});
  ReleaseDeviceObjects();
  DeleteGDIObjects();
  if (SetCacheSize(2 * old) < 0 && SetCacheSize(old) < 0) {
    FValid = false;
    return false;
  }
  if (CreateDeviceObjects(FD3DDevice) < 0) return false;
  return CreateBuffers() >= 0;
}

// ---------------------------------------------------------------- glyphs

void TZQFastDirectXFont::Touch(TCharacterCacheItem* AItem) {
  // The last cell has no next item, so the relinking below must not see it. Touching A in the list
  // A, B, C gives B, C, A.
  if (AItem == FCharCacheEnd) return;
  if (AItem->PrevItem)
    AItem->PrevItem->NextItem = AItem->NextItem;
  else
    FCharCacheBegin = AItem->NextItem;
  AItem->NextItem->PrevItem = AItem->PrevItem;
  AItem->PrevItem = FCharCacheEnd;
  AItem->NextItem = nullptr;
  FCharCacheEnd->NextItem = AItem;
  FCharCacheEnd = AItem;
}

// Draws one code point into its cell, stores its texture coordinates and uploads it. The font and
// the bitmap must already be selected into the DC, which CacheWalk's select does.
HRESULT TZQFastDirectXFont::RenderGlyph(TCharacterCacheItem& ACell, uint32_t ACodePoint) {
  char16_t units[2];
  const size_t count = ToUtf16(ACodePoint, units);
  TSize extent;
  // Marks the cell free until drawing is under way, so that after a failed measurement it is not
  // taken for its former glyph.
  ACell.CharCode = 0;
  if (!GetTextExtentPoint32W(FCharBitmapDC, units, int32_t(count), &extent)) return E_FAIL;
  FillRect(FCharBitmapDC, ACell.Area, FBlackBrush);
  // Clipped to the cell: ink beyond it would spoil the neighbours.
  ExtTextOutW(FCharBitmapDC, ACell.Area.Left, ACell.Area.Top, ETO_CLIPPED, &ACell.Area, units,
              uint32_t(count), nullptr);
  ACell.CharCode = ACodePoint;
  // A glyph larger than its cell keeps to the cell, or it would sample the
  // neighbouring glyphs.
  const int32_t w = std::clamp(extent.cx, 0, FCharSize.cx), h = std::clamp(extent.cy, 0, FCharSize.cy);
  // These also carry the glyph's size: at side 256, left 50 and width 12 store 50/256 and 62/256,
  // and the difference times 256 gives 12 back in GetTextInfo and DrawText.
  ACell.TexCoords[0] = float(ACell.Area.Left) / float(FTexWidth);
  ACell.TexCoords[1] = float(ACell.Area.Top) / float(FTexHeight);
  ACell.TexCoords[2] = float(ACell.Area.Left + w) / float(FTexWidth);
  ACell.TexCoords[3] = float(ACell.Area.Top + h) / float(FTexHeight);
  UploadGlyph(ACell);
  return S_OK;
}

void TZQFastDirectXFont::UploadGlyph(const TCharacterCacheItem& ACell) {
  D3DLOCKED_RECT locked;
  if (!FFontTexture || FFontTexture->LockRect(0, &locked, &ACell.Area, 0) < 0) return;
  // The whole cell is copied, not just the glyph's extent, so nothing of the previous glyph
  // remains. The lock covers this cell alone, so pBits is its top left corner, while the source
  // needs the cell's offset.
  const int32_t w = ACell.Area.Width(), h = ACell.Area.Height();
  const size_t pitch = size_t(FTexWidth) * 4;  // the DIB's rows
  for (int32_t y = 0; y < h; ++y)
    BlueToA4R4G4B4(
        FCharBitmapBits + size_t(ACell.Area.Top + y) * pitch + size_t(ACell.Area.Left) * 4,
        reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch)),
        size_t(w));
  FFontTexture->UnlockRect(0);
}

// Gives each cacheable character of the text a cell and moves it to the recently used end. False
// with AGrew set means the atlas was rebuilt and the walk must start again; false without it means
// a broken surrogate pair.
bool TZQFastDirectXFont::CacheWalk(std::u16string_view AText, bool AAllowGrowth, bool& AGrew) {
  AGrew = false;
  bool selected = false;
  HFONT oldFont = nullptr;
  HBITMAP oldBitmap = nullptr;
  // Selected on the first missing glyph only, so a text already in the cache makes no GDI calls
  // here.
  const auto select = [&] {
    if (selected) return;
    oldFont = SelectObject(FCharBitmapDC, FGDIFont);
    oldBitmap = SelectObject(FCharBitmapDC, FCharBitmap);
    SetTextColor(FCharBitmapDC, 0xFFFFFF);
    SetBkColor(FCharBitmapDC, 0);
    // The cell is cleared black before each glyph; no second fill.
    SetBkMode(FCharBitmapDC, TRANSPARENT);
    selected = true;
  };
  const auto deselect = [&] {
    if (!selected) return;
    SelectObject(FCharBitmapDC, oldFont);
    SelectObject(FCharBitmapDC, oldBitmap);
    selected = false;
  };
  bool ok = true;
  for (size_t i = 0; i < AText.size();) {
    uint32_t code = 0;
    size_t length = 0;
    if (!CodePointAt(AText, i, code, length)) {
      ok = false;
      break;
    }
    i += length;
    if (IsControlCode(code) || code > kZQFastFontMaxCodePoint) continue;
    TCharacterCacheItem* cell = FCharIndex[code];
    if (!cell) {
      cell = FCharCacheBegin;
      if (!cell || !FCharBitmapDC) continue;  // no atlas
      // The oldest cell still serves a glyph if its code maps back to it. Only then is growth
      // tried; a free cell is used at once.
      if (cell->CharCode != 0 && FCharIndex[cell->CharCode] == cell) {
        // GrowCache deletes the DC, font and bitmap, so they must not be selected at that point.
        deselect();
        if (AAllowGrowth && GrowCache()) {
          AGrew = true;
          return false;
        }
        // A failed growth may have rebuilt or emptied the list, so the head is read again. If its
        // cell is in use, the old code loses its entry before the cell is drawn over.
        cell = FCharCacheBegin;
        if (!cell || !FCharBitmapDC) continue;
        if (cell->CharCode != 0 && FCharIndex[cell->CharCode] == cell) FCharIndex[cell->CharCode] = nullptr;
      }
      select();
      if (RenderGlyph(*cell, code) >= 0) FCharIndex[code] = cell;
    }
    Touch(cell);
  }
  deselect();
  return ok;
}

// False only for a surrogate without its partner; characters that get no cell do not fail it.
bool TZQFastDirectXFont::CacheText(std::u16string_view AText) {
  // Each growth starts the walk again on the larger atlas. An atlas rebuilt
  // at its old size (the larger one could not be made) is not grown again
  // for this text: the walk would start over for ever.
  bool allowGrowth = true;
  for (;;) {
    const int32_t side = FTexWidth;
    bool grew = false;
    const bool ok = CacheWalk(AText, allowGrowth, grew);
    if (!grew) return ok;
    if (FTexWidth <= side) allowGrowth = false;
  }
}

const TZQFastDirectXFont::TCharacterCacheItem* TZQFastDirectXFont::CachedItem(uint32_t ACodePoint) const {
  return ACodePoint <= kZQFastFontMaxCodePoint ? FCharIndex[ACodePoint] : nullptr;
}

// Runs from the least to the most recently used glyph and leaves out free cells.
std::vector<uint32_t> TZQFastDirectXFont::CachedCodes() const {
  std::vector<uint32_t> codes;
  for (const TCharacterCacheItem* c = FCharCacheBegin; c; c = c->NextItem)
    if (c->CharCode != 0 && FCharIndex[c->CharCode] == c) codes.push_back(c->CharCode);
  return codes;
}

// ---------------------------------------------------------------- layout

TZQTextInfo TZQFastDirectXFont::GetTextInfo(std::u16string_view AText, const TZQDXRect& ARect,
                                            uint32_t AFormat, float AScale) {
  TZQTextInfo info;
  info.Format = AFormat;
  // A scale below 0.01, zero and negative ones included, counts as 1.
  info.Scale = AScale < 0.01f ? 1.0f : AScale;
  if (!CacheText(AText)) return info;
  const float limit = ARect.GetWidth();
  const bool wrap = (AFormat & DT_WORDBREAK) && limit > 0;
  FRowWidthCache.clear();
  size_t rowStart = 0;
  float width = 0, height = 0;
  ptrdiff_t lastBreak = -1;
  float breakWidth = 0, breakHeight = 0;
  bool pending = false;
  const size_t n = AText.size();
  for (size_t i = 0; i < n;) {
    const char16_t c = AText[i];
    // Only the pairs CR LF and LF CR end a line; a lone CR or LF does not.
    const bool lineBreak =
        i + 1 < n && ((c == u'\r' && AText[i + 1] == u'\n') || (c == u'\n' && AText[i + 1] == u'\r'));
    uint32_t code = 0;
    size_t length = 0;
    if (!CodePointAt(AText, i, code, length)) return info;
    if (lineBreak || pending) {
      // A wrap cuts at the last white space, which belongs to neither row. With a limit of 50 and
      // glyphs 10 wide, "aaa bbbb" passes the limit at the second b: the row "aaa" is stored with
      // width 40, its space counted, and the next starts at index 4 with width 20.
      if (pending && lastBreak >= 0) {
        FRowWidthCache.push_back(
            {std::u16string(AText.substr(rowStart, size_t(lastBreak) - rowStart)), breakWidth, breakHeight});
        rowStart = size_t(lastBreak) + 1;
        width -= breakWidth;
        height = breakHeight;
      } else {
        // A blank line has no glyph to give it a height, so it takes the cell's.
        const bool empty = i == rowStart;
        FRowWidthCache.push_back({std::u16string(AText.substr(rowStart, i - rowStart)), width,
                                  empty ? float(FCharSize.cy) : height});
        rowStart = i + 2;
        width = height = 0;
      }
      pending = false;
      lastBreak = -1;
      // The walk goes one step further than the character it handled: over
      // the second unit of the pair, or over the character after a wrap,
      // which then adds no width (its text stays in the row). A surrogate
      // pair is stepped over whole.
      i += lineBreak ? 2 : length;
      continue;
    }
    i += length;
    const TCharacterCacheItem* glyph = Glyph(code);
    if (!glyph) continue;
    width += (glyph->TexCoords[2] - glyph->TexCoords[0]) * float(FTexWidth);
    height = std::max(height, (glyph->TexCoords[3] - glyph->TexCoords[1]) * float(FTexHeight));
    const bool white = IsWhiteSpace(code);
    // Measured at the scale the text is drawn with.
    if (wrap && width * info.Scale > limit && (lastBreak >= 0 || white)) pending = true;
    if (white) lastBreak = ptrdiff_t(i - length), breakWidth = width, breakHeight = height;
  }
  // The rest is stored even if empty, so a text without characters gives one row of height 0.
  FRowWidthCache.push_back({std::u16string(AText.substr(std::min(rowStart, n))), width, height});

  float w = 0, h = 0;
  info.Rows.reserve(FRowWidthCache.size());
  for (auto& row : FRowWidthCache) {
    row.Width *= info.Scale, row.Height *= info.Scale;
    w = std::max(w, row.Width);
    h += row.Height;
    info.Rows.push_back(std::move(row));
  }
  FRowWidthCache.clear();
  info.Valid = true;
  // Places the box of all rows in ARect. With FLeft 0, FRight 200 and w 80, left becomes 60
  // centred and 120 right-aligned; a larger text extends beyond ARect.
  float left = ARect.FLeft, top = ARect.FTop;
  if (AFormat & DT_CENTER)
    left = ARect.FCenter.x - w / 2;
  else if (AFormat & DT_RIGHT)
    left = ARect.FRight - w;
  if (AFormat & DT_VCENTER)
    top = ARect.FCenter.y - h / 2;
  else if (AFormat & DT_BOTTOM)
    top = ARect.FBottom - h;
  info.Rect = TZQDXRect(left, top, left + w, top + h);
  return info;
}

// ---------------------------------------------------------------- drawing

HRESULT TZQFastDirectXFont::DrawText(std::u16string_view AText, const TZQDXRect& ARect, uint32_t AColor,
                                     uint32_t AFormat, float AScale, uint32_t AFlags) {
  return DrawText(AText, GetTextInfo(AText, ARect, AFormat, AScale), AColor, AFlags);
}

HRESULT TZQFastDirectXFont::DrawText(std::u16string_view, const TZQTextInfo& ATextInfo, uint32_t AColor,
                                     uint32_t AFlags) {
  if (!FD3DDevice || !ATextInfo.Valid || !FFontVB || !FStateBlockSaved || !FStateBlockDrawText) return E_FAIL;
  // Capture must come before Apply, or the drawing states would be saved as the caller's. Each
  // return from here on applies FStateBlockSaved first.
  FStateBlockSaved->Capture();
  FStateBlockDrawText->Apply();
  if (AFlags & kZQFastFontLinearFilter) {
    FD3DDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    FD3DDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  }
  HRESULT result = S_OK;
  TFontVertex* v = nullptr;
  uint32_t count = 0;
  const auto lock = [&] {
    void* p = nullptr;
    // Discarding hands out fresh memory, so a batch the device still reads is not overwritten and
    // filling restarts at vertex 0.
    const HRESULT hr = FFontVB->Lock(0, 0, &p, D3DLOCK_DISCARD);
    v = static_cast<TFontVertex*>(p);
    return hr;
  };
  // The buffer must be unlocked before it is drawn, even with no vertices in it. A failed draw is
  // kept as the result while the following batches still go on.
  const auto flush = [&] {
    FFontVB->Unlock();
    if (count > 0) {
      const HRESULT hr = FD3DDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, count / 3);
      if (hr < 0) result = hr;
    }
    count = 0;
  };
  if (const HRESULT hr = lock(); hr < 0) {
    FStateBlockSaved->Apply();
    return hr;
  }
  const float scale = ATextInfo.Scale;
  const float boxWidth = ATextInfo.Rect.GetWidth();
  float y = ATextInfo.Rect.FTop;
  for (const TZQTextInfoRow& row : ATextInfo.Rows) {
    float x = ATextInfo.Rect.FLeft;
    // Centres each row in the box; otherwise rows start at the box's left edge, with DT_RIGHT as
    // well.
    if (ATextInfo.Format & DT_CENTER) x += (boxWidth - row.Width) / 2;
    float rowHeight = row.Text.empty() ? float(FCharSize.cy) : 0.0f;
    const std::u16string_view text = row.Text;
    for (size_t i = 0; i < text.size();) {
      uint32_t code = 0;
      size_t length = 0;
      if (!CodePointAt(text, i, code, length)) {
        // Vertices of the current batch are dropped; batches already flushed stay drawn.
        FFontVB->Unlock();
        FStateBlockSaved->Apply();
        return E_FAIL;
      }
      i += length;
      const TCharacterCacheItem* glyph = Glyph(code);
      if (!glyph) continue;
      const float tu0 = glyph->TexCoords[0], tv0 = glyph->TexCoords[1], tu1 = glyph->TexCoords[2],
                  tv1 = glyph->TexCoords[3];
      const float w = (tu1 - tu0) * float(FTexWidth) * scale, h = (tv1 - tv0) * float(FTexHeight) * scale;
      rowHeight = std::max(rowHeight, h);
      // Direct3D 9 has pixel centres at whole coordinates, so the half-pixel shift puts texels
      // exactly on pixels at scale 1: x = 10 and w = 12 span 9.5 to 21.5.
      const float x0 = x - 0.5f, y0 = y - 0.5f, x1 = x + w - 0.5f, y1 = y + h - 0.5f;
      // Two triangles, both clockwise on the screen, as the state block culls counter-clockwise
      // ones.
      v[count++] = {x0, y1, 0.9f, 1.0f, AColor, tu0, tv1};
      v[count++] = {x0, y0, 0.9f, 1.0f, AColor, tu0, tv0};
      v[count++] = {x1, y1, 0.9f, 1.0f, AColor, tu1, tv1};
      v[count++] = {x1, y0, 0.9f, 1.0f, AColor, tu1, tv0};
      v[count++] = {x1, y1, 0.9f, 1.0f, AColor, tu1, tv1};
      v[count++] = {x0, y0, 0.9f, 1.0f, AColor, tu0, tv0};
      // Flushes when another six vertices would not fit: 1023 glyphs make 6138 and one more still
      // fits, 1024 make 6144 and the batch is drawn.
      if (count > kVertexCount - 6) {
        flush();
        if (const HRESULT hr = lock(); hr < 0) {
          FStateBlockSaved->Apply();
          return hr;
        }
      }
      x += w;
    }
    y += rowHeight;
  }
  flush();
  FStateBlockSaved->Apply();
  return result;
}

// ---------------------------------------------------------------- files

void TZQFastDirectXFont::SaveToFile(const std::string& AFileName) {
  // Writes the GDI bitmap and the device texture side by side, so the two copies of the atlas can
  // be compared. Each is skipped if it does not exist, and write errors are not reported.
  BITMAP info;
  if (FCharBitmapBits && GetBitmap(FCharBitmap, info))
    WriteBmp32(AFileName + ".bmp", FCharBitmapBits, info.bmWidth, info.bmHeight, info.bmWidthBytes);
  if (FFontTexture)
    D3DXSaveTextureToFileW(Utf8ToUtf16(AFileName + ".png").c_str(), D3DXIFF_PNG, FFontTexture, nullptr);
}

}  // namespace duzudora
