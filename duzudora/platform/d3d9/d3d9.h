#pragma once
// A software Direct3D 9 device: the objects, resources, states and copies the
// program's video code calls, drawing into memory images. Every call of a
// device is serialised (the program creates it multithreaded). Objects are
// reference counted as in COM: Release of the last reference frees them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

using HRESULT = int32_t;
using RECT = TRect;
using HMONITOR = uintptr_t;

constexpr HRESULT MakeHResult(uint32_t v) { return static_cast<HRESULT>(v); }
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeHResult(0x8876017Cu);
inline constexpr HRESULT D3DERR_WASSTILLDRAWING = MakeHResult(0x8876021Cu);
inline constexpr HRESULT D3DERR_DRIVERINTERNALERROR = MakeHResult(0x88760827u);
inline constexpr HRESULT D3DERR_NOTFOUND = MakeHResult(0x88760866u);
inline constexpr HRESULT D3DERR_MOREDATA = MakeHResult(0x88760867u);
inline constexpr HRESULT D3DERR_DEVICELOST = MakeHResult(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = MakeHResult(0x88760869u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = MakeHResult(0x8876086Au);
inline constexpr HRESULT D3DERR_INVALIDCALL = MakeHResult(0x8876086Cu);
inline constexpr HRESULT D3DERR_DEVICEREMOVED = MakeHResult(0x88760870u);
inline constexpr HRESULT D3DERR_DEVICEHUNG = MakeHResult(0x88760874u);
inline constexpr HRESULT DDERR_NODIRECTDRAWHW = MakeHResult(0x887600FFu);

// The name of an HRESULT for log lines; codes without a name give the text
// the program shows when the error-name library is missing.
std::string D3DErrorName(HRESULT hr);

inline constexpr uint32_t D3D_SDK_VERSION = 32;
inline constexpr uint32_t D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE : uint32_t {
  D3DDEVTYPE_HAL = 1,
  D3DDEVTYPE_REF = 2,
  D3DDEVTYPE_SW = 3,
  D3DDEVTYPE_NULLREF = 4
};
enum D3DPOOL : uint32_t {
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_MANAGED = 1,
  D3DPOOL_SYSTEMMEM = 2,
  D3DPOOL_SCRATCH = 3
};
enum D3DRESOURCETYPE : uint32_t {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VERTEXBUFFER = 6,
};
enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_NONMASKABLE = 1 };
enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DTEXTUREFILTERTYPE : uint32_t {
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3
};
enum D3DTRANSFORMSTATETYPE : uint32_t {
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  D3DTS_TEXTURE0 = 16,
  D3DTS_WORLD = 256,
};

inline constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
inline constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
inline constexpr uint32_t D3DUSAGE_AUTOGENMIPMAP = 0x400;

inline constexpr uint32_t D3DLOCK_READONLY = 0x10;
inline constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
inline constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
inline constexpr uint32_t D3DLOCK_DISCARD = 0x2000;

inline constexpr uint32_t D3DCLEAR_TARGET = 0x1;
inline constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
inline constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

inline constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x2;
inline constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
inline constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

inline constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 1;
inline constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Render states: an index into 256 stored values.
enum D3DRENDERSTATETYPE : uint32_t {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_LASTPIXEL = 16,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_STENCILENABLE = 52,
  D3DRS_STENCILFAIL = 53,
  D3DRS_STENCILZFAIL = 54,
  D3DRS_STENCILPASS = 55,
  D3DRS_STENCILFUNC = 56,
  D3DRS_STENCILREF = 57,
  D3DRS_STENCILMASK = 58,
  D3DRS_STENCILWRITEMASK = 59,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_VERTEXBLEND = 151,
  D3DRS_CLIPPLANEENABLE = 152,
  D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_BLENDOP = 171,
  D3DRS_SCISSORTESTENABLE = 174,
  D3DRS_SEPARATEALPHABLENDENABLE = 206,
};
enum D3DSAMPLERSTATETYPE : uint32_t {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,
  D3DSAMP_MAXMIPLEVEL = 9,
  D3DSAMP_MAXANISOTROPY = 10,
  D3DSAMP_SRGBTEXTURE = 11,
  D3DSAMP_ELEMENTINDEX = 12,
  D3DSAMP_DMAPOFFSET = 13,
};
enum D3DTEXTURESTAGESTATETYPE : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
  D3DTSS_CONSTANT = 32,
};
inline constexpr uint32_t D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_MODULATE = 4;
inline constexpr uint32_t D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_DIFFUSE = 0;
inline constexpr uint32_t D3DCMP_LESSEQUAL = 4, D3DCMP_ALWAYS = 8;
inline constexpr uint32_t D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2;
inline constexpr uint32_t D3DCULL_CCW = 3, D3DFILL_SOLID = 3, D3DSTENCILOP_KEEP = 1;
inline constexpr uint32_t D3DTADDRESS_WRAP = 1;
inline constexpr uint32_t D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE2X = 5, D3DTOP_MODULATE4X = 6, D3DTOP_ADD = 7,
                          D3DTOP_SUBTRACT = 10;
inline constexpr uint32_t D3DTA_TFACTOR = 3, D3DTA_COMPLEMENT = 0x10, D3DTA_ALPHAREPLICATE = 0x20;
inline constexpr uint32_t D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_GREATER = 5,
                          D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7;
inline constexpr uint32_t D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4, D3DBLEND_SRCALPHA = 5,
                          D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7, D3DBLEND_INVDESTALPHA = 8,
                          D3DBLEND_DESTCOLOR = 9, D3DBLEND_INVDESTCOLOR = 10, D3DBLEND_SRCALPHASAT = 11;
inline constexpr uint32_t D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3,
                          D3DBLENDOP_MIN = 4, D3DBLENDOP_MAX = 5;
inline constexpr uint32_t D3DCULL_NONE = 1, D3DCULL_CW = 2;
inline constexpr uint32_t D3DSTENCILOP_ZERO = 2, D3DSTENCILOP_REPLACE = 3, D3DSTENCILOP_INCRSAT = 4,
                          D3DSTENCILOP_DECRSAT = 5, D3DSTENCILOP_INVERT = 6, D3DSTENCILOP_INCR = 7,
                          D3DSTENCILOP_DECR = 8;
inline constexpr uint32_t D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4;
inline constexpr uint32_t D3DCOLORWRITEENABLE_RED = 1, D3DCOLORWRITEENABLE_GREEN = 2,
                          D3DCOLORWRITEENABLE_BLUE = 4, D3DCOLORWRITEENABLE_ALPHA = 8;

enum D3DPRIMITIVETYPE : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};
inline constexpr uint32_t D3DFVF_XYZ = 0x2, D3DFVF_XYZRHW = 0x4, D3DFVF_NORMAL = 0x10, D3DFVF_PSIZE = 0x20,
                          D3DFVF_DIFFUSE = 0x40, D3DFVF_SPECULAR = 0x80, D3DFVF_TEX1 = 0x100;
// Texture coordinate set i holds three floats.
constexpr uint32_t D3DFVF_TEXCOORDSIZE3(uint32_t i) { return 1u << (i * 2 + 16); }

inline constexpr uint32_t kD3DRenderStateCount = 256;
inline constexpr uint32_t kD3DSamplerCount = 16;
inline constexpr uint32_t kD3DSamplerStateCount = 14;
inline constexpr uint32_t kD3DStageCount = 8;
inline constexpr uint32_t kD3DStageStateCount = 33;

struct D3DVIEWPORT9 {
  uint32_t X = 0, Y = 0, Width = 0, Height = 0;
  float MinZ = 0, MaxZ = 1;
  friend bool operator==(const D3DVIEWPORT9&, const D3DVIEWPORT9&) = default;
};

struct D3DLOCKED_RECT {
  int32_t Pitch = 0;
  void* pBits = nullptr;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
  uint32_t Usage = 0;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t MultiSampleQuality = 0;
  uint32_t Width = 0, Height = 0;
};

struct D3DVERTEXBUFFER_DESC {
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE Type = D3DRTYPE_VERTEXBUFFER;
  uint32_t Usage = 0;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  uint32_t Size = 0;
  uint32_t FVF = 0;
};

// Where a presented picture goes: a Qt widget in the program, an image in
// tests. Pixels are A8R8G8B8, rows pitch bytes apart.
class D3D9Presenter {
 public:
  virtual ~D3D9Presenter() = default;
  // Copy the width x height pixels at argb into dest of the presenter.
  virtual void PresentPixels(const uint8_t* argb, int32_t pitch, int32_t width, int32_t height,
                             const RECT& dest) = 0;
};
using HWND = D3D9Presenter*;

struct D3DPRESENT_PARAMETERS {
  uint32_t BackBufferWidth = 0, BackBufferHeight = 0;
  D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
  uint32_t BackBufferCount = 0;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t MultiSampleQuality = 0;
  D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
  HWND hDeviceWindow = nullptr;
  int32_t Windowed = 0;
  int32_t EnableAutoDepthStencil = 0;
  D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  uint32_t Flags = 0;
  uint32_t FullScreen_RefreshRateInHz = 0;
  uint32_t PresentationInterval = 0;
};

struct D3DDISPLAYMODEEX;

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512] = {};
  char Description[512] = {};
  char DeviceName[32] = {};
  int64_t DriverVersion = 0;
  uint32_t VendorId = 0, DeviceId = 0, SubSysId = 0, Revision = 0;
  TGUID DeviceIdentifier;
  uint32_t WHQLLevel = 0;
};

struct D3DCAPS9 {
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  uint32_t AdapterOrdinal = 0;
  uint32_t Caps = 0, Caps2 = 0, Caps3 = 0;
  uint32_t PresentationIntervals = 0;
  uint32_t DevCaps = 0, RasterCaps = 0, TextureCaps = 0, TextureFilterCaps = 0;
  uint32_t StretchRectFilterCaps = 0;
  uint32_t MaxTextureWidth = 0, MaxTextureHeight = 0;
  uint32_t MaxTextureBlendStages = 0, MaxSimultaneousTextures = 0;
  uint32_t MaxStreams = 0, MaxPrimitiveCount = 0, MaxVertexIndex = 0;
  uint32_t StencilCaps = 0;
  uint32_t NumSimultaneousRTs = 0;
  uint32_t VertexShaderVersion = 0, PixelShaderVersion = 0;
};
inline constexpr uint32_t D3DPTFILTERCAPS_MINFPOINT = 0x100, D3DPTFILTERCAPS_MINFLINEAR = 0x200,
                          D3DPTFILTERCAPS_MAGFPOINT = 0x1000000, D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;

// An adapter of the system: the monitors are Qt screens in the program and
// a list set by tests.
struct D3D9Adapter {
  std::string DeviceName = "\\\\.\\DISPLAY1";
  std::string Description = "Software Direct3D 9 device";
  int64_t DriverVersion = 0;
  HMONITOR Monitor = 1;
  // The size of its monitor in pixels.
  uint32_t MonitorWidth = 1920, MonitorHeight = 1080;
};
void D3D9SetAdapters(std::vector<D3D9Adapter> adapters);
std::vector<D3D9Adapter> D3D9GetAdapters();
// Off: Direct3DCreate9Ex gives no object, as on a system without 9Ex.
void D3D9SetExAvailable(bool available);
// Off: neither Direct3DCreate9 nor Direct3DCreate9Ex gives an object.
void D3D9SetAvailable(bool available);
// Tests: the next CreateDevice or CreateDeviceEx returns hr once.
void D3D9InjectCreateDeviceFault(HRESULT hr);

// Objects still alive over all devices, and the leaks found when a device
// was released with children alive (one line each; taking clears them).
int64_t D3D9LiveObjectCount();
std::vector<std::string> D3D9TakeLeakReport();

class IDirect3DDevice9;
class D3D9DeviceCore;

// The reference-counted base of every object.
class IUnknown {
 public:
  IUnknown(const IUnknown&) = delete;
  IUnknown& operator=(const IUnknown&) = delete;
  virtual uint32_t AddRef();
  virtual uint32_t Release();
  // True while the caller holds references.
  bool Referenced() const { return FRefs > 0; }
  // References held by the device's bindings and state blocks keep the
  // object alive but are not the caller's.
  void AddInternalRef();
  void ReleaseInternalRef();

 protected:
  IUnknown();
  virtual ~IUnknown();
  // What keeps Reset from working while the caller holds it.
  virtual bool BlocksReset() const { return false; }
  virtual const char* KindName() const = 0;
  // The texture or swap chain whose count a level or back buffer shares.
  IUnknown* FContainer = nullptr;
  friend class D3D9DeviceCore;
  friend class IDirect3DDevice9;
  friend class IDirect3DStateBlock9;

 private:
  void FreeWhenUnused();
  uint32_t FRefs = 1;
  uint32_t FInternalRefs = 0;
};

class IDirect3DResource9 : public IUnknown {
 public:
  HRESULT GetDevice(IDirect3DDevice9** device);

 protected:
  explicit IDirect3DResource9(std::shared_ptr<D3D9DeviceCore> core);
  ~IDirect3DResource9() override;
  std::shared_ptr<D3D9DeviceCore> FCore;
  friend class D3D9DeviceCore;
  friend class IDirect3DDevice9;
};

class IDirect3DTexture9;
class IDirect3DSwapChain9;

// Where the stencil bytes of a D24S8 surface may be non-zero, one column
// range per row; everything outside holds 0. Papers clear the stencil of a
// whole panel for every paint and test it over whole areas: both then touch
// only the rows' ranges.
class D3D9StencilExtent {
 public:
  // Every row holds 0.
  void Reset(uint32_t height) { Rows.assign(height, {0, 0}); }
  // Columns [x0, x1) of row y may now hold anything.
  void Mark(int32_t y, int32_t x0, int32_t x1) {
    Range& r = Rows[size_t(y)];
    if (r.First >= r.Last)
      r = {x0, x1};
    else
      r.First = std::min(r.First, x0), r.Last = std::max(r.Last, x1);
  }
  // Columns [x0, x1) of row y now hold 0.
  void Zeroed(int32_t y, int32_t x0, int32_t x1) {
    Range& r = Rows[size_t(y)];
    if (x0 <= r.First && x1 >= r.Last)
      r = {0, 0};
    else if (x0 <= r.First && x1 > r.First)
      r.First = x1;
    else if (x1 >= r.Last && x0 < r.Last)
      r.Last = x0;
  }
  // Cuts [x0, x1) of row y to the part that may be non-zero; false when
  // none is.
  bool Clip(int32_t y, int32_t& x0, int32_t& x1) const {
    const Range& r = Rows[size_t(y)];
    x0 = std::max(x0, r.First), x1 = std::min(x1, r.Last);
    return x0 < x1;
  }

 private:
  struct Range {
    int32_t First, Last;  // empty when First >= Last
  };
  std::vector<Range> Rows;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  HRESULT GetDesc(D3DSURFACE_DESC* desc);
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
  HRESULT UnlockRect();
  // A GDI context over the pixels of a 32-bit RGB surface; the surface
  // cannot be locked until ReleaseDC.
  HRESULT GetDC(HDC* dc);
  HRESULT ReleaseDC(HDC dc);

  // The memory image: the first plane starts at Bits(); the rows of every
  // plane are Pitch() bytes apart (chroma planes of YV12 half of it).
  uint8_t* Bits() { return FBits; }
  int32_t Pitch() const { return FPitch; }
  const D3DSURFACE_DESC& Desc() const { return FDesc; }
  // Lockable by D3D9's rules; render targets made lockable say so here.
  bool Lockable() const { return FLockable; }
  // Of a D24S8 surface: where its stencil may be non-zero. Whatever writes
  // the surface's stencil marks what it wrote.
  D3D9StencilExtent& StencilExtent() { return FStencilExtent; }

 private:
  IDirect3DSurface9(std::shared_ptr<D3D9DeviceCore> core, const D3DSURFACE_DESC& desc, IUnknown* container,
                    bool lockable);
  ~IDirect3DSurface9() override;
  void Allocate();
  bool BlocksReset() const override { return !FContainer && FDesc.Pool == D3DPOOL_DEFAULT; }
  const char* KindName() const override { return "IDirect3DSurface9"; }
  D3DSURFACE_DESC FDesc;
  bool FLockable;
  std::vector<uint8_t> FMemory;
  uint8_t* FBits = nullptr;
  int32_t FPitch = 0;
  // The locked rect's pixels are copied out so that only they are exposed.
  bool FLocked = false;
  bool FLockReadOnly = false;
  HDC FDC = nullptr;
  RECT FLockRect;
  std::vector<uint8_t> FStaging;
  int32_t FStagingPitch = 0;
  D3D9StencilExtent FStencilExtent;
  friend class D3D9DeviceCore;
  friend class IDirect3DDevice9;
  friend class IDirect3DTexture9;
  friend class IDirect3DSwapChain9;
};

class IDirect3DTexture9 : public IDirect3DResource9 {
 public:
  uint32_t GetLevelCount() const { return static_cast<uint32_t>(FLevels.size()); }
  HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc);
  HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface);
  HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
  HRESULT UnlockRect(uint32_t level);
  uint32_t Usage() const { return FUsage; }
  D3DPOOL Pool() const { return FPool; }
  D3DFORMAT Format() const { return FFormat; }

 private:
  IDirect3DTexture9(std::shared_ptr<D3D9DeviceCore> core, uint32_t width, uint32_t height, uint32_t levels,
                    uint32_t usage, D3DFORMAT format, D3DPOOL pool);
  ~IDirect3DTexture9() override;
  bool BlocksReset() const override { return FPool == D3DPOOL_DEFAULT; }
  const char* KindName() const override { return "IDirect3DTexture9"; }
  uint32_t FUsage;
  D3DFORMAT FFormat;
  D3DPOOL FPool;
  std::vector<IDirect3DSurface9*> FLevels;
  friend class IDirect3DDevice9;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);
  HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  HRESULT Unlock();
  const uint8_t* Data() const { return FData.data(); }

 private:
  IDirect3DVertexBuffer9(std::shared_ptr<D3D9DeviceCore> core, const D3DVERTEXBUFFER_DESC& desc);
  bool BlocksReset() const override { return FDesc.Pool == D3DPOOL_DEFAULT; }
  const char* KindName() const override { return "IDirect3DVertexBuffer9"; }
  D3DVERTEXBUFFER_DESC FDesc;
  std::vector<uint8_t> FData;
  bool FLocked = false;
  friend class IDirect3DDevice9;
};

class IDirect3DSwapChain9 : public IDirect3DResource9 {
 public:
  HRESULT Present(const RECT* source, const RECT* dest, HWND destWindowOverride, const void* dirtyRegion,
                  uint32_t flags);
  HRESULT GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params);

 private:
  IDirect3DSwapChain9(std::shared_ptr<D3D9DeviceCore> core, const D3DPRESENT_PARAMETERS& params, HWND focus);
  ~IDirect3DSwapChain9() override;
  bool BlocksReset() const override { return true; }
  const char* KindName() const override { return "IDirect3DSwapChain9"; }
  void MakeBackBuffer();
  D3DPRESENT_PARAMETERS FParams;
  HWND FFocus;
  IDirect3DSurface9* FBackBuffer = nullptr;
  friend class IDirect3DDevice9;
  friend class D3D9DeviceCore;
};

// The states a state block covers; unset entries are not part of it.
struct D3D9StateSet {
  std::map<uint32_t, uint32_t> Render;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> Sampler;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> Stage;
  std::map<uint32_t, IDirect3DTexture9*> Textures;  // internal references
  std::optional<uint32_t> FVF;
  struct Stream {
    IDirect3DVertexBuffer9* Buffer = nullptr;  // internal reference
    uint32_t Offset = 0, Stride = 0;
  };
  std::map<uint32_t, Stream> Streams;
  std::optional<D3DVIEWPORT9> Viewport;
  std::map<uint32_t, D3DMATRIX> Transforms;
};

class IDirect3DStateBlock9 : public IUnknown {
 public:
  HRESULT Capture();
  HRESULT Apply();
  HRESULT GetDevice(IDirect3DDevice9** device);
  const D3D9StateSet& States() const { return FStates; }

 private:
  IDirect3DStateBlock9(std::shared_ptr<D3D9DeviceCore> core, D3D9StateSet states);
  ~IDirect3DStateBlock9() override;
  bool BlocksReset() const override { return true; }
  const char* KindName() const override { return "IDirect3DStateBlock9"; }
  std::shared_ptr<D3D9DeviceCore> FCore;
  D3D9StateSet FStates;
  friend class IDirect3DDevice9;
};

// Which call a test makes fail once.
enum class D3D9Fault { Create, Reset, Present, TestCooperativeLevel, GetBackBuffer, LockRect };
// Tests: the next device created starts with this fault armed.
void D3D9InjectNextDeviceFault(D3D9Fault fault, HRESULT hr);

class IDirect3D9;

class IDirect3DDevice9 : public IUnknown {
 public:
  uint32_t Release() override;
  HRESULT GetDirect3D(IDirect3D9** d3d);
  HRESULT GetDeviceCaps(D3DCAPS9* caps);
  HRESULT TestCooperativeLevel();
  HRESULT Reset(D3DPRESENT_PARAMETERS* params);
  HRESULT ResetEx(D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode) {
    (void)mode;
    return Reset(params);
  }
  HRESULT Present(const RECT* source, const RECT* dest, HWND destWindowOverride, const void* dirtyRegion);
  HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** surface);
  HRESULT GetSwapChain(uint32_t index, IDirect3DSwapChain9** swapChain);
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain);

  HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle);
  HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, void* sharedHandle);
  HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                             D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, int32_t lockable,
                             IDirect3DSurface9** surface, void* sharedHandle);
  HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, int32_t discard,
                                    IDirect3DSurface9** surface, void* sharedHandle);
  HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* sharedHandle);

  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest);
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color);
  HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z, uint32_t stencil);

  HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface);
  HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface);
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value);
  HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value);
  HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value);
  HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value);
  HRESULT GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* value);
  HRESULT SetTexture(uint32_t stage, IDirect3DTexture9* texture);
  HRESULT GetTexture(uint32_t stage, IDirect3DTexture9** texture);
  HRESULT SetFVF(uint32_t fvf);
  HRESULT GetFVF(uint32_t* fvf);
  HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride);
  HRESULT GetStreamSource(uint32_t stream, IDirect3DVertexBuffer9** buffer, uint32_t* offset,
                          uint32_t* stride);
  HRESULT SetViewport(const D3DVIEWPORT9* viewport);
  HRESULT GetViewport(D3DVIEWPORT9* viewport);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);

  // Draws with the FVF set by SetFVF; vertices from memory or stream 0.
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                          uint32_t stride);
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minVertexIndex, uint32_t vertexCount,
                                 uint32_t primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                 const void* vertices, uint32_t stride);
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);

  HRESULT BeginStateBlock();
  HRESULT EndStateBlock(IDirect3DStateBlock9** block);

  bool IsEx() const;
  // Tests: the device is lost until Reset succeeds; a fault makes the next
  // call of that kind return hr once.
  void InjectLoss();
  void InjectFault(D3D9Fault fault, HRESULT hr);
  // Tests: the DrawPrimitiveUP calls of that type accepted so far.
  uint64_t DrawPrimitiveUPCalls(D3DPRIMITIVETYPE type);

 private:
  IDirect3DDevice9(std::shared_ptr<D3D9DeviceCore> core);
  ~IDirect3DDevice9() override;
  const char* KindName() const override { return "IDirect3DDevice9"; }
  std::shared_ptr<D3D9DeviceCore> FCore;
  friend class IDirect3D9;
  friend class D3D9DeviceCore;
};
using IDirect3DDevice9Ex = IDirect3DDevice9;

class IDirect3D9 : public IUnknown {
 public:
  uint32_t GetAdapterCount();
  HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier);
  HMONITOR GetAdapterMonitor(uint32_t adapter);
  HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps);
  HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focus, uint32_t behaviour,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);
  HRESULT CreateDeviceEx(uint32_t adapter, D3DDEVTYPE type, HWND focus, uint32_t behaviour,
                         D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode, IDirect3DDevice9Ex** device);
  bool IsEx() const { return FEx; }

 private:
  explicit IDirect3D9(bool ex);
  const char* KindName() const override { return "IDirect3D9"; }
  bool FEx;
  std::vector<D3D9Adapter> FAdapters;
  friend IDirect3D9* Direct3DCreate9(uint32_t);
  friend HRESULT Direct3DCreate9Ex(uint32_t, IDirect3D9**);
};
using IDirect3D9Ex = IDirect3D9;

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);
HRESULT Direct3DCreate9Ex(uint32_t sdkVersion, IDirect3D9Ex** d3d);

// There is no DirectDraw: creation fails, so free video memory reads 0.
class IDirectDraw7;
HRESULT DirectDrawCreate(void* guid, IDirectDraw7** dd, void* outer);

}  // namespace duzudora
