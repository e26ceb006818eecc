// The device and Direct3D: creating devices and resources, reference counts, loss and reset, test hooks.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3d9_device_internal.h"
#include "duzudora/platform/d3d9/d3d9_format.h"

namespace duzudora {

namespace {

// Implements the Direct3D 9 entry points, the device and its resource creation, with switches that
// make chosen calls fail. CreateDevice builds a D3D9DeviceCore, wraps it in the device object,
// then has the core make its implicit swap chain and depth surface; Reset tears those down and
// makes them again. Resources share ownership of the core and list themselves in its Children, so
// the core can outlive the device, and both Release and Reset walk that list. Objects carry two
// counts, one for callers and one for internal holders, and go away when both reach zero. Global
// settings and reference counts are guarded by the one recursive Mutex().
std::atomic<int64_t> gLiveObjects{0};
std::vector<std::string>& Leaks() {
  static std::vector<std::string> leaks;
  return leaks;
}
// Starts with one default adapter, so enumeration works before D3D9SetAdapters is called.
std::vector<D3D9Adapter>& Adapters() {
  static std::vector<D3D9Adapter> adapters{D3D9Adapter{}};
  return adapters;
}
// Faults waiting for a device that does not exist yet; the next successful CreateDevice moves the
// whole map into its core.
std::map<D3D9Fault, HRESULT>& NextDeviceFaults() {
  static std::map<D3D9Fault, HRESULT> faults;
  return faults;
}
bool gExAvailable = true;
bool gAvailable = true;
// S_OK means nothing is pending; any other value fails one CreateDevice call and is then cleared.
HRESULT gCreateDeviceFault = S_OK;

constexpr uint32_t kMaxSize = 8192;

// Counts mip levels down to 1x1, halving each side but never below 1: 8x2 goes 4x1, 2x1, 1x1,
// which gives 4.
uint32_t FullChain(uint32_t w, uint32_t h) {
  uint32_t n = 1;
  while (w > 1 || h > 1) w = std::max(1u, w / 2), h = std::max(1u, h / 2), ++n;
  return n;
}

// Validates p and fills in defaults in place, possibly before a later check fails. Callers
// therefore pass a copy and write it back, if at all, only on success. A zero size is refused
// rather than derived from the window.
HRESULT CheckPresentParameters(D3DPRESENT_PARAMETERS& p) {
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > kMaxSize ||
      p.BackBufferHeight > kMaxSize || p.MultiSampleType != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  // The default has to be filled in before the format test below, which would refuse
  // D3DFMT_UNKNOWN.
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (p.BackBufferFormat != D3DFMT_A8R8G8B8 && p.BackBufferFormat != D3DFMT_X8R8G8B8 &&
      p.BackBufferFormat != D3DFMT_R5G6B5)
    return D3DERR_INVALIDCALL;
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  // The depth format matters only when the flag is set; CreateAdditionalSwapChain clears the flag
  // and so skips this test.
  if (p.EnableAutoDepthStencil && !D3D9FormatOf(p.AutoDepthStencilFormat).Depth) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

}  // namespace

int64_t D3D9LiveObjectCount() { return gLiveObjects.load(); }
// Hands over the reports and leaves the list empty, so a second call returns only leaks recorded
// since.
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
// Counting in the base class covers implicit objects too, not just those a caller created.
IUnknown::~IUnknown() { --gLiveObjects; }

// A contained object has no count of its own in use: the call goes to its container, and the
// number returned is the container's.
uint32_t IUnknown::AddRef() {
  Guard g(Mutex());
  if (FContainer) return FContainer->AddRef();
  return ++FRefs;
}

uint32_t IUnknown::Release() {
  Guard g(Mutex());
  if (FContainer) return FContainer->Release();
  // Implicit objects normally sit at zero caller references, so a surplus Release must not wrap
  // the count.
  if (FRefs == 0) return 0;
  // The result is saved first because FreeWhenUnused may delete this object, after which no member
  // can be read.
  const uint32_t left = --FRefs;
  FreeWhenUnused();
  return left;
}

// Takes no lock, so the caller must already hold Mutex(). Internal references keep an object alive
// without showing up in the counts AddRef and Release return.
void IUnknown::AddInternalRef() {
  if (FContainer) return FContainer->AddInternalRef();
  ++FInternalRefs;
}

void IUnknown::ReleaseInternalRef() {
  if (FContainer) return FContainer->ReleaseInternalRef();
  if (FInternalRefs > 0) --FInternalRefs;
  FreeWhenUnused();
}

// Both counts must be zero: a texture bound to the device survives the caller's last Release until
// it is unbound. Callers must not touch the object afterwards.
void IUnknown::FreeWhenUnused() {
  if (FRefs == 0 && FInternalRefs == 0) delete this;
}

// The shared pointer keeps the core alive for as long as this resource exists, which is what makes
// the erase in the destructor valid after the device is gone.
IDirect3DResource9::IDirect3DResource9(std::shared_ptr<D3D9DeviceCore> core) : FCore(std::move(core)) {
  FCore->Children.insert(this);
}
IDirect3DResource9::~IDirect3DResource9() { FCore->Children.erase(this); }

HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9** device) {
  Guard g(Mutex());
  if (!device) return D3DERR_INVALIDCALL;
  *device = FCore->Device;
  // The core's Device is null once the device has had its last Release, so a surviving resource
  // gets an error and a null pointer here.
  if (!*device) return D3DERR_INVALIDCALL;
  (*device)->AddRef();
  return D3D_OK;
}

// ---------------------------------------------------------------- device

HRESULT D3D9DeviceCore::MakeImplicit() {
  // Implicit objects live on the device's own reference until the caller
  // asks for them.
  const auto own = [](IUnknown* o) { o->FRefs = 0, o->FInternalRefs = 1; };
  // Device->FCore supplies the shared pointer to this very core, so Device must be set before this
  // runs; the device's constructor does that.
  Implicit = new IDirect3DSwapChain9(Device->FCore, Params, Focus);
  own(Implicit);
  if (Params.EnableAutoDepthStencil) {
    D3DSURFACE_DESC desc;
    desc.Format = Params.AutoDepthStencilFormat, desc.Usage = D3DUSAGE_DEPTHSTENCIL;
    desc.Width = Params.BackBufferWidth, desc.Height = Params.BackBufferHeight;
    AutoDepth = new IDirect3DSurface9(Device->FCore, desc, nullptr, false);
    own(AutoDepth);
  }
  // Bind adds an internal reference, so the slot and the implicit object's owner each hold their
  // own.
  Bind(Target, Implicit->FBackBuffer);
  // Without an automatic depth surface AutoDepth is null, and Bind then just empties the slot.
  Bind(DepthSurface, AutoDepth);
  DefaultStates();
  return D3D_OK;
}

// Clears each pointer before giving up its reference, so a repeated call does nothing. An object
// the caller still holds lives on through that reference.
void D3D9DeviceCore::ReleaseImplicit() {
  if (Implicit) std::exchange(Implicit, nullptr)->ReleaseInternalRef();
  if (AutoDepth) std::exchange(AutoDepth, nullptr)->ReleaseInternalRef();
}

IDirect3DDevice9::IDirect3DDevice9(std::shared_ptr<D3D9DeviceCore> core) : FCore(std::move(core)) {
  FCore->Device = this;
}
IDirect3DDevice9::~IDirect3DDevice9() = default;

// Only the last reference takes the long path. Bindings and implicit objects are let go first so
// that the device's own holds are not reported as leaks.
uint32_t IDirect3DDevice9::Release() {
  Guard g(Mutex());
  if (FRefs != 1) return IUnknown::Release();
  auto& c = *FCore;
  c.DropBindings();
  c.ReleaseImplicit();
  // Contained children are skipped because their references are counted on the container, which is
  // reported itself.
  for (IUnknown* child : c.Children)
    if (!child->FContainer && child->Referenced())
      Leaks().push_back(std::string("IDirect3DDevice9 released while ") + child->KindName() + " holds " +
                        std::to_string(child->FRefs) + " reference(s)");
  // From here GetDevice on a surviving child fails instead of returning a deleted device.
  c.Device = nullptr;
  // The pointer is taken out now because the next call can delete the device and, if no child
  // holds it, the core that c refers to. The parent is released last.
  IDirect3D9* d3d = std::exchange(c.D3D, nullptr);
  IUnknown::Release();
  if (d3d) d3d->Release();
  return 0;
}

bool IDirect3DDevice9::IsEx() const { return FCore->Ex; }

void IDirect3DDevice9::InjectLoss() {
  Guard g(Mutex());
  // Stays set until a Reset succeeds; meanwhile draw calls return D3D_OK without drawing.
  FCore->Lost = true;
}

void IDirect3DDevice9::InjectFault(D3D9Fault fault, HRESULT hr) {
  Guard g(Mutex());
  // One pending result is kept per fault kind: a second injection replaces the first, and
  // TakeFault removes it on use.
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
  // An injected result wins once, then the next call reports the real state again.
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::TestCooperativeLevel)) return hr;
  return FCore->Lost ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// All checks come before any teardown, so a failed Reset marks the device lost but leaves its
// bindings, parameters and implicit objects as they were.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params) {
  Guard g(Mutex());
  auto& c = *FCore;
  // D3D9 leaves the device lost after any failed reset.
  if (const HRESULT hr = c.TakeFault(D3D9Fault::Reset)) return c.Lost = true, hr;
  if (!params) return c.Lost = true, D3DERR_INVALIDCALL;
  // A child that is still referenced and says it blocks a reset ends the attempt; the caller has
  // to release it and try again.
  for (IUnknown* child : c.Children)
    if (!child->FContainer && child->Referenced() && child->BlocksReset())
      return c.Lost = true, D3DERR_INVALIDCALL;
  D3DPRESENT_PARAMETERS p = *params;
  if (const HRESULT hr = CheckPresentParameters(p)) return c.Lost = true, hr;
  *params = p;
  c.DropBindings();
  c.ReleaseImplicit();
  // MakeImplicit reads the size and depth settings from Params, so they must be replaced before it
  // runs.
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
  // Only the implicit chain has a number here; additional chains are reached through their own
  // objects.
  if (swapChain != 0) return D3DERR_INVALIDCALL;
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::GetBackBuffer)) {
    if (surface) *surface = nullptr;
    return hr;
  }
  return FCore->Implicit->GetBackBuffer(index, type, surface);
}

// The AddRef lifts the implicit chain from zero caller references to one. When the caller releases
// it, the device's internal reference still keeps it alive.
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
  // An additional chain gets no depth surface of its own. The change is made in the copy, so the
  // caller's parameters stay untouched, defaults included.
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
  // The fault is taken before the arguments are checked, so even an invalid call uses it up. The
  // other Create methods of the device do the same.
  if (const HRESULT hr = FCore->TakeFault(D3D9Fault::Create)) return hr;
  if (sharedHandle || width == 0 || height == 0 || width > kMaxSize || height > kMaxSize ||
      !D3D9FormatOf(format).Rgb || pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  // The managed pool is refused outright on an Ex device, and elsewhere when combined with dynamic
  // usage.
  if (pool == D3DPOOL_MANAGED && (FCore->Ex || (usage & D3DUSAGE_DYNAMIC))) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC)))
    return D3DERR_INVALIDCALL;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
  const uint32_t full = FullChain(width, height);
  // With automatic mipmaps the caller may ask for 0 or 1 levels, and both become a single level.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    if (levels > 1) return D3DERR_INVALIDCALL;
    levels = 1;
  }
  // Zero asks for the full chain. A 256x64 texture has 9 levels, so 0 becomes 9 and 10 is refused
  // below.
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
  // Lengths above 268,435,456 bytes (256 MiB) are reported as lack of memory, not as a bad
  // argument.
  if (length > (1u << 28)) return D3DERR_OUTOFVIDEOMEMORY;
  if (pool == D3DPOOL_MANAGED && (FCore->Ex || (usage & D3DUSAGE_DYNAMIC))) return D3DERR_INVALIDCALL;
  D3DVERTEXBUFFER_DESC desc;
  desc.Usage = usage, desc.Pool = pool, desc.Size = length, desc.FVF = fvf;
  *buffer = new IDirect3DVertexBuffer9(FCore, desc);
  return D3D_OK;
}

namespace {

// Returns D3D_OK, which is zero, when size and format fit, so callers use the result directly as a
// failure condition.
HRESULT CheckSurface(uint32_t width, uint32_t height, D3DFORMAT format) {
  if (width == 0 || height == 0 || width > kMaxSize || height > kMaxSize) return D3DERR_INVALIDCALL;
  switch (D3D9FormatOf(format).Planes) {
    case D3D9Planes::None:
      return D3DERR_INVALIDCALL;
    // YUY2 shares chroma between two neighbouring pixels in a row, so only the width must be even:
    // 4x5 passes, 5x4 does not.
    case D3D9Planes::YUY2:
      return width % 2 ? D3DERR_INVALIDCALL : D3D_OK;
    case D3D9Planes::YV12:
    // These formats share chroma across 2x2 blocks, so both sides must be even and 4x5 fails.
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
  // Tested after the format, so a bad format with multisampling gives D3DERR_INVALIDCALL, not
  // D3DERR_NOTAVAILABLE.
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
  // There is no Rgb test here, unlike for render targets, so the YUV formats CheckSurface accepts
  // can be created as plain surfaces.
  if (sharedHandle || CheckSurface(width, height, format) || D3D9FormatOf(format).Depth ||
      pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc;
  desc.Format = format, desc.Pool = pool, desc.Width = width, desc.Height = height;
  *surface = new IDirect3DSurface9(FCore, desc, nullptr, true);
  return D3D_OK;
}

// ---------------------------------------------------------------- Direct3D

IDirect3D9::IDirect3D9(bool ex) : FEx(ex), FAdapters(Adapters()) {}

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion) {
  Guard g(Mutex());
  // The comparison ignores the top bit of the caller's version.
  if (!gAvailable || (sdkVersion & 0x7FFFFFFFu) != D3D_SDK_VERSION) return nullptr;
  return new IDirect3D9(false);
}

HRESULT Direct3DCreate9Ex(uint32_t sdkVersion, IDirect3D9Ex** d3d) {
  Guard g(Mutex());
  if (!d3d) return D3DERR_INVALIDCALL;
  *d3d = nullptr;
  // Turning off Direct3D as a whole also turns off Ex, while gExAvailable alone leaves
  // Direct3DCreate9 working.
  if (!gExAvailable || !gAvailable) return D3DERR_NOTAVAILABLE;
  if ((sdkVersion & 0x7FFFFFFFu) != D3D_SDK_VERSION) return D3DERR_INVALIDCALL;
  *d3d = new IDirect3D9(true);
  return D3D_OK;
}

HRESULT DirectDrawCreate(void* guid, IDirectDraw7** dd, void* outer) {
  (void)guid, (void)outer;
  if (dd) *dd = nullptr;
  // DirectDraw is never available, so callers need a path that copes with this failure.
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
  // snprintf cuts a long name to the fixed array and still terminates it.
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
  // The same limit that the create methods enforce; the two must stay in step.
  caps->MaxTextureWidth = caps->MaxTextureHeight = kMaxSize;
  caps->MaxTextureBlendStages = caps->MaxSimultaneousTextures = kD3DStageCount;
  // Matches the size of the core's Streams array.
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
  // Comes after the argument checks, so a call with bad arguments leaves the injected fault for
  // the next one.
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
  // The core keeps a plain pointer, so the AddRef below is what holds this object until the
  // device's last Release gives it back.
  core->D3D = this;
  AddRef();
  *device = new IDirect3DDevice9(core);
  // Must follow the device's construction, because MakeImplicit goes through core->Device.
  core->MakeImplicit();
  return D3D_OK;
}

HRESULT IDirect3D9::CreateDeviceEx(uint32_t adapter, D3DDEVTYPE type, HWND focus, uint32_t behaviour,
                                   D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode,
                                   IDirect3DDevice9Ex** device) {
  (void)mode;
  Guard g(Mutex());
  if (!FEx) return D3DERR_NOTAVAILABLE;
  // CreateDevice locks again, which works because the mutex is recursive.
  const HRESULT hr = CreateDevice(adapter, type, focus, behaviour, params, device);
  // Ex is set only now, so it is still false while CreateDevice builds the implicit objects.
  if (hr == D3D_OK) (*device)->FCore->Ex = true;
  return hr;
}

}  // namespace duzudora
