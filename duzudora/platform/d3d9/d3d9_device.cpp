#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3d9_format.h"
#include "duzudora/platform/d3d9/d3d9_raster.h"
#include "duzudora/platform/win/win_gdi.h"

namespace duzudora {

namespace {

// One lock for every object: the device serialises its calls, and objects
// of one device share reference counts through their containers.
std::recursive_mutex& Mutex() {
  static std::recursive_mutex m;
  return m;
}
using Guard = std::lock_guard<std::recursive_mutex>;

std::atomic<int64_t> gLiveObjects{0};
std::vector<std::string>& Leaks() {
  static std::vector<std::string> leaks;
  return leaks;
}
std::vector<D3D9Adapter>& Adapters() {
  static std::vector<D3D9Adapter> adapters{D3D9Adapter{}};
  return adapters;
}
std::map<D3D9Fault, HRESULT>& NextDeviceFaults() {
  static std::map<D3D9Fault, HRESULT> faults;
  return faults;
}
bool gExAvailable = true;
bool gAvailable = true;
HRESULT gCreateDeviceFault = S_OK;

constexpr uint32_t kMaxSize = 8192;

uint32_t FullChain(uint32_t w, uint32_t h) {
  uint32_t n = 1;
  while (w > 1 || h > 1) w = std::max(1u, w / 2), h = std::max(1u, h / 2), ++n;
  return n;
}

bool InSurface(const RECT& r, const D3DSURFACE_DESC& d) {
  return r.Left >= 0 && r.Top >= 0 && r.Left < r.Right && r.Top < r.Bottom && uint32_t(r.Right) <= d.Width &&
         uint32_t(r.Bottom) <= d.Height;
}
RECT Whole(const D3DSURFACE_DESC& d) { return RECT{0, 0, int32_t(d.Width), int32_t(d.Height)}; }

// Rows of a locked rectangle. A glyph cell's rows are a few dozen bytes: two
// overlapping fixed-size copies cover such a row exactly, without a call.
void CopyRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcPitch, size_t row, int32_t rows) {
  const auto each = [&](auto copy) {
    for (int32_t y = 0; y < rows; ++y, dst += dstPitch, src += srcPitch) copy(dst, src);
  };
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

D3DMATRIX Identity() {
  D3DMATRIX m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

}  // namespace

int64_t D3D9LiveObjectCount() { return gLiveObjects.load(); }
std::vector<std::string> D3D9TakeLeakReport() {
  Guard g(Mutex());
  return std::exchange(Leaks(), {});
}
void D3D9InjectNextDeviceFault(D3D9Fault fault, HRESULT hr) {
  Guard g(Mutex());
  NextDeviceFaults()[fault] = hr;
}
void D3D9SetAdapters(std::vector<D3D9Adapter> adapters) {
  Guard g(Mutex());
  Adapters() = std::move(adapters);
}
std::vector<D3D9Adapter> D3D9GetAdapters() {
  Guard g(Mutex());
  return Adapters();
}
void D3D9SetExAvailable(bool available) {
  Guard g(Mutex());
  gExAvailable = available;
}
void D3D9SetAvailable(bool available) {
  Guard g(Mutex());
  gAvailable = available;
}
void D3D9InjectCreateDeviceFault(HRESULT hr) {
  Guard g(Mutex());
  gCreateDeviceFault = hr;
}

// ---------------------------------------------------------------- objects

IUnknown::IUnknown() { ++gLiveObjects; }
IUnknown::~IUnknown() { --gLiveObjects; }

uint32_t IUnknown::AddRef() {
  Guard g(Mutex());
  if (FContainer) return FContainer->AddRef();
  return ++FRefs;
}

uint32_t IUnknown::Release() {
  Guard g(Mutex());
  if (FContainer) return FContainer->Release();
  if (FRefs == 0) return 0;
  const uint32_t left = --FRefs;
  FreeWhenUnused();
  return left;
}

void IUnknown::AddInternalRef() {
  if (FContainer) return FContainer->AddInternalRef();
  ++FInternalRefs;
}

void IUnknown::ReleaseInternalRef() {
  if (FContainer) return FContainer->ReleaseInternalRef();
  if (FInternalRefs > 0) --FInternalRefs;
  FreeWhenUnused();
}

void IUnknown::FreeWhenUnused() {
  if (FRefs == 0 && FInternalRefs == 0) delete this;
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

IDirect3DResource9::IDirect3DResource9(std::shared_ptr<D3D9DeviceCore> core) : FCore(std::move(core)) {
  FCore->Children.insert(this);
}
IDirect3DResource9::~IDirect3DResource9() { FCore->Children.erase(this); }

HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9** device) {
  Guard g(Mutex());
  if (!device) return D3DERR_INVALIDCALL;
  *device = FCore->Device;
  if (!*device) return D3DERR_INVALIDCALL;
  (*device)->AddRef();
  return D3D_OK;
}

// ---------------------------------------------------------------- surfaces

IDirect3DSurface9::IDirect3DSurface9(std::shared_ptr<D3D9DeviceCore> core, const D3DSURFACE_DESC& desc,
                                     IUnknown* container, bool lockable)
    : IDirect3DResource9(std::move(core)), FDesc(desc), FLockable(lockable) {
  FContainer = container;
  Allocate();
}

IDirect3DSurface9::~IDirect3DSurface9() {
  if (FDC) DeleteDC(FDC);
}

void IDirect3DSurface9::Allocate() {
  FPitch = D3D9PitchFor(FDesc.Format, FDesc.Width);
  FMemory.assign(D3D9ImageBytes(FDesc.Format, FDesc.Height, FPitch), 0);
  FBits = FMemory.data();
  FStencilExtent.Reset(FDesc.Format == D3DFMT_D24S8 ? FDesc.Height : 0);
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = FDesc;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) {
  Guard g(Mutex());
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::LockRect)) return hr;
  const auto info = D3D9FormatOf(FDesc.Format);
  if (!locked || FLocked || !FLockable || info.Planes == D3D9Planes::None) return D3DERR_INVALIDCALL;
  if ((flags & D3DLOCK_DISCARD) && !(FDesc.Usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  const RECT r = rect ? *rect : Whole(FDesc);
  if (!InSurface(r, FDesc)) return D3DERR_INVALIDCALL;
  const bool planar = info.Planes == D3D9Planes::YV12 || info.Planes == D3D9Planes::NV12;
  if (planar && !(r == Whole(FDesc))) return D3DERR_INVALIDCALL;
  if (info.Planes == D3D9Planes::YUY2 && ((r.Left | r.Right) & 1)) return D3DERR_INVALIDCALL;

  const bool discard = (flags & D3DLOCK_DISCARD) != 0;
  // The staging buffer keeps its capacity between locks: a decoder surface
  // locked every frame then costs a copy, not an allocation and page faults.
  if (planar) {
    FStagingPitch = FPitch;
    if (discard)
      FStaging.assign(FMemory.size(), 0xCD);
    else
      FStaging.assign(FMemory.begin(), FMemory.end());
  } else {
    FStagingPitch = D3D9PitchFor(FDesc.Format, uint32_t(r.Width()));
    const size_t row = size_t(r.Width()) * info.BytesPerPixel;
    // Kept contents overwrite every row just below, so only a discard fills.
    if (discard) {
      FStaging.assign(size_t(FStagingPitch) * r.Height(), 0xCD);
    } else {
      FStaging.resize(size_t(FStagingPitch) * r.Height());
      CopyRows(FStaging.data(), size_t(FStagingPitch),
               FBits + size_t(r.Top) * FPitch + size_t(r.Left) * info.BytesPerPixel, size_t(FPitch), row,
               r.Height());
    }
  }
  FLocked = true;
  FLockReadOnly = (flags & D3DLOCK_READONLY) != 0;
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
  FDC = CreateDCOverBits(FBits, int32_t(FDesc.Width), int32_t(FDesc.Height), FPitch);
  if (!FDC) return D3DERR_INVALIDCALL;
  FLocked = true;
  *dc = FDC;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::ReleaseDC(HDC dc) {
  Guard g(Mutex());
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
  for (uint32_t i = 0; i < levels; ++i) {
    D3DSURFACE_DESC desc;
    desc.Format = format, desc.Usage = usage, desc.Pool = pool, desc.Width = width, desc.Height = height;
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
  AddRef();
  return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                                    uint32_t flags) {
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

HRESULT IDirect3DVertexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  Guard g(Mutex());
  if (!data || FLocked || offset > FDesc.Size) return D3DERR_INVALIDCALL;
  if (size == 0) size = FDesc.Size - offset;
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

// ---------------------------------------------------------------- swap chains

namespace {

// Copies src of a surface, scaled to dest by point sampling, to the
// presenter as A8R8G8B8.
HRESULT PresentSurface(IDirect3DSurface9* surface, const RECT* source, const RECT* dest, HWND target) {
  const auto& desc = surface->Desc();
  const RECT s = source ? *source : Whole(desc);
  if (!InSurface(s, desc)) return D3DERR_INVALIDCALL;
  const RECT d = dest ? *dest : RECT{0, 0, s.Width(), s.Height()};
  if (d.Width() <= 0 || d.Height() <= 0) return D3DERR_INVALIDCALL;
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

HRESULT CheckPresentParameters(D3DPRESENT_PARAMETERS& p) {
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > kMaxSize ||
      p.BackBufferHeight > kMaxSize || p.MultiSampleType != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (p.BackBufferFormat != D3DFMT_A8R8G8B8 && p.BackBufferFormat != D3DFMT_X8R8G8B8 &&
      p.BackBufferFormat != D3DFMT_R5G6B5)
    return D3DERR_INVALIDCALL;
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  if (p.EnableAutoDepthStencil && !D3D9FormatOf(p.AutoDepthStencilFormat).Depth) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

}  // namespace

IDirect3DSwapChain9::IDirect3DSwapChain9(std::shared_ptr<D3D9DeviceCore> core,
                                         const D3DPRESENT_PARAMETERS& params, HWND focus)
    : IDirect3DResource9(std::move(core)), FParams(params), FFocus(focus) {
  MakeBackBuffer();
}

IDirect3DSwapChain9::~IDirect3DSwapChain9() { delete FBackBuffer; }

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
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Present)) return hr;
  if (FCore->Lost) return D3DERR_DEVICELOST;
  return PresentSurface(FBackBuffer, source, dest,
                        destWindowOverride      ? destWindowOverride
                        : FParams.hDeviceWindow ? FParams.hDeviceWindow
                                                : FFocus);
}

HRESULT IDirect3DSwapChain9::GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE type,
                                           IDirect3DSurface9** surface) {
  Guard g(Mutex());
  if (!surface || index >= FParams.BackBufferCount || type != D3DBACKBUFFER_TYPE_MONO)
    return D3DERR_INVALIDCALL;
  *surface = FBackBuffer;
  AddRef();
  return D3D_OK;
}

HRESULT IDirect3DSwapChain9::GetPresentParameters(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  *params = FParams;
  return D3D_OK;
}

// ---------------------------------------------------------------- state

namespace {

void ClearSet(D3D9StateSet& set) {
  for (auto& [stage, texture] : set.Textures)
    if (texture) texture->ReleaseInternalRef(), texture = nullptr;
  for (auto& [index, stream] : set.Streams)
    if (stream.Buffer) stream.Buffer->ReleaseInternalRef(), stream.Buffer = nullptr;
}

}  // namespace

void D3D9DeviceCore::DefaultStates() {
  Render.fill(0);
  const std::pair<uint32_t, uint32_t> render[] = {{D3DRS_ZENABLE, Params.EnableAutoDepthStencil ? 1u : 0u},
                                                  {D3DRS_FILLMODE, D3DFILL_SOLID},
                                                  {D3DRS_SHADEMODE, 2},
                                                  {D3DRS_ZWRITEENABLE, 1},
                                                  {D3DRS_LASTPIXEL, 1},
                                                  {D3DRS_SRCBLEND, D3DBLEND_ONE},
                                                  {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                                                  {D3DRS_CULLMODE, D3DCULL_CCW},
                                                  {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                                                  {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
                                                  {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
                                                  {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
                                                  {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
                                                  {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
                                                  {D3DRS_STENCILMASK, 0xFFFFFFFFu},
                                                  {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
                                                  {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
                                                  {D3DRS_CLIPPING, 1},
                                                  {D3DRS_LIGHTING, 1},
                                                  {D3DRS_COLORWRITEENABLE, 0xF},
                                                  {D3DRS_BLENDOP, 1}};
  for (const auto& [state, value] : render) Render[state] = value;
  for (auto& s : Sampler) {
    s.fill(0);
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (uint32_t i = 0; i < kD3DStageCount; ++i) {
    auto& s = Stage[i];
    s.fill(0);
    s[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s[D3DTSS_TEXCOORDINDEX] = i;
  }
  FVF = 0;
  Viewport = D3DVIEWPORT9{0, 0, Params.BackBufferWidth, Params.BackBufferHeight, 0, 1};
  Transforms.clear();
}

void D3D9DeviceCore::DropBindings() {
  for (auto*& t : Textures) Bind(t, static_cast<IDirect3DTexture9*>(nullptr));
  for (auto& s : Streams) Bind(s.Buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr)), s = {};
  Bind(Target, static_cast<IDirect3DSurface9*>(nullptr));
  Bind(DepthSurface, static_cast<IDirect3DSurface9*>(nullptr));
  if (Recording) ClearSet(*Recording), Recording.reset();
}

void D3D9DeviceCore::ReleaseImplicit() {
  if (Implicit) std::exchange(Implicit, nullptr)->ReleaseInternalRef();
  if (AutoDepth) std::exchange(AutoDepth, nullptr)->ReleaseInternalRef();
}

IDirect3DStateBlock9::IDirect3DStateBlock9(std::shared_ptr<D3D9DeviceCore> core, D3D9StateSet states)
    : FCore(std::move(core)), FStates(std::move(states)) {
  FCore->Children.insert(this);
}

IDirect3DStateBlock9::~IDirect3DStateBlock9() {
  ClearSet(FStates);
  FCore->Children.erase(this);
}

HRESULT IDirect3DStateBlock9::GetDevice(IDirect3DDevice9** device) {
  Guard g(Mutex());
  if (!device || !FCore->Device) return D3DERR_INVALIDCALL;
  *device = FCore->Device;
  (*device)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DStateBlock9::Capture() {
  Guard g(Mutex());
  auto& c = *FCore;
  for (auto& [state, value] : FStates.Render) value = c.Render[state];
  for (auto& [key, value] : FStates.Sampler) value = c.Sampler[key.first][key.second];
  for (auto& [key, value] : FStates.Stage) value = c.Stage[key.first][key.second];
  for (auto& [stage, texture] : FStates.Textures) D3D9DeviceCore::Bind(texture, c.Textures[stage]);
  if (FStates.FVF) FStates.FVF = c.FVF;
  for (auto& [index, stream] : FStates.Streams) {
    D3D9DeviceCore::Bind(stream.Buffer, c.Streams[index].Buffer);
    stream.Offset = c.Streams[index].Offset, stream.Stride = c.Streams[index].Stride;
  }
  if (FStates.Viewport) FStates.Viewport = c.Viewport;
  for (auto& [state, matrix] : FStates.Transforms) {
    const auto it = c.Transforms.find(state);
    matrix = it == c.Transforms.end() ? Identity() : it->second;
  }
  return D3D_OK;
}

HRESULT IDirect3DStateBlock9::Apply() {
  Guard g(Mutex());
  auto& c = *FCore;
  for (const auto& [state, value] : FStates.Render) c.Render[state] = value;
  for (const auto& [key, value] : FStates.Sampler) c.Sampler[key.first][key.second] = value;
  for (const auto& [key, value] : FStates.Stage) c.Stage[key.first][key.second] = value;
  for (const auto& [stage, texture] : FStates.Textures) D3D9DeviceCore::Bind(c.Textures[stage], texture);
  if (FStates.FVF) c.FVF = *FStates.FVF;
  for (const auto& [index, stream] : FStates.Streams) {
    D3D9DeviceCore::Bind(c.Streams[index].Buffer, stream.Buffer);
    c.Streams[index].Offset = stream.Offset, c.Streams[index].Stride = stream.Stride;
  }
  if (FStates.Viewport) c.Viewport = *FStates.Viewport;
  for (const auto& [state, matrix] : FStates.Transforms) c.Transforms[state] = matrix;
  return D3D_OK;
}

// ---------------------------------------------------------------- device

HRESULT D3D9DeviceCore::MakeImplicit() {
  // Implicit objects live on the device's own reference until the caller
  // asks for them.
  const auto own = [](IUnknown* o) { o->FRefs = 0, o->FInternalRefs = 1; };
  Implicit = new IDirect3DSwapChain9(Device->FCore, Params, Focus);
  own(Implicit);
  if (Params.EnableAutoDepthStencil) {
    D3DSURFACE_DESC desc;
    desc.Format = Params.AutoDepthStencilFormat, desc.Usage = D3DUSAGE_DEPTHSTENCIL;
    desc.Width = Params.BackBufferWidth, desc.Height = Params.BackBufferHeight;
    AutoDepth = new IDirect3DSurface9(Device->FCore, desc, nullptr, false);
    own(AutoDepth);
  }
  Bind(Target, Implicit->FBackBuffer);
  Bind(DepthSurface, AutoDepth);
  DefaultStates();
  return D3D_OK;
}

IDirect3DDevice9::IDirect3DDevice9(std::shared_ptr<D3D9DeviceCore> core) : FCore(std::move(core)) {
  FCore->Device = this;
}
IDirect3DDevice9::~IDirect3DDevice9() = default;

uint32_t IDirect3DDevice9::Release() {
  Guard g(Mutex());
  if (FRefs != 1) return IUnknown::Release();
  auto& c = *FCore;
  c.DropBindings();
  c.ReleaseImplicit();
  for (IUnknown* child : c.Children)
    if (!child->FContainer && child->Referenced())
      Leaks().push_back(std::string("IDirect3DDevice9 released while ") + child->KindName() + " holds " +
                        std::to_string(child->FRefs) + " reference(s)");
  c.Device = nullptr;
  IDirect3D9* d3d = std::exchange(c.D3D, nullptr);
  IUnknown::Release();
  if (d3d) d3d->Release();
  return 0;
}

bool IDirect3DDevice9::IsEx() const { return FCore->Ex; }

void IDirect3DDevice9::InjectLoss() {
  Guard g(Mutex());
  FCore->Lost = true;
}

void IDirect3DDevice9::InjectFault(D3D9Fault fault, HRESULT hr) {
  Guard g(Mutex());
  FCore->Faults[fault] = hr;
}

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** d3d) {
  Guard g(Mutex());
  if (!d3d || !FCore->D3D) return D3DERR_INVALIDCALL;
  *d3d = FCore->D3D;
  (*d3d)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) {
  Guard g(Mutex());
  return FCore->D3D ? FCore->D3D->GetDeviceCaps(FCore->Adapter, D3DDEVTYPE_HAL, caps) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
  Guard g(Mutex());
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::TestCooperativeLevel)) return hr;
  return FCore->Lost ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params) {
  Guard g(Mutex());
  auto& c = *FCore;
  // D3D9 leaves the device lost after any failed reset.
  if (const HRESULT hr = c.TakeFault(D3D9Fault::Reset)) return c.Lost = true, hr;
  if (!params) return c.Lost = true, D3DERR_INVALIDCALL;
  for (IUnknown* child : c.Children)
    if (!child->FContainer && child->Referenced() && child->BlocksReset())
      return c.Lost = true, D3DERR_INVALIDCALL;
  D3DPRESENT_PARAMETERS p = *params;
  if (const HRESULT hr = CheckPresentParameters(p)) return c.Lost = true, hr;
  *params = p;
  c.DropBindings();
  c.ReleaseImplicit();
  c.Params = p;
  c.MakeImplicit();
  c.Lost = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT* source, const RECT* dest, HWND destWindowOverride,
                                  const void* dirtyRegion) {
  Guard g(Mutex());
  return FCore->Implicit->Present(source, dest, destWindowOverride, dirtyRegion, 0);
}

HRESULT IDirect3DDevice9::GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9** surface) {
  Guard g(Mutex());
  if (swapChain != 0) return D3DERR_INVALIDCALL;
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::GetBackBuffer)) {
    if (surface) *surface = nullptr;
    return hr;
  }
  return FCore->Implicit->GetBackBuffer(index, type, surface);
}

HRESULT IDirect3DDevice9::GetSwapChain(uint32_t index, IDirect3DSwapChain9** swapChain) {
  Guard g(Mutex());
  if (!swapChain || index != 0) return D3DERR_INVALIDCALL;
  *swapChain = FCore->Implicit;
  (*swapChain)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params,
                                                    IDirect3DSwapChain9** swapChain) {
  Guard g(Mutex());
  if (!params || !swapChain) return D3DERR_INVALIDCALL;
  *swapChain = nullptr;
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Create)) return hr;
  D3DPRESENT_PARAMETERS p = *params;
  p.EnableAutoDepthStencil = 0;
  if (const HRESULT hr = CheckPresentParameters(p)) return hr;
  *swapChain = new IDirect3DSwapChain9(FCore, p, FCore->Focus);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                        void* sharedHandle) {
  Guard g(Mutex());
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Create)) return hr;
  if (sharedHandle || width == 0 || height == 0 || width > kMaxSize || height > kMaxSize ||
      !D3D9FormatOf(format).Rgb || pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_MANAGED && (FCore->Ex || (usage & D3DUSAGE_DYNAMIC))) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC)))
    return D3DERR_INVALIDCALL;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
  const uint32_t full = FullChain(width, height);
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    if (levels > 1) return D3DERR_INVALIDCALL;
    levels = 1;
  }
  if (levels == 0) levels = full;
  if (levels > full) return D3DERR_INVALIDCALL;
  *texture = new IDirect3DTexture9(FCore, width, height, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void* sharedHandle) {
  Guard g(Mutex());
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Create)) return hr;
  if (sharedHandle || length == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (length > (1u << 28)) return D3DERR_OUTOFVIDEOMEMORY;
  if (pool == D3DPOOL_MANAGED && (FCore->Ex || (usage & D3DUSAGE_DYNAMIC))) return D3DERR_INVALIDCALL;
  D3DVERTEXBUFFER_DESC desc;
  desc.Usage = usage, desc.Pool = pool, desc.Size = length, desc.FVF = fvf;
  *buffer = new IDirect3DVertexBuffer9(FCore, desc);
  return D3D_OK;
}

namespace {

HRESULT CheckSurface(uint32_t width, uint32_t height, D3DFORMAT format) {
  if (width == 0 || height == 0 || width > kMaxSize || height > kMaxSize) return D3DERR_INVALIDCALL;
  switch (D3D9FormatOf(format).Planes) {
    case D3D9Planes::None:
      return D3DERR_INVALIDCALL;
    case D3D9Planes::YUY2:
      return width % 2 ? D3DERR_INVALIDCALL : D3D_OK;
    case D3D9Planes::YV12:
    case D3D9Planes::NV12:
      return (width % 2 || height % 2) ? D3DERR_INVALIDCALL : D3D_OK;
    default:
      return D3D_OK;
  }
}

}  // namespace

HRESULT IDirect3DDevice9::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, uint32_t quality,
                                             int32_t lockable, IDirect3DSurface9** surface,
                                             void* sharedHandle) {
  Guard g(Mutex());
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Create)) return hr;
  if (sharedHandle || CheckSurface(width, height, format) || !D3D9FormatOf(format).Rgb)
    return D3DERR_INVALIDCALL;
  if (multiSample != D3DMULTISAMPLE_NONE || quality != 0) return D3DERR_NOTAVAILABLE;
  D3DSURFACE_DESC desc;
  desc.Format = format, desc.Usage = D3DUSAGE_RENDERTARGET, desc.Width = width, desc.Height = height;
  *surface = new IDirect3DSurface9(FCore, desc, nullptr, lockable != 0);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample, uint32_t quality,
                                                    int32_t discard, IDirect3DSurface9** surface,
                                                    void* sharedHandle) {
  (void)discard;
  Guard g(Mutex());
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Create)) return hr;
  if (sharedHandle || CheckSurface(width, height, format) || !D3D9FormatOf(format).Depth)
    return D3DERR_INVALIDCALL;
  if (multiSample != D3DMULTISAMPLE_NONE || quality != 0) return D3DERR_NOTAVAILABLE;
  D3DSURFACE_DESC desc;
  desc.Format = format, desc.Usage = D3DUSAGE_DEPTHSTENCIL, desc.Width = width, desc.Height = height;
  *surface = new IDirect3DSurface9(FCore, desc, nullptr, false);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                      D3DPOOL pool, IDirect3DSurface9** surface,
                                                      void* sharedHandle) {
  Guard g(Mutex());
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Create)) return hr;
  if (sharedHandle || CheckSurface(width, height, format) || D3D9FormatOf(format).Depth ||
      pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc;
  desc.Format = format, desc.Pool = pool, desc.Width = width, desc.Height = height;
  *surface = new IDirect3DSurface9(FCore, desc, nullptr, true);
  return D3D_OK;
}

// ---------------------------------------------------------------- copies and fills

namespace {

bool IsRenderTarget(const IDirect3DSurface9* s) { return (s->Desc().Usage & D3DUSAGE_RENDERTARGET) != 0; }

uint32_t Bilinear(IDirect3DSurface9* s, const RECT& r, double u, double v) {
  const auto& d = s->Desc();
  u = std::clamp(u, 0.0, double(r.Width() - 1));
  v = std::clamp(v, 0.0, double(r.Height() - 1));
  const int32_t x0 = int32_t(u), y0 = int32_t(v);
  const int32_t x1 = std::min(x0 + 1, r.Width() - 1), y1 = std::min(y0 + 1, r.Height() - 1);
  const double fx = u - x0, fy = v - y0;
  const auto at = [&](int32_t x, int32_t y) {
    return D3D9ReadPixel(s->Bits(), s->Pitch(), d.Height, d.Format, r.Left + x, r.Top + y);
  };
  const uint32_t c00 = at(x0, y0), c10 = at(x1, y0), c01 = at(x0, y1), c11 = at(x1, y1);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto ch = [&](uint32_t c) { return double((c >> shift) & 0xFF); };
    const double value =
        (1 - fy) * ((1 - fx) * ch(c00) + fx * ch(c10)) + fy * ((1 - fx) * ch(c01) + fx * ch(c11));
    out |= uint32_t(std::lround(value)) << shift;
  }
  return out;
}

bool Overlap(const RECT& a, const RECT& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

void FillRect(IDirect3DSurface9* s, const RECT& r, D3DCOLOR color) {
  const auto& d = s->Desc();
  const auto info = D3D9FormatOf(d.Format);
  if (info.Rgb) {
    // The colour encoded once, then repeated along each row.
    uint8_t pixel[4] = {};
    D3D9WritePixel(pixel, 4, d.Format, 0, 0, color);
    const size_t bpp = info.BytesPerPixel, width = size_t(r.Right - r.Left);
    uint32_t word;
    std::memcpy(&word, pixel, 4);
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      uint8_t* row = s->Bits() + size_t(y) * s->Pitch() + size_t(r.Left) * bpp;
      if (bpp == 4)
        for (size_t x = 0; x < width; ++x) std::memcpy(row + x * 4, &word, 4);
      else
        for (size_t x = 0; x < width; ++x) std::memcpy(row + x * bpp, pixel, bpp);
    }
    return;
  }
  uint8_t Y, U, V;
  D3D9RgbToYuv(color, Y, U, V);
  uint8_t* bits = s->Bits();
  const int32_t pitch = s->Pitch();
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x) {
      uint8_t* row = bits + size_t(y) * pitch;
      switch (info.Planes) {
        case D3D9Planes::YUY2:
          row[x * 2] = Y;
          row[(x & ~1) * 2 + 1] = U;
          row[(x & ~1) * 2 + 3] = V;
          break;
        case D3D9Planes::YV12: {
          row[x] = Y;
          uint8_t* v = bits + size_t(pitch) * d.Height;
          uint8_t* u = v + size_t(pitch / 2) * ((d.Height + 1) / 2);
          const size_t c = size_t(y / 2) * (pitch / 2) + x / 2;
          u[c] = U, v[c] = V;
          break;
        }
        case D3D9Planes::NV12: {
          row[x] = Y;
          uint8_t* uv = bits + size_t(pitch) * d.Height + size_t(y / 2) * pitch + (x & ~1);
          uv[0] = U, uv[1] = V;
          break;
        }
        default:
          break;
      }
    }
}

bool Intersect(RECT& r, const RECT& clip) {
  r.Left = std::max(r.Left, clip.Left), r.Top = std::max(r.Top, clip.Top);
  r.Right = std::min(r.Right, clip.Right), r.Bottom = std::min(r.Bottom, clip.Bottom);
  return r.Left < r.Right && r.Top < r.Bottom;
}

}  // namespace

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                      IDirect3DSurface9* dest, const RECT* destRect,
                                      D3DTEXTUREFILTERTYPE filter) {
  Guard g(Mutex());
  if (!source || !dest || filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  const auto &sd = source->Desc(), &dd = dest->Desc();
  const auto si = D3D9FormatOf(sd.Format), di = D3D9FormatOf(dd.Format);
  if (sd.Pool != D3DPOOL_DEFAULT || dd.Pool != D3DPOOL_DEFAULT || si.Planes == D3D9Planes::None || si.Depth ||
      !di.Rgb || source->FLocked || dest->FLocked)
    return D3DERR_INVALIDCALL;
  // Texture levels take part only as render targets.
  if ((source->FContainer && !IsRenderTarget(source)) || (dest->FContainer && !IsRenderTarget(dest)))
    return D3DERR_INVALIDCALL;
  const RECT s = sourceRect ? *sourceRect : Whole(sd), d = destRect ? *destRect : Whole(dd);
  if (!InSurface(s, sd) || !InSurface(d, dd)) return D3DERR_INVALIDCALL;
  // A plain surface takes an exact copy only.
  if (!IsRenderTarget(dest) && (sd.Format != dd.Format || s.Width() != d.Width() || s.Height() != d.Height()))
    return D3DERR_INVALIDCALL;
  if (source == dest && Overlap(s, d)) return D3DERR_INVALIDCALL;
  const double scaleX = double(s.Width()) / d.Width(), scaleY = double(s.Height()) / d.Height();
  for (int32_t y = 0; y < d.Height(); ++y)
    for (int32_t x = 0; x < d.Width(); ++x) {
      uint32_t argb;
      if (filter == D3DTEXF_LINEAR) {
        argb = Bilinear(source, s, (x + 0.5) * scaleX - 0.5, (y + 0.5) * scaleY - 0.5);
      } else {
        const int32_t sx = s.Left + int32_t(int64_t(2 * x + 1) * s.Width() / (2 * d.Width()));
        const int32_t sy = s.Top + int32_t(int64_t(2 * y + 1) * s.Height() / (2 * d.Height()));
        argb = D3D9ReadPixel(source->Bits(), source->Pitch(), sd.Height, sd.Format, sx, sy);
      }
      D3D9WritePixel(dest->Bits(), dest->Pitch(), dd.Format, d.Left + x, d.Top + y, argb);
    }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  Guard g(Mutex());
  if (!renderTarget || !dest || !IsRenderTarget(renderTarget) || dest->FLocked || renderTarget->FLocked)
    return D3DERR_INVALIDCALL;
  const auto &sd = renderTarget->Desc(), &dd = dest->Desc();
  if (dd.Pool != D3DPOOL_SYSTEMMEM || sd.Width != dd.Width || sd.Height != dd.Height ||
      sd.Format != dd.Format)
    return D3DERR_INVALIDCALL;
  const size_t row = size_t(sd.Width) * D3D9FormatOf(sd.Format).BytesPerPixel;
  for (uint32_t y = 0; y < sd.Height; ++y)
    std::memcpy(dest->Bits() + size_t(y) * dest->Pitch(),
                renderTarget->Bits() + size_t(y) * renderTarget->Pitch(), row);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  Guard g(Mutex());
  if (!surface || surface->FLocked) return D3DERR_INVALIDCALL;
  const auto& d = surface->Desc();
  const auto info = D3D9FormatOf(d.Format);
  if (d.Pool != D3DPOOL_DEFAULT || info.Planes == D3D9Planes::None || info.Depth ||
      (surface->FContainer && !IsRenderTarget(surface)))
    return D3DERR_INVALIDCALL;
  const RECT r = rect ? *rect : Whole(d);
  if (!InSurface(r, d)) return D3DERR_INVALIDCALL;
  FillRect(surface, r, color);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z,
                                uint32_t stencil) {
  Guard g(Mutex());
  auto& c = *FCore;
  if ((count > 0 && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ||
      flags == 0)
    return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_TARGET) && !c.Target) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !c.DepthSurface) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && c.DepthSurface->Desc().Format != D3DFMT_D24S8) return D3DERR_INVALIDCALL;
  const RECT viewport{int32_t(c.Viewport.X), int32_t(c.Viewport.Y), int32_t(c.Viewport.X + c.Viewport.Width),
                      int32_t(c.Viewport.Y + c.Viewport.Height)};
  std::vector<RECT> areas = count ? std::vector<RECT>(rects, rects + count) : std::vector<RECT>{viewport};
  const uint32_t depth24 = uint32_t(std::lround(std::clamp(double(z), 0.0, 1.0) * 0xFFFFFF));
  const uint32_t depth16 = uint32_t(std::lround(std::clamp(double(z), 0.0, 1.0) * 0xFFFF));
  for (RECT area : areas) {
    if (!Intersect(area, viewport)) continue;
    if (flags & D3DCLEAR_TARGET) {
      RECT r = area;
      if (Intersect(r, Whole(c.Target->Desc()))) FillRect(c.Target, r, color);
    }
    RECT r = area;
    if (!(flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || !Intersect(r, Whole(c.DepthSurface->Desc())))
      continue;
    IDirect3DSurface9* ds = c.DepthSurface;
    if (ds->Desc().Format != D3DFMT_D24S8) {
      for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) {
          uint8_t* p = ds->Bits() + size_t(y) * ds->Pitch() + size_t(x) * 2;
          p[0] = uint8_t(depth16), p[1] = uint8_t(depth16 >> 8);
        }
      continue;
    }
    // Depth in the upper 24 bits, stencil in the low byte: one mask and one
    // value per clear, so that each row is a plain loop the compiler widens.
    uint32_t keep = 0xFFFFFFFFu, set = 0;
    if (flags & D3DCLEAR_ZBUFFER) keep &= 0xFFu, set |= depth24 << 8;
    if (flags & D3DCLEAR_STENCIL) keep &= ~0xFFu, set |= stencil & 0xFFu;
    // The stencil alone to 0 changes nothing where it holds 0 already.
    const bool zeroStencil = keep == ~0xFFu && set == 0 && D3D9GetRasterPath() == D3D9RasterPath::Span;
    D3D9StencilExtent& extent = ds->StencilExtent();
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      int32_t x0 = r.Left, x1 = r.Right;
      if (!zeroStencil || extent.Clip(y, x0, x1)) {
        uint8_t* row = ds->Bits() + size_t(y) * ds->Pitch() + size_t(x0) * 4;
        const size_t width = size_t(x1 - x0);
        for (size_t x = 0; x < width; ++x) {
          uint32_t v;
          std::memcpy(&v, row + x * 4, 4);
          v = (v & keep) | set;
          std::memcpy(row + x * 4, &v, 4);
        }
      }
      if (!(flags & D3DCLEAR_STENCIL)) continue;
      if (stencil & 0xFFu)
        extent.Mark(y, r.Left, r.Right);
      else
        extent.Zeroed(y, r.Left, r.Right);
    }
  }
  return D3D_OK;
}

// ---------------------------------------------------------------- states

HRESULT IDirect3DDevice9::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) {
  Guard g(Mutex());
  if (index != 0 || !surface || !IsRenderTarget(surface)) return D3DERR_INVALIDCALL;
  D3D9DeviceCore::Bind(FCore->Target, surface);
  // As in D3D9, a new target gets the whole of it as viewport.
  FCore->Viewport = D3DVIEWPORT9{0, 0, surface->Desc().Width, surface->Desc().Height, 0, 1};
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) {
  Guard g(Mutex());
  if (!surface || index != 0) return D3DERR_INVALIDCALL;
  *surface = FCore->Target;
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  Guard g(Mutex());
  if (surface && !(surface->Desc().Usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  D3D9DeviceCore::Bind(FCore->DepthSurface, surface);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  Guard g(Mutex());
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = FCore->DepthSurface;
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return D3D_OK;
}

// While a state block records, the Set calls go into it and leave the
// device's state alone.
HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
  Guard g(Mutex());
  if (state >= kD3DRenderStateCount) return D3DERR_INVALIDCALL;
  (FCore->Recording ? FCore->Recording->Render[state] : FCore->Render[state]) = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) {
  Guard g(Mutex());
  if (!value || state >= kD3DRenderStateCount) return D3DERR_INVALIDCALL;
  *value = FCore->Render[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) {
  Guard g(Mutex());
  if (sampler >= kD3DSamplerCount || type == 0 || type >= kD3DSamplerStateCount) return D3DERR_INVALIDCALL;
  (FCore->Recording ? FCore->Recording->Sampler[{sampler, type}] : FCore->Sampler[sampler][type]) = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) {
  Guard g(Mutex());
  if (!value || sampler >= kD3DSamplerCount || type == 0 || type >= kD3DSamplerStateCount)
    return D3DERR_INVALIDCALL;
  *value = FCore->Sampler[sampler][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                                               uint32_t value) {
  Guard g(Mutex());
  if (stage >= kD3DStageCount || type == 0 || type >= kD3DStageStateCount) return D3DERR_INVALIDCALL;
  (FCore->Recording ? FCore->Recording->Stage[{stage, type}] : FCore->Stage[stage][type]) = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                                               uint32_t* value) {
  Guard g(Mutex());
  if (!value || stage >= kD3DStageCount || type == 0 || type >= kD3DStageStateCount)
    return D3DERR_INVALIDCALL;
  *value = FCore->Stage[stage][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(uint32_t stage, IDirect3DTexture9* texture) {
  Guard g(Mutex());
  if (stage >= kD3DStageCount) return D3DERR_INVALIDCALL;
  D3D9DeviceCore::Bind(FCore->Recording ? FCore->Recording->Textures[stage] : FCore->Textures[stage],
                       texture);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(uint32_t stage, IDirect3DTexture9** texture) {
  Guard g(Mutex());
  if (!texture || stage >= kD3DStageCount) return D3DERR_INVALIDCALL;
  *texture = FCore->Textures[stage];
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(uint32_t fvf) {
  Guard g(Mutex());
  (FCore->Recording ? FCore->Recording->FVF.emplace() : FCore->FVF) = fvf;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(uint32_t* fvf) {
  Guard g(Mutex());
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = FCore->FVF;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                          uint32_t stride) {
  Guard g(Mutex());
  if (stream >= FCore->Streams.size()) return D3DERR_INVALIDCALL;
  auto& slot = FCore->Recording ? FCore->Recording->Streams[stream] : FCore->Streams[stream];
  D3D9DeviceCore::Bind(slot.Buffer, buffer);
  slot.Offset = offset, slot.Stride = stride;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(uint32_t stream, IDirect3DVertexBuffer9** buffer, uint32_t* offset,
                                          uint32_t* stride) {
  Guard g(Mutex());
  if (!buffer || !offset || !stride || stream >= FCore->Streams.size()) return D3DERR_INVALIDCALL;
  const auto& slot = FCore->Streams[stream];
  *buffer = slot.Buffer, *offset = slot.Offset, *stride = slot.Stride;
  if (*buffer) (*buffer)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
  Guard g(Mutex());
  if (!viewport || !FCore->Target) return D3DERR_INVALIDCALL;
  const auto& d = FCore->Target->Desc();
  if (uint64_t(viewport->X) + viewport->Width > d.Width ||
      uint64_t(viewport->Y) + viewport->Height > d.Height)
    return D3DERR_INVALIDCALL;
  (FCore->Recording ? FCore->Recording->Viewport.emplace() : FCore->Viewport) = *viewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) {
  Guard g(Mutex());
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = FCore->Viewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  Guard g(Mutex());
  if (!matrix) return D3DERR_INVALIDCALL;
  (FCore->Recording ? FCore->Recording->Transforms[state] : FCore->Transforms[state]) = *matrix;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  Guard g(Mutex());
  if (!matrix) return D3DERR_INVALIDCALL;
  const auto it = FCore->Transforms.find(state);
  *matrix = it == FCore->Transforms.end() ? Identity() : it->second;
  return D3D_OK;
}

// ---------------------------------------------------------------- drawing

namespace {

// The caps' MaxPrimitiveCount.
constexpr uint32_t kMaxPrimitives = 0xFFFFFF;

D3D9DrawState DrawStateOf(const D3D9DeviceCore& c) {
  D3D9DrawState s;
  s.Target = c.Target;
  s.Depth = c.DepthSurface;
  s.Render = c.Render.data();
  s.Sampler0 = c.Sampler[0].data();
  s.Stage0 = c.Stage[0].data();
  if (c.Textures[0] && c.Textures[0]->GetLevelCount() > 0) {
    IDirect3DSurface9* level = nullptr;
    if (c.Textures[0]->GetSurfaceLevel(0, &level) == D3D_OK) s.Texture = level, level->Release();
  }
  const auto transform = [&](uint32_t t) {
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
  if (!vertices || count == 0 || primitiveCount > kMaxPrimitives) return D3DERR_INVALIDCALL;
  D3D9DrawCall call{
      type,       primitiveCount, static_cast<const uint8_t*>(vertices), uint32_t(count), stride,
      FCore->FVF, nullptr};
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
  for (uint64_t i = 0; i < count; ++i)
    if (index[i] < minVertexIndex || index[i] >= end) return D3DERR_INVALIDCALL;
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
  if (!stream.Buffer || stream.Buffer->FLocked || count == 0 || primitiveCount > kMaxPrimitives ||
      stream.Stride == 0)
    return D3DERR_INVALIDCALL;
  const uint64_t first = uint64_t(stream.Offset) + uint64_t(startVertex) * stream.Stride;
  if (first + count * stream.Stride > stream.Buffer->FData.size()) return D3DERR_INVALIDCALL;
  D3D9DrawCall call{type,       primitiveCount, stream.Buffer->Data() + first, uint32_t(count), stream.Stride,
                    FCore->FVF, nullptr};
  if (FCore->Lost) return D3D_OK;
  return D3D9Rasterise(DrawStateOf(*FCore), call);
}

HRESULT IDirect3DDevice9::BeginStateBlock() {
  Guard g(Mutex());
  if (FCore->Recording) return D3DERR_INVALIDCALL;
  FCore->Recording.emplace();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndStateBlock(IDirect3DStateBlock9** block) {
  Guard g(Mutex());
  if (!block || !FCore->Recording) return D3DERR_INVALIDCALL;
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Create)) {
    ClearSet(*FCore->Recording);
    FCore->Recording.reset();
    *block = nullptr;
    return hr;
  }
  *block = new IDirect3DStateBlock9(FCore, std::move(*FCore->Recording));
  FCore->Recording.reset();
  return D3D_OK;
}

// ---------------------------------------------------------------- Direct3D

IDirect3D9::IDirect3D9(bool ex) : FEx(ex), FAdapters(Adapters()) {}

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion) {
  Guard g(Mutex());
  if (!gAvailable || (sdkVersion & 0x7FFFFFFFu) != D3D_SDK_VERSION) return nullptr;
  return new IDirect3D9(false);
}

HRESULT Direct3DCreate9Ex(uint32_t sdkVersion, IDirect3D9Ex** d3d) {
  Guard g(Mutex());
  if (!d3d) return D3DERR_INVALIDCALL;
  *d3d = nullptr;
  if (!gExAvailable || !gAvailable) return D3DERR_NOTAVAILABLE;
  if ((sdkVersion & 0x7FFFFFFFu) != D3D_SDK_VERSION) return D3DERR_INVALIDCALL;
  *d3d = new IDirect3D9(true);
  return D3D_OK;
}

HRESULT DirectDrawCreate(void* guid, IDirectDraw7** dd, void* outer) {
  (void)guid, (void)outer;
  if (dd) *dd = nullptr;
  return DDERR_NODIRECTDRAWHW;
}

uint32_t IDirect3D9::GetAdapterCount() { return uint32_t(FAdapters.size()); }

HRESULT IDirect3D9::GetAdapterIdentifier(uint32_t adapter, uint32_t flags,
                                         D3DADAPTER_IDENTIFIER9* identifier) {
  (void)flags;
  if (!identifier || adapter >= FAdapters.size()) return D3DERR_INVALIDCALL;
  const auto& a = FAdapters[adapter];
  *identifier = {};
  std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "duzudora_d3d9");
  std::snprintf(identifier->Description, sizeof identifier->Description, "%s", a.Description.c_str());
  std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "%s", a.DeviceName.c_str());
  identifier->DriverVersion = a.DriverVersion;
  return D3D_OK;
}

HMONITOR IDirect3D9::GetAdapterMonitor(uint32_t adapter) {
  return adapter < FAdapters.size() ? FAdapters[adapter].Monitor : 0;
}

HRESULT IDirect3D9::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (!caps || adapter >= FAdapters.size()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  *caps = {};
  caps->DeviceType = type;
  caps->AdapterOrdinal = adapter;
  caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  caps->TextureFilterCaps = caps->StretchRectFilterCaps =
      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
      D3DPTFILTERCAPS_MAGFLINEAR;
  caps->MaxTextureWidth = caps->MaxTextureHeight = kMaxSize;
  caps->MaxTextureBlendStages = caps->MaxSimultaneousTextures = kD3DStageCount;
  caps->MaxStreams = 16;
  caps->MaxPrimitiveCount = caps->MaxVertexIndex = kMaxPrimitives;
  caps->NumSimultaneousRTs = 1;
  return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focus, uint32_t behaviour,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
  (void)behaviour;
  Guard g(Mutex());
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (!params || adapter >= FAdapters.size()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  if (gCreateDeviceFault != S_OK) return std::exchange(gCreateDeviceFault, S_OK);
  D3DPRESENT_PARAMETERS p = *params;
  if (const HRESULT hr = CheckPresentParameters(p)) return hr;
  *params = p;
  auto core = std::make_shared<D3D9DeviceCore>();
  core->Ex = false;
  core->Adapter = adapter;
  core->Params = p;
  core->Focus = focus;
  core->Faults = std::exchange(NextDeviceFaults(), {});
  core->D3D = this;
  AddRef();
  *device = new IDirect3DDevice9(core);
  core->MakeImplicit();
  return D3D_OK;
}

HRESULT IDirect3D9::CreateDeviceEx(uint32_t adapter, D3DDEVTYPE type, HWND focus, uint32_t behaviour,
                                   D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode,
                                   IDirect3DDevice9Ex** device) {
  (void)mode;
  Guard g(Mutex());
  if (!FEx) return D3DERR_NOTAVAILABLE;
  const HRESULT hr = CreateDevice(adapter, type, focus, behaviour, params, device);
  if (hr == D3D_OK) (*device)->FCore->Ex = true;
  return hr;
}

}  // namespace duzudora
