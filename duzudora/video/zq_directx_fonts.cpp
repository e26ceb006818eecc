/*
 * Wraps two kinds of Direct3D font in one font object interface, so that device loss, reset and
 * preloading reach either kind the same way. The factory makes the wrappers from a font record,
 * and D3DXFontOf and FastFontOf later lead from a record back to the font inside. Both return
 * borrowed pointers, which the record's font object keeps alive.
 */
#include "duzudora/video/zq_directx_fonts.h"

#include <algorithm>
#include <string>

#include "duzudora/video/zq_directx.h"

namespace duzudora {

TZQD3DXFontObject::~TZQD3DXFontObject() {
  if (FFont) FFont->Release();
}

HRESULT TZQFastFontObject::OnLostDevice() {
  FFont->OnLostDevice();
  return S_OK;
}

// The glyph-cache font needs the device handed in; without one the call fails and leaves the font
// alone.
HRESULT TZQFastFontObject::OnResetDevice() {
  IDirect3DDevice9* device = FDirectX ? FDirectX->D3DDevice() : nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  FFont->OnResetDevice(device);
  return S_OK;
}

HRESULT TZQFastFontObject::PreloadCharacters(uint32_t AFirst, uint32_t ALast) {
  if (AFirst > ALast) return D3DERR_INVALIDCALL;
  std::u16string text;
  for (uint32_t c = AFirst; c <= std::min(ALast, kZQFastFontMaxCodePoint); ++c) {
    // Lone surrogates are no characters, and 0xDBFF followed by 0xDC00 would read as a pair.
    if (c >= 0xD800 && c < 0xE000) continue;
    if (c < 0x10000) {
      text += char16_t(c);
    } else {
      // U+1F600 leaves 0xF600 after the subtraction, giving 0xD83D and 0xDE00.
      text += char16_t(0xD800 + ((c - 0x10000) >> 10));
      text += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return FFont->GetTextInfo(text, TZQDXRect(), 0, 1.0f).Valid ? S_OK : E_FAIL;
}

ID3DXFont* D3DXFontOf(const TZQDirectXFont* ARecord) {
  if (!ARecord || ARecord->FontType != TZQDirectXFontType::ftNormal) return nullptr;
  const auto* object = dynamic_cast<const TZQD3DXFontObject*>(ARecord->Font.get());
  return object ? object->Font() : nullptr;
}

IZQFastDirectXFont* FastFontOf(const TZQDirectXFont* ARecord) {
  if (!ARecord || ARecord->FontType != TZQDirectXFontType::ftFast) return nullptr;
  const auto* object = dynamic_cast<const TZQFastFontObject*>(ARecord->FastFont.get());
  return object ? object->Font().get() : nullptr;
}

namespace {

class TZQStandardFontFactory : public TZQDirectXFontFactory {
 public:
  HRESULT CreateFont(TZQDirectX& ADirectX, const TZQDirectXFont& ARecord, int32_t AHeight,
                     IZQDirectXFontObjectPtr& AFont) override {
    ID3DXFont* font = nullptr;
    const HRESULT hr =
        D3DXCreateFontW(ADirectX.D3DDevice(), AHeight, uint32_t(ARecord.Width), ARecord.Weight,
                        ARecord.MipLevels, ARecord.Italic != 0, ARecord.CharSet, ARecord.OutputPrecision,
                        ARecord.Quality, ARecord.PitchAndFamily, ARecord.Name.c_str(), &font);
    if (hr < 0) return hr;
    // The wrapper takes over the reference that D3DX handed out, so none is released here.
    AFont = std::make_shared<TZQD3DXFontObject>(font);
    return hr;
  }
  HRESULT CreateFastFont(TZQDirectX& ADirectX, const TZQDirectXFont& ARecord, int32_t AHeight,
                         IZQDirectXFontObjectPtr& AFont) override {
    if (!ADirectX.D3DDevice()) return D3DERR_INVALIDCALL;
    // A negative height becomes 0, since -12 as unsigned would be 4294967284.
    auto font =
        CreateFastDirectXFont(ADirectX.D3DDevice(), uint32_t(std::max(AHeight, 0)), ARecord.Weight,
                              ARecord.Italic != 0, ARecord.CharSet, ARecord.OutputPrecision, ARecord.Quality,
                              ARecord.PitchAndFamily, ARecord.Name.c_str(), ARecord.InitialCacheSize);
    // Keeps a plain pointer to ADirectX, which must outlive the font object.
    AFont = std::make_shared<TZQFastFontObject>(std::move(font), &ADirectX);
    return S_OK;
  }
};

}  // namespace

std::shared_ptr<TZQDirectXFontFactory> MakeDirectXFontFactory() {
  return std::make_shared<TZQStandardFontFactory>();
}

}  // namespace duzudora
