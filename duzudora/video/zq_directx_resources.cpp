/*
 * Keeps Direct3D 9 fonts, effects, sprites, textures, surfaces and swap chains in tables and hands
 * callers integer IDs in place of interface pointers. A creation call builds a complete record
 * first, then Store puts it in a freed or new slot; Release marks the slot deleted, drops its
 * interfaces and returns the ID to a free list. Device loss and reset walk the same tables,
 * emptying and refilling records while their IDs stay valid. Texture pools sit on top and reuse
 * textures of equal size, format and tag. One store lock covers creation, release and sweeps, and
 * it must be re-entrant because these operations call each other while holding it.
 */
#include "duzudora/video/zq_directx_resources.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "duzudora/platform/win/win_time.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_fonts.h"
#include "duzudora/video/zq_lock_guard.h"

namespace duzudora {

namespace {

// Guards the pointer returned by Factory(), so take it before touching that reference. Being a
// function static, the mutex is built on first use and does not depend on the initialization order
// of other globals.
std::mutex& FactoryLock() {
  static std::mutex m;
  return m;
}
// The default factory is made on the first call, even when that call comes from
// SetDirectXFontFactory, which then gets the default back as the previous value.
std::shared_ptr<TZQDirectXFontFactory>& Factory() {
  static std::shared_ptr<TZQDirectXFontFactory> factory = MakeDirectXFontFactory();
  return factory;
}

// Folds two cases into one null result: a record with no DirectX set, and a DirectX that has no
// device at the moment. The ReCreate methods turn that null into D3DERR_INVALIDCALL.
IDirect3DDevice9* DeviceOf(const TZQDirectXRecord& ARecord) {
  return ARecord.DirectX ? ARecord.DirectX->D3DDevice() : nullptr;
}

}  // namespace

// Installs a new factory and returns the previous one, so a caller can put it back later. Fonts
// that already exist keep their objects until their next ReCreate. A null factory is accepted, and
// font creation then fails with D3DERR_NOTAVAILABLE.
std::shared_ptr<TZQDirectXFontFactory> SetDirectXFontFactory(
    std::shared_ptr<TZQDirectXFontFactory> AFactory) {
  std::lock_guard g(FactoryLock());
  return std::exchange(Factory(), std::move(AFactory));
}

// Returns a shared_ptr copy made under the lock, so the factory stays alive for the caller even if
// another thread swaps it straight afterwards.
std::shared_ptr<TZQDirectXFontFactory> GetDirectXFontFactory() {
  std::lock_guard g(FactoryLock());
  return Factory();
}

// ---------------------------------------------------------------- records

HRESULT TZQDirectXTexture::ReCreate(TZQDirectXResources& AStore) {
  IDirect3DDevice9* device = DeviceOf(*this);
  if (!device) return D3DERR_INVALIDCALL;
  // The old texture goes before the new one is made, so a failure further down leaves the record
  // without a texture rather than with one from before the reset.
  ReleaseInterface(Texture);
  HRESULT hr = S_OK;
  switch (Location) {
    case TZQDirectXResourceLocation::LOCATION_FILE:
      hr = D3DXCreateTextureFromFileExW(device, Name.c_str(), Width, Height, Levels, Usage, Format, Pool,
                                        D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &Texture);
      break;
    case TZQDirectXResourceLocation::LOCATION_RESOURCE:
      // A texture made this way has no source to reload from, so it comes back with its size and
      // format but not its former pixels. The file and memory locations decode their image again.
      if (Pool != D3DPOOL_MANAGED)
        hr = device->CreateTexture(Width, Height, Levels, Usage, Format, Pool, &Texture, nullptr);
      break;
    case TZQDirectXResourceLocation::LOCATION_MEMORY:
      if (!Stream) return D3DERR_INVALIDCALL;
      hr = D3DXCreateTextureFromFileInMemoryEx(
          device, Stream->Bytes().data(), uint32_t(Stream->Bytes().size()), Width, Height, Levels, Usage,
          Format, Pool, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &Texture);
      break;
    case TZQDirectXResourceLocation::LOCATION_FILE_IN_MEMORY:
      break;
  }
  // The level surface lives in its own record and still points into the old texture, so it has to
  // be fetched again from level 0 of the new one. If no texture was made, it stays empty.
  if (NeedSurfaceLevel)
    if (TZQDirectXSurface* level = AStore.Surfaces.Live(SurfaceID)) {
      ReleaseInterface(level->Surface);
      if (Texture) Texture->GetSurfaceLevel(0, &level->Surface);
    }
  return hr;
}

// Selects one cell of a horizontal strip in texture coordinates. With PhaseCount 4 and index 1 the
// rectangle runs from 0.25 to 0.5 across and covers the full height. A PhaseCount of 0 is treated
// as 1 to avoid dividing by zero.
void TZQDirectXTexture::SetPhase(const TZQAnimatedTextureControl& AAnimControl) {
  const float count = float(PhaseCount ? PhaseCount : 1);
  PhaseTextRect = TZQDXRect(float(AAnimControl.FPhaseIndex) / count, 0.0f,
                            float(AAnimControl.FPhaseIndex + 1) / count, 1.0f);
}

void TZQDirectXTexture::UpDatePhaseByTime(TZQAnimatedTextureControl& AAnimControl) {
  // An interval of 0 would divide by zero; it means no animation.
  if (!Animated || AAnimControl.FPhaseChangeInterval == 0) return;
  const uint32_t now = GetTickCount();
  // A last change of 0 means the clock has not started: the current phase is shown and the time is
  // stamped, with no advance.
  if (AAnimControl.FLastPhaseChange != 0) {
    // Several phases can pass in one call. With interval 100, index 1 and 250 ms elapsed, the
    // index becomes 1 + 2 = 3. The subtraction is unsigned, so it stays right when the tick
    // counter wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    const uint32_t index =
        AAnimControl.FPhaseIndex + (now - AAnimControl.FLastPhaseChange) / AAnimControl.FPhaseChangeInterval;
    // Leaves the stamp alone when no full interval has passed. Stamping here would restart the
    // wait on each call, and a caller faster than the interval would never see a phase change.
    if (index == AAnimControl.FPhaseIndex) return;
    // An index past the end restarts at 0 and is not reduced modulo the count: with 4 phases,
    // index 3 plus 2 steps gives 5 and so becomes 0, not 1.
    AAnimControl.FPhaseIndex = PhaseCount == 0 || index > PhaseCount - 1 ? 0 : index;
  }
  SetPhase(AAnimControl);
  AAnimControl.FLastPhaseChange = now;
}

// Steps one phase per call regardless of time, wrapping from the last phase to 0; a PhaseCount of
// 0 also lands on 0. The time is stamped as well, so a later UpDatePhaseByTime measures from this
// step.
void TZQDirectXTexture::UpDatePhaseByFrame(TZQAnimatedTextureControl& AAnimControl) {
  ++AAnimControl.FPhaseIndex;
  if (AAnimControl.FPhaseIndex >= PhaseCount) AAnimControl.FPhaseIndex = 0;
  SetPhase(AAnimControl);
  AAnimControl.FLastPhaseChange = GetTickCount();
}

// Serves both first creation, through NewSurface, and restoration after a reset. It reads its
// parameters from the record, so DirectX, _Type, size, format and pool must be set before the
// call.
HRESULT TZQDirectXSurface::ReCreate() {
  IDirect3DDevice9* device = DeviceOf(*this);
  if (!device) return D3DERR_INVALIDCALL;
  ReleaseInterface(Surface);
  switch (_Type) {
    case TZQSurfaceType::stSURFACE:
      return device->CreateOffscreenPlainSurface(Width, Height, Format, Pool, &Surface, nullptr);
    case TZQSurfaceType::stDEPTHSURFACE:
      return device->CreateDepthStencilSurface(Width, Height, Format, D3DMULTISAMPLE_NONE, 0, 0, &Surface,
                                               nullptr);
    case TZQSurfaceType::stRENDERTARGET:
      return device->CreateRenderTarget(Width, Height, Format, MultiSample, uint32_t(MultiSampleQuality),
                                        Lockable, &Surface, nullptr);
    case TZQSurfaceType::stLEVEL:
      return S_OK;  // its texture sets it
  }
  return S_OK;
}

HRESULT TZQDirectXFont::ReCreate() {
  if (!DirectX) return D3DERR_INVALIDCALL;
  const auto factory = GetDirectXFontFactory();
  if (!factory) return D3DERR_NOTAVAILABLE;
  // The record keeps the unscaled height and the scale is applied at each creation, so repeated
  // scale changes do not accumulate rounding. In the default rounding mode halves go to the even
  // number: at scale 1.5, height 15 gives 22.5 and then 22, while 17 gives 25.5 and then 26.
  const auto height = int32_t(std::nearbyint(Height * DirectX->CurrentScale()));
  switch (FontType) {
    case TZQDirectXFontType::ftNormal:
      Font.reset();
      return factory->CreateFont(*DirectX, *this, height, Font);
    case TZQDirectXFontType::ftFast:
      FastFont.reset();
      return factory->CreateFastFont(*DirectX, *this, height, FastFont);
  }
  return S_FALSE;
}

HRESULT TZQDirectXSwapChain::ReCreate() {
  IDirect3DDevice9* device = DeviceOf(*this);
  if (!device) return D3DERR_INVALIDCALL;
  ReleaseInterface(SwapChain);
  // A chain that follows the screen takes its size from the device's present parameters at this
  // moment, so those must already hold the new mode when the chain is rebuilt. Other chains keep
  // the size they were added with.
  if (CreateScreenSize) {
    PresentParameters.BackBufferWidth = DirectX->PresentParameters().BackBufferWidth;
    PresentParameters.BackBufferHeight = DirectX->PresentParameters().BackBufferHeight;
  }
  return device->CreateAdditionalSwapChain(&PresentParameters, &SwapChain);
}

// ---------------------------------------------------------------- pool

TZQTexturePool::TZQTexturePool(TZQDirectXResources& AStore)
    : FStore(AStore), FTextureIDs(std::make_shared<TZQList<int32_t, uint32_t>>()) {}

// Releases just the textures the pool still owns; an ID whose slot has since gone to someone else
// is left alone. The ID is copied to a local because ReleaseTexture overwrites its argument with
// -1.
TZQTexturePool::~TZQTexturePool() {
  for (int32_t i = 0; i < FTextureIDs->GetCount(); ++i)
    if (Owned(i)) {
      int32_t id = FTextureIDs->GetItem(i);
      FStore.ReleaseTexture(id);
    }
}

// An ID alone does not prove ownership, because the store reuses slots. The generation noted when
// the texture was added must still match: an entry noted at generation 3 whose slot now reads 4
// yields null.
TZQDirectXTexture* TZQTexturePool::Owned(int32_t AIndex) {
  TZQDirectXTexture* texture = FStore.Textures.Live(FTextureIDs->GetItem(AIndex));
  return texture && texture->Generation == FTextureIDs->GetObject(AIndex) ? texture : nullptr;
}

// Returns the ID of a matching texture, or creates one and returns that, or -1 on failure. The
// pool keeps ownership, and a later call with the same device, size, format and tag gets the same
// ID, so callers needing separate textures must pass different AUniq values.
int32_t TZQTexturePool::GetTexture(TZQDirectX* ADirectX, int32_t AWidth, int32_t AHeight, D3DFORMAT AFormat,
                                   int32_t AUniq, D3DPOOL APool, uint32_t AUsage) {
  TZQLockGuard guard(FStore.Lock.get());
  for (int32_t i = 0; i < FTextureIDs->GetCount();) {
    TZQDirectXTexture* t = Owned(i);
    if (!t) {
      // Released or reused by another owner since: no longer the pool's.
      FTextureIDs->Delete(i);
      continue;
    }
    // Pool and usage are not compared; a texture of another device is never
    // one this device can draw with.
    if (t->DirectX == ADirectX && t->Width == uint32_t(AWidth) && t->Height == uint32_t(AHeight) &&
        t->Format == AFormat && t->Tag == AUniq)
      return FTextureIDs->GetItem(i);
    ++i;
  }
  int32_t id = -1;
  if (FStore.CreateTexture(ADirectX, AWidth, AHeight, 1, AUsage, AFormat, APool, id) < 0 || id < 0) return -1;
  // The check runs before the new entry is added, so a pool settles at 11 textures: with 11
  // listed, the front one is released and the new one takes its place. A caller still holding the
  // evicted ID finds it released.
  if (FTextureIDs->GetCount() > 10) {
    int32_t oldest = FTextureIDs->GetItem(0);
    if (Owned(0)) FStore.ReleaseTexture(oldest);
    FTextureIDs->Delete(0);
  }
  // The generation is read after CreateTexture because Store raises it while filling the slot;
  // this is the value Owned compares later.
  TZQDirectXTexture* t = FStore.Textures.Live(id);
  t->Tag = AUniq;
  FTextureIDs->AddObject(id, t->Generation);
  return id;
}

// ---------------------------------------------------------------- store

TZQDirectXResources::TZQDirectXResources()
    : Lock(TCriticalSection::Create()),
      FreeFontIDs(std::make_shared<TZQList<int32_t>>()),
      FreeEffectIDs(std::make_shared<TZQList<int32_t>>()),
      FreeSpriteIDs(std::make_shared<TZQList<int32_t>>()),
      FreeTextureIDs(std::make_shared<TZQList<int32_t>>()),
      FreeSurfaceIDs(std::make_shared<TZQList<int32_t>>()),
      FreeSwapChainIDs(std::make_shared<TZQList<int32_t>>()),
      TexturePools(std::make_shared<TZQObjectList<std::string, TZQTexturePool*>>(otOwner)) {}

TZQDirectXResources::~TZQDirectXResources() {
  {
    // A pool's destructor releases its textures under the store's lock, and
    // GetTexturePool takes the pools' list inside that lock: take the two
    // in that order here too.
    TZQLockGuard guard(Lock.get());
    TexturePools->Clear();
  }
  // Each release method writes -1 into the ID it is given, so it gets a copy; passing the loop
  // counter itself would restart the loop from 0.
  const auto all = [](auto& AArray, auto&& ARelease) {
    for (int32_t id = 0; id < AArray.Length(); ++id)
      if (AArray.Live(id)) {
        int32_t i = id;
        ARelease(i);
      }
  };
  all(Surfaces, [this](int32_t& id) { ReleaseSurface(id); });
  all(SwapChains, [this](int32_t& id) { ReleaseSwapChain(id); });
  all(Textures, [this](int32_t& id) { ReleaseTexture(id); });
  all(Fonts, [this](int32_t& id) { ReleaseFont(id); });
  all(Effects, [this](int32_t& id) { ReleaseEffect(id); });
  all(Sprites, [this](int32_t& id) { ReleaseSprite(id); });
}

// Puts a record in the slot at the front of the free list, or in a newly reserved one, and returns
// its ID, or -1 when the table has no room. AFill runs only once a slot is found, so on -1 the
// caller still owns whatever it meant to hand over. Call it with the store's lock held.
template <class T, class Fill>
int32_t TZQDirectXResources::Store(TZQDirectXRecordArray<T>& AArray, TZQList<int32_t>& AFree, Fill&& AFill) {
  T* slot = nullptr;
  int32_t id = -1;
  if (AFree.GetCount() > 0) {
    id = AFree.GetItem(0);
    AFree.Delete(0);
    slot = AArray.Slot(id);
  } else {
    slot = AArray.Reserve();
    if (!slot) return -1;
  }
  AFill(*slot);
  ++slot->Generation;
  // A new slot is published only after it has been filled, so its ID does not exist for readers
  // before then. A reused slot already has an ID and is still marked deleted at this point.
  if (id < 0) id = AArray.Publish();
  // Cleared last and with release ordering: a reader that loads the flag with acquire ordering and
  // sees false also sees the fields written above.
  slot->Deleted.store(false, std::memory_order_release);
  return id;
}

// Tries once more after the callback has had a chance to free video memory; a second failure is
// returned as it is. The callback runs on this thread inside the store's lock, so it can release
// resources through the store.
template <class Create>
HRESULT TZQDirectXResources::WithRetry(Create&& ACreate) {
  HRESULT hr = ACreate();
  if (hr == D3DERR_OUTOFVIDEOMEMORY && OnOutOfVideoMemory) {
    OnOutOfVideoMemory(this);
    hr = ACreate();
  }
  return hr;
}

HRESULT TZQDirectXResources::NewTexture(
    TZQDirectX* ADirectX, TZQDirectXTexture&& ARecord, uint32_t ARequestedUsage,
    const std::function<HRESULT(IDirect3DDevice9*, IDirect3DTexture9**)>& ACreate, int32_t& AID) {
  AID = -1;
  IDirect3DDevice9* device = ADirectX ? ADirectX->D3DDevice() : nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  TZQLockGuard guard(Lock.get());
  // Direct3D 9Ex devices do not support the managed pool. The default pool with dynamic usage
  // takes its place, which keeps the texture lockable. The changed pool is also what makes the
  // device-lost and reset sweeps include this texture.
  if (ADirectX->IsD3DEx() && ARecord.Pool == D3DPOOL_MANAGED) {
    ARecord.Pool = D3DPOOL_DEFAULT;
    ARecord.Usage |= D3DUSAGE_DYNAMIC;
  }
  ARecord.DirectX = ADirectX;
  ARecord.Depth = 0;
  ARecord.Animated = false;
  ARecord.PhaseCount = 1;
  ARecord.PhaseTextRect = TZQDXRect(0, 0, 1, 1);
  ARecord.NeedSurfaceLevel = false;
  ARecord.NeedDepthSencil = false;
  ARecord.SurfaceID = ARecord.DepthSencilSurfaceID = -1;
  ARecord.ImageData.SetDefaults();
  const HRESULT hr = WithRetry([&] {
    ReleaseInterface(ARecord.Texture);
    return ACreate(device, &ARecord.Texture);
  });
  if (hr < 0 || !ARecord.Texture) {
    ReleaseInterface(ARecord.Texture);
    return hr < 0 ? hr : E_FAIL;
  }
  // Tests the usage the caller asked for, since ARecord.Usage may have gained the dynamic flag
  // above. The comparison is for equality, so a render target combined with another usage flag
  // gets no depth surface.
  if (ARequestedUsage == D3DUSAGE_RENDERTARGET && DepthForRenderTargets) {
    ARecord.NeedDepthSencil = true;
    // Takes the store's lock a second time on this thread. If the depth surface cannot be made,
    // its ID stays -1 and the texture is still returned.
    CreateDepthStencilSurface(ADirectX, int32_t(ARecord.Width), int32_t(ARecord.Height),
                              DirectXDepthStencilFormat, ARecord.DepthSencilSurfaceID);
  }
  AID = Store(Textures, *FreeTextureIDs, [&](TZQDirectXTexture& slot) { slot = std::move(ARecord); });
  if (AID < 0) {
    // The table is full: nothing is kept.
    ReleaseInterface(ARecord.Texture);
    if (ARecord.NeedDepthSencil) ReleaseSurface(ARecord.DepthSencilSurfaceID);
    return E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT TZQDirectXResources::CreateTexture(TZQDirectX* ADirectX, int32_t AWidth, int32_t AHeight,
                                           int32_t ALevels, uint32_t AUsage, D3DFORMAT AFormat, D3DPOOL APool,
                                           int32_t& AID) {
  TZQDirectXTexture r;
  r.Width = uint32_t(AWidth), r.Height = uint32_t(AHeight), r.Levels = uint32_t(ALevels);
  r.Usage = AUsage, r.Format = AFormat, r.Pool = APool;
  r.Location = TZQDirectXResourceLocation::LOCATION_RESOURCE;
  // Refers to the same object that NewTexture receives as ARecord, since std::move is only a cast
  // here. The callback therefore sees the pool and usage as NewTexture adjusted them, and it runs
  // before the record is moved into the table.
  const TZQDirectXTexture& made = r;
  return NewTexture(
      ADirectX, std::move(r), AUsage,
      [&made](IDirect3DDevice9* ADevice, IDirect3DTexture9** ATexture) {
        return ADevice->CreateTexture(made.Width, made.Height, made.Levels, made.Usage, made.Format,
                                      made.Pool, ATexture, nullptr);
      },
      AID);
}

HRESULT TZQDirectXResources::CreateTextureFromStream(TZQDirectX* ADirectX, TZQByteStream* AStream,
                                                     int32_t AWidth, int32_t AHeight, int32_t ALevels,
                                                     uint32_t AUsage, D3DFORMAT AFormat, D3DPOOL APool,
                                                     int32_t& AID) {
  AID = -1;
  if (!AStream) return D3DERR_INVALIDCALL;
  TZQDirectXTexture r;
  r.Width = uint32_t(AWidth), r.Height = uint32_t(AHeight), r.Levels = uint32_t(ALevels);
  r.Usage = AUsage, r.Format = AFormat, r.Pool = APool;
  r.Location = TZQDirectXResourceLocation::LOCATION_MEMORY;
  // The record holds its own stream because ReCreate decodes the image again after a device reset,
  // when the caller's stream may be gone. ReleaseTexture drops it.
  r.Stream = std::make_shared<const TZQByteStream>(AStream->Bytes());
  const TZQDirectXTexture& made = r;
  return NewTexture(
      ADirectX, std::move(r), AUsage,
      [&made](IDirect3DDevice9* ADevice, IDirect3DTexture9** ATexture) {
        const auto& bytes = made.Stream->Bytes();
        return D3DXCreateTextureFromFileInMemoryEx(
            ADevice, bytes.data(), uint32_t(bytes.size()), made.Width, made.Height, made.Levels, made.Usage,
            made.Format, made.Pool, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, ATexture);
      },
      AID);
}

HRESULT TZQDirectXResources::NewSurface(TZQDirectX* ADirectX, TZQDirectXSurface&& ARecord, int32_t& AID) {
  AID = -1;
  if (!ADirectX || !ADirectX->D3DDevice()) return D3DERR_INVALIDCALL;
  TZQLockGuard guard(Lock.get());
  if (ADirectX->IsD3DEx() && ARecord.Pool == D3DPOOL_MANAGED) ARecord.Pool = D3DPOOL_DEFAULT;
  ARecord.DirectX = ADirectX;
  ARecord.ImageData.SetDefaults();
  const HRESULT hr = WithRetry([&] { return ARecord.ReCreate(); });
  // A success code without a surface is also a failure. A record of type stLEVEL would end here,
  // because ReCreate makes nothing for it.
  if (hr < 0 || !ARecord.Surface) {
    ReleaseInterface(ARecord.Surface);
    return hr < 0 ? hr : E_FAIL;
  }
  AID = Store(Surfaces, *FreeSurfaceIDs, [&](TZQDirectXSurface& slot) { slot = std::move(ARecord); });
  if (AID < 0) {
    ReleaseInterface(ARecord.Surface);
    return E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT TZQDirectXResources::CreateSurface(TZQDirectX* ADirectX, int32_t AWidth, int32_t AHeight,
                                           D3DFORMAT AFormat, D3DPOOL APool, int32_t& AID) {
  TZQDirectXSurface r;
  r.Width = uint32_t(AWidth), r.Height = uint32_t(AHeight), r.Format = AFormat, r.Pool = APool;
  r._Type = TZQSurfaceType::stSURFACE;
  return NewSurface(ADirectX, std::move(r), AID);
}

HRESULT TZQDirectXResources::CreateDepthStencilSurface(TZQDirectX* ADirectX, int32_t AWidth, int32_t AHeight,
                                                       D3DFORMAT AFormat, int32_t& AID) {
  TZQDirectXSurface r;
  r.Width = uint32_t(AWidth), r.Height = uint32_t(AHeight), r.Format = AFormat, r.Pool = D3DPOOL_DEFAULT;
  r._Type = TZQSurfaceType::stDEPTHSURFACE;
  return NewSurface(ADirectX, std::move(r), AID);
}

HRESULT TZQDirectXResources::CreateRenderTarget(TZQDirectX* ADirectX, int32_t AWidth, int32_t AHeight,
                                                D3DFORMAT AFormat, D3DMULTISAMPLE_TYPE AMultiSample,
                                                int32_t AQuality, bool ALockable, int32_t& AID) {
  TZQDirectXSurface r;
  r.Width = uint32_t(AWidth), r.Height = uint32_t(AHeight), r.Format = AFormat, r.Pool = D3DPOOL_DEFAULT;
  r._Type = TZQSurfaceType::stRENDERTARGET;
  r.MultiSample = AMultiSample, r.MultiSampleQuality = AQuality, r.Lockable = ALockable;
  return NewSurface(ADirectX, std::move(r), AID);
}

HRESULT TZQDirectXResources::CreateSurfaceFromImage(TZQDirectX* ADirectX, const IZQImagePtr& AImage,
                                                    int32_t& AID) {
  AID = -1;
  // S_FALSE counts as success in an HRESULT test, so callers must look at AID, which stays -1 when
  // there is no image, no size or no hardware surface.
  if (!AImage || AImage->GetWidth() <= 0 || AImage->GetHeight() <= 0) return S_FALSE;
  IDirect3DSurface9* surface = AImage->GetHWSurface();
  if (!surface) return S_FALSE;
  TZQLockGuard guard(Lock.get());
  // The record shares the image's surface, so it takes its own reference, which ReleaseSurface
  // gives back later. If the table is full, the reference is returned below.
  surface->AddRef();
  AID = Store(Surfaces, *FreeSurfaceIDs, [&](TZQDirectXSurface& slot) {
    slot = TZQDirectXSurface{};
    slot.DirectX = ADirectX;
    slot.Pool = D3DPOOL_DEFAULT;
    slot.Width = uint32_t(AImage->GetWidth()), slot.Height = uint32_t(AImage->GetHeight());
    slot._Type = TZQSurfaceType::stSURFACE;
    slot.Format = D3DFMT_UNKNOWN;
    slot.Surface = surface;
    slot.ImageData.SetDefaults();
  });
  if (AID < 0) {
    surface->Release();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT TZQDirectXResources::NewFont(TZQDirectX* ADirectX, TZQDirectXFont&& ARecord, int32_t& AID) {
  AID = -1;
  if (!ADirectX || !ADirectX->D3DDevice()) return D3DERR_INVALIDCALL;
  TZQLockGuard guard(Lock.get());
  ARecord.DirectX = ADirectX;
  ARecord.Scale = 1.0;
  ARecord.ScaleFontID = -1;
  const HRESULT hr = ARecord.ReCreate();
  const bool fast = ARecord.FontType == TZQDirectXFontType::ftFast;
  if (hr < 0 || !(fast ? ARecord.FastFont : ARecord.Font)) return fast ? E_FAIL : (hr < 0 ? hr : E_FAIL);
  // Loads the Latin letters up front, so that the first text drawn need not wait for those glyphs.
  if (!fast) ARecord.Font->PreloadCharacters('a', 'z'), ARecord.Font->PreloadCharacters('A', 'Z');
  AID = Store(Fonts, *FreeFontIDs, [&](TZQDirectXFont& slot) { slot = std::move(ARecord); });
  if (AID < 0) return E_OUTOFMEMORY;
  return fast ? S_OK : hr;
}

HRESULT TZQDirectXResources::CreateFont(TZQDirectX* ADirectX, int32_t AHeight, int32_t AWidth,
                                        int32_t AWeight, int32_t AMipLevels, int32_t AItalic,
                                        uint8_t ACharSet, uint8_t AOutputPrecision, uint8_t AQuality,
                                        uint8_t APitchAndFamily, const char16_t* AFaceName, int32_t& AID) {
  TZQDirectXFont r;
  r.Name = AFaceName ? AFaceName : u"";
  r.Height = AHeight, r.Width = AWidth, r.Weight = uint32_t(AWeight), r.MipLevels = uint32_t(AMipLevels);
  r.Italic = AItalic, r.CharSet = ACharSet, r.OutputPrecision = AOutputPrecision, r.Quality = AQuality;
  r.PitchAndFamily = APitchAndFamily;
  r.FontType = TZQDirectXFontType::ftNormal;
  return NewFont(ADirectX, std::move(r), AID);
}

HRESULT TZQDirectXResources::CreateFontEx(TZQDirectX* ADirectX, int32_t AHeight, int32_t AWidth,
                                          int32_t AWeight, int32_t AMipLevels, int32_t AItalic,
                                          uint8_t ACharSet, uint8_t AOutputPrecision, uint8_t AQuality,
                                          uint8_t APitchAndFamily, const char16_t* AFaceName,
                                          TZQInitialFontCacheSize AInitialCacheSize, int32_t& AID) {
  TZQDirectXFont r;
  r.Name = AFaceName ? AFaceName : u"";
  r.Height = AHeight, r.Width = AWidth, r.Weight = uint32_t(AWeight), r.MipLevels = uint32_t(AMipLevels);
  r.Italic = AItalic, r.CharSet = ACharSet, r.OutputPrecision = AOutputPrecision, r.Quality = AQuality;
  r.PitchAndFamily = APitchAndFamily;
  r.FontType = TZQDirectXFontType::ftFast;
  r.InitialCacheSize = AInitialCacheSize;
  return NewFont(ADirectX, std::move(r), AID);
}

// Takes over the caller's reference to ASwapChain without adding one. That reference is released
// here if the table is full, so the caller must not release it in either case.
int32_t TZQDirectXResources::AddSwapChain(TZQDirectX* ADirectX, IDirect3DSwapChain9* ASwapChain,
                                          bool ACreateScreenSize,
                                          const D3DPRESENT_PARAMETERS& APresentParameters) {
  TZQLockGuard guard(Lock.get());
  const int32_t id = Store(SwapChains, *FreeSwapChainIDs, [&](TZQDirectXSwapChain& slot) {
    slot = TZQDirectXSwapChain{};
    slot.DirectX = ADirectX, slot.SwapChain = ASwapChain, slot.CreateScreenSize = ACreateScreenSize;
    slot.PresentParameters = APresentParameters;
  });
  if (id < 0 && ASwapChain) ASwapChain->Release();
  return id;
}

int32_t TZQDirectXResources::AddEffect(TZQDirectX* ADirectX, IZQDirectXDeviceObjectPtr AEffect) {
  TZQLockGuard guard(Lock.get());
  return Store(Effects, *FreeEffectIDs, [&](TZQDirectXEffect& slot) {
    slot = TZQDirectXEffect{};
    slot.DirectX = ADirectX, slot.Effect = std::move(AEffect);
  });
}

// Ownership works as in AddSwapChain: the caller's reference passes to the store, and is released
// at once when no slot is free.
int32_t TZQDirectXResources::AddSprite(TZQDirectX* ADirectX, ID3DXSprite* ASprite) {
  TZQLockGuard guard(Lock.get());
  const int32_t id = Store(Sprites, *FreeSpriteIDs, [&](TZQDirectXSprite& slot) {
    slot = TZQDirectXSprite{};
    slot.DirectX = ADirectX, slot.Sprite = ASprite;
  });
  if (id < 0 && ASprite) ASprite->Release();
  return id;
}

// Returns the font stored under ScaleFontID when that one is live, otherwise the requested font.
// AScale comes from the requested font in both cases and is 1.0 when AID finds nothing. NewFont
// sets ScaleFontID to -1 and Scale to 1.0, so a font has no substitute until those fields are
// changed.
TZQDirectXLookup<TZQDirectXFont> TZQDirectXResources::GetScaledFont(int32_t AID, double& AScale) const {
  AScale = 1.0;
  auto font = GetFont(AID);
  if (!font) return font;
  AScale = font->Scale;
  if (auto scaled = GetFont(font->ScaleFontID)) return scaled;
  return font;
}

TZQTexturePool* TZQDirectXResources::GetTexturePool(const std::string& AName) {
  // Lookup and insertion share one lock, so two threads asking for the same new name get the same
  // pool. The list owns the pools, so callers must not delete the pointer.
  TZQLockGuard guard(Lock.get());
  TZQTexturePool* pool = nullptr;
  if (TexturePools->TryGetObject(AName, pool)) return pool;
  pool = new TZQTexturePool(*this);
  TexturePools->AddObject(AName, pool);
  return pool;
}

// Common path for the release methods. AID becomes -1 whether or not it named a live record, and
// the result tells which. Releasing an ID twice is harmless while its slot is unused, but a stale
// copy can name a newer record once the slot is filled again.
template <class T, class ReleaseFn>
bool TZQDirectXResources::Release(TZQDirectXRecordArray<T>& AArray, TZQList<int32_t>& AFree, int32_t& AID,
                                  ReleaseFn&& ARelease) {
  TZQLockGuard guard(Lock.get());
  T* record = AArray.Live(AID);
  if (record) {
    // Readers see the record gone before its interfaces are.
    record->Deleted.store(true, std::memory_order_release);
    ARelease(*record);
    AFree.Add(AID);
  }
  AID = -1;
  return record != nullptr;
}

bool TZQDirectXResources::ReleaseFont(int32_t& AID) {
  return Release(Fonts, *FreeFontIDs, AID, [](TZQDirectXFont& r) {
    r.Font.reset();
    r.FastFont.reset();
  });
}

bool TZQDirectXResources::ReleaseEffect(int32_t& AID) {
  return Release(Effects, *FreeEffectIDs, AID, [](TZQDirectXEffect& r) { r.Effect.reset(); });
}

bool TZQDirectXResources::ReleaseSprite(int32_t& AID) {
  return Release(Sprites, *FreeSpriteIDs, AID, [](TZQDirectXSprite& r) { ReleaseInterface(r.Sprite); });
}

bool TZQDirectXResources::ReleaseTexture(int32_t& AID) {
  return Release(Textures, *FreeTextureIDs, AID, [this](TZQDirectXTexture& r) {
    // The level and depth surfaces have records of their own and would stay in the table if not
    // released with the texture. An ID that is already dead is simply ignored, so it does not
    // matter if a sweep released the surfaces first.
    if (r.NeedSurfaceLevel) ReleaseSurface(r.SurfaceID);
    ReleaseInterface(r.Texture);
    if (r.NeedDepthSencil) ReleaseSurface(r.DepthSencilSurfaceID);
    r.Stream.reset();
  });
}

bool TZQDirectXResources::ReleaseSurface(int32_t& AID) {
  return Release(Surfaces, *FreeSurfaceIDs, AID, [](TZQDirectXSurface& r) { ReleaseInterface(r.Surface); });
}

bool TZQDirectXResources::ReleaseSwapChain(int32_t& AID) {
  return Release(SwapChains, *FreeSwapChainIDs, AID,
                 [](TZQDirectXSwapChain& r) { ReleaseInterface(r.SwapChain); });
}

// Visits the live records of one device and leaves those of others alone. AFn may release the
// record it is given: that only marks the slot deleted and frees its ID, so the walk continues.
// The ID is passed by value for the same reason as in the store's destructor.
template <class T, class Fn>
void TZQDirectXResources::ForLive(TZQDirectXRecordArray<T>& AArray, TZQDirectX* ADirectX, Fn&& AFn) {
  for (int32_t id = 0; id < AArray.Length(); ++id)
    if (T* record = AArray.Live(id); record && record->DirectX == ADirectX) AFn(*record, id);
}

void TZQDirectXResources::OnScaleChange(TZQDirectX* ADirectX, double AScaleFactor) {
  (void)AScaleFactor;  // the fonts read the device's current scale
  TZQLockGuard guard(Lock.get());
  // ReCreate replaces the font object inside the record, so font IDs held by callers stay valid
  // across a scale change.
  ForLive(Fonts, ADirectX, [](TZQDirectXFont& r, int32_t) { r.ReCreate(); });
}

// The sweeps take the lock too: decoder threads create surfaces meanwhile.
void TZQDirectXResources::OnDeviceLost(TZQDirectX* ADirectX) {
  // A Direct3D 9 device cannot be reset while default-pool resources or additional swap chains
  // exist, so their interfaces go here while the records stay live. Managed resources survive a
  // reset and are skipped. Until OnDeviceReset has run, a live ID may have no interface behind it.
  TZQLockGuard guard(Lock.get());
  Restored = false;
  ForLive(Surfaces, ADirectX, [](TZQDirectXSurface& r, int32_t) {
    if (r.Pool == D3DPOOL_DEFAULT) ReleaseInterface(r.Surface);
  });
  ForLive(SwapChains, ADirectX, [](TZQDirectXSwapChain& r, int32_t) { ReleaseInterface(r.SwapChain); });
  ForLive(Textures, ADirectX, [](TZQDirectXTexture& r, int32_t) {
    if (r.Pool == D3DPOOL_DEFAULT) ReleaseInterface(r.Texture);
  });
  ForLive(Fonts, ADirectX, [](TZQDirectXFont& r, int32_t) {
    if (r.Font) r.Font->OnLostDevice();
    if (r.FastFont) r.FastFont->OnLostDevice();
  });
  ForLive(Effects, ADirectX, [](TZQDirectXEffect& r, int32_t) {
    if (r.Effect) r.Effect->OnLostDevice();
  });
  ForLive(Sprites, ADirectX, [](TZQDirectXSprite& r, int32_t) {
    if (r.Sprite) r.Sprite->OnLostDevice();
  });
}

void TZQDirectXResources::OnDeviceReset(TZQDirectX* ADirectX) {
  TZQLockGuard guard(Lock.get());
  // Surfaces come before textures. ReCreate on a level surface only empties it, and its texture
  // fills it again afterwards; in the opposite order the sweep would throw away the surface just
  // fetched.
  ForLive(Surfaces, ADirectX, [](TZQDirectXSurface& r, int32_t) {
    if (r.Pool == D3DPOOL_DEFAULT) r.ReCreate();
  });
  ForLive(SwapChains, ADirectX, [](TZQDirectXSwapChain& r, int32_t) { r.ReCreate(); });
  ForLive(Textures, ADirectX, [this](TZQDirectXTexture& r, int32_t) {
    if (r.Pool == D3DPOOL_DEFAULT) r.ReCreate(*this);
  });
  ForLive(Fonts, ADirectX, [](TZQDirectXFont& r, int32_t) {
    if (r.Font) r.Font->OnResetDevice();
    if (r.FastFont) r.FastFont->OnResetDevice();
  });
  ForLive(Effects, ADirectX, [](TZQDirectXEffect& r, int32_t) {
    if (r.Effect) r.Effect->OnResetDevice();
  });
  ForLive(Sprites, ADirectX, [](TZQDirectXSprite& r, int32_t) {
    if (r.Sprite) r.Sprite->OnResetDevice();
  });
  // Set only after the sweeps are done, so the flag does not turn true while records are still
  // being rebuilt.
  Restored = true;
}

void TZQDirectXResources::OnDeviceDestroy(TZQDirectX* ADirectX) {
  // Held across all the sweeps, so a surface ID freed by the first one cannot be given to a new
  // surface before ReleaseTexture tries to release it through its texture.
  TZQLockGuard guard(Lock.get());
  ForLive(Surfaces, ADirectX, [this](TZQDirectXSurface&, int32_t id) { ReleaseSurface(id); });
  ForLive(SwapChains, ADirectX, [this](TZQDirectXSwapChain&, int32_t id) { ReleaseSwapChain(id); });
  ForLive(Textures, ADirectX, [this](TZQDirectXTexture&, int32_t id) { ReleaseTexture(id); });
  ForLive(Fonts, ADirectX, [this](TZQDirectXFont&, int32_t id) { ReleaseFont(id); });
  ForLive(Effects, ADirectX, [this](TZQDirectXEffect&, int32_t id) { ReleaseEffect(id); });
  ForLive(Sprites, ADirectX, [this](TZQDirectXSprite&, int32_t id) { ReleaseSprite(id); });
}

// The one store shared by the process, built on first call. Its destructor runs at program exit
// and releases whatever is still live, so devices should be reported through OnDeviceDestroy
// before they go away.
TZQDirectXResources& DirectXResources() {
  static TZQDirectXResources store;
  return store;
}

}  // namespace duzudora
