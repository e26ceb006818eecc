#include <limits>

#include "duzudora/platform/d3d9/d3dx9.h"

namespace duzudora {

ID3DXFont::ID3DXFont(IDirect3DDevice9* device, HFONT font)
    : FDevice(device), FFont(font), FMeasureDC(CreateCompatibleDC(nullptr)) {
  FDevice->AddRef();
  SelectObject(FMeasureDC, FFont);
}

ID3DXFont::~ID3DXFont() {
  SelectObject(FMeasureDC, static_cast<HFONT>(nullptr));
  DeleteDC(FMeasureDC);
  DeleteObject(FFont);
  FDevice->Release();
}

int32_t ID3DXFont::DrawTextW(ID3DXSprite*, const char16_t* text, int32_t count, RECT* rect, uint32_t format,
                             D3DCOLOR color) {
  if (FLost || !text) return 0;
  RECT whole{0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
  RECT* target = rect ? rect : &whole;
  if (!rect) format |= DT_NOCLIP;
  if (format & DT_CALCRECT) return duzudora::DrawTextW(FMeasureDC, text, count, target, format);
  IDirect3DSurface9* surface = nullptr;
  if (FDevice->GetRenderTarget(0, &surface) < 0 || !surface) return 0;
  HDC dc = nullptr;
  int32_t height = 0;
  if (surface->GetDC(&dc) >= 0) {
    SelectObject(dc, FFont);
    // D3DCOLOR is ARGB, COLORREF has red in the low byte.
    SetTextColor(dc, ((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16));
    height = duzudora::DrawTextW(dc, text, count, target, format);
    SelectObject(dc, static_cast<HFONT>(nullptr));
    surface->ReleaseDC(dc);
  }
  surface->Release();
  return height;
}

HRESULT ID3DXFont::PreloadCharacters(uint32_t first, uint32_t last) {
  // Glyphs are rendered from the face on demand; the range is only checked.
  return first <= last ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT ID3DXFont::OnLostDevice() {
  FLost = true;
  return D3D_OK;
}

HRESULT ID3DXFont::OnResetDevice() {
  FLost = false;
  return D3D_OK;
}

HRESULT ID3DXFont::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = FDevice;
  FDevice->AddRef();
  return D3D_OK;
}

HRESULT D3DXCreateFontW(IDirect3DDevice9* device, int32_t height, uint32_t width, uint32_t weight, uint32_t,
                        bool italic, uint32_t charSet, uint32_t outputPrecision, uint32_t quality,
                        uint32_t pitchAndFamily, const char16_t* faceName, ID3DXFont** font) {
  if (font) *font = nullptr;
  if (!device || !font) return D3DERR_INVALIDCALL;
  HFONT f = CreateFontW(height, int32_t(width), 0, 0, int32_t(weight), italic ? 1 : 0, 0, 0, charSet,
                        outputPrecision, 0, quality, pitchAndFamily, faceName);
  if (!f) return D3DERR_NOTAVAILABLE;
  *font = new ID3DXFont(device, f);
  return D3D_OK;
}

}  // namespace duzudora
