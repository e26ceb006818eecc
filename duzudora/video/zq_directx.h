#pragma once
// One Direct3D 9 device rendering into a window: creation (9Ex when it is
// offered), the back buffer, the text sprite and two fonts, circle caches,
// loss detection and reset with observers, presenting, swap chains, the
// scale factor and the device's own error text. Its textures, surfaces and
// fonts live in the resource store. Also the registry of devices by adapter,
// the device image helpers use by default, the DirectX error log and the
// probe that fills VideoFeatures.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3dx9.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/vcl/controls.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

class IZQGPUDecoderDevice;
using IZQGPUDecoderDevicePtr = std::shared_ptr<IZQGPUDecoderDevice>;
class TZQDXVAVideoProcessor;

class TZQDirectX {
 public:
  using TZQDeviceEvent = TMethodPtr<void(TZQDirectX*)>;
  using TZQOnChangeScale = TMethodPtr<void(TZQDirectX*, double)>;
  struct TZQDeviceEvents {
    TZQDeviceEvent OnLost, OnReset, OnDestroy;
    TZQOnChangeScale OnScale;
  };
  struct TZQDeviceProperties {
    uint32_t FBlendOp = 0, FDestBlend = 0, FAlphaFunc = 0, FTextureAddressMode = 0;
    // Remembers the initial blend and sampler settings; sets no device state.
    void SetInitialState();
  };

  // Never raises for Direct3D failures: Valid stays false and Errors says
  // why. An exception of another kind frees what was built and propagates.
  TZQDirectX(TWinControl* AOwner, int32_t AAdapter, const std::string& AName, bool ACreateScreenSize,
             int32_t AWidth, int32_t AHeight, bool ALockableBackbuffer, bool ALoadTextures);
  // Observers hear OnDestroy first; then every resource of the device goes.
  ~TZQDirectX();
  TZQDirectX(const TZQDirectX&) = delete;
  TZQDirectX& operator=(const TZQDirectX&) = delete;

  // Nest on the owning thread and exclude other threads.
  void Lock();
  void UnLock();
  int32_t GetReferenceCount() const { return FReferenceCount.load(std::memory_order_relaxed); }
  void AddRef() { FReferenceCount.fetch_add(1); }
  void ReleaseRef() { FReferenceCount.fetch_sub(1); }

  void RegisterDeviceEvent(TZQDeviceEvent AOnDestroy, TZQDeviceEvent AOnLost, TZQDeviceEvent AOnReset,
                           TZQOnChangeScale AOnScaleChange);
  // Removes the first entry with all four handlers the same (routine and
  // object).
  void UnRegisterDeviceEvent(TZQDeviceEvent AOnDestroy, TZQDeviceEvent AOnLost, TZQDeviceEvent AOnReset,
                             TZQOnChangeScale AOnScaleChange);

  // Tests for loss first; presents the active swap chain, else the device.
  void Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
               const void* pDirtyRegion);
  HRESULT PresentSwapChain(int32_t ASwapChainID, const RECT* pSourceRect, const RECT* pDestRect,
                           HWND hDestWindowOverride, const void* pDirtyRegion, uint32_t dwFlags);
  void ActivateSwapChain(int32_t ASwapChainID);
  void DeActivateSwapChain();

  TZQDirectXLostResult TestLost();
  bool IsDirectXLost();
  uint32_t PixelShaderVesrion() const { return FCaps.PixelShaderVersion; }
  // Free local video memory in bytes; 0 when it cannot be read.
  int64_t GetAvailVideoMemory();
  bool IsYUVColorCorrectionAvailable() const { return FDXVAVideoProcessor != nullptr; }
  D3DADAPTER_IDENTIFIER9 GetAdapterID(int32_t AdapterIndex);
  void UpdateScaleFactor(double AScaleFactor);
  bool InitHWDecodeSupport();
  // Appends a bulleted line (with the HRESULT's name when not 0) and makes
  // the device invalid.
  void AddError(const std::string& AText, HRESULT AHResult);

  // The built-in textures of the display resources and the global textures
  // of the image link; they come with their own unit.
  void LoadTextures(bool ASkipPictures);
  void CreateGlobalTextures();

  const std::string& Name() const { return FName; }
  IDirect3D9* D3D9() const { return FD3D9; }
  TWinControl* Owner() const { return FOwner; }
  int32_t Adapter() const { return FAdapter; }
  IDirect3DDevice9* D3DDevice() const { return FD3DDevice; }
  float DepthValue() const { return FDepthValue; }
  void SetDepthValue(float AValue) { FDepthValue = AValue; }
  IDirect3DSurface9* BackBuffer() const { return FBackBuffer; }
  int32_t FontHeight() const { return FFontHeight; }
  const D3DVIEWPORT9& DefaultViewPort() const { return FDefaultViewPort; }
  int32_t WriteFont() const { return FWriteFontID; }
  void SetWriteFont(int32_t AID) { FWriteFontID = AID; }
  int32_t DefaultFont() const { return FFontID; }
  int32_t DirectXFont() const { return FDirectXFontID; }
  const D3DPRESENT_PARAMETERS& PresentParameters() const { return FPresentParameters; }
  int32_t MapFontID() const { return FMapFontID; }
  ID3DXSprite* TextSprite() const { return FTextSprite; }
  const D3DMATRIX& IdMatrix() const { return FIDMatrix; }
  bool IsD3DEx() const { return FIsD3DEx; }
  int32_t TrashID() const { return FTrashID; }
  int32_t PeopleID() const { return FPeopleID; }
  int32_t DPTZStatusID() const { return FDPTZStatusID; }
  int32_t EPTZStatusID() const { return FEPTZStatusID; }
  int32_t RunningManID() const { return FRunningManID; }
  int32_t VeltranoTextureID() const { return FVeltranoLogoID; }
  void SetVeltranoTextureID(int32_t AID) { FVeltranoLogoID = AID; }
  int32_t ReducedFPSStatusID() const { return FReducedFPSStatusID; }
  int32_t CameraLostTextureID() const { return FCamLostTextureID; }
  int32_t CameraNoDataTextureID() const { return FNoDataTextureID; }
  int32_t CameraNoImageTextureID() const { return FNoImageTextureID; }
  int32_t CameraWaitForTextureID() const { return FWaitForTextureID; }
  int32_t ServerLostTextureID() const { return FServerLostTextureID; }
  int32_t RecordingStatusID() const { return FRecordingStatusID; }
  int32_t PrivacyZoneTextureID() const { return FPrivacyTextureID; }
  int32_t ObsoleteTextureID() const { return FObsoleteTextureID; }
  int32_t PrevVObsoleteTextureID() const { return FPrevVObsoleteTextureID; }
  int32_t PrevHObsoleteTextureID() const { return FPrevHObsoleteTextureID; }
  int32_t TrafficStripeTextureID() const { return FTrafficStripeTextureID; }
  int32_t QDXPanelLogoID() const { return FQDXPanelLogoID; }
  TSize QDXPanelLogoSize() const { return FQDXPanelLogoSize; }
  const TZQGlobalTextureList& GlobalTextures() const { return FGlobalTextures; }
  TZQDXVAVideoProcessor* DXVAVideoProcessor() const { return FDXVAVideoProcessor; }
  double CurrentScale() const { return FCurrentScale; }
  const TZQScaleCacheArray& ScaleCache() const { return FScaleCache; }
  bool Valid() const { return FValid; }
  const std::string& Errors() const { return FErrors; }
  // Errors without the bullets; the line breaks stay.
  std::string FormattedErrors() const;
  const IZQGPUDecoderDevicePtr& GPUDecoderDevice() const { return FGPUDecoderDevice; }
  const TZQScreenVertexList& Circle() const { return FCircle; }
  const TZQScreenVertexList_T& CircleM() const { return FCircleM; }
  int32_t ActivatedSwapChainID() const { return FActivatedSwapChainID; }
  bool LostState() const { return FLostState; }
  const std::string& TargetMonitorHandle() const { return FTargetMonitorHandle; }
  const TZQDeviceProperties& DeviceProperties() const { return FDeviceProperties; }
  TZQObjectList<TObject*>& RenderTargetStack() { return *FRenderTargetStack; }

 private:
  void UpdateBackBufferSize();
  void UpdateScaleCache();
  void InitDeviceState();
  void CreateVideoProcessor();
  void FreeVideoProcessor();
  HRESULT TryReset();
  void DoLost();
  void DoReset();
  void DoDestroy();
  void Cleanup();
  std::vector<TZQDeviceEvents> EventsCopy() const;

  std::string FName;
  D3DCAPS9 FCaps;
  IDirect3D9* FD3D9 = nullptr;
  std::shared_ptr<TCriticalSection> FLock;
  bool FValid = false;
  TWinControl* FOwner = nullptr;
  std::string FErrors;
  TZQScreenVertexList FCircle;
  bool FIsD3DEx = false;
  TZQScreenVertexList_T FCircleM;
  int32_t FFontID = -1;
  int32_t FAdapter = 0;
  int32_t FTrashID = -1;
  D3DMATRIX FIDMatrix;
  bool FLostState = false;
  IDirect3DDevice9* FD3DDevice = nullptr;
  int32_t FMapFontID = -1;
  float FDepthValue = 0.0f;
  int32_t FFontHeight = 15;
  IDirect3DSurface9* FBackBuffer = nullptr;
  ID3DXSprite* FTextSprite = nullptr;
  TZQScaleCacheArray FScaleCache{};
  int32_t FWriteFontID = -1;
  double FCurrentScale = 1.0;
  TPoint FCircleCenter;
  std::vector<TZQDeviceEvents> FDeviceEvents;
  mutable std::mutex FEventsLock;  // observers may register from other threads
  TPoint FCircleCenterM;
  std::atomic<int32_t> FReferenceCount{1};
  int32_t FLockedResource = 0;
  D3DVIEWPORT9 FDefaultViewPort;
  int32_t FDPTZStatusID = -1, FEPTZStatusID = -1, FRunningManID = -1, FDirectXFontID = -1,
          FVeltranoLogoID = -1, FNoDataTextureID = -1, FNoImageTextureID = -1, FWaitForTextureID = -1,
          FCamLostTextureID = -1;
  std::shared_ptr<TZQObjectList<TObject*>> FRenderTargetStack;
  std::string FTargetMonitorHandle;
  bool FDisableDepthBuffering = false;
  int32_t FPeopleID = -1, FPrivacyTextureID = -1, FObsoleteTextureID = -1, FRecordingStatusID = -1,
          FReducedFPSStatusID = -1, FServerLostTextureID = -1, FPrevHObsoleteTextureID = -1,
          FPrevVObsoleteTextureID = -1, FTrafficStripeTextureID = -1;
  TZQDeviceProperties FDeviceProperties;
  bool FCreateScreenSize = false;
  D3DPRESENT_PARAMETERS FPresentParameters;
  int32_t FActivatedSwapChainID = -1;
  int32_t FQDXPanelLogoID = -1;
  TSize FQDXPanelLogoSize;
  TZQGlobalTextureList FGlobalTextures{-1, -1, -1};
  TZQDXVAVideoProcessor* FDXVAVideoProcessor = nullptr;
  IZQGPUDecoderDevicePtr FGPUDecoderDevice;
  bool FHadGPUDecoderDevice = false;  // made again after a reset
};

// The device image helpers use when they are given none.
extern TZQDirectX* MainDirectX;

// Devices by adapter index; the client fills it. Not owning.
class TZQDirectXRegistry : public TZQObjectList<int32_t, TZQDirectX*> {
 public:
  TZQDirectXRegistry() : TZQObjectList<int32_t, TZQDirectX*>(otNotOwner) {}
  // Raises "DirectX not found" when no device is registered under AID.
  TZQDirectX* GetDirectX(int32_t AID);
};
TZQDirectXRegistry& DirectXRegistry();

// Null for an adapter below 0; raises when no device is registered for it.
IZQGPUDecoderDevicePtr GetGPUDecoderDevice(int32_t ADirectXAdapter);

// "DirectX Error. Proc = <caller's caller> \ <caller>; Msg = <name>", kept
// in tens: the tenth line sends all ten to the debug log. What is still kept
// goes to the log at shutdown.
void LogDirectXError(HRESULT AHResult);
// Sends the kept lines to the debug log now.
void FlushDirectXErrors();

// Fills VideoFeatures from the software device: its back-buffer format and
// largest texture, stencil polygons, monitoring, no hardware decoding.
void ProbeVideoFeatures();

}  // namespace duzudora
