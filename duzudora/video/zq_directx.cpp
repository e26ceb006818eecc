/*
 * Owns a Direct3D 9 device through creation, presenting, loss, reset and destruction, and also
 * finds devices by ID, batches error lines for the log and fills VideoFeatures. ProbeVideoFeatures
 * has to run before a device is constructed, because the constructor takes its formats and blend
 * mode from VideoFeatures. Present first goes through TestLost, which on a failing device calls
 * TryReset: DoLost lets go of device resources, Reset runs, and DoReset sets things up again. At
 * each of these stages the shared DirectXResources store is told before the registered observers.
 * Creation errors are collected as text and clear FValid instead of throwing.
 */
#include "duzudora/video/zq_directx.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/vcl/dialogs.h"
#include "duzudora/platform/vcl/forms.h"
#include "duzudora/video/zq_dxva_video_processor.h"
#include "duzudora/video/zq_gpu_support.h"
#include "duzudora/video/zq_lock_guard.h"

namespace duzudora {

namespace {

constexpr uint32_t kSdkVersion = 0x80000020u;  // version 32, top bit set
// MULTITHREADED makes Direct3D serialise its own calls, needed when several threads use one
// device. Without FPU_PRESERVE, Direct3D may switch the creating thread's x87 unit to single
// precision, which would degrade double arithmetic elsewhere in the program.
constexpr uint32_t kBehaviourFlags =
    D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
// FormattedErrors finds and strips exactly this byte sequence, so AddError and it must go on
// sharing the one constant. It is six bytes long: three blanks and a three-byte UTF-8 bullet.
constexpr const char* kBullet = "  \xE2\x80\xA2 ";  // two blanks, the bullet, a blank

D3DMATRIX IdentityMatrix() {
  D3DMATRIX m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

}  // namespace

TZQDirectX* MainDirectX = nullptr;

// Sets members only and makes no device call, so it can run before a device exists. FDestBlend is
// copied from VideoFeatures at this moment; a later probe does not change it.
void TZQDirectX::TZQDeviceProperties::SetInitialState() {
  FBlendOp = D3DBLENDOP_ADD;
  FDestBlend = VideoFeatures.Blend_DestColor;
  FAlphaFunc = D3DCMP_GREATER;
  FTextureAddressMode = D3DTADDRESS_WRAP;
}

// A step that fails through AddError returns early and leaves a partly built object, so callers
// have to check that it is valid before drawing. An exception is different: it frees what was made
// and goes on to the caller.
TZQDirectX::TZQDirectX(TWinControl* AOwner, int32_t AAdapter, const std::string& AName,
                       bool ACreateScreenSize, int32_t AWidth, int32_t AHeight, bool ALockableBackbuffer,
                       bool ALoadTextures) {
  try {
    FLock = TCriticalSection::Create();
    FCurrentScale = AOwner ? double(AOwner->ScaleFactor()) : 1.0;
    FLockedResource = 0;
    FGPUDecoderDevice.reset();
    FCreateScreenSize = ACreateScreenSize;
    FRenderTargetStack = std::make_shared<TZQObjectList<TObject*>>(otOwner);
    FActivatedSwapChainID = -1;
    UpdateScaleCache();
    FName = AName;
    FOwner = AOwner;
    FAdapter = AAdapter;
    FLostState = false;
    FDeviceProperties.SetInitialState();
    FIDMatrix = IdentityMatrix();
    FErrors.clear();
    FValid = true;

    // The result code is ignored because the pointer tells enough: if the Ex call left FD3D9 null,
    // the plain interface is tried next.
    if (VideoFeatures.D3D9ExSupported) Direct3DCreate9Ex(kSdkVersion, &FD3D9);
    if (!FD3D9) FD3D9 = Direct3DCreate9(kSdkVersion);
    if (!FD3D9) {
      AddError("Cannot create Direct3D.", 0);
      return;
    }
    FD3D9->GetDeviceCaps(uint32_t(FAdapter), DirectXDeviceType, &FCaps);

    FPresentParameters = D3DPRESENT_PARAMETERS{};
    FPresentParameters.BackBufferWidth = uint32_t(AWidth);
    FPresentParameters.BackBufferHeight = uint32_t(AHeight);
    FPresentParameters.BackBufferFormat = VideoFeatures.BackBufferFormat;
    FPresentParameters.BackBufferCount = 1;
    FPresentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    // The copy effect is what lets Present take source and destination rectangles, and it permits
    // only a single back buffer, so BackBufferCount has to stay 1.
    FPresentParameters.SwapEffect = D3DSWAPEFFECT_COPY;
    FPresentParameters.hDeviceWindow = nullptr;
    FPresentParameters.Windowed = 1;
    FPresentParameters.EnableAutoDepthStencil = 1;
    FPresentParameters.AutoDepthStencilFormat = DirectXDepthStencilFormat;
    FPresentParameters.Flags = ALockableBackbuffer ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    FPresentParameters.FullScreen_RefreshRateInHz = 0;
    // Present does not wait for the vertical blank, so pacing frames is left to the callers.
    FPresentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // May replace the width and height just set, so it must come before the viewport is derived
    // from them and before the device is created.
    UpdateBackBufferSize();
    FDefaultViewPort = D3DVIEWPORT9{
        0, 0, FPresentParameters.BackBufferWidth, FPresentParameters.BackBufferHeight, 0.0f, 1.0f};

    // Without an owner the desktop window, which the software device shows
    // nowhere.
    const HWND focus = AOwner ? AOwner->Handle() : nullptr;
    HRESULT hr = S_OK;
    if (FD3D9->IsEx()) {
      hr = FD3D9->CreateDeviceEx(uint32_t(FAdapter), DirectXDeviceType, focus, kBehaviourFlags,
                                 &FPresentParameters, nullptr, &FD3DDevice);
      if (hr >= 0 && FD3DDevice) {
        FIsD3DEx = true;
        LogDebugMessage("[DirectX] Using IDirect3DDevice9Ex");
      }
    }
    if (!FD3DDevice)
      hr = FD3D9->CreateDevice(uint32_t(FAdapter), DirectXDeviceType, focus, kBehaviourFlags,
                               &FPresentParameters, &FD3DDevice);
    // A success code without a device is reported as E_FAIL, because AddError leaves out a code of
    // 0 and the text would then show no reason.
    if (hr < 0 || !FD3DDevice) {
      AddError("Cannot create Direct3D.", hr < 0 ? hr : E_FAIL);
      return;
    }
    hr = FD3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &FBackBuffer);
    if (hr < 0) {
      AddError("Cannot create Direct3D.", hr);
      return;
    }

    FFontHeight = 15;
    D3DXCreateSprite(FD3DDevice, &FTextSprite);
    auto& store = DirectXResources();
    store.CreateFont(this, 15, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", FDirectXFontID);
    store.CreateFontEx(this, 15, 0, 900, 0, 0, 1, 5, 2, 0, u"Arial", TZQInitialFontCacheSize::ifc512,
                       FFontID);
    // The map and write fonts start as the same resource ID as FFontID, not as fonts of their own.
    FMapFontID = FFontID;
    FWriteFontID = FFontID;

    FCircle = MakeCircleVertices(20);
    FCircleM = MakeCircleVertices_T(20);
    FCircleCenter = TPoint{0, 0};
    FCircleCenterM = TPoint{0, 0};

    LoadTextures(!ALoadTextures);
    FDepthValue = 0.0f;
    // Holds the adapter's device name, not a handle. TryReset searches for this name rather than
    // the index, since indices can shift when monitors are added or removed.
    FTargetMonitorHandle = GetAdapterID(FAdapter).DeviceName;
    InitDeviceState();
    CreateGlobalTextures();
    // Clears FValid without adding any error text, so an invalid device can have an empty error
    // list.
    if (!VideoFeatures.ClientCanMonitoring) FValid = false;
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the interfaces have
    // to be released here.
    Cleanup();
    throw;
  }
}

TZQDirectX::~TZQDirectX() { Cleanup(); }

// Serves both the destructor and a constructor that threw halfway, so members may still be null
// here. DoDestroy goes first so that the store and the observers are told while the device still
// exists; FLock goes last.
void TZQDirectX::Cleanup() {
  DoDestroy();
  if (FD3DDevice) FD3DDevice->Reset(&FPresentParameters);
  ReleaseInterface(FD3DDevice);
  ReleaseInterface(FD3D9);
  if (FRenderTargetStack) FRenderTargetStack->Clear();
  FRenderTargetStack.reset();
  FLock.reset();
}

void TZQDirectX::DoDestroy() {
  FreeVideoProcessor();
  ReleaseInterface(FBackBuffer);
  ReleaseInterface(FTextSprite);
  FGPUDecoderDevice.reset();
  DirectXResources().OnDeviceDestroy(this);
  for (const auto& e : EventsCopy())
    if (e.OnDestroy) e.OnDestroy(this);
}

// Width and height are maximised separately, so the result may match no real monitor: 1920x1200
// beside 2560x1080 gives 2560x1200. With no adapters listed, or without FCreateScreenSize, the
// present parameters keep their size.
void TZQDirectX::UpdateBackBufferSize() {
  if (!FCreateScreenSize) return;
  uint32_t width = 0, height = 0;
  for (const auto& a : D3D9GetAdapters())
    width = std::max(width, a.MonitorWidth), height = std::max(height, a.MonitorHeight);
  if (width == 0 || height == 0) return;
  FPresentParameters.BackBufferWidth = width;
  FPresentParameters.BackBufferHeight = height;
}

// Entry i holds i times the scale, so at a scale of 1.5 entry 10 is 15.0. It must be refilled
// whenever FCurrentScale changes.
void TZQDirectX::UpdateScaleCache() {
  for (size_t i = 0; i < FScaleCache.size(); ++i) FScaleCache[i] = double(i) * FCurrentScale;
}

// The counter is changed only while FLock is held: raised after entering, lowered before leaving.
// Every Lock needs its own UnLock.
void TZQDirectX::Lock() {
  FLock->Enter();
  ++FLockedResource;
}

void TZQDirectX::UnLock() {
  --FLockedResource;
  FLock->Leave();
}

void TZQDirectX::RegisterDeviceEvent(TZQDeviceEvent AOnDestroy, TZQDeviceEvent AOnLost,
                                     TZQDeviceEvent AOnReset, TZQOnChangeScale AOnScaleChange) {
  std::lock_guard g(FEventsLock);
  // The record lists lost, reset, destroy, scale, while the parameters start with destroy.
  // Registering the same handlers twice adds two entries, and both are called.
  FDeviceEvents.push_back(TZQDeviceEvents{AOnLost, AOnReset, AOnDestroy, AOnScaleChange});
}

// All four handlers must match those registered. One call removes only the first match, so each
// registration needs its own removal; with no match nothing happens.
void TZQDirectX::UnRegisterDeviceEvent(TZQDeviceEvent AOnDestroy, TZQDeviceEvent AOnLost,
                                       TZQDeviceEvent AOnReset, TZQOnChangeScale AOnScaleChange) {
  std::lock_guard g(FEventsLock);
  const auto it = std::find_if(FDeviceEvents.begin(), FDeviceEvents.end(), [&](const TZQDeviceEvents& e) {
    return IsSameMethod(e.OnDestroy, AOnDestroy) && IsSameMethod(e.OnLost, AOnLost) &&
           IsSameMethod(e.OnReset, AOnReset) && IsSameMethod(e.OnScale, AOnScaleChange);
  });
  if (it != FDeviceEvents.end()) FDeviceEvents.erase(it);
}

// Observers may unregister while they are told.
std::vector<TZQDirectX::TZQDeviceEvents> TZQDirectX::EventsCopy() const {
  // The lock is held only for the copy, not during the callbacks. An observer removed while a
  // round is running is still in that round's copy and may be called once more.
  std::lock_guard g(FEventsLock);
  return FDeviceEvents;
}

void TZQDirectX::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                         const void* pDirtyRegion) {
  if (!FD3DDevice || TestLost() == TZQDirectXLostResult::dxResetFail) return;
  HRESULT hr = S_OK;
  // With an active swap chain the frame goes to that chain, otherwise to the device's own back
  // buffer. A chain entry that has no interface presents nothing.
  if (auto chain = DirectXResources().GetSwapChain(FActivatedSwapChainID)) {
    if (!chain->SwapChain) return;
    hr = chain->SwapChain->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion, 0);
  } else {
    hr = FD3DDevice->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion);
  }
  // Only noted here; TestLost asks the device itself and does not read this flag.
  if (hr == D3DERR_DEVICELOST) FLostState = true;
}

// Unlike Present, this neither tests for a lost device nor tries a reset; the caller gets the raw
// result and must act on it. An unknown chain gives D3DERR_INVALIDCALL.
HRESULT TZQDirectX::PresentSwapChain(int32_t ASwapChainID, const RECT* pSourceRect, const RECT* pDestRect,
                                     HWND hDestWindowOverride, const void* pDirtyRegion, uint32_t dwFlags) {
  auto chain = DirectXResources().GetSwapChain(ASwapChainID);
  if (!chain || !chain->SwapChain) return D3DERR_INVALIDCALL;
  return chain->SwapChain->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion, dwFlags);
}

void TZQDirectX::ActivateSwapChain(int32_t ASwapChainID) {
  auto chain = DirectXResources().GetSwapChain(ASwapChainID);
  if (!chain || !chain->SwapChain || !FD3DDevice) return;
  // GetBackBuffer adds a reference to the surface it returns, so the old one must be released
  // before the pointer is overwritten.
  ReleaseInterface(FBackBuffer);
  chain->SwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &FBackBuffer);
  FD3DDevice->SetRenderTarget(0, FBackBuffer);
  FActivatedSwapChainID = ASwapChainID;
}

void TZQDirectX::DeActivateSwapChain() {
  if (FD3DDevice) {
    TZQLockGuard guard(FLock.get());
    ReleaseInterface(FBackBuffer);
    if (FD3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &FBackBuffer) >= 0)
      FD3DDevice->SetRenderTarget(0, FBackBuffer);
  }
  FActivatedSwapChainID = -1;
}

// Without a device the answer is dxNoReset, the same as for a healthy one. Any failing cooperative
// level leads to a reset attempt within this call.
TZQDirectXLostResult TZQDirectX::TestLost() {
  if (!FD3DDevice || FD3DDevice->TestCooperativeLevel() >= 0) return TZQDirectXLostResult::dxNoReset;
  return TryReset() < 0 ? TZQDirectXLostResult::dxResetFail : TZQDirectXLostResult::dxResetOk;
}

bool TZQDirectX::IsDirectXLost() { return FD3DDevice && FD3DDevice->TestCooperativeLevel() < 0; }

HRESULT TZQDirectX::TryReset() {
  // A device whose monitor is gone waits until it comes back.
  const size_t monitors = D3D9GetAdapters().size();
  bool onMonitor = false;
  for (size_t i = 0; i < monitors && !onMonitor; ++i)
    onMonitor = FTargetMonitorHandle == GetAdapterID(int32_t(i)).DeviceName;
  // S_OK on this path means that no reset was attempted, not that one succeeded.
  if (!onMonitor) return S_OK;

  // Direct3D 9 refuses Reset while default-pool resources are held, so this must come first. It
  // runs before FLock is entered, as DoReset runs after it is left, so TryReset adds no lock of
  // its own around the observers' callbacks.
  DoLost();
  FLock->Enter();
  // FLock was entered directly and not through Lock, so the count logged is that of outstanding
  // Lock calls and excludes this one.
  LogDebugMessage("DirectX(" + FName +
                  ") locked. Locked resource count = " + std::to_string(FLockedResource));
  UpdateBackBufferSize();
  const HRESULT hr = FD3DDevice->Reset(&FPresentParameters);
  if (hr < 0) {
    LogDebugMessage("DirectX(" + FName + ") Reset FAIL.");
    FLock->Leave();
    LogDebugMessage("DirectX(" + FName + ") unlocked");
    return hr;
  }
  if (FD3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &FBackBuffer) < 0) {
    MessageDlg("Cannot get BackBuffer.", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    Application().Terminate();
  }
  FLock->Leave();
  LogDebugMessage("DirectX(" + FName + ") unlocked");
  DoReset();
  return S_OK;
}

void TZQDirectX::DoLost() {
  FreeVideoProcessor();
  ReleaseInterface(FBackBuffer);
  if (FTextSprite) FTextSprite->OnLostDevice();
  FRenderTargetStack->Clear();
  DirectXResources().OnDeviceLost(this);
  for (const auto& e : EventsCopy())
    if (e.OnLost) e.OnLost(this);
  FHadGPUDecoderDevice = FGPUDecoderDevice != nullptr;
  // The decoder device was created from FD3DDevice, so it is let go before the reset. Only this
  // object's reference is dropped; other holders keep theirs.
  FGPUDecoderDevice.reset();
}

void TZQDirectX::DoReset() {
  // Reset puts render and sampler states back to their defaults, so they are set again before the
  // store and the observers restore what they draw with.
  InitDeviceState();
  if (FTextSprite) FTextSprite->OnResetDevice();
  DirectXResources().OnDeviceReset(this);
  for (const auto& e : EventsCopy())
    if (e.OnReset) e.OnReset(this);
  if (std::exchange(FHadGPUDecoderDevice, false)) InitHWDecodeSupport();
}

void TZQDirectX::InitDeviceState() {
  if (!FD3DDevice) return;
  FD3DDevice->SetRenderState(D3DRS_ZENABLE, 0);
  FD3DDevice->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  FD3DDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  FD3DDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  FD3DDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  // Computed again because UpdateBackBufferSize may have changed the size before the reset, for
  // example after a larger monitor was attached.
  FDefaultViewPort =
      D3DVIEWPORT9{0, 0, FPresentParameters.BackBufferWidth, FPresentParameters.BackBufferHeight, 0.0f, 1.0f};
  FD3DDevice->SetViewport(&FDefaultViewPort);
  CreateVideoProcessor();
}

// The processor converts YUV video textures; it is kept only when the
// machine offers one, and the copies reach it through the blit hook.
void TZQDirectX::CreateVideoProcessor() {
  FreeVideoProcessor();
  D3DFORMAT surfaceFormat = D3DFMT_UNKNOWN;
  if (VideoFeatures.ImageFormat == 3) surfaceFormat = D3DFMT_YUY2;
  if (VideoFeatures.ImageFormat == 8) surfaceFormat = D3DFMT_YV12;
  // With the value 2 that ProbeVideoFeatures stores in ImageFormat, the format is still unknown
  // here, so no processor is made and the blit hook stays empty.
  if (surfaceFormat == D3DFMT_UNKNOWN || DisableVideoProcessor || !FD3DDevice) return;
  auto processor =
      std::make_unique<TZQDXVAVideoProcessor>(FD3DDevice, VideoFeatures.BackBufferFormat, surfaceFormat);
  if (!processor->IsSupported()) return;
  // Ownership passes to the raw member, and FreeVideoProcessor deletes it.
  FDXVAVideoProcessor = processor.release();
  FVideoProcessorBlt = [p = FDXVAVideoProcessor](IDirect3DSurface9* ASource, const RECT* ASourceRect,
                                                 IDirect3DSurface9* ADest, const RECT* ADestRect,
                                                 PZQDXVAColorSpaceData AColorSpaceData) {
    return p->ProcessBlt(ASource, ASourceRect, ADest, ADestRect, AColorSpaceData);
  };
}
void TZQDirectX::FreeVideoProcessor() {
  // The hook captured the raw processor pointer, so it is emptied before the processor is deleted.
  FVideoProcessorBlt = nullptr;
  delete std::exchange(FDXVAVideoProcessor, nullptr);
}
bool TZQDirectX::InitHWDecodeSupport() {
  FGPUDecoderDevice = CreateDecoderDevice(AV_HWDEVICE_TYPE_DXVA2, FAdapter, FD3D9, FD3DDevice);
  return FGPUDecoderDevice != nullptr;
}

int64_t TZQDirectX::GetAvailVideoMemory() {
  // The platform layer offers no DirectDraw; any failing step gives 0.
  IDirectDraw7* dd = nullptr;
  if (DirectDrawCreate(nullptr, &dd, nullptr) < 0 || !dd) return 0;
  return 0;
}

D3DADAPTER_IDENTIFIER9 TZQDirectX::GetAdapterID(int32_t AdapterIndex) {
  D3DADAPTER_IDENTIFIER9 id;
  if (FD3D9 && AdapterIndex >= 0) FD3D9->GetAdapterIdentifier(uint32_t(AdapterIndex), 0, &id);
  return id;
}

void TZQDirectX::UpdateScaleFactor(double AScaleFactor) {
  // An unchanged factor returns at once, so observers hear only of real changes. On a change the
  // cache is refilled first, and they can already read the new values.
  if (AScaleFactor == FCurrentScale) return;
  FCurrentScale = AScaleFactor;
  UpdateScaleCache();
  DirectXResources().OnScaleChange(this, AScaleFactor);
  for (const auto& e : EventsCopy())
    if (e.OnScale) e.OnScale(this, AScaleFactor);
}

// Each entry begins with a line break and the bullet, so the text starts with a line break even
// for one error. A code of 0 means that there is none and adds no brackets.
void TZQDirectX::AddError(const std::string& AText, HRESULT AHResult) {
  FErrors += "\r\n";
  FErrors += kBullet;
  FErrors += AText;
  if (AHResult != 0) FErrors += " (" + D3DErrorName(AHResult) + ")";
  FValid = false;
}

std::string TZQDirectX::FormattedErrors() const {
  std::string text = FErrors;
  const std::string bullet = kBullet;
  // The search resumes at the same position, because after the erase the following text has moved
  // there. Line breaks stay, so each error keeps its own line.
  for (size_t at = text.find(bullet); at != std::string::npos; at = text.find(bullet, at))
    text.erase(at, bullet.size());
  return text;
}

// ---------------------------------------------------------------- registry

TZQDirectX* TZQDirectXRegistry::GetDirectX(int32_t AID) {
  TZQDirectX* directX = nullptr;
  // An ID that is registered with a null device throws just like an unknown one, so callers never
  // get null.
  if (!TryGetObject(AID, directX) || !directX) throw Exception("DirectX not found");
  return directX;
}

TZQDirectXRegistry& DirectXRegistry() {
  static TZQDirectXRegistry registry;
  return registry;
}

IZQGPUDecoderDevicePtr GetGPUDecoderDevice(int32_t ADirectXAdapter) {
  // A negative adapter means no device and gives null, but an unregistered ID of 0 or more throws.
  // The result can also be null when no decoder device has been set up.
  if (ADirectXAdapter < 0) return nullptr;
  return DirectXRegistry().GetDirectX(ADirectXAdapter)->GPUDecoderDevice();
}

// ---------------------------------------------------------------- errors

namespace {

// The kept lines, sent ten at a time; drawing threads of every device add
// to them. Lines still kept when the program ends are dropped.
class TDirectXErrorLines {
 public:
  void Add(std::string ALine) {
    std::vector<std::string> full;
    {
      std::lock_guard g(FLock);
      FLines.push_back(std::move(ALine));
      // Nine lines are kept; the tenth moves all ten out and leaves the list empty. Logging
      // follows after the lock is released, so other drawing threads do not wait for it, though
      // batches from two threads may mix.
      if (FLines.size() < 10) return;
      full.swap(FLines);
    }
    for (const auto& line : full) LogDebugMessage(line);
  }
  // Sends whatever is kept, even fewer than ten lines, and does nothing when the list is empty.
  void Flush() {
    std::vector<std::string> lines;
    {
      std::lock_guard g(FLock);
      lines.swap(FLines);
    }
    for (const auto& line : lines) LogDebugMessage(line);
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FLines;
};

TDirectXErrorLines& ErrorLines() {
  static TDirectXErrorLines lines;
  return lines;
}

}  // namespace

// Must not be inlined: the depths 2 and 1 count callers from this function's own stack frame, and
// without that frame the names logged would shift.
[[gnu::noinline]] void LogDirectXError(HRESULT AHResult) {
  std::string line = "DirectX Error. Proc = " + GetCallerProcName(2) + " \\ " + GetCallerProcName(1) +
                     "; Msg = " + D3DErrorName(AHResult);
  ErrorLines().Add(std::move(line));
}

void FlushDirectXErrors() { ErrorLines().Flush(); }

// ---------------------------------------------------------------- features

void ProbeVideoFeatures() {
  // Filled locally and assigned to VideoFeatures at the end, so code called along the way still
  // sees the old values.
  TZQVideoFeatures f;
  IDirect3D9* ex = nullptr;
  // Support is tested by really creating the object, which is released at once; the constructor
  // creates its own.
  f.D3D9ExSupported = Direct3DCreate9Ex(kSdkVersion, &ex) >= 0 && ex;
  ReleaseInterface(ex);
  // If Direct3D or its caps are unavailable, MaxTextureSize keeps its default, while the fixed
  // values below are still set.
  if (IDirect3D9* d3d = Direct3DCreate9(kSdkVersion)) {
    D3DCAPS9 caps;
    if (d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, DirectXDeviceType, &caps) >= 0)
      f.MaxTextureSize = TPoint{int32_t(caps.MaxTextureWidth), int32_t(caps.MaxTextureHeight)};
    d3d->Release();
  }
  // The software device draws A8R8G8B8 and converts no YUV: decoded video
  // comes as RGB pictures.
  f.BackBufferFormat = D3DFMT_A8R8G8B8;
  f.ImageFormat = 2;
  f.ImageSurfaceFormat = D3DFMT_A8R8G8B8;
  f.ImageFormats = {2};
  f.HWImageFormat = 0;
  f.HWSurfaceFormat = D3DFMT_UNKNOWN;
  f.SupportNonPow2 = true;
  f.Blend_DestColor = D3DBLEND_INVSRCALPHA;
  f.PolygonDrawType = TZQPolygonDrawType::pdtStencil;
  f.StencilSupported = true;
  f.StrechRectFilter = D3DTEXF_LINEAR;
  f.ClientCanMonitoring = true;
  f.ColorWriteSupported = true;
  f.CanStretchRectFromTexture = true;
  f.MaxAnisotropy = 1;
  VideoFeatures = f;
}

}  // namespace duzudora
