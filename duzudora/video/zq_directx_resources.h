#pragma once
// The store of every texture, surface, font, swap chain, effect and sprite of
// the Direct3D devices, named by integer IDs (-1: none). It creates with one
// retry when video memory runs out, reuses freed IDs oldest first, releases
// a device's default-pool resources when the device is lost and recreates
// them after its reset, recreates fonts at a new scale and frees everything
// of a device when it goes. Named texture pools recycle textures.
//
// Records never move, and a released record reads as absent (null). A
// lookup holds the store's lock for as long as the caller keeps its result,
// so another thread cannot release or reuse the record, or free the
// Direct3D objects it holds, while they are read.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3dx9.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_image.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

class TZQDirectX;
class TZQDirectXResources;

enum class TZQDirectXResourceLocation : uint8_t {
  LOCATION_FILE,
  LOCATION_RESOURCE,  // created empty on the device
  LOCATION_MEMORY,    // decoded from the record's stream
  LOCATION_FILE_IN_MEMORY
};
enum class TZQSurfaceType : uint8_t { stSURFACE, stDEPTHSURFACE, stRENDERTARGET, stLEVEL };
enum class TZQDirectXFontType : uint8_t { ftNormal, ftFast };
enum class TZQInitialFontCacheSize : uint8_t { ifc256, ifc512, ifc1024, ifc2048 };

// An object of a device that follows its loss and reset (an effect).
class IZQDirectXDeviceObject {
 public:
  virtual ~IZQDirectXDeviceObject() = default;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};
using IZQDirectXDeviceObjectPtr = std::shared_ptr<IZQDirectXDeviceObject>;

// A font object of the store: the D3DX font (ftNormal) or the glyph-cache
// font (ftFast), as the font factory makes them.
class IZQDirectXFontObject : public IZQDirectXDeviceObject {
 public:
  // Renders the glyphs AFirst .. ALast ahead of use.
  virtual HRESULT PreloadCharacters(uint32_t AFirst, uint32_t ALast) = 0;
};
using IZQDirectXFontObjectPtr = std::shared_ptr<IZQDirectXFontObject>;

// One record slot. Deleted belongs to the store: copying a record leaves the
// target's flag alone.
struct TZQDirectXRecord {
  TZQDirectXRecord() = default;
  TZQDirectXRecord(const TZQDirectXRecord& AOther) : DirectX(AOther.DirectX) {}
  TZQDirectXRecord& operator=(const TZQDirectXRecord& AOther) {
    DirectX = AOther.DirectX;
    return *this;
  }
  std::atomic<bool> Deleted{true};
  TZQDirectX* DirectX = nullptr;
  // Counts the records the slot has held, so that a kept ID can tell
  // whether its slot was reused since.
  uint32_t Generation = 0;
};

// One user's position in an animated texture.
struct TZQAnimatedTextureControl {
  uint32_t FPhaseIndex = 0;
  uint32_t FLastPhaseChange = 0;      // tick count
  uint32_t FPhaseChangeInterval = 0;  // milliseconds; 0: no animation
};

struct TZQDirectXTexture : TZQDirectXRecord {
  int32_t Tag = 0;
  std::u16string Name;  // file name for LOCATION_FILE
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  uint32_t Usage = 0;
  uint32_t Width = 0, Depth = 0, Height = 0, Levels = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  IDirect3DTexture9* Texture = nullptr;
  TZQDirectXResourceLocation Location = TZQDirectXResourceLocation::LOCATION_RESOURCE;
  int32_t SurfaceID = -1;
  int32_t DepthSencilSurfaceID = -1;
  bool NeedDepthSencil = false;
  bool NeedSurfaceLevel = false;
  // The store's own copy of the bytes it was made from, read again on reset.
  std::shared_ptr<const TZQByteStream> Stream;
  bool Animated = false;
  uint32_t PhaseCount = 1;
  TZQDXRect PhaseTextRect{0, 0, 1, 1};
  int32_t OnePhaseWidth = 0;
  TZQAdditionalImageData ImageData;

  HRESULT ReCreate(TZQDirectXResources& AStore);
  void SetPhase(const TZQAnimatedTextureControl& AAnimControl);
  void UpDatePhaseByTime(TZQAnimatedTextureControl& AAnimControl);
  void UpDatePhaseByFrame(TZQAnimatedTextureControl& AAnimControl);
};

struct TZQDirectXSurface : TZQDirectXRecord {
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  uint32_t Width = 0;
  TZQSurfaceType _Type = TZQSurfaceType::stSURFACE;
  uint32_t Height = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  IDirect3DSurface9* Surface = nullptr;
  bool Lockable = false;
  D3DMULTISAMPLE_TYPE MultiSample = D3DMULTISAMPLE_NONE;
  int32_t MultiSampleQuality = 0;
  TZQAdditionalImageData ImageData;

  HRESULT ReCreate();
};

struct TZQDirectXFont : TZQDirectXRecord {
  std::u16string Name;           // the store's own copy of the face name
  IZQDirectXFontObjectPtr Font;  // ftNormal
  double Scale = 1.0;
  int32_t Width = 0;
  int32_t Italic = 0;
  int32_t Height = 0;  // pixels at scale 1.0
  uint32_t Weight = 0;
  uint8_t CharSet = 0, Quality = 0;
  IZQDirectXFontObjectPtr FastFont;  // ftFast
  TZQDirectXFontType FontType = TZQDirectXFontType::ftNormal;
  uint32_t MipLevels = 0;
  int32_t ScaleFontID = -1;
  uint8_t PitchAndFamily = 0, OutputPrecision = 0;
  TZQInitialFontCacheSize InitialCacheSize = TZQInitialFontCacheSize::ifc256;

  HRESULT ReCreate();
};

struct TZQDirectXSwapChain : TZQDirectXRecord {
  IDirect3DSwapChain9* SwapChain = nullptr;
  bool CreateScreenSize = false;
  D3DPRESENT_PARAMETERS PresentParameters;

  HRESULT ReCreate();
};

// Effects and sprites are kept, reset and released but never created by the
// store; the effect is any object that follows loss and reset.
struct TZQDirectXEffect : TZQDirectXRecord {
  IZQDirectXDeviceObjectPtr Effect;
};
struct TZQDirectXSprite : TZQDirectXRecord {
  ID3DXSprite* Sprite = nullptr;
};

// Makes the font objects of the store's font records: Height is already
// scaled; the record gives everything else. The store starts with the
// factory of the D3DX and glyph-cache fonts; with none installed font
// creation fails with D3DERR_NOTAVAILABLE.
class TZQDirectXFontFactory {
 public:
  virtual ~TZQDirectXFontFactory() = default;
  virtual HRESULT CreateFont(TZQDirectX& ADirectX, const TZQDirectXFont& ARecord, int32_t AHeight,
                             IZQDirectXFontObjectPtr& AFont) = 0;
  virtual HRESULT CreateFastFont(TZQDirectX& ADirectX, const TZQDirectXFont& ARecord, int32_t AHeight,
                                 IZQDirectXFontObjectPtr& AFont) = 0;
};
// Returns the previous factory.
std::shared_ptr<TZQDirectXFontFactory> SetDirectXFontFactory(std::shared_ptr<TZQDirectXFontFactory> AFactory);
std::shared_ptr<TZQDirectXFontFactory> GetDirectXFontFactory();

// Records of one kind at fixed addresses: chunks that are never moved or
// freed before the array, and a count published after each slot is filled.
template <class T>
class TZQDirectXRecordArray {
 public:
  static constexpr int32_t kChunkBits = 8;
  static constexpr int32_t kChunkSize = 1 << kChunkBits;
  static constexpr int32_t kMaxChunks = 4096;

  TZQDirectXRecordArray() = default;
  TZQDirectXRecordArray(const TZQDirectXRecordArray&) = delete;
  TZQDirectXRecordArray& operator=(const TZQDirectXRecordArray&) = delete;
  ~TZQDirectXRecordArray() {
    for (auto& chunk : FChunks) delete[] chunk.load(std::memory_order_relaxed);
  }

  int32_t Length() const { return FCount.load(std::memory_order_acquire); }
  // The slot, deleted or not; null out of range.
  T* Slot(int32_t AID) const {
    if (AID < 0 || AID >= Length()) return nullptr;
    return &FChunks[size_t(AID >> kChunkBits)].load(std::memory_order_relaxed)[AID & (kChunkSize - 1)];
  }
  // The live record; null out of range or released.
  T* Live(int32_t AID) const {
    T* slot = Slot(AID);
    return slot && !slot->Deleted.load(std::memory_order_acquire) ? slot : nullptr;
  }

  // Writers only, under the store's lock: the slot after the last one,
  // invisible until Publish. Null when the array is full.
  T* Reserve() {
    const int32_t n = FCount.load(std::memory_order_relaxed);
    if (n >= kChunkSize * kMaxChunks) return nullptr;
    auto& chunk = FChunks[size_t(n >> kChunkBits)];
    if (!chunk.load(std::memory_order_relaxed)) chunk.store(new T[kChunkSize], std::memory_order_relaxed);
    return &chunk.load(std::memory_order_relaxed)[n & (kChunkSize - 1)];
  }
  int32_t Publish() {
    const int32_t n = FCount.load(std::memory_order_relaxed);
    FCount.store(n + 1, std::memory_order_release);
    return n;
  }

 private:
  std::array<std::atomic<T*>, kMaxChunks> FChunks{};
  std::atomic<int32_t> FCount{0};
};

// A record found by ID, with the store's (re-entrant) lock held while this
// lives; empty, holding nothing, when the ID named no live record. Keep it
// (auto) for as long as the record or its objects are used: a raw pointer
// taken from a temporary one is safe only within that full expression.
template <class T>
class TZQDirectXLookup {
 public:
  TZQDirectXLookup() = default;
  TZQDirectXLookup(ICriticalSection* ALock, T* ARecord)
      : FLock(ARecord ? ALock : nullptr), FRecord(ARecord) {}
  TZQDirectXLookup(TZQDirectXLookup&& AOther) noexcept
      : FLock(std::exchange(AOther.FLock, nullptr)), FRecord(std::exchange(AOther.FRecord, nullptr)) {}
  TZQDirectXLookup& operator=(TZQDirectXLookup&& AOther) noexcept {
    if (this != &AOther) {
      Reset();
      FLock = std::exchange(AOther.FLock, nullptr);
      FRecord = std::exchange(AOther.FRecord, nullptr);
    }
    return *this;
  }
  ~TZQDirectXLookup() { Reset(); }

  T* get() const { return FRecord; }
  T* operator->() const { return FRecord; }
  T& operator*() const { return *FRecord; }
  operator T*() const { return FRecord; }

 private:
  void Reset() {
    if (FLock) FLock->Leave();
    FLock = nullptr;
    FRecord = nullptr;
  }
  ICriticalSection* FLock = nullptr;  // entered once by the store
  T* FRecord = nullptr;
};

class TZQTexturePool {
 public:
  explicit TZQTexturePool(TZQDirectXResources& AStore);
  // Releases every texture of the pool that is still its own.
  ~TZQTexturePool();
  TZQTexturePool(const TZQTexturePool&) = delete;
  TZQTexturePool& operator=(const TZQTexturePool&) = delete;

  // The oldest pooled texture of that size, format and tag that is still
  // the pool's and matches the device, pool and usage; else a new one. The
  // pool keeps the 11 newest. -1 when the creation fails.
  int32_t GetTexture(TZQDirectX* ADirectX, int32_t AWidth, int32_t AHeight, D3DFORMAT AFormat, int32_t AUniq,
                     D3DPOOL APool, uint32_t AUsage);
  // The IDs the pool owns (oldest first) with the generation of their slot
  // when the pool took them.
  const std::shared_ptr<TZQList<int32_t, uint32_t>>& TextureIDs() const { return FTextureIDs; }

 private:
  TZQDirectXTexture* Owned(int32_t AIndex);
  TZQDirectXResources& FStore;
  std::shared_ptr<TZQList<int32_t, uint32_t>> FTextureIDs;
};

class TZQDirectXResources {
 public:
  TZQDirectXResources();
  // Releases whatever is still alive.
  ~TZQDirectXResources();
  TZQDirectXResources(const TZQDirectXResources&) = delete;
  TZQDirectXResources& operator=(const TZQDirectXResources&) = delete;

  HRESULT CreateTexture(TZQDirectX* ADirectX, int32_t AWidth, int32_t AHeight, int32_t ALevels,
                        uint32_t AUsage, D3DFORMAT AFormat, D3DPOOL APool, int32_t& AID);
  // The store keeps a copy of the stream's bytes for later resets.
  HRESULT CreateTextureFromStream(TZQDirectX* ADirectX, TZQByteStream* AStream, int32_t AWidth,
                                  int32_t AHeight, int32_t ALevels, uint32_t AUsage, D3DFORMAT AFormat,
                                  D3DPOOL APool, int32_t& AID);
  HRESULT CreateSurface(TZQDirectX* ADirectX, int32_t AWidth, int32_t AHeight, D3DFORMAT AFormat,
                        D3DPOOL APool, int32_t& AID);
  HRESULT CreateDepthStencilSurface(TZQDirectX* ADirectX, int32_t AWidth, int32_t AHeight, D3DFORMAT AFormat,
                                    int32_t& AID);
  HRESULT CreateRenderTarget(TZQDirectX* ADirectX, int32_t AWidth, int32_t AHeight, D3DFORMAT AFormat,
                             D3DMULTISAMPLE_TYPE AMultiSample, int32_t AQuality, bool ALockable,
                             int32_t& AID);
  // A record over the image's hardware surface; S_FALSE without an ID for
  // an empty image or one without a hardware surface.
  HRESULT CreateSurfaceFromImage(TZQDirectX* ADirectX, const IZQImagePtr& AImage, int32_t& AID);
  HRESULT CreateFont(TZQDirectX* ADirectX, int32_t AHeight, int32_t AWidth, int32_t AWeight,
                     int32_t AMipLevels, int32_t AItalic, uint8_t ACharSet, uint8_t AOutputPrecision,
                     uint8_t AQuality, uint8_t APitchAndFamily, const char16_t* AFaceName, int32_t& AID);
  HRESULT CreateFontEx(TZQDirectX* ADirectX, int32_t AHeight, int32_t AWidth, int32_t AWeight,
                       int32_t AMipLevels, int32_t AItalic, uint8_t ACharSet, uint8_t AOutputPrecision,
                       uint8_t AQuality, uint8_t APitchAndFamily, const char16_t* AFaceName,
                       TZQInitialFontCacheSize AInitialCacheSize, int32_t& AID);
  // Records kept for effects, sprites and swap chains made elsewhere; the
  // store takes over the caller's reference.
  int32_t AddSwapChain(TZQDirectX* ADirectX, IDirect3DSwapChain9* ASwapChain, bool ACreateScreenSize,
                       const D3DPRESENT_PARAMETERS& APresentParameters);
  int32_t AddEffect(TZQDirectX* ADirectX, IZQDirectXDeviceObjectPtr AEffect);
  int32_t AddSprite(TZQDirectX* ADirectX, ID3DXSprite* ASprite);

  // Live records only: empty for an ID out of range or released.
  TZQDirectXLookup<TZQDirectXFont> GetFont(int32_t AID) const { return LookUp(Fonts, AID); }
  TZQDirectXLookup<TZQDirectXTexture> GetTexture(int32_t AID) const { return LookUp(Textures, AID); }
  TZQDirectXLookup<TZQDirectXSurface> GetSurface(int32_t AID) const { return LookUp(Surfaces, AID); }
  TZQDirectXLookup<TZQDirectXSwapChain> GetSwapChain(int32_t AID) const { return LookUp(SwapChains, AID); }
  // The font to draw with in place of AID (its ScaleFontID when that is a
  // live font) and the scale of AID's record; empty and 1.0 when AID is not
  // a live font.
  TZQDirectXLookup<TZQDirectXFont> GetScaledFont(int32_t AID, double& AScale) const;

  // Made on first use; pools live as long as the store.
  TZQTexturePool* GetTexturePool(const std::string& AName);

  bool ReleaseFont(int32_t& AID);
  bool ReleaseEffect(int32_t& AID);
  bool ReleaseSprite(int32_t& AID);
  bool ReleaseTexture(int32_t& AID);
  bool ReleaseSurface(int32_t& AID);
  bool ReleaseSwapChain(int32_t& AID);

  void OnScaleChange(TZQDirectX* ADirectX, double AScaleFactor);
  void OnDeviceLost(TZQDirectX* ADirectX);
  void OnDeviceReset(TZQDirectX* ADirectX);
  void OnDeviceDestroy(TZQDirectX* ADirectX);

  std::shared_ptr<TCriticalSection> Lock;
  std::atomic<bool> Restored{false};
  TZQDirectXRecordArray<TZQDirectXFont> Fonts;
  TZQDirectXRecordArray<TZQDirectXEffect> Effects;
  TZQDirectXRecordArray<TZQDirectXSprite> Sprites;
  TZQDirectXRecordArray<TZQDirectXTexture> Textures;
  TZQDirectXRecordArray<TZQDirectXSurface> Surfaces;
  TZQDirectXRecordArray<TZQDirectXSwapChain> SwapChains;
  std::shared_ptr<TZQList<int32_t>> FreeFontIDs, FreeEffectIDs, FreeSpriteIDs, FreeTextureIDs, FreeSurfaceIDs,
      FreeSwapChainIDs;
  std::shared_ptr<TZQObjectList<std::string, TZQTexturePool*>> TexturePools;
  // Called once when a creation runs out of video memory, before the retry.
  TMethodPtr<void(TZQDirectXResources*)> OnOutOfVideoMemory;
  bool DepthForRenderTargets = false;

 private:
  template <class T>
  TZQDirectXLookup<T> LookUp(const TZQDirectXRecordArray<T>& AArray, int32_t AID) const {
    Lock->Enter();
    TZQDirectXLookup<T> found(Lock.get(), AArray.Live(AID));
    if (!found) Lock->Leave();
    return found;
  }
  template <class T, class Fill>
  int32_t Store(TZQDirectXRecordArray<T>& AArray, TZQList<int32_t>& AFree, Fill&& AFill);
  template <class Create>
  HRESULT WithRetry(Create&& ACreate);
  HRESULT NewFont(TZQDirectX* ADirectX, TZQDirectXFont&& ARecord, int32_t& AID);
  HRESULT NewTexture(TZQDirectX* ADirectX, TZQDirectXTexture&& ARecord, uint32_t ARequestedUsage,
                     const std::function<HRESULT(IDirect3DDevice9*, IDirect3DTexture9**)>& ACreate,
                     int32_t& AID);
  HRESULT NewSurface(TZQDirectX* ADirectX, TZQDirectXSurface&& ARecord, int32_t& AID);
  template <class T, class ReleaseFn>
  bool Release(TZQDirectXRecordArray<T>& AArray, TZQList<int32_t>& AFree, int32_t& AID, ReleaseFn&& ARelease);
  template <class T, class Fn>
  void ForLive(TZQDirectXRecordArray<T>& AArray, TZQDirectX* ADirectX, Fn&& AFn);
};

// The global store; made on first use, before the first device.
TZQDirectXResources& DirectXResources();

}  // namespace duzudora
