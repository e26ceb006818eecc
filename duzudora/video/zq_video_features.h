#pragma once
// What the video hardware offers, as the device probe finds it before any
// device is made. All zero until the probe has run; the decoder reads
// ImageFormat when it is asked for NV12 pictures.
#include <cstdint>
#include <vector>

#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_image.h"

namespace duzudora {

enum class TZQPolygonDrawType : uint8_t { pdtStencil, pdtBitmap, pdtBorder };

struct TZQVideoFeatures {
  TZQPixelFormat ImageFormat = 0;
  D3DFORMAT ImageSurfaceFormat = D3DFMT_UNKNOWN;
  TZQPixelFormat HWImageFormat = 0;
  D3DFORMAT HWSurfaceFormat = D3DFMT_UNKNOWN;
  std::vector<TZQPixelFormat> ImageFormats;
  bool SupportNonPow2 = false;
  uint32_t VideoMemInMB = 0;
  uint32_t TextureMemInMB = 0;
  TPoint MaxTextureSize;
  uint32_t Blend_DestColor = 0;
  bool DXT1Supported = false;
  bool YUY2Supported = false;
  bool YV12Supported = false;
  TZQPolygonDrawType PolygonDrawType = TZQPolygonDrawType::pdtStencil;
  bool StencilSupported = false;
  uint32_t StrechRectFilter = 0;  // a texture filter type
  D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
  bool ClientCanMonitoring = false;
  bool ColorWriteSupported = false;
  bool CanStretchRectFromTexture = false;
  int32_t MaxAnisotropy = 0;
  bool D3D9ExSupported = false;
};

extern TZQVideoFeatures VideoFeatures;

// The display features the overlays ask about: $01FF (bits 0-8) from
// start-up; nothing in the program changes it. Bit 4 lets overlays show,
// bit 5 the motion overlays.
extern uint16_t DisplayFeatures;

}  // namespace duzudora
