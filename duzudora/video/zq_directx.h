#pragma once
// One Direct3D 9 device rendering into a window: creation (9Ex when it is
// offered), the back buffer, the text sprite and two fonts, circle caches,
// loss detection and reset with observers, presenting, swap chains, the
// scale factor and the device's own error text. Its textures, surfaces and
// fonts live in the resource store. Also the registry of devices by adapter,
// the device image helpers use by default, the DirectX error log and the
// probe that fills VideoFeatures.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3dx9.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/vcl/controls.h"
#include "duzudora/platform/vcl/graphics.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

class IZQGPUDecoderDevice;
using IZQGPUDecoderDevicePtr = std::shared_ptr<IZQGPUDecoderDevice>;
class TZQDXVAVideoProcessor;

// The blit of a device's DXVA2 video processor: source, source rect (null:
// whole), destination, destination rect and the picture's colour space.
using TZQVideoProcessorBlt =
    std::function<HRESULT(IDirect3DSurface9* ASource, const RECT* ASourceRect, IDirect3DSurface9* ADest,
                          const RECT* ADestRect, PZQDXVAColorSpaceData AColorSpaceData)>;

// One entry of the render-target stack: the target and depth surface to go
// back to. Holds a reference to each.
class TZQRTStackItem : public TObject {
 public:
  TZQRTStackItem(IDirect3DSurface9* ASurface, IDirect3DSurface9* ADepth);
  ~TZQRTStackItem() override;
  IDirect3DSurface9* Surface() const { return FSurface; }
  IDirect3DSurface9* Depth() const { return FDepth; }

 private:
  IDirect3DSurface9* FDepth = nullptr;
  IDirect3DSurface9* FSurface = nullptr;
};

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

  // The built-in captions and banners and, unless ASkipPictures, the
  // display-resource pictures; a texture that cannot be made gets -1.
  void LoadTextures(bool ASkipPictures);
  void CreateTextTextures(bool ASkipPictures);
  // The three global pictures of the image link's basic collection; raises
  // when the collection or a picture is missing.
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

  // The video processor's blit; its unit installs it with the processor,
  // tests a fake. Loss and destruction drop it.
  void SetVideoProcessorBlt(TZQVideoProcessorBlt ABlt) { FVideoProcessorBlt = std::move(ABlt); }
  bool HasVideoProcessor() const { return bool(FVideoProcessorBlt); }

  // ---- render state (write-only: each writes the device at once)
  void SetTexture(int32_t ATextureID);
  void SetFilter(bool AValue);
  void SetAlphaTest(bool AValue);
  void SetAlphaFunc(uint32_t AValue);
  void SetAlphaBlend(bool AValue);
  void SetDestBlend(uint32_t AValue);
  void SetBlendOp(uint32_t AValue);
  void SetTextureAddressMode(uint32_t AValue);
  void StencilWritePass(uint32_t AStencilPassFunc, bool ADisableWrite);
  void StencilRenderPass(uint32_t AStencilFunc, uint32_t AStencilPassFunc, uint32_t AStencilFailFunc,
                         uint32_t AStencilRef);
  void StencilClearPass();

  // ---- clearing and copies; an ID that names nothing gives 0 and copies nothing
  void ClearTarget(uint32_t AColor);
  HRESULT StretchRect(int32_t SourceSurfaceID, const RECT* SourceRect, int32_t DestSurfaceID,
                      const RECT* DestRect, D3DTEXTUREFILTERTYPE Filter);
  HRESULT StretchRectFromTexture(int32_t SourceTextureID, int32_t SourceLevelIndex, const RECT* SourceRect,
                                 int32_t DestSurfaceID, const RECT* DestRect, D3DTEXTUREFILTERTYPE Filter);
  HRESULT StretchRectToTexture(int32_t SourceSurfaceID, const RECT* SourceRect, int32_t DestTextureID,
                               const RECT* DestRect, D3DTEXTUREFILTERTYPE Filter);
  HRESULT StretchRectToSurface(IDirect3DSurface9* ADestSurface, int32_t SourceSurfaceID,
                               const RECT* SourceRect, const RECT* DestRect, D3DTEXTUREFILTERTYPE Filter);
  HRESULT StretchRectToBackBuffer(int32_t SourceSurfaceID, const RECT* SourceRect, const RECT* DestRect,
                                  D3DTEXTUREFILTERTYPE Filter);
  HRESULT StretchRectFromBackBuffer(int32_t DestSurfaceID, const RECT* SourceRect, const RECT* DestRect,
                                    D3DTEXTUREFILTERTYPE Filter);

  // ---- render targets, last in first out
  void ActivateRenderTargetTexture(int32_t ARenderTargetID);
  void ActivateRenderTargetSurface(int32_t ARenderTargetID, bool ADisableDepthBuffering);
  void DeActivateRenderTargetTexture(int32_t ARenderTargetID);
  void DeActivateRenderTargetSurface();

  // ---- conversions; -1 or null on failure
  int32_t CreateSurfaceFromBitmap(TBitmap* Bitmap);
  int32_t CreateSurfaceFromZQImage(const IZQImagePtr& AImage);
  int32_t CreateTextureFromBitmap(TBitmap* ABitmap, TPoint ATargetSize, int32_t AMipCount);
  // Raises for a bitmap that is not 32-bit.
  int32_t CreateAlphaTextureFromBitmap(TBitmap* ABitmap, uint32_t AColorToAlpha, uint32_t AAlpha,
                                       int32_t AColorThreshold);
  std::unique_ptr<TBitmap> CreateBitmapFromSurface(IDirect3DSurface9* Source, int32_t BitmapWidth,
                                                   int32_t BitmapHeight);
  std::unique_ptr<TBitmap> CreateBitmapFromSurface(int32_t SourceID, int32_t BitmapWidth,
                                                   int32_t BitmapHeight);
  std::unique_ptr<TBitmap> CreateBitmapFromTexture(int32_t SourceID, int32_t BitmapWidth,
                                                   int32_t BitmapHeight);
  // Through a surface of MainDirectX; null without it.
  static std::unique_ptr<TBitmap> CreateBitmapFromZQImage(const IZQImagePtr& AImage, int32_t BitmapWidth,
                                                          int32_t BitmapHeight);
  // A8R8G8B8 and X8R8G8B8 only; other formats are refused and logged.
  void FillSurface(IDirect3DSurface9* Surface, D3DCOLOR FillColor);
  void FillTexture(int32_t TextureID, D3DCOLOR FillColor);
  void FillTextureEx(int32_t TextureID, D3DCOLOR FillColor);

  // ---- screen-space primitives (pixels of the target, rhw 1)
  void RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color);
  void RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color, float Width);
  void RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                  uint32_t BorderColor, float Width);
  void RenderDirection(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                       uint32_t BorderColor, float Width);
  // Needs the 7 outline points CalcArrowPoints gives; fewer draw nothing.
  void RenderArrow(std::span<const D3DXVECTOR2> AArrowPoints, uint32_t AColor, uint32_t ABorderColor);
  void RenderVector(const D3DXVECTOR2& Orig, const D3DXVECTOR2& Dir, uint32_t Color);
  void RenderRect(const TZQDXRect& Rect, uint32_t Color, uint8_t Width);
  void RenderRect(const TZQDXRect& Rect, uint32_t Color, bool ADisableAlpha);
  void RenderPolygon(std::span<const TPoint> APoints, uint32_t Color);
  void RenderEmptyPolygon(std::span<const TZQScreenVertex> APoints, uint32_t AColor);
  // Leaves culling off when it draws no border.
  void RenderPolygon(std::span<const TZQScreenVertex> APoints, uint32_t BorderColor, bool ARenderBorder);
  void RenderFilledPolygon(std::span<const TPoint> APoints, uint32_t Color);
  void RenderTexturedPolygon(std::span<const TZQScreenVertex> APoints, uint32_t AColor);
  // Nothing when there are fewer colours than points.
  void RenderColorFilledPolygon(std::span<const TPoint> APoints, std::span<const uint32_t> Color);
  // Nothing when an index names no point.
  void RenderIndexedFilledPolygon(std::span<const TPoint> APoints, std::span<const uint16_t> AIndices,
                                  uint32_t Color);
  void RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color);
  // Nothing with fewer than four colours.
  void RenderTexturedRect(const TZQDXRect& ScreenRect, std::span<const uint32_t> Colors);
  void RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color, const D3DXVECTOR2& Tex0,
                          const D3DXVECTOR2& Tex1, const D3DXVECTOR2& Tex2, const D3DXVECTOR2& Tex3);
  void RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color, const TZQDXRect& TexCoords);
  void RenderCircle(const TPoint& APos, float ARadius, uint32_t Color, float ADepthValue, bool ANeedBorder,
                    uint32_t ABorderColor);
  // Nothing for fewer than 3 segments.
  void RenderCircle(const TPoint& APos, float ARadius, int32_t ASegment, uint32_t AColor, float ADepthValue,
                    bool ANeedBorder, uint32_t ABorderColor);
  void RenderCircleBorder(const TPoint& APos, float ARadius, uint32_t AColor);
  void RenderHoriztalAlphaLine(const TPoint& ACenter, int32_t ASize, int32_t AYOfs, int32_t R, int32_t G,
                               int32_t B, int32_t A, int32_t A1);
  void RenderVerticalAlphaLine(const TPoint& ACenter, int32_t ASize, int32_t AXOfs, int32_t R, int32_t G,
                               int32_t B, int32_t A, int32_t A1);

  // ---- untransformed primitives (world units; the caller sets FVF and transform)
  void RenderLine_T(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color);
  void RenderLine_T(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color, float Width);
  void RenderLine_T(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                    uint32_t BorderColor, float Width);
  void RenderLine_T3(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color);
  void RenderDirection_T(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                         uint32_t BorderColor, float Width);
  void RenderArrow_T(std::span<const D3DXVECTOR2> AArrowPoints, uint32_t AColor, uint32_t ABorderColor);
  void RenderRect_T(const TZQDXRect& Rect, uint32_t Color, uint8_t Width);
  void RenderRect_T(const TZQDXRect& Rect, uint32_t Color, bool ADisableAlpha);
  void RenderRect_T3(const TZQDXRect& Rect, uint32_t Color, bool ADisableAlpha);
  void RenderPolygon_T(std::span<const TPoint> APoints, uint32_t Color);
  void RenderPolygon_T(std::span<const TZQScreenVertex_T> APoints, uint32_t BorderColor, bool ARenderBorder);
  void RenderPolygon_T3(std::span<const TZQScreenVertex_T3> APoints, uint32_t BorderColor,
                        bool ARenderBorder);
  void RenderFilledPolygon_T(std::span<const TPoint> APoints, uint32_t Color);
  void RenderIndexedFilledPolygon_T(std::span<const TPoint> APoints, std::span<const uint16_t> AIndices,
                                    uint32_t Color);
  void RenderTexturedPolygon_T(std::span<const TZQScreenVertex_T> APoints, uint32_t AColor, bool ABorder,
                               uint32_t ABorderColor);
  void RenderTexturedRect_T(const TZQDXRect& ScreenRect, uint32_t Color);
  void RenderTexturedRect_T(const TZQDXRect& ScreenRect, std::span<const uint32_t> Colors);
  void RenderTexturedRect_T(const TZQDXRect& ScreenRect, uint32_t Color, const D3DXVECTOR2& Tex0,
                            const D3DXVECTOR2& Tex1, const D3DXVECTOR2& Tex2, const D3DXVECTOR2& Tex3);
  void RenderTexturedRect_T(const TZQDXRect& ScreenRect, uint32_t Color, const TZQDXRect& TexCoords);
  void RenderCircle_T(const TPoint& APos, float ARadius, uint32_t Color, float ADepthValue, bool ANeedBorder,
                      uint32_t ABorderColor);
  void RenderCircle_T(const TPoint& APos, float ARadius, int32_t ASegment, uint32_t AColor, float ADepthValue,
                      bool ANeedBorder, uint32_t ABorderColor);
  void RenderCircle_T3(const D3DXVECTOR2& APos, float ARadius, int32_t ASegment, uint32_t AColor,
                       float ADepthValue, bool ANeedBorder, uint32_t ABorderColor);
  void RenderHoriztalAlphaLine_T(const TPoint& ACenter, int32_t ASize, int32_t AYOfs, int32_t R, int32_t G,
                                 int32_t B, int32_t A, int32_t A1);
  void RenderVerticalAlphaLine_T(const TPoint& ACenter, int32_t ASize, int32_t AXOfs, int32_t R, int32_t G,
                                 int32_t B, int32_t A, int32_t A1);

  // ---- text with the write font (a D3DX or a glyph-cache font record);
  // without one measuring gives an empty rect and drawing does nothing.
  // Drawing failures are logged, never raised.
  TZQDXRect GetTextRect(std::u16string_view Text, const TZQDXRect& TextRect, uint32_t Format);
  // Each UTF-16 unit measured by itself with a D3DX write font (a rect of no
  // width is FontHeight wide); the whole is (0, 0, sum of widths, largest
  // height). Other fonts leave every rect empty.
  TRect GetTextRectW(std::u16string_view Text, std::vector<TRect>& ACharRects);
  // White text on a translucent dark box with a grey border.
  void RenderText(std::u16string_view Text, const TRect& TextRect, uint32_t Format, bool PaintBackground,
                  bool ACropRect);
  void RenderTextColor(std::u16string_view Text, const TRect& TextRect, uint32_t Format, bool PaintBackground,
                       uint32_t ATextColor, uint32_t ABackColor, uint32_t ABackBorder, bool ARenderText,
                       ID3DXSprite* ASprite, bool ACropRect);
  // The shadow at the rect, the text at the offset.
  void RenderTextColorShadow(std::u16string_view Text, const TRect& TextRect, uint32_t Format,
                             uint32_t ATextColor, uint32_t AShadowColor, const TPoint& AShadowOffset,
                             ID3DXSprite* ASprite, bool ACropRect);
  // Measures, paints and draws; TextRect returns the measured rect.
  void RenderTextColorCalc(std::u16string_view Text, TZQDXRect& TextRect, uint32_t Format,
                           bool PaintBackground, uint32_t ATextColor, uint32_t ABackColor,
                           uint32_t ABackBorder);
  // "Cache-<id>" .bmp and .png in ADir (made when missing) for every
  // glyph-cache font of the store.
  static void DebugSaveFontCaches(const std::string& ADir);

 private:
  void UpdateBackBufferSize();
  template <class V>
  void CachedCircle(std::vector<V>& ACircle, TPoint& ACenter, const TPoint& APos, float ARadius,
                    uint32_t Color, float ADepthValue, bool AFill, bool ANeedBorder, uint32_t ABorderColor);
  template <class V>
  void DrawArrow(std::span<const D3DXVECTOR2> AArrowPoints, uint32_t AColor, uint32_t ABorderColor);
  HRESULT CopyWithProcessor(IDirect3DSurface9* ASource, const RECT* ASourceRect, IDirect3DSurface9* ADest,
                            D3DFORMAT ADestFormat, const RECT* ADestRect, D3DTEXTUREFILTERTYPE AFilter,
                            TZQAdditionalImageData& AImageData);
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
  TZQVideoProcessorBlt FVideoProcessorBlt;
  IZQGPUDecoderDevicePtr FGPUDecoderDevice;
  bool FHadGPUDecoderDevice = false;  // made again after a reset
};

// The device image helpers use when they are given none.
extern TZQDirectX* MainDirectX;

// The device's text sprite in one batch (alpha blend, sorted by texture)
// under the device's sprite transform or the one given; the transform is put
// back and the batch ended on every exit.
class TZQTextSpriteBatch {
 public:
  explicit TZQTextSpriteBatch(TZQDirectX& ADirectX, const D3DMATRIX* ATransform = nullptr)
      : FDirectX(ADirectX), FSprite(ADirectX.TextSprite()), FTurned(ATransform != nullptr) {
    if (FSprite && FSprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE) == D3D_OK)
      FSprite->SetTransform(ATransform ? ATransform : &ADirectX.IdMatrix());
    else
      FSprite = nullptr;
  }
  ~TZQTextSpriteBatch() {
    if (!FSprite) return;
    if (FTurned) FSprite->SetTransform(&FDirectX.IdMatrix());
    FSprite->End();
  }
  TZQTextSpriteBatch(const TZQTextSpriteBatch&) = delete;
  TZQTextSpriteBatch& operator=(const TZQTextSpriteBatch&) = delete;
  // Null when the batch could not begin.
  ID3DXSprite* Sprite() const { return FSprite; }

 private:
  TZQDirectX& FDirectX;
  ID3DXSprite* FSprite;
  bool FTurned;
};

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

// The D3DX font's DrawTextW of the whole text without a rect, or in ARect;
// the text's height, 0 on failure or without a font.
int32_t FontDrawText(ID3DXFont* AFont, ID3DXSprite* ASprite, std::u16string_view AText, uint32_t AFormat,
                     uint32_t AColor);
int32_t FontDrawTextInRect(ID3DXFont* AFont, ID3DXSprite* ASprite, std::u16string_view AText, RECT* ARect,
                           uint32_t AFormat, uint32_t AColor);

// "DirectX Error. Proc = <caller's caller> \ <caller>; Msg = <name>", kept
// in tens: the tenth line sends all ten to the debug log. What is still kept
// at shutdown is dropped.
void LogDirectXError(HRESULT AHResult);
// Sends the kept lines to the debug log now.
void FlushDirectXErrors();

// Four corners (Left, Top), (Right, Top), (Right, Bottom), (Left, Bottom).
std::array<TZQScreenVertex, 4> InitQuadVertices(const TZQDXRect& Rect, const D3DXVECTOR2& Tex0,
                                                const D3DXVECTOR2& Tex1, const D3DXVECTOR2& Tex2,
                                                const D3DXVECTOR2& Tex3, uint32_t Color0, uint32_t Color1,
                                                uint32_t Color2, uint32_t Color3, float ADepth);
std::array<TZQScreenVertex_T, 4> InitQuadVertices_T(const TZQDXRect& Rect, const D3DXVECTOR2& Tex0,
                                                    const D3DXVECTOR2& Tex1, const D3DXVECTOR2& Tex2,
                                                    const D3DXVECTOR2& Tex3, uint32_t Color0, uint32_t Color1,
                                                    uint32_t Color2, uint32_t Color3, float ADepth);
TZQScreenVertex ScreenVertex(const D3DXVECTOR2& Position, const D3DXVECTOR2& Texture, uint32_t Color);
TZQScreenVertex_T ScreenVertex_T(const D3DXVECTOR2& Position, const D3DXVECTOR2& Texture, uint32_t Color);
D3DVIEWPORT9 ViewportFromRect(const TRect& ARect);
// Two entries, black with flags 0 and 1; the caller deletes it.
HPALETTE CreateTwoColorPalette();

// Fills VideoFeatures from the software device: its back-buffer format and
// largest texture, stencil polygons, monitoring, no hardware decoding.
void ProbeVideoFeatures();

}  // namespace duzudora
