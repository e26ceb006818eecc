#pragma once
// The types the renderer shares with the overlays and the geometry editor:
// vertex records, colour constants, ID arrays and the data that travels with
// every surface and texture of the resource store.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/video/zq_dxva_video_processor.h"
#include "duzudora/video/zq_image.h"

namespace duzudora {

// Pre-transformed vertex (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1).
struct TZQScreenVertex {
  D3DXVECTOR4 Position;
  uint32_t Color = 0;
  D3DXVECTOR2 Texture;
};
static_assert(sizeof(TZQScreenVertex) == 28);
inline constexpr uint32_t kZQScreenVertexFVF = 0x144;

// Untransformed vertex (D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1).
struct TZQScreenVertex_T {
  D3DVECTOR Position;
  uint32_t Color = 0;
  D3DXVECTOR2 Texture;
};
static_assert(sizeof(TZQScreenVertex_T) == 24);
inline constexpr uint32_t kZQScreenVertexFVF_T = 0x142;

// Untransformed vertex with three texture coordinates.
struct TZQScreenVertex_T3 {
  D3DVECTOR Position;
  uint32_t Color = 0;
  D3DVECTOR Texture;
};
static_assert(sizeof(TZQScreenVertex_T3) == 28);

using TZQScreenVertexList = std::vector<TZQScreenVertex>;
using PZQScreenVertexArray = TZQScreenVertex*;
using TZQScreenVertexList_T = std::vector<TZQScreenVertex_T>;
using TZQScreenVertexList_T3 = std::vector<TZQScreenVertex_T3>;
using TZQVectorArray = std::vector<D3DXVECTOR2>;
using TZQColorArray = std::vector<uint32_t>;
using PZQColorArray = TZQColorArray*;
using TZQDirectXResourceIDArray = std::vector<int32_t>;
using PZQDirectXResourceIDArray = TZQDirectXResourceIDArray*;

enum class TZQGlobalTextures : uint8_t { gtJumpWhenAppear, gtJumpWhenStopped, gtStop };
using TZQGlobalTextureList = std::array<int32_t, 3>;
inline const std::array<std::string, 3> GlobalTextureNames = {"Jump_WhenAppear", "Jump_WhenStopped", "Stop"};

enum class TZQDirectXLostResult : uint8_t { dxNoReset, dxResetOk, dxResetFail };

using TZQScaleCacheArray = std::array<double, 512>;

inline constexpr D3DDEVTYPE DirectXDeviceType = D3DDEVTYPE_HAL;
inline constexpr D3DFORMAT DirectXDepthStencilFormat = D3DFMT_D24S8;

inline constexpr uint32_t DXColorRed = 0xFFFF0000u;
inline constexpr uint32_t DXColorBlue = 0xFF0000FFu;
inline constexpr uint32_t DXColorWhite = 0xFFFFFFFFu;
inline constexpr uint32_t DXColorBlack = 0xFF000000u;
inline constexpr uint32_t DXColorGreen = 0xFF00FF00u;
inline constexpr uint32_t DXColorYellow = 0xFFC8C800u;
inline constexpr uint32_t DXColorHalfRed = 0x80FF0000u;
inline constexpr uint32_t DXColorHalfGreen = 0x8000FF00u;
inline constexpr uint32_t DXColorHalfYellow = 0x80C8C800u;

// (r, g, b, a).
inline constexpr D3DXVECTOR4 DXVectorRed{1.0f, 0.0f, 0.0f, 0.5f};
inline constexpr D3DXVECTOR4 DXVectorGreen{0.0f, 0.7843137f, 0.0f, 0.3764706f};
inline constexpr D3DXVECTOR4 DXVectorRed2{1.0f, 0.0f, 0.0f, 0.5f};
inline constexpr D3DXVECTOR4 DXVectorGreen2{0.0f, 0.7843137f, 0.0f, 0.5f};

// What travels with every surface and texture of the store.
struct TZQAdditionalImageData {
  TZQRotationType RotationType = TZQRotationType::rt0;
  TZQDXVAColorSpaceData ColorSpaceData;

  void SetDefaults();
  // Nothing for a null image.
  void FillFromImage(const IZQImagePtr& AImage);
};

// Releases a held Direct3D interface once and clears the holder.
template <class I>
void ReleaseInterface(I*& AInterface) {
  if (I* held = AInterface) {
    AInterface = nullptr;
    held->Release();
  }
}

// ASegments + 1 entries: entry i is the point at angle i x 2 pi / ASegments
// on the unit circle, z 0 (rhw 1 for screen space); the last stays zero and
// closes outlines.
TZQScreenVertexList MakeCircleVertices(int32_t ASegments);
TZQScreenVertexList_T MakeCircleVertices_T(int32_t ASegments);
TZQScreenVertexList_T3 MakeCircleVertices_T3(int32_t ASegments);

}  // namespace duzudora
