#pragma once
// Memory layout of the device's pixel formats, and the per-pixel reads and
// writes its copies and fills are built from.
#include <cstddef>
#include <cstdint>

#include "duzudora/platform/d3d9/d3d9_types.h"

namespace duzudora {

enum class D3D9Planes {
  None,    // not a format of this device (D3DFMT_UNKNOWN included)
  Packed,  // one plane of BytesPerPixel per pixel
  YUY2,    // Y0 U Y1 V per pixel pair
  YV12,    // Y plane, then V and U planes at half size and half pitch
  NV12,    // Y plane, then one plane of U V pairs at half height, full pitch
};

struct D3D9FormatInfo {
  D3D9Planes Planes = D3D9Planes::None;
  uint32_t BytesPerPixel = 0;  // of the first plane
  bool Rgb = false;            // readable and writable as A8R8G8B8
  bool Depth = false;
};

D3D9FormatInfo D3D9FormatOf(D3DFORMAT format);
// The pitch the device gives a surface: the row bytes padded by at least
// 64, so that code which steps rows by the width shows.
int32_t D3D9PitchFor(D3DFORMAT format, uint32_t width);
// Bytes of every plane of a surface of that height and (first plane) pitch.
size_t D3D9ImageBytes(D3DFORMAT format, uint32_t height, int32_t pitch);

// The pixel at (x, y) as A8R8G8B8; YUV formats are converted with BT.601
// limited range. bits is the first plane, height the surface's height.
uint32_t D3D9ReadPixel(const uint8_t* bits, int32_t pitch, uint32_t height, D3DFORMAT format, int32_t x,
                       int32_t y);
// Stores an A8R8G8B8 colour at (x, y) of an Rgb format.
void D3D9WritePixel(uint8_t* bits, int32_t pitch, D3DFORMAT format, int32_t x, int32_t y, uint32_t argb);

// BT.601 limited range.
void D3D9RgbToYuv(uint32_t argb, uint8_t& y, uint8_t& u, uint8_t& v);
uint32_t D3D9YuvToRgb(uint8_t y, uint8_t u, uint8_t v);

}  // namespace duzudora
