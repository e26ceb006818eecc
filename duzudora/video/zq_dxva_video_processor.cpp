/*
 * Finds a DXVA2 processor device that can write the back-buffer format, keeps its default settings
 * and blits single video samples through it. Create runs from the constructor and walks the
 * candidates: ValidateCandidate stores the capabilities and filter defaults of the one it checks,
 * and the first that also yields a processor ends the search. PrepareBlt then copies the stored
 * defaults into BltParams and BltSample. ProcessBlt reuses these two members and rewrites only
 * surfaces, rectangles and colour fields, so what one call sets is still there for the next.
 */
#include "duzudora/video/zq_dxva_video_processor.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <string>
#include <vector>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"

namespace duzudora {

void TZQDXVAColorSpaceData::SetDefaults() { *this = TZQDXVAColorSpaceData{0, 0, 2, 0}; }

void TZQDXVAColorSpaceData::FillFromImage(const IZQImagePtr& AImage) {
  if (!AImage) return;
  const AVFrame* frame = AImage->GetFrame();
  if (!frame) return;
  // Only a frame marked full range gets code 1; an unspecified range counts as 16..235.
  InputRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 2;
  switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
      InputTransferMatrix = 1;
      break;
    case AVCOL_SPC_SMPTE240M:
      InputTransferMatrix = 3;
      break;
    // Unspecified and all other colour spaces, BT.2020 included, are taken as BT.601.
    default:
      InputTransferMatrix = 2;
  }
  OutputRange = 2;
  // The output keeps the input's matrix: a full-range BT.709 frame ends as {1, 1, 2, 1}.
  OutputTransferMatrix = InputTransferMatrix;
}

bool DisableVideoProcessor = false;

void SetExtendedFormatField(DXVA2_ExtendedFormat& AFormat, uint32_t AShift, uint32_t AWidth,
                            uint32_t AValue) {
  // For width 4 at shift 8 the mask is (16 - 1) << 8 = 0xF00. A width of 32 takes 0u - 1u, which
  // wraps to all ones, as shifting a 32-bit value by 32 is undefined. Bits of AValue beyond the
  // width are cut, so the neighbouring fields keep their values.
  const uint32_t mask = ((AWidth >= 32 ? 0u : 1u << AWidth) - 1u) << AShift;
  AFormat.value = (AFormat.value & ~mask) | ((AValue << AShift) & mask);
}

uint32_t GetExtendedFormatField(const DXVA2_ExtendedFormat& AFormat, uint32_t AShift, uint32_t AWidth) {
  return (AFormat.value >> AShift) & ((AWidth >= 32 ? 0u : 1u << AWidth) - 1u);
}

namespace {

void Log(int32_t AIndent, const std::string& AText) {
  LogDebugMessage(std::string(size_t(AIndent), ' ') + AText);
}

struct TFormatFields {
  uint32_t SampleFormat, ChromaSubsampling, NominalRange, TransferMatrix, Lighting, Primaries,
      TransferFunction;
};

// The fields go by position: {2, 0, 1, 0, 0, 2, 5} means sample format 2, nominal range 1,
// primaries 2 and transfer function 5, the rest 0.
DXVA2_ExtendedFormat MakeFormat(const TFormatFields& AFields) {
  DXVA2_ExtendedFormat f;
  SetExtendedFormatField(f, DXVA2_SampleFormatShift, DXVA2_SampleFormatBits, AFields.SampleFormat);
  SetExtendedFormatField(f, DXVA2_ChromaSubsamplingShift, DXVA2_ChromaSubsamplingBits,
                         AFields.ChromaSubsampling);
  SetExtendedFormatField(f, DXVA2_NominalRangeShift, DXVA2_NominalRangeBits, AFields.NominalRange);
  SetExtendedFormatField(f, DXVA2_TransferMatrixShift, DXVA2_TransferMatrixBits, AFields.TransferMatrix);
  SetExtendedFormatField(f, DXVA2_LightingShift, DXVA2_LightingBits, AFields.Lighting);
  SetExtendedFormatField(f, DXVA2_PrimariesShift, DXVA2_PrimariesBits, AFields.Primaries);
  SetExtendedFormatField(f, DXVA2_TransferFunctionShift, DXVA2_TransferFunctionBits,
                         AFields.TransferFunction);
  return f;
}

void SetRangeAndMatrix(DXVA2_ExtendedFormat& AFormat, uint32_t ARange, uint32_t AMatrix) {
  SetExtendedFormatField(AFormat, DXVA2_NominalRangeShift, DXVA2_NominalRangeBits, ARange);
  SetExtendedFormatField(AFormat, DXVA2_TransferMatrixShift, DXVA2_TransferMatrixBits, AMatrix);
}

// False for a null surface or a failed GetDesc; ARect is then left as it was.
bool WholeSurface(IDirect3DSurface9* ASurface, RECT& ARect) {
  D3DSURFACE_DESC desc;
  if (!ASurface || ASurface->GetDesc(&desc) < 0) return false;
  ARect = RECT{0, 0, int32_t(desc.Width), int32_t(desc.Height)};
  return true;
}

}  // namespace

TZQDXVAVideoProcessor::TZQDXVAVideoProcessor(IDirect3DDevice9* AD3DDevice, D3DFORMAT ABackBufferFormat,
                                             D3DFORMAT ASurfaceFormat)
    : FSurfaceFormat(ASurfaceFormat), FBackBufferFormat(ABackBufferFormat) {
  bool created = false;
  try {
    created = Create(AD3DDevice);
  } catch (...) {
    LogCurrentException();
  }
  // Also reached when Create fails after the processor was made, as with unreadable ProcAmp
  // ranges. IsSupported tests only the pointer, so it has to be cleared here.
  if (!created) {
    Log(0, "Creating DXVA Video Processor FAILED.");
    FDXVAVideoProcessor.reset();
    FDXVAVideoProcessorService.reset();
  }
}

TZQDXVAVideoProcessor::~TZQDXVAVideoProcessor() {
  FDXVAVideoProcessor.reset();
  FDXVAVideoProcessorService.reset();
}

bool TZQDXVAVideoProcessor::Create(IDirect3DDevice9* AD3DDevice) {
  Log(0, "Creating DXVA Video Processor...");
  if (DXVA2CreateVideoService(AD3DDevice, &FDXVAVideoProcessorService) < 0 || !FDXVAVideoProcessorService) {
    Log(2, "DXVA2CreateVideoService() failed.");
    return false;
  }
  DXVA2_VideoDesc desc;
  desc.Format = FSurfaceFormat;
  std::vector<TGUID> guids;
  if (FDXVAVideoProcessorService->GetVideoProcessorDeviceGuids(&desc, &guids) < 0) {
    Log(2, "GetVideoProcessorDeviceGuids() failed.");
    return false;
  }
  Log(2, Format("Finding valid video processor... Candidates: %d", {int32_t(guids.size())}));
  // Candidates are tried in the order the service lists them. The loop ends at the first success,
  // so FProcessorCaps still describes the chosen device afterwards.
  for (size_t i = 0; i < guids.size() && !FDXVAVideoProcessor; ++i) {
    Log(4, Format("Candidate[%d]: %s", {int32_t(i), ZQDataGUIDName(guids[i])}));
    if (!ValidateCandidate(guids[i], desc)) continue;
    Log(6, "Successful validation. Try to create video processor...");
    IDirectXVideoProcessorPtr processor;
    if (FDXVAVideoProcessorService->CreateVideoProcessor(guids[i], &desc, FBackBufferFormat, 0, &processor) >=
            0 &&
        processor) {
      FDXVAVideoProcessor = processor;
      Log(6, "Create success.");
    } else {
      Log(6, "Create failed.");
    }
  }
  if (!FDXVAVideoProcessor) {
    Log(2, "No suitable video processor found.");
    return false;
  }
  // The ranges are asked of the processor itself, so one must exist by now; PrepareBlt copies the
  // values read here and has to follow.
  if (!ReadProcAmpDefaults()) {
    Log(2, "GetProcAmpRanges() failed.");
    return false;
  }
  PrepareBlt();
  Log(0, "Creating DXVA Video Processor SUCCESS.");
  return true;
}

// Checks the target format, the capabilities and the filter ranges in turn. It writes
// FProcessorCaps and the filter arrays as it goes, even for a candidate that is then rejected.
bool TZQDXVAVideoProcessor::ValidateCandidate(const TGUID& AGuid, const DXVA2_VideoDesc& ADesc) {
  std::vector<D3DFORMAT> targets;
  if (FDXVAVideoProcessorService->GetVideoProcessorRenderTargets(AGuid, &ADesc, &targets) < 0) {
    Log(6, "GetVideoProcessorRenderTargets() fail.");
    return false;
  }
  if (std::find(targets.begin(), targets.end(), FBackBufferFormat) == targets.end()) {
    Log(6, "Backbuffer type is not supported.");
    return false;
  }
  if (FDXVAVideoProcessorService->GetVideoProcessorCaps(AGuid, &ADesc, FBackBufferFormat, &FProcessorCaps) <
      0) {
    Log(6, "GetVideoProcessorCaps() failed.");
    return false;
  }
  // Filter ranges are read only where the device reports the filter; once it does, a range that
  // cannot be read rejects the candidate.
  if ((FProcessorCaps.VideoProcessorOperations & DXVA2_VideoProcess_NoiseFilter) &&
      !ReadFilterRanges(AGuid, ADesc, DXVA2_NoiseFilterLumaLevel, FNFilterRanges, FNFilterValues,
                        "NoiseFilter"))
    return false;
  if ((FProcessorCaps.VideoProcessorOperations & DXVA2_VideoProcess_DetailFilter) &&
      !ReadFilterRanges(AGuid, ADesc, DXVA2_DetailFilterLumaLevel, FDFilterRanges, FDFilterValues,
                        "DetailFilter"))
    return false;
  return true;
}

bool TZQDXVAVideoProcessor::ReadFilterRanges(const TGUID& AGuid, const DXVA2_VideoDesc& ADesc,
                                             uint32_t AFirstSetting, DXVA2_ValueRange* ARanges,
                                             DXVA2_Fixed32* AValues, const char* AName) {
  for (int32_t i = 0; i < 6; ++i) {
    if (FDXVAVideoProcessorService->GetFilterPropertyRange(AGuid, &ADesc, FBackBufferFormat,
                                                           AFirstSetting + uint32_t(i), &ARanges[i]) < 0) {
      Log(6, Format("GetFilterPropertyRange(%s) fail with index %d", {AName, i}));
      return false;
    }
    AValues[i] = ARanges[i].DefaultValue;
  }
  return true;
}

// Each table entry pairs a capability bit with the member that receives its default. Controls the
// device lacks are not queried and keep their value-initialised setting.
bool TZQDXVAVideoProcessor::ReadProcAmpDefaults() {
  FProcAmpValues = DXVA2_ProcAmpValues{};
  const struct {
    uint32_t Cap;
    DXVA2_Fixed32 DXVA2_ProcAmpValues::*Value;
  } controls[] = {{DXVA2_ProcAmp_Brightness, &DXVA2_ProcAmpValues::Brightness},
                  {DXVA2_ProcAmp_Contrast, &DXVA2_ProcAmpValues::Contrast},
                  {DXVA2_ProcAmp_Hue, &DXVA2_ProcAmpValues::Hue},
                  {DXVA2_ProcAmp_Saturation, &DXVA2_ProcAmpValues::Saturation}};
  for (const auto& c : controls) {
    if (!(FProcessorCaps.ProcAmpControlCaps & c.Cap)) continue;
    DXVA2_ValueRange range;
    if (FDXVAVideoProcessor->GetProcAmpRange(c.Cap, &range) < 0) return false;
    FProcAmpValues.*c.Value = range.DefaultValue;
  }
  return true;
}

void TZQDXVAVideoProcessor::PrepareBlt() {
  BltParams = DXVA2_VideoProcessBltParams{};
  // 0x10000 is 1.0 in 16.16 fixed point, a fully opaque picture.
  BltParams.Alpha = DXVA2_Fixed32::FromLL(0x10000);
  BltParams.ProcAmpValues = FProcAmpValues;
  BltParams.NoiseFilterLuma = {FNFilterValues[0], FNFilterValues[1], FNFilterValues[2]};
  BltParams.NoiseFilterChroma = {FNFilterValues[3], FNFilterValues[4], FNFilterValues[5]};
  BltParams.DetailFilterLuma = {FDFilterValues[0], FDFilterValues[1], FDFilterValues[2]};
  BltParams.DetailFilterChroma = {FDFilterValues[3], FDFilterValues[4], FDFilterValues[5]};
  // The members are Cr, Cb, Y and alpha in 16 bits: chroma 0x8000 is neutral and luma 0x1000 is 16
  // in the upper byte, so the background is opaque video black.
  BltParams.BackgroundColor = DXVA2_AYUVSample16{0x8000, 0x8000, 0x1000, 0xFFFF};
  // Progressive, 0..255, BT.709 primaries and transfer function.
  BltParams.DestFormat = MakeFormat({2, 0, 1, 0, 0, 2, 5});

  BltSample = DXVA2_VideoSample{};
  BltSample.PlanarAlpha = DXVA2_Fixed32::FromLL(0xFF0000);
  // Progressive, MPEG-2 chroma siting, BT.709 matrix, primaries and transfer.
  BltSample.SampleFormat = MakeFormat({2, 5, 0, 1, 0, 2, 5});
}

HRESULT TZQDXVAVideoProcessor::ProcessBlt(IDirect3DSurface9* ASource, const RECT* ASourceRect,
                                          IDirect3DSurface9* ADest, const RECT* ADestRect,
                                          const TZQDXVAColorSpaceData* AColorSpaceData) {
  if (!FDXVAVideoProcessor) return E_FAIL;
  RECT target;
  if (ADestRect)
    target = *ADestRect;
  else if (!WholeSurface(ADest, target))
    return 1;
  // The target rectangle is also the sample's destination, so the picture is stretched over the
  // whole target area with no border around it.
  BltParams.TargetRect = target;
  BltSample.SrcSurface = ASource;
  BltSample.DstRect = target;
  if (ASourceRect)
    BltSample.SrcRect = *ASourceRect;
  else if (!WholeSurface(ASource, BltSample.SrcRect))
    return 1;
  // Only the range and matrix bits change; sample format, chroma siting, primaries and transfer
  // function stay as PrepareBlt set them. Without colour data the bits of the last call that had
  // them remain, or PrepareBlt's if there was none.
  if (AColorSpaceData) {
    SetRangeAndMatrix(BltParams.DestFormat, AColorSpaceData->OutputRange,
                      AColorSpaceData->OutputTransferMatrix);
    SetRangeAndMatrix(BltSample.SampleFormat, AColorSpaceData->InputRange,
                      AColorSpaceData->InputTransferMatrix);
  }
  return FDXVAVideoProcessor->VideoProcessBlt(ADest, &BltParams, &BltSample, 1, nullptr);
}

}  // namespace duzudora
