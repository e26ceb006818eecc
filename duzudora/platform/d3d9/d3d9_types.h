#pragma once
// Direct3D 9 types the program's video code is written against: surface
// formats (with the FourCC formats of video surfaces), colours, vectors and
// matrices. The device and its resources live beside this header.
#include <cstdint>

namespace duzudora {

constexpr uint32_t MAKEFOURCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}

enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_A8 = 28,
  D3DFMT_A8B8G8R8 = 32,
  D3DFMT_X8B8G8R8 = 33,
  D3DFMT_L8 = 50,
  D3DFMT_A8L8 = 51,
  D3DFMT_D24S8 = 75,
  D3DFMT_D16 = 80,
  D3DFMT_INDEX16 = 101,
  D3DFMT_INDEX32 = 102,
  D3DFMT_UYVY = MAKEFOURCC('U', 'Y', 'V', 'Y'),
  D3DFMT_YUY2 = MAKEFOURCC('Y', 'U', 'Y', '2'),
  D3DFMT_YV12 = MAKEFOURCC('Y', 'V', '1', '2'),
  D3DFMT_NV12 = MAKEFOURCC('N', 'V', '1', '2'),
};

// 0xAARRGGBB.
using D3DCOLOR = uint32_t;

struct D3DVECTOR {
  float x = 0, y = 0, z = 0;
};

// Channels 0..1, not clamped.
struct D3DCOLORVALUE {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const D3DCOLORVALUE&, const D3DCOLORVALUE&) = default;
};

struct D3DMATRIX {
  float m[4][4] = {};
};

struct D3DXVECTOR2 {
  float x = 0, y = 0;
  friend bool operator==(const D3DXVECTOR2&, const D3DXVECTOR2&) = default;
};

struct D3DXVECTOR3 {
  float x = 0, y = 0, z = 0;
};

struct D3DXVECTOR4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const D3DXVECTOR4&, const D3DXVECTOR4&) = default;
};

// The Catmull-Rom spline through v1 (s = 0) and v2 (s = 1), shaped by v0 and
// v3; writes and returns out.
inline D3DXVECTOR2* D3DXVec2CatmullRom(D3DXVECTOR2* out, const D3DXVECTOR2* v0, const D3DXVECTOR2* v1,
                                       const D3DXVECTOR2* v2, const D3DXVECTOR2* v3, float s) {
  const float s2 = s * s;
  const float s3 = s2 * s;
  const auto at = [&](float p0, float p1, float p2, float p3) {
    return 0.5f * ((2.0f * p1) + (-p0 + p2) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * s3);
  };
  out->x = at(v0->x, v1->x, v2->x, v3->x);
  out->y = at(v0->y, v1->y, v2->y, v3->y);
  return out;
}

// A surface of the device; a hardware-decoded frame carries one in data[3].
class IDirect3DSurface9;

}  // namespace duzudora
