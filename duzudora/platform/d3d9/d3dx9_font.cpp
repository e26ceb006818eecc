#include <algorithm>
#include <cmath>
#include <limits>

#include "duzudora/platform/d3d9/d3dx9.h"

namespace duzudora {

namespace {

bool IsIdentity(const D3DMATRIX& M) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (M.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
  return true;
}

// The x-y part of a sprite transform (row vectors) and its inverse.
struct TAffine2D {
  double A, B, C, D, TX, TY;
  void Apply(double X, double Y, double& OX, double& OY) const {
    OX = X * A + Y * C + TX;
    OY = X * B + Y * D + TY;
  }
  bool Invert(TAffine2D& AOut) const {
    const double det = A * D - B * C;
    if (!std::isfinite(det) || std::fabs(det) < 1e-9) return false;
    AOut.A = D / det, AOut.B = -B / det, AOut.C = -C / det, AOut.D = A / det;
    AOut.TX = -(TX * AOut.A + TY * AOut.C);
    AOut.TY = -(TX * AOut.B + TY * AOut.D);
    return std::isfinite(AOut.A) && std::isfinite(AOut.B) && std::isfinite(AOut.C) && std::isfinite(AOut.D) &&
           std::isfinite(AOut.TX) && std::isfinite(AOut.TY);
  }
};

// The bound of ARect's corners through AMap, as doubles.
void MappedBound(const TAffine2D& AMap, double L, double T, double R, double B, double& OL, double& OT,
                 double& OR, double& OB) {
  const double xs[] = {L, R, R, L}, ys[] = {T, T, B, B};
  OL = OT = std::numeric_limits<double>::infinity();
  OR = OB = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < 4; ++i) {
    double x, y;
    AMap.Apply(xs[i], ys[i], x, y);
    OL = std::min(OL, x), OT = std::min(OT, y), OR = std::max(OR, x), OB = std::max(OB, y);
  }
}

int32_t ClampToInt(double V) {
  return int32_t(std::clamp(V, double(std::numeric_limits<int32_t>::min() / 2),
                            double(std::numeric_limits<int32_t>::max() / 2)));
}

// One target pixel under a glyph: GDI's blend of the text colour by the
// coverage (0 .. 255), which the colour's alpha scales as a blended glyph
// quad of the device would.
void BlendGlyphPixel(uint8_t* APixel, uint32_t ACoverage, D3DCOLOR AColor) {
  const uint32_t c = (ACoverage * (AColor >> 24) + 127) / 255;
  const uint32_t rgb[3] = {AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF};
  for (int i = 0; i < 3; ++i) APixel[i] = uint8_t((APixel[i] * (255 - c) + rgb[i] * c + 127) / 255);
}

// Translucent text without a transform: the glyphs' coverage rendered white
// on black at the target's size, then blended into the target.
int32_t DrawTranslucentText(IDirect3DSurface9* ASurface, HFONT AFont, const char16_t* AText, int32_t ACount,
                            RECT* ARect, uint32_t AFormat, D3DCOLOR AColor) {
  D3DSURFACE_DESC desc;
  ASurface->GetDesc(&desc);
  void* bits = nullptr;
  HBITMAP coverage = CreateDIBSection32(int32_t(desc.Width), int32_t(desc.Height), &bits);
  if (!coverage) return 0;
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, coverage);
  SelectObject(dc, AFont);
  SetTextColor(dc, 0xFFFFFFu);
  const int32_t height = duzudora::DrawTextW(dc, AText, ACount, ARect, AFormat);
  SelectObject(dc, static_cast<HFONT>(nullptr));
  SelectObject(dc, static_cast<HBITMAP>(nullptr));
  DeleteDC(dc);
  const auto* cover = static_cast<const uint8_t*>(bits);
  for (uint32_t y = 0; y < desc.Height; ++y) {
    uint8_t* row = ASurface->Bits() + size_t(y) * size_t(ASurface->Pitch());
    for (uint32_t x = 0; x < desc.Width; ++x) {
      // Blue of white text on black is the glyph's coverage.
      const uint32_t c = cover[(size_t(y) * desc.Width + x) * 4];
      if (c != 0) BlendGlyphPixel(row + size_t(x) * 4, c, AColor);
    }
  }
  DeleteObject(coverage);
  return height;
}

}  // namespace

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

int32_t ID3DXFont::DrawTextW(ID3DXSprite* sprite, const char16_t* text, int32_t count, RECT* rect,
                             uint32_t format, D3DCOLOR color) {
  if (FLost || !text) return 0;
  if (sprite && sprite->InBatch() && !(format & DT_CALCRECT)) {
    D3DMATRIX transform;
    sprite->GetTransform(&transform);
    if (!IsIdentity(transform)) return DrawTransformed(transform, text, count, rect, format, color);
  }
  RECT whole{0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
  RECT* target = rect ? rect : &whole;
  if (!rect) format |= DT_NOCLIP;
  if (format & DT_CALCRECT) return duzudora::DrawTextW(FMeasureDC, text, count, target, format);
  IDirect3DSurface9* surface = nullptr;
  if (FDevice->GetRenderTarget(0, &surface) < 0 || !surface) return 0;
  HDC dc = nullptr;
  int32_t height = 0;
  if (surface->GetDC(&dc) >= 0) {
    if ((color >> 24) == 0xFF) {
      SelectObject(dc, FFont);
      // D3DCOLOR is ARGB, COLORREF has red in the low byte.
      SetTextColor(dc, ((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16));
      height = duzudora::DrawTextW(dc, text, count, target, format);
      SelectObject(dc, static_cast<HFONT>(nullptr));
    } else {
      height = DrawTranslucentText(surface, FFont, text, count, target, format, color);
    }
    surface->ReleaseDC(dc);
  }
  surface->Release();
  return height;
}

int32_t ID3DXFont::DrawTransformed(const D3DMATRIX& transform, const char16_t* text, int32_t count,
                                   RECT* rect, uint32_t format, D3DCOLOR color) {
  // The text is laid out in the sprite's own space as without a transform,
  // its coverage rendered into a bitmap, and every target pixel whose
  // centre maps back into a covered pixel blended as GDI blends a glyph.
  const TAffine2D map{transform.m[0][0], transform.m[0][1], transform.m[1][0],
                      transform.m[1][1], transform.m[3][0], transform.m[3][1]};
  TAffine2D back;
  RECT measured{0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
  const uint32_t aligns = DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM;
  const int32_t height =
      duzudora::DrawTextW(FMeasureDC, text, count, &measured, (format & ~aligns) | DT_CALCRECT);
  if (height <= 0 || !map.Invert(back)) return height;
  // Without a rect the text sits in its own box at the origin.
  const RECT layout = rect ? *rect : RECT{0, 0, measured.Right, measured.Bottom};
  const bool clipped = rect && !(format & DT_NOCLIP);
  // Where glyphs may land: the layout rect, and when not clipped anything a
  // text of the measured size may reach from it; anti-aliasing may spill a
  // pixel past the measured box.
  constexpr int32_t kSpill = 2;
  // A transform that shrinks the text to almost nothing would need a huge
  // bitmap for the few pixels it covers; such text is left out.
  constexpr int64_t kLargestCoverage = int64_t(1) << 24;
  const int64_t grow = clipped ? 0 : (rect ? int64_t(measured.Right) + measured.Bottom : 0) + kSpill;
  double inkL = double(layout.Left) - grow, inkT = double(layout.Top) - grow;
  double inkR = double(layout.Right) + grow, inkB = double(layout.Bottom) + grow;

  IDirect3DSurface9* surface = nullptr;
  if (FDevice->GetRenderTarget(0, &surface) < 0 || !surface) return 0;
  D3DSURFACE_DESC desc;
  surface->GetDesc(&desc);
  HDC targetDC = nullptr;
  if (surface->GetDC(&targetDC) < 0) {
    surface->Release();
    return 0;
  }
  // Only the part of the layout that can reach the target is rendered.
  double bl, bt, br, bb;
  MappedBound(back, 0, 0, desc.Width, desc.Height, bl, bt, br, bb);
  inkL = std::max(inkL, std::floor(bl) - 1), inkT = std::max(inkT, std::floor(bt) - 1);
  inkR = std::min(inkR, std::ceil(br) + 1), inkB = std::min(inkB, std::ceil(bb) + 1);
  const int32_t left = ClampToInt(std::floor(inkL)), top = ClampToInt(std::floor(inkT));
  const int64_t width = int64_t(std::ceil(inkR)) - left, rows = int64_t(std::ceil(inkB)) - top;
  void* bits = nullptr;
  HBITMAP coverage = width > 0 && rows > 0 && width * rows <= kLargestCoverage
                         ? CreateDIBSection32(int32_t(width), int32_t(rows), &bits)
                         : nullptr;
  if (coverage) {
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, coverage);
    SelectObject(dc, FFont);
    SetTextColor(dc, 0xFFFFFFu);
    const auto shift = [](int32_t V, int32_t AOrigin) {
      return int32_t(std::clamp<int64_t>(int64_t(V) - AOrigin, std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max()));
    };
    RECT local{shift(layout.Left, left), shift(layout.Top, top), shift(layout.Right, left),
               shift(layout.Bottom, top)};
    duzudora::DrawTextW(dc, text, count, &local, rect ? format : format | DT_NOCLIP);
    SelectObject(dc, static_cast<HFONT>(nullptr));
    SelectObject(dc, static_cast<HBITMAP>(nullptr));
    DeleteDC(dc);

    double ol, ot, orr, ob;
    MappedBound(map, left, top, double(left) + double(width), double(top) + double(rows), ol, ot, orr, ob);
    const int32_t x0 = int32_t(std::clamp(std::floor(ol), 0.0, double(desc.Width)));
    const int32_t x1 = int32_t(std::clamp(std::ceil(orr), 0.0, double(desc.Width)));
    const int32_t y0 = int32_t(std::clamp(std::floor(ot), 0.0, double(desc.Height)));
    const int32_t y1 = int32_t(std::clamp(std::ceil(ob), 0.0, double(desc.Height)));
    const auto* cover = static_cast<const uint8_t*>(bits);
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* row = surface->Bits() + size_t(y) * size_t(surface->Pitch());
      for (int32_t x = x0; x < x1; ++x) {
        double u, v;
        back.Apply(x + 0.5, y + 0.5, u, v);
        const double cu = std::floor(u) - left, cv = std::floor(v) - top;
        if (cu < 0 || cv < 0 || cu >= double(width) || cv >= double(rows)) continue;
        // Blue of white text on black is the glyph's coverage.
        const uint32_t c = cover[(size_t(cv) * size_t(width) + size_t(cu)) * 4];
        if (c != 0) BlendGlyphPixel(row + size_t(x) * 4, c, color);
      }
    }
    DeleteObject(coverage);
  }
  surface->ReleaseDC(targetDC);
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
