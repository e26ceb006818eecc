#include "duzudora/video/zq_video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <mutex>

#include "duzudora/core/format.h"
#include "duzudora/platform/win/win_debug.h"
#include "duzudora/video/zq_lock_guard.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

class TNoGPUDecoderSupport final : public IZQGPUDecoderSupport {
 public:
  bool CanUseDecoder(TZQPixelFormat) override { return false; }
  bool Forced() override { return false; }
  AVHWDeviceType SetupDecoder(int32_t, TZQVideoFormat, TZQPixelFormat&, AVCodecContext*) override {
    return AV_HWDEVICE_TYPE_NONE;
  }
};

std::mutex gSeamLock;
IZQGPUDecoderSupportPtr gGPUSupport;
IZQDecodePerformanceManagerPtr gPerformanceManager;

IZQGPUDecoderSupportPtr GPUSupport() {
  std::lock_guard guard(gSeamLock);
  if (!gGPUSupport) gGPUSupport = std::make_shared<TNoGPUDecoderSupport>();
  return gGPUSupport;
}

IZQDecodePerformanceManagerPtr PerformanceManager() {
  std::lock_guard guard(gSeamLock);
  return gPerformanceManager;
}

struct TFrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

}  // namespace

TZQAcquirePerformance TZQAcquirePerformance::Unknown() {
  TZQAcquirePerformance result;
  result.VideoFormat = -1;
  return result;
}

TZQAcquirePerformance TZQAcquirePerformance::New(TZQVideoFormat AVideoFormat, const TSize& AResolution, double AFPS,
                                                 double ABandWidthMbps, bool AKeyFrame) {
  TZQAcquirePerformance result;
  result.VideoFormat = AVideoFormat;
  result.Resolution = AResolution;
  result.FPS = AFPS;
  result.BandWidthMbps = ABandWidthMbps;
  result.KeyFrame = AKeyFrame;
  return result;
}

void TZQAcquirePerformance::Log() const {
  OutputDebugString(Format("Format: %d; Resolution: %dx%d; FPS: %0.2f; BW: %0.2fMbps",
                           {VideoFormat, Resolution.cx, Resolution.cy, FPS, BandWidthMbps}));
}

IZQGPUDecoderSupportPtr SetGPUDecoderSupport(IZQGPUDecoderSupportPtr ASupport) {
  std::lock_guard guard(gSeamLock);
  return std::exchange(gGPUSupport, std::move(ASupport));
}

IZQDecodePerformanceManagerPtr SetDecodePerformanceManager(IZQDecodePerformanceManagerPtr AManager) {
  std::lock_guard guard(gSeamLock);
  return std::exchange(gPerformanceManager, std::move(AManager));
}

TZQAVCodecVideoDecoder::TZQAVCodecVideoDecoder(TZQVideoFormat AVideoFormat, const AVCodec* ACodec,
                                               TZQPixelFormat APixelFormat, int32_t AScaleDown,
                                               TZQAVCodecDeinterlaceMode ADeinterlaceMode)
    : FLock(TCriticalSection::Create()),
      FAVCodec(ACodec),
      FVideoFormat(AVideoFormat),
      FPixelFormat(APixelFormat),
      FAVPixelFormat(ZQPixelFormatToAVPixelFormat(APixelFormat, false)),
      FDeinterlaceMode(ADeinterlaceMode),
      FOriginalPixelFormat(APixelFormat),
      FOriginalSWPixelFormat(APixelFormat == 9 ? VideoFeatures.ImageFormat : APixelFormat) {
  SetScaleDown(AScaleDown);
  if (ADeinterlaceMode == TZQAVCodecDeinterlaceMode::dmEnable) FFilterGraph.SetDeinterlaceFilter(true);
  OpenCodec();
}

TZQAVCodecVideoDecoder::~TZQAVCodecVideoDecoder() {
  if (IZQDecodePerformanceManagerPtr manager = PerformanceManager(); manager && FPerfData.Valid()) {
    manager->Release(FPerfData);
  }
  CloseCodec();
}

void TZQAVCodecVideoDecoder::SetScaleDown(int32_t AScaleDown) {
  FScaleDown = AScaleDown < 1 ? 1 : AScaleDown > 8 ? 8 : AScaleDown;
  FScaleDownX = FScaleDown;
  FScaleDownY = FScaleDown;
}

void TZQAVCodecVideoDecoder::OpenCodec() {
  FScaleCtx = nullptr;
  FCodecCtx = avcodec_alloc_context3(FAVCodec);
  CheckAllocated(FCodecCtx);
  // One picture per packet of an I/P stream: no frame threads, low delay.
  FCodecCtx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  FCodecCtx->thread_count = 1;
  try {
    CheckAVError(duzudora::OpenCodec(FCodecCtx, FAVCodec));
  } catch (...) {
    avcodec_free_context(&FCodecCtx);
    throw;
  }
  FHWDeviceType = AV_HWDEVICE_TYPE_NONE;
}

void TZQAVCodecVideoDecoder::CloseCodec() {
  sws_freeContext(FScaleCtx);
  FScaleCtx = nullptr;
  if (!FCodecCtx) return;
  duzudora::CloseCodec(FCodecCtx);
  avcodec_free_context(&FCodecCtx);
}

int TZQAVCodecVideoDecoder::DecodePacket(AVFrame* AFrame, const IZQMemPtr& AMem, bool& AGotPicture) {
  AGotPicture = false;
  AVPacket* packet = av_packet_alloc();
  CheckAllocated(packet);
  const int32_t size = AMem ? AMem->GetSize() : 0;
  // av_new_packet leaves FFmpeg's zeroed input padding after the bytes.
  int rc = av_new_packet(packet, size);
  if (rc >= 0 && size > 0) std::memcpy(packet->data, AMem->GetMemory(), size_t(size));
  if (rc >= 0) rc = avcodec_send_packet(FCodecCtx, packet);
  if (rc >= 0) {
    rc = avcodec_receive_frame(FCodecCtx, AFrame);
    if (rc >= 0) {
      AGotPicture = true;
    } else if (rc == AVERROR(EAGAIN)) {
      rc = 0;  // no picture for this packet
    }
  }
  av_packet_free(&packet);
  return rc;
}

void TZQAVCodecVideoDecoder::ChooseDecodeTarget(TZQRotationType ARotateType,
                                                const TZQAcquirePerformance* APerfData) {
  const bool wasGPU = FPerfData.Valid();
  const IZQGPUDecoderSupportPtr gpu = GPUSupport();
  const IZQDecodePerformanceManagerPtr manager = PerformanceManager();
  bool useGPU = false;
  if (!FForceSWMode && gpu->CanUseDecoder(FOriginalPixelFormat) && FTargetDirectXAdapter >= 0 &&
      ARotateType == TZQRotationType::rt0 && FDeinterlaceMode == TZQAVCodecDeinterlaceMode::dmDisable) {
    if (gpu->Forced()) {
      useGPU = true;
    } else if (manager) {
      manager->Acquire(FPerfData, APerfData);
      useGPU = FPerfData.Valid();
    } else {
      useGPU = true;
    }
  }
  if (useGPU && !FPerfData.Valid()) FPerfData = {TZQDecodeTarget::dtGPU, 1.0};
  if (useGPU != wasGPU) {
    CloseCodec();
    OpenCodec();
  }
  if (useGPU && !wasGPU) {
    FHWDeviceType = gpu->SetupDecoder(FTargetDirectXAdapter, FVideoFormat, FOriginalPixelFormat, FCodecCtx);
    useGPU = FHWDeviceType != AV_HWDEVICE_TYPE_NONE;
  }
  // A share not used any more goes back (also one granted for a device that
  // could not be set up), so that grants and returns pair up.
  if (!useGPU && FPerfData.Valid()) {
    if (manager) manager->Release(FPerfData);
    FPerfData = TZQAcquirePerformanceResult::Unknown();
  }
  FPixelFormat = useGPU ? FOriginalPixelFormat : FOriginalSWPixelFormat;
  FAVPixelFormat = ZQPixelFormatToAVPixelFormat(FPixelFormat, true);
}

void TZQAVCodecVideoDecoder::FallBackToSoftware() {
  FPixelFormat = FOriginalSWPixelFormat;
  FAVPixelFormat = ZQPixelFormatToAVPixelFormat(FPixelFormat, false);
  FHWDeviceType = AV_HWDEVICE_TYPE_NONE;
  FForceSWMode = true;
}

IZQImagePtr TZQAVCodecVideoDecoder::DecodeFrame(const IZQMemPtr& Mem, TZQRotationType ARotateType,
                                                const TZQAcquirePerformance* APerfData) {
  if (FAVPixelFormat == AV_PIX_FMT_NONE) return nullptr;
  // The target choice may reopen the context: it runs under the lock too.
  TZQLockGuard lock(FLock.get());
  const bool keyFrame = APerfData && APerfData->KeyFrame;
  if (keyFrame) ChooseDecodeTarget(ARotateType, APerfData);
  if (FAVPixelFormat == AV_PIX_FMT_NONE) return nullptr;

  std::unique_ptr<AVFrame, TFrameDeleter> frame(av_frame_alloc());
  CheckAllocated(frame.get());
  if (keyFrame) FCodecCtx->has_b_frames = 0;
  bool got = false;
  int status = DecodePacket(frame.get(), Mem, got);
  if (keyFrame && status == 0 && !got) {
    avcodec_flush_buffers(FCodecCtx);
    status = DecodePacket(frame.get(), Mem, got);
  }
  const bool failed = status < 0 || !got || frame->format == AV_PIX_FMT_NONE;
  const bool isSurface = !failed && frame->format == AV_PIX_FMT_DXVA2_VLD;
  if (failed || (FHWDeviceType != AV_HWDEVICE_TYPE_NONE && !isSurface)) {
    if (FHWDeviceType != AV_HWDEVICE_TYPE_NONE) FallBackToSoftware();
    throw EZQVideoDecoderUnableToDecodeFrame();
  }

  if (!isSurface) {
    if (frame->format == AV_PIX_FMT_YUVJ420P) frame->format = AV_PIX_FMT_YUV420P;
    if (FCodecCtx->height > 0 && FCodecCtx->height < frame->height) frame->height = FCodecCtx->height;
  }
  if (FDeinterlaceMode == TZQAVCodecDeinterlaceMode::dmAuto) {
    FFilterGraph.SetDeinterlaceFilter(frame->interlaced_frame != 0);
  }
  FFilterGraph.SetRotationFilter(ARotateType);
  if (FFilterGraph.NeedToProcess()) {
    if (isSurface) throw EZQVideoDecoderUnableToDecodeFrame();
    AVFrame* processed = frame.release();
    FFilterGraph.Process(FCodecCtx, processed);
    frame.reset(processed);
  }

  IZQImagePtr result;
  if (isSurface || (frame->format == FAVPixelFormat && FScaleDownX == 1 && FScaleDownY == 1)) {
    FScaleDown = 1;
    result = CreateImageFromAVFrame(frame.release(), FTargetDirectXAdapter);
  } else {
    int32_t width = frame->width / FScaleDownX;
    int32_t height = frame->height / FScaleDownY;
    if (width % 2) ++width;
    if (height % 2) ++height;
    result = CreateImageBySize(FPixelFormat, width, height);
    AVFrame* target = result->GetFrame();
    FScaleCtx = sws_getCachedContext(FScaleCtx, frame->width, frame->height, AVPixelFormat(frame->format), width,
                                     height, FAVPixelFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const int rows = FScaleCtx && target && target->data[0]
                         ? sws_scale(FScaleCtx, frame->data, frame->linesize, 0, frame->height, target->data,
                                     target->linesize)
                         : 0;
    if (rows < 1) throw EZQVideoDecoderUnableToDecodeFrame();
  }
  result->SetRotateType(ARotateType);
  return result;
}

const TZQAVDecoders& AVDecoders() {
  static const TZQAVDecoders decoders = [] {
    RegisterCodecs();
    TZQAVDecoders d;
    d.MPEG4 = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    d.H264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    d.HEVC = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    d.MJPEG = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    d.MPEG2 = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    d.H263 = avcodec_find_decoder(AV_CODEC_ID_H263);
    d.H264Encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    return d;
  }();
  return decoders;
}

namespace {
// The decoder units' initialisation: the look-ups run once while the program starts.
[[maybe_unused]] const bool kDecodersLookedUp = (AVDecoders(), true);
}  // namespace

IZQVideoDecoderPtr CreateH264Decoder(TZQPixelFormat APixelFormat, int32_t AScaleDown) {
  return std::make_shared<TZQAVCodecVideoDecoder>(kVideoFormatH264, AVDecoders().H264, APixelFormat, AScaleDown,
                                                  TZQAVCodecDeinterlaceMode::dmDisable);
}

IZQVideoDecoderPtr CreateHEVCDecoder(TZQPixelFormat APixelFormat, int32_t AScaleDown) {
  return std::make_shared<TZQAVCodecVideoDecoder>(kVideoFormatHEVC, AVDecoders().HEVC, APixelFormat, AScaleDown,
                                                  TZQAVCodecDeinterlaceMode::dmDisable);
}

}  // namespace duzudora
