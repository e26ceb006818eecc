#pragma once
// A font that draws text on a Direct3D 9 device from its own glyph atlas:
// each code point a text needs is rendered once with GDI into a square cell
// of a memory bitmap, uploaded into an A4R4G4B4 texture and then drawn as
// two textured triangles from a dynamic vertex buffer. Cells are reused
// least recently used first once the atlas cannot grow any more (it doubles
// up to 2048 x 2048 or the hardware's limit). The font lays out text itself
// (rows, word wrap, alignment) and rebuilds its device objects after a reset.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

struct TZQTextInfoRow {
  std::u16string Text;
  float Width = 0, Height = 0;  // scaled
};

struct TZQTextInfo {
  TZQDXRect Rect;  // the laid-out text box
  std::vector<TZQTextInfoRow> Rows;
  float Scale = 1.0f;
  bool Valid = false;
  uint32_t Format = 0;  // DT_ flags
};

// Code points above this are neither cached nor drawn.
inline constexpr uint32_t kZQFastFontMaxCodePoint = 78895;
// Draw flag: sample the atlas with linear filtering for this draw.
inline constexpr uint32_t kZQFastFontLinearFilter = 8;

class IZQFastDirectXFont {
 public:
  virtual ~IZQFastDirectXFont() = default;
  virtual bool IsValid() = 0;
  // E_FAIL without a device or for an info that is not valid.
  virtual HRESULT DrawText(std::u16string_view AText, const TZQTextInfo& ATextInfo, uint32_t AColor,
                           uint32_t AFlags) = 0;
  virtual HRESULT DrawText(std::u16string_view AText, const TZQDXRect& ARect, uint32_t AColor,
                           uint32_t AFormat, float AScale, uint32_t AFlags) = 0;
  // Caches the text's glyphs and lays it out in ARect by the DT_CENTER,
  // DT_RIGHT, DT_VCENTER, DT_BOTTOM and DT_WORDBREAK flags.
  virtual TZQTextInfo GetTextInfo(std::u16string_view AText, const TZQDXRect& ARect, uint32_t AFormat,
                                  float AScale) = 0;
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice(IDirect3DDevice9* ADevice) = 0;
  // AFileName + ".bmp" (the GDI atlas) and AFileName + ".png" (the texture).
  virtual void SaveToFile(const std::string& AFileName) = 0;
};
using IZQFastDirectXFontPtr = std::shared_ptr<IZQFastDirectXFont>;

class TZQFastDirectXFont : public IZQFastDirectXFont {
 public:
  struct TFontData {
    int32_t Flags = 0;
    int32_t Italic = 0;
    uint32_t Height = 0, Weight = 0, CharSet = 0, Quality = 0;
    char16_t FontName[80] = {};
    uint32_t PitchAndFamily = 0, OutputPrecision = 0;
  };
  struct TCharacterCacheItem {
    TRect Area;  // the cell in atlas pixels
    uint32_t CharCode = 0;
    TCharacterCacheItem* PrevItem = nullptr;  // towards the older end
    TCharacterCacheItem* NextItem = nullptr;  // towards the newer end
    float TexCoords[4] = {};                  // tu0, tv0, tu1, tv1
  };
  using PCharacterCacheItem = TCharacterCacheItem*;

  TZQFastDirectXFont(IDirect3DDevice9* AD3DDevice, uint32_t AHeight, uint32_t AWeight, bool AItalic,
                     uint32_t ACharSet, uint32_t AOutputPrecision, uint32_t AQuality,
                     uint32_t APitchAndFamily, const char16_t* AFontName,
                     TZQInitialFontCacheSize AInitialCacheSize);
  ~TZQFastDirectXFont() override;
  TZQFastDirectXFont(const TZQFastDirectXFont&) = delete;
  TZQFastDirectXFont& operator=(const TZQFastDirectXFont&) = delete;

  bool IsValid() override { return FValid; }
  HRESULT DrawText(std::u16string_view AText, const TZQTextInfo& ATextInfo, uint32_t AColor,
                   uint32_t AFlags) override;
  HRESULT DrawText(std::u16string_view AText, const TZQDXRect& ARect, uint32_t AColor, uint32_t AFormat,
                   float AScale, uint32_t AFlags) override;
  TZQTextInfo GetTextInfo(std::u16string_view AText, const TZQDXRect& ARect, uint32_t AFormat,
                          float AScale) override;
  void OnLostDevice() override;
  void OnResetDevice(IDirect3DDevice9* ADevice) override;
  void SaveToFile(const std::string& AFileName) override;

  const TFontData& FontData() const { return FFontData; }
  TSize CharSize() const { return FCharSize; }
  int32_t TexWidth() const { return FTexWidth; }
  int32_t TexHeight() const { return FTexHeight; }
  IDirect3DTexture9* FontTexture() const { return FFontTexture; }
  // The cell holding the code point; null when it is not cached.
  const TCharacterCacheItem* CachedItem(uint32_t ACodePoint) const;
  // Least recently used first.
  std::vector<uint32_t> CachedCodes() const;

 private:
  HRESULT SetCacheSize(int32_t ASize);
  void DeleteGDIObjects();
  HRESULT CreateDeviceObjects(IDirect3DDevice9* ADevice);
  HRESULT CreateBuffers();
  void ReleaseDeviceObjects();
  void InitCache();
  bool GrowCache();
  bool CacheText(std::u16string_view AText);
  bool CacheWalk(std::u16string_view AText, bool AAllowGrowth, bool& AGrew);
  HRESULT RenderGlyph(TCharacterCacheItem& ACell, uint32_t ACodePoint);
  void UploadGlyph(const TCharacterCacheItem& ACell);
  void Touch(TCharacterCacheItem* AItem);
  // A cached glyph's size in atlas pixels; null when not drawable.
  const TCharacterCacheItem* Glyph(uint32_t ACodePoint) const {
    return !IsControlCode(ACodePoint) && ACodePoint <= kZQFastFontMaxCodePoint ? FCharIndex[ACodePoint]
                                                                               : nullptr;
  }
  static constexpr bool IsControlCode(uint32_t ACode) {
    return ACode < 0x20 || (ACode >= 0x7F && ACode < 0xA0);
  }

  bool FValid = false;
  TSize FCharSize;
  TFontData FFontData;
  // Layout rows; grows with the text instead of a fixed count.
  std::vector<TZQTextInfoRow> FRowWidthCache;
  IDirect3DVertexBuffer9* FFontVB = nullptr;
  IDirect3DDevice9* FD3DDevice = nullptr;
  bool FIsD3DDeviceEx = false;
  IDirect3DStateBlock9* FStateBlockSaved = nullptr;
  IDirect3DStateBlock9* FStateBlockDrawText = nullptr;
  HFONT FGDIFont = nullptr;
  HBRUSH FBlackBrush = nullptr;
  HBITMAP FCharBitmap = nullptr;
  HDC FCharBitmapDC = nullptr;
  uint8_t* FCharBitmapBits = nullptr;
  int32_t FTexWidth = 0, FTexHeight = 0;
  IDirect3DTexture9* FFontTexture = nullptr;
  std::vector<PCharacterCacheItem> FCharIndex;  // one per code point 0 .. kZQFastFontMaxCodePoint
  std::vector<TCharacterCacheItem> FCells;
  PCharacterCacheItem FCharCacheEnd = nullptr;    // most recently used
  PCharacterCacheItem FCharCacheBegin = nullptr;  // least recently used
};

IZQFastDirectXFontPtr CreateFastDirectXFont(IDirect3DDevice9* AD3DDevice, uint32_t AHeight, uint32_t AWeight,
                                            bool AItalic, uint32_t ACharSet, uint32_t AOutputPrecision,
                                            uint32_t AQuality, uint32_t APitchAndFamily,
                                            const char16_t* AFontName,
                                            TZQInitialFontCacheSize AInitialCacheSize);

}  // namespace duzudora
