#pragma once
// What the device's parts share: the one lock, the device's state and small helpers.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "duzudora/platform/d3d9/d3d9.h"

namespace duzudora {

// One lock for every object: the device serialises its calls, and objects
// of one device share reference counts through their containers.
inline std::recursive_mutex& Mutex() {
  static std::recursive_mutex m;
  return m;
}
using Guard = std::lock_guard<std::recursive_mutex>;

// The caps' MaxPrimitiveCount.
constexpr uint32_t kMaxPrimitives = 0xFFFFFF;

inline bool InSurface(const RECT& r, const D3DSURFACE_DESC& d) {
  return r.Left >= 0 && r.Top >= 0 && r.Left < r.Right && r.Top < r.Bottom && uint32_t(r.Right) <= d.Width &&
         uint32_t(r.Bottom) <= d.Height;
}
inline RECT Whole(const D3DSURFACE_DESC& d) { return RECT{0, 0, int32_t(d.Width), int32_t(d.Height)}; }

inline D3DMATRIX Identity() {
  D3DMATRIX m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

inline bool IsRenderTarget(const IDirect3DSurface9* s) {
  return (s->Desc().Usage & D3DUSAGE_RENDERTARGET) != 0;
}

// The device's state: it outlives the device object while children live,
// so that they stay usable and the leak is reported, not a crash.
class D3D9DeviceCore {
 public:
  IDirect3DDevice9* Device = nullptr;
  IDirect3D9* D3D = nullptr;
  bool Ex = false;
  uint32_t Adapter = 0;
  D3DPRESENT_PARAMETERS Params;
  HWND Focus = nullptr;
  std::set<IUnknown*> Children;
  IDirect3DSwapChain9* Implicit = nullptr;
  IDirect3DSurface9* AutoDepth = nullptr;

  std::array<uint32_t, kD3DRenderStateCount> Render{};
  std::array<std::array<uint32_t, kD3DSamplerStateCount>, kD3DSamplerCount> Sampler{};
  std::array<std::array<uint32_t, kD3DStageStateCount>, kD3DStageCount> Stage{};
  std::array<IDirect3DTexture9*, kD3DStageCount> Textures{};
  uint32_t FVF = 0;
  std::array<D3D9StateSet::Stream, 16> Streams{};
  D3DVIEWPORT9 Viewport;
  std::map<uint32_t, D3DMATRIX> Transforms;
  IDirect3DSurface9* Target = nullptr;
  IDirect3DSurface9* DepthSurface = nullptr;

  std::optional<D3D9StateSet> Recording;
  bool Lost = false;
  std::map<D3D9Fault, HRESULT> Faults;
  std::array<uint64_t, 7> DrawUPCalls{};  // by primitive type

  static void Bind(auto*& slot, auto* object) {
    if (object) object->AddInternalRef();
    if (slot) slot->ReleaseInternalRef();
    slot = object;
  }

  HRESULT TakeFault(D3D9Fault fault) {
    const auto it = Faults.find(fault);
    if (it == Faults.end()) return S_OK;
    const HRESULT hr = it->second;
    Faults.erase(it);
    return hr;
  }

  void DefaultStates();
  void DropBindings();
  HRESULT MakeImplicit();
  void ReleaseImplicit();
};

}  // namespace duzudora
