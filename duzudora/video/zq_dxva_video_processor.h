#pragma once
// The colour-space description that travels with each video picture to the
// DXVA2 video processor (DXVA2 nominal-range and transfer-matrix codes), and
// the processor itself: it converts and scales a video surface into a render
// target of the back-buffer format in one blit.
#include <cstdint>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/dxva2/dxva2.h"
#include "duzudora/video/zq_image.h"

namespace duzudora {

struct TZQDXVAColorSpaceData {
  // Nominal range: 0 unknown, 1 0..255, 2 16..235. Transfer matrix:
  // 0 unknown, 1 BT.709, 2 BT.601, 3 SMPTE 240M.
  uint32_t InputRange = 0;
  uint32_t InputTransferMatrix = 0;
  uint32_t OutputRange = 2;
  uint32_t OutputTransferMatrix = 0;

  void SetDefaults();
  // Nothing for a null image or one without a frame.
  void FillFromImage(const IZQImagePtr& AImage);
  friend bool operator==(const TZQDXVAColorSpaceData&, const TZQDXVAColorSpaceData&) = default;
};
static_assert(sizeof(TZQDXVAColorSpaceData) == 16);
using PZQDXVAColorSpaceData = TZQDXVAColorSpaceData*;

// Set: devices make no video processor.
extern bool DisableVideoProcessor;

// Writes AValue into the AWidth bits at AShift of a DXVA2 extended format.
void SetExtendedFormatField(DXVA2_ExtendedFormat& AFormat, uint32_t AShift, uint32_t AWidth, uint32_t AValue);
uint32_t GetExtendedFormatField(const DXVA2_ExtendedFormat& AFormat, uint32_t AShift, uint32_t AWidth);

class TZQDXVAVideoProcessor {
 public:
  // Never raises: a processor that cannot be made leaves IsSupported false.
  TZQDXVAVideoProcessor(IDirect3DDevice9* AD3DDevice, D3DFORMAT ABackBufferFormat, D3DFORMAT ASurfaceFormat);
  ~TZQDXVAVideoProcessor();
  TZQDXVAVideoProcessor(const TZQDXVAVideoProcessor&) = delete;
  TZQDXVAVideoProcessor& operator=(const TZQDXVAVideoProcessor&) = delete;

  bool IsSupported() const { return FDXVAVideoProcessor != nullptr; }
  // Null rects: the whole surfaces. 1 when a surface description cannot be
  // read; else the processor's result. Colour data stay for later blits.
  HRESULT ProcessBlt(IDirect3DSurface9* ASource, const RECT* ASourceRect, IDirect3DSurface9* ADest,
                     const RECT* ADestRect, const TZQDXVAColorSpaceData* AColorSpaceData);

  DXVA2_VideoSample BltSample;
  DXVA2_VideoProcessBltParams BltParams;

  const DXVA2_ProcAmpValues& ProcAmpValues() const { return FProcAmpValues; }
  const DXVA2_VideoProcessorCaps& ProcessorCaps() const { return FProcessorCaps; }

 private:
  bool Create(IDirect3DDevice9* AD3DDevice);
  bool ValidateCandidate(const TGUID& AGuid, const DXVA2_VideoDesc& ADesc);
  bool ReadFilterRanges(const TGUID& AGuid, const DXVA2_VideoDesc& ADesc, uint32_t AFirstSetting,
                        DXVA2_ValueRange* ARanges, DXVA2_Fixed32* AValues, const char* AName);
  bool ReadProcAmpDefaults();
  void PrepareBlt();

  D3DFORMAT FSurfaceFormat;
  D3DFORMAT FBackBufferFormat;
  DXVA2_VideoProcessorCaps FProcessorCaps;
  IDirectXVideoProcessorPtr FDXVAVideoProcessor;
  IDirectXVideoProcessorServicePtr FDXVAVideoProcessorService;
  DXVA2_ProcAmpValues FProcAmpValues;
  DXVA2_Fixed32 FNFilterValues[6];
  DXVA2_ValueRange FNFilterRanges[6];
  DXVA2_Fixed32 FDFilterValues[6];
  DXVA2_ValueRange FDFilterRanges[6];
};

}  // namespace duzudora
