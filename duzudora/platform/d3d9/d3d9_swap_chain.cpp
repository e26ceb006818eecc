// Swap chains: their back buffers and presenting them to a window.
#include <utility>
#include <vector>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3d9_device_internal.h"
#include "duzudora/platform/d3d9/d3d9_format.h"

namespace duzudora {

// ---------------------------------------------------------------- swap chains

namespace {

// Copies src of a surface, scaled to dest by point sampling, to the
// presenter as A8R8G8B8.
HRESULT PresentSurface(IDirect3DSurface9* surface, const RECT* source, const RECT* dest, HWND target) {
  const auto& desc = surface->Desc();
  const RECT s = source ? *source : Whole(desc);
  // The source rectangle has to lie inside the surface, because both the direct path and the
  // sampling loop read from it without further checks.
  if (!InSurface(s, desc)) return D3DERR_INVALIDCALL;
  const RECT d = dest ? *dest : RECT{0, 0, s.Width(), s.Height()};
  if (d.Width() <= 0 || d.Height() <= 0) return D3DERR_INVALIDCALL;
  // With no window there is nothing to show, yet the call succeeds; the rectangles were checked
  // first, so bad ones fail either way.
  if (!target) return D3D_OK;
  const int32_t w = d.Width(), h = d.Height();
  if (w == s.Width() && h == s.Height() && desc.Format == D3DFMT_A8R8G8B8) {
    // Unscaled and already in the presenter's format: no copy here.
    target->PresentPixels(surface->Bits() + size_t(s.Top) * size_t(surface->Pitch()) + size_t(s.Left) * 4,
                          surface->Pitch(), w, h, d);
    return D3D_OK;
  }
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  for (int32_t y = 0; y < h; ++y) {
    // Samples at the centre of each target pixel, in 64 bits so the product can't overflow.
    // Shrinking 4 rows to 2 reads rows 1 and 3 (1*4/4 and 3*4/4); the result stays below the
    // source height.
    const int32_t sy = s.Top + int32_t(int64_t(2 * y + 1) * s.Height() / (2 * h));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = s.Left + int32_t(int64_t(2 * x + 1) * s.Width() / (2 * w));
      D3D9WritePixel(pixels.data(), w * 4, D3DFMT_A8R8G8B8, x, y,
                     D3D9ReadPixel(surface->Bits(), surface->Pitch(), desc.Height, desc.Format, sx, sy));
    }
  }
  target->PresentPixels(pixels.data(), w * 4, w, h, d);
  return D3D_OK;
}

}  // namespace

IDirect3DSwapChain9::IDirect3DSwapChain9(std::shared_ptr<D3D9DeviceCore> core,
                                         const D3DPRESENT_PARAMETERS& params, HWND focus)
    : IDirect3DResource9(std::move(core)), FParams(params), FFocus(focus) {
  MakeBackBuffer();
}

IDirect3DSwapChain9::~IDirect3DSwapChain9() { delete FBackBuffer; }

// Makes one surface whatever BackBufferCount says. It overwrites FBackBuffer without deleting an
// earlier surface, so a caller that replaces the buffer must free the old one first.
void IDirect3DSwapChain9::MakeBackBuffer() {
  D3DSURFACE_DESC desc;
  desc.Format = FParams.BackBufferFormat, desc.Usage = D3DUSAGE_RENDERTARGET, desc.Pool = D3DPOOL_DEFAULT;
  desc.Width = FParams.BackBufferWidth, desc.Height = FParams.BackBufferHeight;
  FBackBuffer = new IDirect3DSurface9(FCore, desc, this, FParams.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
}

HRESULT IDirect3DSwapChain9::Present(const RECT* source, const RECT* dest, HWND destWindowOverride,
                                     const void* dirtyRegion, uint32_t flags) {
  (void)dirtyRegion, (void)flags;
  Guard g(Mutex());
  // A fault set for Present is reported ahead of the lost state, and both return before any pixel
  // reaches a window.
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Present)) return hr;
  if (FCore->Lost) return D3DERR_DEVICELOST;
  // The override window wins, then the device window, then the focus window. If all three are
  // null, PresentSurface still checks the rectangles and returns D3D_OK.
  return PresentSurface(FBackBuffer, source, dest,
                        destWindowOverride      ? destWindowOverride
                        : FParams.hDeviceWindow ? FParams.hDeviceWindow
                                                : FFocus);
}

HRESULT IDirect3DSwapChain9::GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE type,
                                           IDirect3DSurface9** surface) {
  Guard g(Mutex());
  // Every index below BackBufferCount yields the same surface.
  if (!surface || index >= FParams.BackBufferCount || type != D3DBACKBUFFER_TYPE_MONO)
    return D3DERR_INVALIDCALL;
  *surface = FBackBuffer;
  // The reference is counted on the swap chain, not on the surface, because the chain owns the
  // surface and deletes it in its destructor.
  AddRef();
  return D3D_OK;
}

HRESULT IDirect3DSwapChain9::GetPresentParameters(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  *params = FParams;
  return D3D_OK;
}

}  // namespace duzudora
