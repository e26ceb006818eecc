/*
 * Describes how each supported pixel format lies in memory and converts single pixels between that
 * layout and A8R8G8B8. The format table drives the pitch and size calculations, while the pixel
 * read and write switch on the format themselves, so a new format has to be added in each place.
 * Reads also cover the YUV formats; writes cover just the RGB ones.
 */
#include "duzudora/platform/d3d9/d3d9_format.h"

#include <algorithm>
#include <cmath>

namespace duzudora {

D3D9FormatInfo D3D9FormatOf(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return {D3D9Planes::Packed, 4, true, false};
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
      return {D3D9Planes::Packed, 2, true, false};
    case D3DFMT_L8:
    case D3DFMT_A8:
      return {D3D9Planes::Packed, 1, true, false};
    case D3DFMT_D24S8:
      return {D3D9Planes::Packed, 4, false, true};
    case D3DFMT_D16:
      return {D3D9Planes::Packed, 2, false, true};
    case D3DFMT_YUY2:
      return {D3D9Planes::YUY2, 2, false, false};
    case D3DFMT_YV12:
      return {D3D9Planes::YV12, 1, false, false};
    case D3DFMT_NV12:
      return {D3D9Planes::NV12, 1, false, false};
    default:
      return {};
  }
}

int32_t D3D9PitchFor(D3DFORMAT format, uint32_t width) {
  const auto info = D3D9FormatOf(format);
  // YUY2 stores pixels in pairs, so an odd width needs room for a whole last pair: width 5 becomes
  // 6, or 12 bytes, which rounds up to 64 and gets 64 more, a pitch of 128.
  if (info.Planes == D3D9Planes::YUY2) width = (width + 1) & ~1u;
  const uint64_t row = uint64_t(width) * info.BytesPerPixel;
  return int32_t(((row + 63) & ~uint64_t(63)) + 64);
}

size_t D3D9ImageBytes(D3DFORMAT format, uint32_t height, int32_t pitch) {
  const size_t luma = size_t(pitch) * height;
  // Rounded up so that an odd last row still has chroma: height 5 has 3 chroma rows. With pitch
  // 128, YV12 and NV12 both come to 640 + 384 = 1024 bytes.
  const size_t chromaRows = (height + 1) / 2;
  switch (D3D9FormatOf(format).Planes) {
    case D3D9Planes::YV12:
      return luma + 2 * size_t(pitch / 2) * chromaRows;
    case D3D9Planes::NV12:
      return luma + size_t(pitch) * chromaRows;
    case D3D9Planes::None:
      return 0;
    default:
      return luma;
  }
}

namespace {

// Rounds and limits before narrowing, since a cast alone would wrap: luma 255 with neutral chroma
// gives about 278, stored as 255.
uint8_t Clamp8(double v) { return uint8_t(std::clamp(std::lround(v), 0l, 255l)); }

// Scales a channel to 0..255 with rounding, so that the field's maximum becomes exactly 255.
// Five-bit 16 gives 4095 / 31 = 132, and Shrink takes 132 back to 16.
uint32_t Expand(uint32_t v, int bits) {
  return bits == 8 ? v : (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
}
uint32_t Shrink(uint32_t v, int bits) { return (v * ((1u << bits) - 1) + 127) / 255; }

}  // namespace

void D3D9RgbToYuv(uint32_t argb, uint8_t& y, uint8_t& u, uint8_t& v) {
  const double r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  y = Clamp8(16 + 0.257 * r + 0.504 * g + 0.098 * b);
  u = Clamp8(128 - 0.148 * r - 0.291 * g + 0.439 * b);
  v = Clamp8(128 + 0.439 * r - 0.368 * g - 0.071 * b);
}

uint32_t D3D9YuvToRgb(uint8_t y, uint8_t u, uint8_t v) {
  const double c = 1.164 * (int(y) - 16), d = int(u) - 128, e = int(v) - 128;
  return 0xFF000000u | (uint32_t(Clamp8(c + 1.596 * e)) << 16) |
         (uint32_t(Clamp8(c - 0.391 * d - 0.813 * e)) << 8) | Clamp8(c + 2.018 * d);
}

// The caller must keep x and y inside the surface, as neither is checked. Formats without a case,
// depth ones included, read as 0.
uint32_t D3D9ReadPixel(const uint8_t* bits, int32_t pitch, uint32_t height, D3DFORMAT format, int32_t x,
                       int32_t y) {
  const uint8_t* row = bits + ptrdiff_t(y) * pitch;
  switch (format) {
    case D3DFMT_A8R8G8B8: {
      const uint8_t* p = row + x * 4;
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    case D3DFMT_X8R8G8B8: {
      const uint8_t* p = row + x * 4;
      return 0xFF000000u | uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: {
      const uint32_t v = uint32_t(row[x * 2]) | uint32_t(row[x * 2 + 1]) << 8;
      uint32_t a = 255, r, g, b;
      if (format == D3DFMT_R5G6B5) {
        r = Expand(v >> 11, 5), g = Expand((v >> 5) & 63, 6), b = Expand(v & 31, 5);
      } else if (format == D3DFMT_A4R4G4B4) {
        a = Expand(v >> 12, 4), r = Expand((v >> 8) & 15, 4), g = Expand((v >> 4) & 15, 4),
        b = Expand(v & 15, 4);
      } else {
        // X1R5G5B5 shares this branch but keeps alpha at 255, whatever its top bit holds.
        if (format == D3DFMT_A1R5G5B5) a = (v & 0x8000) ? 255 : 0;
        r = Expand((v >> 10) & 31, 5), g = Expand((v >> 5) & 31, 5), b = Expand(v & 31, 5);
      }
      return a << 24 | r << 16 | g << 8 | b;
    }
    case D3DFMT_L8:
      return 0xFF000000u | uint32_t(row[x]) * 0x010101u;
    case D3DFMT_A8:
      return uint32_t(row[x]) << 24;
    case D3DFMT_YUY2: {
      // Both pixels of a pair share U and V. For x = 5 the pair starts at byte 8, with luma at
      // byte 10, U at 9 and V at 11.
      const uint8_t* pair = row + (x & ~1) * 2;
      return D3D9YuvToRgb(pair[(x & 1) * 2], pair[1], pair[3]);
    }
    case D3DFMT_YV12: {
      const uint8_t* v = bits + ptrdiff_t(pitch) * height;
      // U follows V, so its start depends on the rounded-up chroma height; this must agree with
      // D3D9ImageBytes.
      const uint8_t* u = v + ptrdiff_t(pitch / 2) * ((height + 1) / 2);
      const ptrdiff_t c = ptrdiff_t(y / 2) * (pitch / 2) + x / 2;
      return D3D9YuvToRgb(row[x], u[c], v[c]);
    }
    case D3DFMT_NV12: {
      const uint8_t* uv = bits + ptrdiff_t(pitch) * height + ptrdiff_t(y / 2) * pitch + (x & ~1);
      return D3D9YuvToRgb(row[x], uv[0], uv[1]);
    }
    default:
      return 0;
  }
}

void D3D9WritePixel(uint8_t* bits, int32_t pitch, D3DFORMAT format, int32_t x, int32_t y, uint32_t argb) {
  uint8_t* row = bits + ptrdiff_t(y) * pitch;
  const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  const auto put16 = [&](uint32_t v) {
    row[x * 2] = uint8_t(v);
    row[x * 2 + 1] = uint8_t(v >> 8);
  };
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
      uint8_t* p = row + x * 4;
      p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
      p[3] = format == D3DFMT_A8R8G8B8 ? uint8_t(a) : 0xFF;
      return;
    }
    case D3DFMT_R5G6B5:
      return put16(Shrink(r, 5) << 11 | Shrink(g, 6) << 5 | Shrink(b, 5));
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      // One bit of alpha: 128 and above is stored as opaque. X1R5G5B5 has its unused bit set
      // regardless.
      return put16((format == D3DFMT_X1R5G5B5 || a >= 128 ? 0x8000u : 0u) | Shrink(r, 5) << 10 |
                   Shrink(g, 5) << 5 | Shrink(b, 5));
    case D3DFMT_A4R4G4B4:
      return put16(Shrink(a, 4) << 12 | Shrink(r, 4) << 8 | Shrink(g, 4) << 4 | Shrink(b, 4));
    case D3DFMT_L8:
      // The weights add up to 256, so the shift divides by their sum and white stays 255; 128
      // rounds to nearest.
      row[x] = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8);
      return;
    case D3DFMT_A8:
      row[x] = uint8_t(a);
      return;
    default:
      return;
  }
}

}  // namespace duzudora
