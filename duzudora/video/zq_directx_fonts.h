#pragma once
// The font objects of the resource store's font records and the factory
// that makes them: a D3DX font for ftNormal records and the glyph-cache font
// for ftFast records.
#include <memory>

#include "duzudora/platform/d3d9/d3dx9.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_fast_directx_font.h"

namespace duzudora {

class TZQD3DXFontObject : public IZQDirectXFontObject {
 public:
  // Takes over the caller's reference.
  explicit TZQD3DXFontObject(ID3DXFont* AFont) : FFont(AFont) {}
  ~TZQD3DXFontObject() override;
  TZQD3DXFontObject(const TZQD3DXFontObject&) = delete;
  TZQD3DXFontObject& operator=(const TZQD3DXFontObject&) = delete;
  HRESULT OnLostDevice() override { return FFont->OnLostDevice(); }
  HRESULT OnResetDevice() override { return FFont->OnResetDevice(); }
  HRESULT PreloadCharacters(uint32_t AFirst, uint32_t ALast) override {
    return FFont->PreloadCharacters(AFirst, ALast);
  }
  ID3DXFont* Font() const { return FFont; }

 private:
  ID3DXFont* FFont;
};

// Resets the glyph-cache font on the device of its record's TZQDirectX.
class TZQFastFontObject : public IZQDirectXFontObject {
 public:
  TZQFastFontObject(IZQFastDirectXFontPtr AFont, TZQDirectX* ADirectX)
      : FFont(std::move(AFont)), FDirectX(ADirectX) {}
  HRESULT OnLostDevice() override;
  HRESULT OnResetDevice() override;
  // Renders the glyphs of the range (at most the code points it caches).
  HRESULT PreloadCharacters(uint32_t AFirst, uint32_t ALast) override;
  const IZQFastDirectXFontPtr& Font() const { return FFont; }

 private:
  IZQFastDirectXFontPtr FFont;
  TZQDirectX* FDirectX;
};

// The D3DX or glyph-cache font of a record; null when the record holds no
// font of that kind.
ID3DXFont* D3DXFontOf(const TZQDirectXFont* ARecord);
IZQFastDirectXFont* FastFontOf(const TZQDirectXFont* ARecord);

// The factory the store uses unless another one is installed.
std::shared_ptr<TZQDirectXFontFactory> MakeDirectXFontFactory();

}  // namespace duzudora
