// Copies and fills: StretchRect, GetRenderTargetData, ColorFill and Clear.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3d9_device_internal.h"
#include "duzudora/platform/d3d9/d3d9_format.h"
#include "duzudora/platform/d3d9/d3d9_raster.h"

namespace duzudora {

// ---------------------------------------------------------------- copies and fills

namespace {

// Blends the four pixels around (u, v), which counts from the corner of r with whole numbers at
// pixel centres. Clamping to r first keeps pixels outside the source rect from bleeding into the
// edges of a stretched picture.
uint32_t Bilinear(IDirect3DSurface9* s, const RECT& r, double u, double v) {
  const auto& d = s->Desc();
  u = std::clamp(u, 0.0, double(r.Width() - 1));
  v = std::clamp(v, 0.0, double(r.Height() - 1));
  const int32_t x0 = int32_t(u), y0 = int32_t(v);
  // In the last column or row the second neighbour falls back on the first, so no read passes the
  // edge of r. With a width of 4 and u = 3, x0 and x1 are both 3 and fx is 0.
  const int32_t x1 = std::min(x0 + 1, r.Width() - 1), y1 = std::min(y0 + 1, r.Height() - 1);
  const double fx = u - x0, fy = v - y0;
  const auto at = [&](int32_t x, int32_t y) {
    return D3D9ReadPixel(s->Bits(), s->Pitch(), d.Height, d.Format, r.Left + x, r.Top + y);
  };
  const uint32_t c00 = at(x0, y0), c10 = at(x1, y0), c01 = at(x0, y1), c11 = at(x1, y1);
  uint32_t out = 0;
  // Each 8-bit channel is weighted on its own. The weights sum to 1, so a rounded value stays
  // within 0 to 255 and cannot spill into the next channel.
  for (int shift = 0; shift < 32; shift += 8) {
    const auto ch = [&](uint32_t c) { return double((c >> shift) & 0xFF); };
    const double value =
        (1 - fy) * ((1 - fx) * ch(c00) + fx * ch(c10)) + fy * ((1 - fx) * ch(c01) + fx * ch(c11));
    out |= uint32_t(std::lround(value)) << shift;
  }
  return out;
}

// Right and Bottom are exclusive, so rects that only share an edge do not overlap: columns 0 to 4
// and 4 to 8 are disjoint.
bool Overlap(const RECT& a, const RECT& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Writes without bounds checks, so r must already lie inside the surface: ColorFill checks it with
// InSurface, Clear cuts it with Intersect.
void FillRect(IDirect3DSurface9* s, const RECT& r, D3DCOLOR color) {
  const auto& d = s->Desc();
  const auto info = D3D9FormatOf(d.Format);
  if (info.Rgb) {
    // The colour encoded once, then repeated along each row.
    uint8_t pixel[4] = {};
    D3D9WritePixel(pixel, 4, d.Format, 0, 0, color);
    const size_t bpp = info.BytesPerPixel, width = size_t(r.Right - r.Left);
    uint32_t word;
    std::memcpy(&word, pixel, 4);
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      uint8_t* row = s->Bits() + size_t(y) * s->Pitch() + size_t(r.Left) * bpp;
      if (bpp == 4)
        for (size_t x = 0; x < width; ++x) std::memcpy(row + x * 4, &word, 4);
      else
        for (size_t x = 0; x < width; ++x) std::memcpy(row + x * bpp, pixel, bpp);
    }
    return;
  }
  uint8_t Y, U, V;
  D3D9RgbToYuv(color, Y, U, V);
  uint8_t* bits = s->Bits();
  const int32_t pitch = s->Pitch();
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x) {
      uint8_t* row = bits + size_t(y) * pitch;
      switch (info.Planes) {
        case D3D9Planes::YUY2:
          row[x * 2] = Y;
          // Two neighbouring pixels share one U and one V, so x is rounded down to the even pixel
          // of its pair. For x = 5, Y goes to byte 10, U to 9 and V to 11. A rect with an odd edge
          // therefore also recolours the pixel just outside it.
          row[(x & ~1) * 2 + 1] = U;
          row[(x & ~1) * 2 + 3] = V;
          break;
        case D3D9Planes::YV12: {
          row[x] = Y;
          // The V plane follows the luma rows and the U plane follows V, both at half the pitch.
          // With pitch 8 and height 4, V starts at byte 32 and U at 40; pixel (5, 3) has c = 6,
          // which gives bytes 38 and 46.
          uint8_t* v = bits + size_t(pitch) * d.Height;
          uint8_t* u = v + size_t(pitch / 2) * ((d.Height + 1) / 2);
          const size_t c = size_t(y / 2) * (pitch / 2) + x / 2;
          u[c] = U, v[c] = V;
          break;
        }
        case D3D9Planes::NV12: {
          row[x] = Y;
          // Here the chroma rows have the full pitch and hold U and V side by side. With pitch 8
          // and height 4, pixel (5, 3) puts U at 32 + 8 + 4 = 44 and V at 45.
          uint8_t* uv = bits + size_t(pitch) * d.Height + size_t(y / 2) * pitch + (x & ~1);
          uv[0] = U, uv[1] = V;
          break;
        }
        default:
          break;
      }
    }
}

// Cuts r in place. When it returns false, r may be left inverted and must not be used.
bool Intersect(RECT& r, const RECT& clip) {
  r.Left = std::max(r.Left, clip.Left), r.Top = std::max(r.Top, clip.Top);
  r.Right = std::min(r.Right, clip.Right), r.Bottom = std::min(r.Bottom, clip.Bottom);
  return r.Left < r.Right && r.Top < r.Bottom;
}

}  // namespace

// Reads each destination pixel's source through ARGB, which is how a YUV source ends up in an RGB
// destination. All checks come before the first write, so a refused call changes no pixels.
HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                      IDirect3DSurface9* dest, const RECT* destRect,
                                      D3DTEXTUREFILTERTYPE filter) {
  Guard g(Mutex());
  if (!source || !dest || filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  const auto &sd = source->Desc(), &dd = dest->Desc();
  const auto si = D3D9FormatOf(sd.Format), di = D3D9FormatOf(dd.Format);
  if (sd.Pool != D3DPOOL_DEFAULT || dd.Pool != D3DPOOL_DEFAULT || si.Planes == D3D9Planes::None || si.Depth ||
      !di.Rgb || source->FLocked || dest->FLocked)
    return D3DERR_INVALIDCALL;
  // Texture levels take part only as render targets.
  if ((source->FContainer && !IsRenderTarget(source)) || (dest->FContainer && !IsRenderTarget(dest)))
    return D3DERR_INVALIDCALL;
  const RECT s = sourceRect ? *sourceRect : Whole(sd), d = destRect ? *destRect : Whole(dd);
  if (!InSurface(s, sd) || !InSurface(d, dd)) return D3DERR_INVALIDCALL;
  // A plain surface takes an exact copy only.
  if (!IsRenderTarget(dest) && (sd.Format != dd.Format || s.Width() != d.Width() || s.Height() != d.Height()))
    return D3DERR_INVALIDCALL;
  // The copy runs pixel by pixel without a buffer, so overlapping rects would read pixels it had
  // already overwritten.
  if (source == dest && Overlap(s, d)) return D3DERR_INVALIDCALL;
  const double scaleX = double(s.Width()) / d.Width(), scaleY = double(s.Height()) / d.Height();
  for (int32_t y = 0; y < d.Height(); ++y)
    for (int32_t x = 0; x < d.Width(); ++x) {
      uint32_t argb;
      if (filter == D3DTEXF_LINEAR) {
        // Maps pixel centres to pixel centres. Shrinking 4 columns to 2 gives u = 0.5 for x = 0,
        // midway between the first two; enlarging 2 to 4 gives -0.25, which Bilinear clamps to 0.
        argb = Bilinear(source, s, (x + 0.5) * scaleX - 0.5, (y + 0.5) * scaleY - 0.5);
      } else {
        // The same centre mapping in whole numbers: 4 columns to 2 picks columns 1 and 3. The
        // result stays below the source width, and the product is formed in 64 bits so that large
        // sizes do not overflow.
        const int32_t sx = s.Left + int32_t(int64_t(2 * x + 1) * s.Width() / (2 * d.Width()));
        const int32_t sy = s.Top + int32_t(int64_t(2 * y + 1) * s.Height() / (2 * d.Height()));
        argb = D3D9ReadPixel(source->Bits(), source->Pitch(), sd.Height, sd.Format, sx, sy);
      }
      D3D9WritePixel(dest->Bits(), dest->Pitch(), dd.Format, d.Left + x, d.Top + y, argb);
    }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  Guard g(Mutex());
  if (!renderTarget || !dest || !IsRenderTarget(renderTarget) || dest->FLocked || renderTarget->FLocked)
    return D3DERR_INVALIDCALL;
  const auto &sd = renderTarget->Desc(), &dd = dest->Desc();
  if (dd.Pool != D3DPOOL_SYSTEMMEM || sd.Width != dd.Width || sd.Height != dd.Height ||
      sd.Format != dd.Format)
    return D3DERR_INVALIDCALL;
  // Size and format are equal by now, so rows are copied as raw bytes. Each side steps by its own
  // pitch, as the two may differ.
  const size_t row = size_t(sd.Width) * D3D9FormatOf(sd.Format).BytesPerPixel;
  for (uint32_t y = 0; y < sd.Height; ++y)
    std::memcpy(dest->Bits() + size_t(y) * dest->Pitch(),
                renderTarget->Bits() + size_t(y) * renderTarget->Pitch(), row);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  Guard g(Mutex());
  if (!surface || surface->FLocked) return D3DERR_INVALIDCALL;
  const auto& d = surface->Desc();
  // YUV surfaces are accepted here, unlike as a destination of StretchRect, since FillRect
  // converts the colour for them.
  const auto info = D3D9FormatOf(d.Format);
  if (d.Pool != D3DPOOL_DEFAULT || info.Planes == D3D9Planes::None || info.Depth ||
      (surface->FContainer && !IsRenderTarget(surface)))
    return D3DERR_INVALIDCALL;
  const RECT r = rect ? *rect : Whole(d);
  if (!InSurface(r, d)) return D3DERR_INVALIDCALL;
  FillRect(surface, r, color);
  return D3D_OK;
}

// Checks every argument before painting, so a failed call leaves target, depth and stencil as they
// were.
HRESULT IDirect3DDevice9::Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z,
                                uint32_t stencil) {
  Guard g(Mutex());
  auto& c = *FCore;
  if ((count > 0 && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ||
      flags == 0)
    return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_TARGET) && !c.Target) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !c.DepthSurface) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && c.DepthSurface->Desc().Format != D3DFMT_D24S8) return D3DERR_INVALIDCALL;
  const RECT viewport{int32_t(c.Viewport.X), int32_t(c.Viewport.Y), int32_t(c.Viewport.X + c.Viewport.Width),
                      int32_t(c.Viewport.Y + c.Viewport.Height)};
  // Without rects the whole viewport is cleared; given rects are cut to the viewport below.
  std::vector<RECT> areas = count ? std::vector<RECT>(rects, rects + count) : std::vector<RECT>{viewport};
  // Depth 1 becomes the largest stored value, and 0.5 rounds up to 0x800000 here and 0x8000 in the
  // 16-bit form.
  const uint32_t depth24 = uint32_t(std::lround(std::clamp(double(z), 0.0, 1.0) * 0xFFFFFF));
  const uint32_t depth16 = uint32_t(std::lround(std::clamp(double(z), 0.0, 1.0) * 0xFFFF));
  for (RECT area : areas) {
    if (!Intersect(area, viewport)) continue;
    if (flags & D3DCLEAR_TARGET) {
      // Cuts a copy, because the depth surface may differ in size from the target and needs the
      // uncut area.
      RECT r = area;
      if (Intersect(r, Whole(c.Target->Desc()))) FillRect(c.Target, r, color);
    }
    RECT r = area;
    // The flags must be tested first: when only the target is cleared, DepthSurface may be null.
    if (!(flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || !Intersect(r, Whole(c.DepthSurface->Desc())))
      continue;
    IDirect3DSurface9* ds = c.DepthSurface;
    // The other depth formats are written as 16 bits, low byte first. A stencil clear cannot get
    // here, as it was refused above for them.
    if (ds->Desc().Format != D3DFMT_D24S8) {
      for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) {
          uint8_t* p = ds->Bits() + size_t(y) * ds->Pitch() + size_t(x) * 2;
          p[0] = uint8_t(depth16), p[1] = uint8_t(depth16 >> 8);
        }
      continue;
    }
    // Depth in the upper 24 bits, stencil in the low byte: one mask and one
    // value per clear, so that each row is a plain loop the compiler widens.
    uint32_t keep = 0xFFFFFFFFu, set = 0;
    // Clearing depth alone to 1 gives keep = 0xFF and set = 0xFFFFFF00, so the stencil byte
    // survives. With stencil 0 cleared as well, keep drops to 0 and the old value is replaced
    // entirely.
    if (flags & D3DCLEAR_ZBUFFER) keep &= 0xFFu, set |= depth24 << 8;
    if (flags & D3DCLEAR_STENCIL) keep &= ~0xFFu, set |= stencil & 0xFFu;
    // The stencil alone to 0 changes nothing where it holds 0 already.
    const bool zeroStencil = keep == ~0xFFu && set == 0 && D3D9GetRasterPath() == D3D9RasterPath::Span;
    D3D9StencilExtent& extent = ds->StencilExtent();
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      int32_t x0 = r.Left, x1 = r.Right;
      // Clip narrows only x0 and x1 for this write and needs the extent from before the update
      // below. If the row may hold stencil in columns 10 to 50 and 0 to 30 is cleared, only 10 to
      // 30 is written.
      if (!zeroStencil || extent.Clip(y, x0, x1)) {
        uint8_t* row = ds->Bits() + size_t(y) * ds->Pitch() + size_t(x0) * 4;
        const size_t width = size_t(x1 - x0);
        for (size_t x = 0; x < width; ++x) {
          uint32_t v;
          std::memcpy(&v, row + x * 4, 4);
          v = (v & keep) | set;
          std::memcpy(row + x * 4, &v, 4);
        }
      }
      if (!(flags & D3DCLEAR_STENCIL)) continue;
      // The extent is updated with the full width of r, even if the write was narrowed or skipped.
      // In the example above Zeroed leaves 30 to 50; clearing only 20 to 30 would leave 10 to 50,
      // since one range cannot hold a gap.
      if (stencil & 0xFFu)
        extent.Mark(y, r.Left, r.Right);
      else
        extent.Zeroed(y, r.Left, r.Right);
    }
  }
  return D3D_OK;
}

}  // namespace duzudora
