#pragma once
// The device's rasteriser: vertices in, pixels of the render target out.
// Deterministic: fixed-point edges, the same input gives the same bytes.
#include <cstdint>

#include "duzudora/platform/d3d9/d3d9.h"

namespace duzudora {

// What a draw reads of the device's state, taken under the device's lock.
struct D3D9DrawState {
  IDirect3DSurface9* Target = nullptr;
  IDirect3DSurface9* Depth = nullptr;
  const uint32_t* Render = nullptr;      // kD3DRenderStateCount values
  const uint32_t* Sampler0 = nullptr;    // kD3DSamplerStateCount values
  const uint32_t* Stage0 = nullptr;      // kD3DStageStateCount values
  IDirect3DSurface9* Texture = nullptr;  // level 0 of the stage-0 texture
  D3DMATRIX World, View, Projection;
  D3DVIEWPORT9 Viewport;
};

struct D3D9DrawCall {
  uint32_t Type = 0;
  uint32_t PrimitiveCount = 0;
  const uint8_t* Vertices = nullptr;
  uint32_t VertexCount = 0;  // vertices readable at Vertices
  uint32_t Stride = 0;
  uint32_t FVF = 0;
  const uint16_t* Indices = nullptr;  // null: vertices in order
};

// Bytes of one vertex of fvf; 0 when the rasteriser cannot read it.
uint32_t D3D9VertexSize(uint32_t fvf);
// Vertices a primitive list of that type and count uses; 0 for a bad type.
uint64_t D3D9VerticesFor(uint32_t type, uint32_t primitiveCount);
HRESULT D3D9Rasterise(const D3D9DrawState& state, const D3D9DrawCall& call);

// Triangles are filled a row's run at a time by loops chosen per draw, lines
// of one colour shaded once, and stencil clears and tests skip what holds 0
// (Span); or everything pixel by pixel over the whole area (Reference),
// which the fast forms match byte for byte. For the whole process; tests
// draw through both.
enum class D3D9RasterPath { Span, Reference };
void D3D9SetRasterPath(D3D9RasterPath path);
D3D9RasterPath D3D9GetRasterPath();

}  // namespace duzudora
