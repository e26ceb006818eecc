// Drawing: the device's state handed to the rasteriser with each draw call.
#include <algorithm>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3d9_device_internal.h"
#include "duzudora/platform/d3d9/d3d9_raster.h"

namespace duzudora {

// ---------------------------------------------------------------- drawing

namespace {

// Turns draw calls into a D3D9DrawCall and hands it to D3D9Rasterise with a snapshot of the
// device's state. Each draw method checks its arguments first, then returns D3D_OK without drawing
// if the device is lost, and only then gathers the state. The snapshot borrows pointers into the
// core, so it is meant for use within the call, while the lock is held.
D3D9DrawState DrawStateOf(const D3D9DeviceCore& c) {
  D3D9DrawState s;
  s.Target = c.Target;
  s.Depth = c.DepthSurface;
  s.Render = c.Render.data();
  s.Sampler0 = c.Sampler[0].data();
  s.Stage0 = c.Stage[0].data();
  if (c.Textures[0] && c.Textures[0]->GetLevelCount() > 0) {
    IDirect3DSurface9* level = nullptr;
    // The reference is returned at once; the texture bound to stage 0 keeps its level alive during
    // the draw.
    if (c.Textures[0]->GetSurfaceLevel(0, &level) == D3D_OK) s.Texture = level, level->Release();
  }
  const auto transform = [&](uint32_t t) {
    // A transform that was never set counts as identity.
    const auto it = c.Transforms.find(t);
    return it == c.Transforms.end() ? Identity() : it->second;
  };
  s.World = transform(D3DTS_WORLD), s.View = transform(D3DTS_VIEW),
  s.Projection = transform(D3DTS_PROJECTION);
  s.Viewport = c.Viewport;
  return s;
}

}  // namespace

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount,
                                          const void* vertices, uint32_t stride) {
  Guard g(Mutex());
  const uint64_t count = D3D9VerticesFor(type, primitiveCount);
  // The primitive limit also keeps the vertex count within 32 bits: a triangle list of 16,777,215
  // primitives needs 50,331,645 vertices.
  if (!vertices || count == 0 || primitiveCount > kMaxPrimitives) return D3DERR_INVALIDCALL;
  D3D9DrawCall call{
      type,       primitiveCount, static_cast<const uint8_t*>(vertices), uint32_t(count), stride,
      FCore->FVF, nullptr};
  // Counted before the lost test, so calls on a lost device are included while rejected ones are
  // not.
  if (uint32_t(type) < FCore->DrawUPCalls.size()) ++FCore->DrawUPCalls[uint32_t(type)];
  if (FCore->Lost) return D3D_OK;
  return D3D9Rasterise(DrawStateOf(*FCore), call);
}

uint64_t IDirect3DDevice9::DrawPrimitiveUPCalls(D3DPRIMITIVETYPE type) {
  Guard g(Mutex());
  return uint32_t(type) < FCore->DrawUPCalls.size() ? FCore->DrawUPCalls[uint32_t(type)] : 0;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minVertexIndex,
                                                 uint32_t vertexCount, uint32_t primitiveCount,
                                                 const void* indices, D3DFORMAT indexFormat,
                                                 const void* vertices, uint32_t stride) {
  Guard g(Mutex());
  const uint64_t count = D3D9VerticesFor(type, primitiveCount);
  if (!vertices || !indices || indexFormat != D3DFMT_INDEX16 || count == 0 || primitiveCount > kMaxPrimitives)
    return D3DERR_INVALIDCALL;
  const auto* index = static_cast<const uint16_t*>(indices);
  // The vertices the caller passes end at minVertexIndex + vertexCount.
  const uint64_t end = uint64_t(minVertexIndex) + vertexCount;
  // Every index is checked before anything is drawn. With minVertexIndex 4 and vertexCount 3,
  // indices 4 to 6 pass and 7 is refused.
  for (uint64_t i = 0; i < count; ++i)
    if (index[i] < minVertexIndex || index[i] >= end) return D3DERR_INVALIDCALL;
  // Indices count from the start of the vertex pointer, so the vertex total passed on is end, not
  // vertexCount.
  D3D9DrawCall call{type,
                    primitiveCount,
                    static_cast<const uint8_t*>(vertices),
                    uint32_t(std::min<uint64_t>(end, UINT32_MAX)),
                    stride,
                    FCore->FVF,
                    index};
  if (FCore->Lost) return D3D_OK;
  return D3D9Rasterise(DrawStateOf(*FCore), call);
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex,
                                        uint32_t primitiveCount) {
  Guard g(Mutex());
  const auto& stream = FCore->Streams[0];
  const uint64_t count = D3D9VerticesFor(type, primitiveCount);
  // A buffer that is still locked cannot be drawn from, and a zero stride is refused.
  if (!stream.Buffer || stream.Buffer->FLocked || count == 0 || primitiveCount > kMaxPrimitives ||
      stream.Stride == 0)
    return D3DERR_INVALIDCALL;
  // Worked out in 64 bits. Offset 32, start vertex 2 and stride 16 give byte 64; three vertices
  // then end at 112, so the buffer must hold at least 112 bytes.
  const uint64_t first = uint64_t(stream.Offset) + uint64_t(startVertex) * stream.Stride;
  if (first + count * stream.Stride > stream.Buffer->FData.size()) return D3DERR_INVALIDCALL;
  D3D9DrawCall call{type,       primitiveCount, stream.Buffer->Data() + first, uint32_t(count), stream.Stride,
                    FCore->FVF, nullptr};
  if (FCore->Lost) return D3D_OK;
  return D3D9Rasterise(DrawStateOf(*FCore), call);
}

}  // namespace duzudora
