/*
 * Defines the plain structures and abstract interfaces through which video code finds and drives a
 * hardware processor. A service lists processor GUIDs for a video description; a chosen GUID then
 * goes with that description into the queries for render targets, capabilities and filter ranges,
 * and finally into CreateVideoProcessor. The resulting processor reports its colour-control ranges
 * and performs the blits. Interfaces are shared through shared_ptr, while Direct3D devices and
 * surfaces pass as raw pointers.
 */
#pragma once
// The DXVA2 calls the video code makes: the Direct3D device manager that a
// hardware decoder shares with the renderer, and the video-processor service
// with its processors. Linux has no DXVA2: creating either gives
// E_NOINTERFACE, so decoding and drawing take their software paths. Tests
// install a scripted service.
#include <cstdint>
#include <memory>
#include <vector>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

using HANDLE = intptr_t;
// Marks a handle that was not opened; 0 is therefore not the failure value.
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// 16.16 fixed point.
struct DXVA2_Fixed32 {
  // The number is Value + Fraction / 65536, and Fraction only ever adds. So -0.5 is stored as
  // Value -1 with Fraction 0x8000.
  uint16_t Fraction = 0;
  int16_t Value = 0;
  // Joins both halves into one signed integer, which makes values comparable and usable in integer
  // arithmetic. The shift is done unsigned so that a negative Value is not shifted as a signed
  // number.
  int32_t ll() const { return int32_t(uint32_t(uint16_t(Value)) << 16 | Fraction); }
  // The inverse of ll(): 0x18000 splits into Value 1 and Fraction 0x8000, which is 1.5.
  static DXVA2_Fixed32 FromLL(int32_t v) {
    return {uint16_t(uint32_t(v) & 0xFFFF), int16_t(uint32_t(v) >> 16)};
  }
  friend bool operator==(const DXVA2_Fixed32& a, const DXVA2_Fixed32& b) { return a.ll() == b.ll(); }
};

// The bit field of DXVA2_ExtendedFormat: sample format 0..7, chroma
// subsampling 8..11, nominal range 12..14, transfer matrix 15..17, lighting
// 18..21, primaries 22..26, transfer function 27..31.
struct DXVA2_ExtendedFormat {
  // Packed by hand with the Shift and Bits constants below, rather than with C++ bit fields, whose
  // layout depends on the compiler.
  uint32_t value = 0;
};
// A field is read as (value >> Shift) & ((1 << Bits) - 1). Each shift equals the previous shift
// plus its width, and the widths add up to 32, so changing one width moves the fields after it. A
// transfer matrix of 2, for instance, is stored as 2 << 15 = 0x10000.
inline constexpr uint32_t DXVA2_SampleFormatShift = 0, DXVA2_SampleFormatBits = 8;
inline constexpr uint32_t DXVA2_ChromaSubsamplingShift = 8, DXVA2_ChromaSubsamplingBits = 4;
inline constexpr uint32_t DXVA2_NominalRangeShift = 12, DXVA2_NominalRangeBits = 3;
inline constexpr uint32_t DXVA2_TransferMatrixShift = 15, DXVA2_TransferMatrixBits = 3;
inline constexpr uint32_t DXVA2_LightingShift = 18, DXVA2_LightingBits = 4;
inline constexpr uint32_t DXVA2_PrimariesShift = 22, DXVA2_PrimariesBits = 5;
inline constexpr uint32_t DXVA2_TransferFunctionShift = 27, DXVA2_TransferFunctionBits = 5;

// A rate as a fraction, so that 30000/1001 stays exact. The default is 0/0, so check the
// denominator before dividing.
struct DXVA2_Frequency {
  uint32_t Numerator = 0, Denominator = 0;
};

// The input stream as the service's queries see it. Pass the same description when querying a GUID
// and when creating its processor, since the answers apply to that description.
struct DXVA2_VideoDesc {
  uint32_t SampleWidth = 0, SampleHeight = 0;
  DXVA2_ExtendedFormat SampleFormat;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  DXVA2_Frequency InputSampleFreq, OutputFrameFreq;
  uint32_t UABProtectionLevel = 0, Reserved = 0;
};

// What one processor can do for a given GUID, description and render target format.
// ProcAmpControlCaps holds DXVA2_ProcAmp bits and VideoProcessorOperations holds
// DXVA2_VideoProcess bits.
struct DXVA2_VideoProcessorCaps {
  uint32_t DeviceCaps = 0;
  D3DPOOL InputPool = D3DPOOL_DEFAULT;
  uint32_t NumForwardRefSamples = 0, NumBackwardRefSamples = 0, Reserved = 0;
  uint32_t DeinterlaceTechnology = 0, ProcAmpControlCaps = 0, VideoProcessorOperations = 0;
  uint32_t NoiseFilterTechnology = 0, DetailFilterTechnology = 0;
};
// Bits to test in VideoProcessorOperations before asking for the matching filter's ranges.
inline constexpr uint32_t DXVA2_VideoProcess_NoiseFilter = 0x400;
inline constexpr uint32_t DXVA2_VideoProcess_DetailFilter = 0x800;
// Separate bits, so they combine in a capability mask, but GetProcAmpRange is asked about one
// control at a time.
inline constexpr uint32_t DXVA2_ProcAmp_Brightness = 1, DXVA2_ProcAmp_Contrast = 2, DXVA2_ProcAmp_Hue = 4,
                          DXVA2_ProcAmp_Saturation = 8;
// Filter settings: noise luma level .. chroma radius 1..6, detail 7..12.
inline constexpr uint32_t DXVA2_NoiseFilterLumaLevel = 1, DXVA2_DetailFilterLumaLevel = 7;

// Limits, default and step of one setting, all in 16.16 fixed point.
struct DXVA2_ValueRange {
  DXVA2_Fixed32 MinValue, MaxValue, DefaultValue, StepSize;
};

struct DXVA2_ProcAmpValues {
  DXVA2_Fixed32 Brightness, Contrast, Hue, Saturation;
};

struct DXVA2_FilterValues {
  DXVA2_Fixed32 Level, Threshold, Radius;
};

// Sixteen bits per channel, with chroma centred on 0x8000. The all-zero default is therefore not
// black, and its alpha is transparent.
struct DXVA2_AYUVSample16 {
  uint16_t Cr = 0, Cb = 0, Y = 0, Alpha = 0;
};

// Settings for one blit. Alpha starts at 0, so opaque output needs it set to 1.0, that is Value 1
// and Fraction 0.
struct DXVA2_VideoProcessBltParams {
  int64_t TargetFrame = 0;
  RECT TargetRect;
  TSize ConstrictionSize;
  uint32_t StreamingFlags = 0;
  DXVA2_AYUVSample16 BackgroundColor;
  DXVA2_ExtendedFormat DestFormat;
  DXVA2_ProcAmpValues ProcAmpValues;
  DXVA2_Fixed32 Alpha;
  DXVA2_FilterValues NoiseFilterLuma, NoiseFilterChroma, DetailFilterLuma, DetailFilterChroma;
  uint32_t DestData = 0;
};

// One input picture with its source and destination rectangles. PlanarAlpha also starts at 0 and
// needs 1.0 for an opaque picture.
struct DXVA2_VideoSample {
  int64_t Start = 0, End = 0;
  DXVA2_ExtendedFormat SampleFormat;
  IDirect3DSurface9* SrcSurface = nullptr;  // borrowed for the blit
  RECT SrcRect, DstRect;
  DXVA2_AYUVSample16 Pal[16];
  DXVA2_Fixed32 PlanarAlpha;
  uint32_t SampleData = 0;
};

// Shares a Direct3D device between a decoder and the renderer.
class IDirect3DDeviceManager9 {
 public:
  virtual ~IDirect3DDeviceManager9() = default;
  // The token is the one handed out when the manager was created.
  virtual HRESULT ResetDevice(IDirect3DDevice9* device, uint32_t resetToken) = 0;
  // A handle opened here is given back through CloseDeviceHandle.
  virtual HRESULT OpenDeviceHandle(HANDLE* handle) = 0;
  virtual HRESULT CloseDeviceHandle(HANDLE handle) = 0;
};
using IDirect3DDeviceManager9Ptr = std::shared_ptr<IDirect3DDeviceManager9>;

class IDirectXVideoProcessor {
 public:
  virtual ~IDirectXVideoProcessor() = default;
  virtual HRESULT GetProcAmpRange(uint32_t procAmpCap, DXVA2_ValueRange* range) = 0;
  // samples points to an array of numSamples entries.
  virtual HRESULT VideoProcessBlt(IDirect3DSurface9* renderTarget, const DXVA2_VideoProcessBltParams* params,
                                  const DXVA2_VideoSample* samples, uint32_t numSamples, void* reserved) = 0;
};
using IDirectXVideoProcessorPtr = std::shared_ptr<IDirectXVideoProcessor>;

class IDirectXVideoProcessorService {
 public:
  virtual ~IDirectXVideoProcessorService() = default;
  virtual HRESULT GetVideoProcessorDeviceGuids(const DXVA2_VideoDesc* desc, std::vector<TGUID>* guids) = 0;
  virtual HRESULT GetVideoProcessorRenderTargets(const TGUID& guid, const DXVA2_VideoDesc* desc,
                                                 std::vector<D3DFORMAT>* formats) = 0;
  virtual HRESULT GetVideoProcessorCaps(const TGUID& guid, const DXVA2_VideoDesc* desc,
                                        D3DFORMAT renderTarget, DXVA2_VideoProcessorCaps* caps) = 0;
  // filterSetting is a single setting number from 1 to 12, not a bit mask.
  virtual HRESULT GetFilterPropertyRange(const TGUID& guid, const DXVA2_VideoDesc* desc,
                                         D3DFORMAT renderTarget, uint32_t filterSetting,
                                         DXVA2_ValueRange* range) = 0;
  virtual HRESULT CreateVideoProcessor(const TGUID& guid, const DXVA2_VideoDesc* desc, D3DFORMAT renderTarget,
                                       uint32_t maxSubStreams, IDirectXVideoProcessorPtr* processor) = 0;
};
using IDirectXVideoProcessorServicePtr = std::shared_ptr<IDirectXVideoProcessorService>;

// What DXVA2 offers on this machine; tests install a scripted one.
class DXVA2Runtime {
 public:
  virtual ~DXVA2Runtime() = default;
  virtual HRESULT CreateDirect3DDeviceManager9(uint32_t* resetToken, IDirect3DDeviceManager9Ptr* manager) = 0;
  virtual HRESULT CreateVideoProcessorService(IDirect3DDevice9* device,
                                              IDirectXVideoProcessorServicePtr* service) = 0;
};
// Replaces the runtime (nullptr: the machine's, which has none); returns the
// previous one.
std::shared_ptr<DXVA2Runtime> SetDXVA2Runtime(std::shared_ptr<DXVA2Runtime> runtime);

// Both functions return E_INVALIDARG for a null argument, before the runtime is consulted.
HRESULT DXVA2CreateDirect3DDeviceManager9(uint32_t* resetToken, IDirect3DDeviceManager9Ptr* manager);
HRESULT DXVA2CreateVideoService(IDirect3DDevice9* device, IDirectXVideoProcessorServicePtr* service);

}  // namespace duzudora
