// Surfaces, textures and vertex buffers: their memory, locks and GDI contexts.
#include <algorithm>
#include <cstring>
#include <utility>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3d9_device_internal.h"
#include "duzudora/platform/d3d9/d3d9_format.h"
#include "duzudora/platform/win/win_gdi.h"

namespace duzudora {

namespace {

// Rows of a locked rectangle. A glyph cell's rows are a few dozen bytes: two
// overlapping fixed-size copies cover such a row exactly, without a call.
void CopyRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcPitch, size_t row, int32_t rows) {
  // The copy form is chosen once per call and passed in as a lambda, so the row loop itself has no
  // branch on the size.
  const auto each = [&](auto copy) {
    for (int32_t y = 0; y < rows; ++y, dst += dstPitch, src += srcPitch) copy(dst, src);
  };
  // For a row of 40 bytes the first copy covers bytes 0 to 31 and the second 8 to 39. At 32 both
  // cover the same bytes, and below 32 the second would start before the row.
  if (row >= 32 && row <= 64)
    each([row](uint8_t* d, const uint8_t* s) {
      std::memcpy(d, s, 32);
      std::memcpy(d + row - 32, s + row - 32, 32);
    });
  else if (row >= 16 && row < 32)
    each([row](uint8_t* d, const uint8_t* s) {
      std::memcpy(d, s, 16);
      std::memcpy(d + row - 16, s + row - 16, 16);
    });
  else
    each([row](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, row); });
}

}  // namespace

// ---------------------------------------------------------------- surfaces

IDirect3DSurface9::IDirect3DSurface9(std::shared_ptr<D3D9DeviceCore> core, const D3DSURFACE_DESC& desc,
                                     IUnknown* container, bool lockable)
    : IDirect3DResource9(std::move(core)), FDesc(desc), FLockable(lockable) {
  FContainer = container;
  Allocate();
}

IDirect3DSurface9::~IDirect3DSurface9() {
  // A DC that was never given back still points at the pixel memory, so it goes before the members
  // are destroyed.
  if (FDC) DeleteDC(FDC);
}

void IDirect3DSurface9::Allocate() {
  // The pitch comes first because the image size is computed from it.
  FPitch = D3D9PitchFor(FDesc.Format, FDesc.Width);
  FMemory.assign(D3D9ImageBytes(FDesc.Format, FDesc.Height, FPitch), 0);
  // Taken after the assign, which may move the memory.
  FBits = FMemory.data();
  // Only D24S8 has stencil rows to track; other formats get an extent of zero rows.
  FStencilExtent.Reset(FDesc.Format == D3DFMT_D24S8 ? FDesc.Height : 0);
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = FDesc;
  return D3D_OK;
}

// The caller gets a staging copy, never the surface's own memory. Writes reach the surface only in
// UnlockRect, and not at all for a read-only lock.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) {
  Guard g(Mutex());
  // An injected fault returns before any state has changed.
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::LockRect)) return hr;
  const auto info = D3D9FormatOf(FDesc.Format);
  // FLocked is also set while a DC is out, so a surface cannot be locked and drawn to through GDI
  // at once.
  if (!locked || FLocked || !FLockable || info.Planes == D3D9Planes::None) return D3DERR_INVALIDCALL;
  if ((flags & D3DLOCK_DISCARD) && !(FDesc.Usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  const RECT r = rect ? *rect : Whole(FDesc);
  if (!InSurface(r, FDesc)) return D3DERR_INVALIDCALL;
  const bool planar = info.Planes == D3D9Planes::YV12 || info.Planes == D3D9Planes::NV12;
  // Planar images are staged as one block of bytes, which a partial rectangle could not describe.
  if (planar && !(r == Whole(FDesc))) return D3DERR_INVALIDCALL;
  // Two YUY2 pixels share four bytes, so both edges must be even. The OR tests them together: 2
  // and 5 give 7, whose low bit refuses the lock.
  if (info.Planes == D3D9Planes::YUY2 && ((r.Left | r.Right) & 1)) return D3DERR_INVALIDCALL;

  const bool discard = (flags & D3DLOCK_DISCARD) != 0;
  // The staging buffer keeps its capacity between locks: a decoder surface
  // locked every frame then costs a copy, not an allocation and page faults.
  if (planar) {
    // Same pitch and size as the surface memory, which lets UnlockRect copy the block back as it
    // is.
    FStagingPitch = FPitch;
    if (discard)
      FStaging.assign(FMemory.size(), 0xCD);
    else
      FStaging.assign(FMemory.begin(), FMemory.end());
  } else {
    // The pitch follows the rectangle's width, not the surface's, so callers must step by the
    // Pitch returned here.
    FStagingPitch = D3D9PitchFor(FDesc.Format, uint32_t(r.Width()));
    const size_t row = size_t(r.Width()) * info.BytesPerPixel;
    // Kept contents overwrite every row just below, so only a discard fills.
    if (discard) {
      // After a discard the caller sees 0xCD bytes instead of the old pixels. Whatever it leaves
      // unwritten goes back to the surface as 0xCD.
      FStaging.assign(size_t(FStagingPitch) * r.Height(), 0xCD);
    } else {
      FStaging.resize(size_t(FStagingPitch) * r.Height());
      CopyRows(FStaging.data(), size_t(FStagingPitch),
               FBits + size_t(r.Top) * FPitch + size_t(r.Left) * info.BytesPerPixel, size_t(FPitch), row,
               r.Height());
    }
  }
  // Set only once all checks have passed, so a refused lock leaves the surface unlocked.
  FLocked = true;
  FLockReadOnly = (flags & D3DLOCK_READONLY) != 0;
  // UnlockRect needs the rectangle to put the staged rows back in place.
  FLockRect = r;
  locked->pBits = FStaging.data();
  locked->Pitch = FStagingPitch;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
  Guard g(Mutex());
  if (!FLocked) return D3DERR_INVALIDCALL;
  const auto info = D3D9FormatOf(FDesc.Format);
  if (!FLockReadOnly) {
    if (info.Planes == D3D9Planes::YV12 || info.Planes == D3D9Planes::NV12) {
      std::copy(FStaging.begin(), FStaging.end(), FMemory.begin());
    } else {
      CopyRows(FBits + size_t(FLockRect.Top) * FPitch + size_t(FLockRect.Left) * info.BytesPerPixel,
               size_t(FPitch), FStaging.data(), size_t(FStagingPitch),
               size_t(FLockRect.Width()) * info.BytesPerPixel, FLockRect.Height());
      // The new stencil values are not inspected, so the whole rectangle is marked as possibly
      // non-zero. Stencil clears and tests skip what is known to hold 0 and would otherwise miss
      // these rows.
      if (FDesc.Format == D3DFMT_D24S8)
        for (int32_t y = FLockRect.Top; y < FLockRect.Bottom; ++y)
          FStencilExtent.Mark(y, FLockRect.Left, FLockRect.Right);
    }
  }
  FLocked = false;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::GetDC(HDC* dc) {
  Guard g(Mutex());
  if (!dc || FLocked || (FDesc.Format != D3DFMT_A8R8G8B8 && FDesc.Format != D3DFMT_X8R8G8B8))
    return D3DERR_INVALIDCALL;
  // GDI draws straight into the surface memory here; there is no staging copy and nothing to write
  // back in ReleaseDC.
  FDC = CreateDCOverBits(FBits, int32_t(FDesc.Width), int32_t(FDesc.Height), FPitch);
  if (!FDC) return D3DERR_INVALIDCALL;
  // Set after the DC exists, so a failed creation leaves the surface usable.
  FLocked = true;
  *dc = FDC;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::ReleaseDC(HDC dc) {
  Guard g(Mutex());
  // Null needs its own test: with no DC out FDC is null too and would match.
  if (!dc || dc != FDC) return D3DERR_INVALIDCALL;
  DeleteDC(FDC);
  FDC = nullptr;
  FLocked = false;
  return D3D_OK;
}

// ---------------------------------------------------------------- textures and buffers

IDirect3DTexture9::IDirect3DTexture9(std::shared_ptr<D3D9DeviceCore> core, uint32_t width, uint32_t height,
                                     uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool)
    : IDirect3DResource9(std::move(core)), FUsage(usage), FFormat(format), FPool(pool) {
  // As in D3D9: a default-pool texture locks only when dynamic.
  const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
  // Each level halves both sides, down to 1: 256 x 2 with four levels gives 256 x 2, 128 x 1, 64 x
  // 1 and 32 x 1.
  for (uint32_t i = 0; i < levels; ++i) {
    D3DSURFACE_DESC desc;
    desc.Format = format, desc.Usage = usage, desc.Pool = pool, desc.Width = width, desc.Height = height;
    // The texture owns its levels and deletes them in its destructor; each level gets the texture
    // as its container.
    FLevels.push_back(new IDirect3DSurface9(FCore, desc, this, lockable));
    width = std::max(1u, width / 2), height = std::max(1u, height / 2);
  }
}

IDirect3DTexture9::~IDirect3DTexture9() {
  for (auto* level : FLevels) delete level;
}

HRESULT IDirect3DTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) {
  if (level >= FLevels.size()) return D3DERR_INVALIDCALL;
  return FLevels[level]->GetDesc(desc);
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) {
  Guard g(Mutex());
  if (!surface || level >= FLevels.size()) return D3DERR_INVALIDCALL;
  *surface = FLevels[level];
  // The reference is counted on the texture, because the level lives exactly as long as the
  // texture does.
  AddRef();
  return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                                    uint32_t flags) {
  // Only the index is checked here; the level takes the mutex and checks the rest.
  if (level >= FLevels.size()) return D3DERR_INVALIDCALL;
  return FLevels[level]->LockRect(locked, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(uint32_t level) {
  if (level >= FLevels.size()) return D3DERR_INVALIDCALL;
  return FLevels[level]->UnlockRect();
}

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(std::shared_ptr<D3D9DeviceCore> core,
                                               const D3DVERTEXBUFFER_DESC& desc)
    : IDirect3DResource9(std::move(core)), FDesc(desc), FData(desc.Size, 0) {}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = FDesc;
  return D3D_OK;
}

// Unlike a surface, the buffer hands out its own memory. Writes take effect at once, and Unlock
// merely clears the flag.
HRESULT IDirect3DVertexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  Guard g(Mutex());
  if (!data || FLocked || offset > FDesc.Size) return D3DERR_INVALIDCALL;
  // Size 0 means everything from offset to the end.
  if (size == 0) size = FDesc.Size - offset;
  // Comparing with the remainder avoids a 32-bit overflow in offset + size. In a buffer of 100
  // bytes with offset 60, a size of 40 passes and 41 is refused.
  if (size > FDesc.Size - offset) return D3DERR_INVALIDCALL;
  if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(FDesc.Usage & D3DUSAGE_DYNAMIC))
    return D3DERR_INVALIDCALL;
  FLocked = true;
  *data = FData.data() + offset;
  return D3D_OK;
}

HRESULT IDirect3DVertexBuffer9::Unlock() {
  Guard g(Mutex());
  if (!FLocked) return D3DERR_INVALIDCALL;
  FLocked = false;
  return D3D_OK;
}

}  // namespace duzudora
