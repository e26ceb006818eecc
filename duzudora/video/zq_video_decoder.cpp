/*
 * Decodes compressed video packets through FFmpeg into images, on a GPU device or in software. A
 * packet is numbered and sent to the codec, finished pictures queue in FPending, and a call takes
 * one from the front, filters it and then wraps or scales it. The target is chosen again only at
 * key frames, since a change reopens the codec context. Packet numbers travel as timestamps, which
 * lets damage be tracked in decoding order although pictures come out in display order.
 * DecodeFrame and Drain share this state under FLock.
 */
#include "duzudora/video/zq_video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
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

// Guards both pointers below. The getters return shared copies, so an object replaced by another
// thread lives on until its current user is done.
std::mutex gDecoderSeamLock;
IZQGPUDecoderSupportPtr gGPUSupport;
IZQDecodePerformanceManagerPtr gPerformanceManager;

IZQGPUDecoderSupportPtr GPUSupport() {
  std::lock_guard guard(gDecoderSeamLock);
  if (!gGPUSupport) gGPUSupport = std::make_shared<TNoGPUDecoderSupport>();
  return gGPUSupport;
}

IZQDecodePerformanceManagerPtr PerformanceManager() {
  std::lock_guard guard(gDecoderSeamLock);
  return gPerformanceManager;
}

struct TFrameDeleter {
  // av_frame_free takes the address of a pointer; here it clears only the local copy, which is
  // enough for a deleter.
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

struct TPacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

TZQAcquirePerformance TZQAcquirePerformance::Unknown() {
  TZQAcquirePerformance result;
  result.VideoFormat = -1;
  return result;
}

TZQAcquirePerformance TZQAcquirePerformance::New(TZQVideoFormat AVideoFormat, const TSize& AResolution,
                                                 double AFPS, double ABandWidthMbps, bool AKeyFrame) {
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

// Hands back the previous object so that a caller can restore it. Installing null brings the
// refusing default back at the next look-up.
IZQGPUDecoderSupportPtr SetGPUDecoderSupport(IZQGPUDecoderSupportPtr ASupport) {
  std::lock_guard guard(gDecoderSeamLock);
  return std::exchange(gGPUSupport, std::move(ASupport));
}

// Null means that no shares are managed. Decoders look the manager up for each grant and return,
// so a share goes back to whichever manager is installed at that time.
IZQDecodePerformanceManagerPtr SetDecodePerformanceManager(IZQDecodePerformanceManagerPtr AManager) {
  std::lock_guard guard(gDecoderSeamLock);
  return std::exchange(gPerformanceManager, std::move(AManager));
}

// For pixel format 9 the software path takes VideoFeatures.ImageFormat instead; other formats
// serve both paths. The original formats are kept because FPixelFormat changes with the decode
// target.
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
  ClearPending();
  CloseCodec();
}

// Limits the divisor to 1 to 8, so 0 becomes 1 and 12 becomes 8, and ToImage can divide by it
// without a check.
void TZQAVCodecVideoDecoder::SetScaleDown(int32_t AScaleDown) {
  FScaleDown = AScaleDown < 1 ? 1 : AScaleDown > 8 ? 8 : AScaleDown;
  FScaleDownX = FScaleDown;
  FScaleDownY = FScaleDown;
}

void TZQAVCodecVideoDecoder::OpenCodec() {
  // The pointer is overwritten without being freed, so a reopening has to go through CloseCodec
  // first.
  FScaleCtx = nullptr;
  FCodecCtx = avcodec_alloc_context3(FAVCodec);
  CheckAllocated(FCodecCtx);
  // No frame threads, which hold pictures back. The decoder keeps its normal
  // reorder delay: a stream with B-frames loses no picture (low-delay decoding
  // drops or misorders them), and an I/P stream has none, one picture a packet.
  FCodecCtx->thread_count = 1;
  try {
    CheckAVError(duzudora::OpenCodec(FCodecCtx, FAVCodec));
  } catch (...) {
    // The constructor calls this method, and a constructor that throws gets no destructor call, so
    // the context must be freed here.
    avcodec_free_context(&FCodecCtx);
    throw;
  }
  FHWDeviceType = AV_HWDEVICE_TYPE_NONE;
  FHeld = 0;
  // A new context has no reference pictures. Packets from number FPacketCount on are therefore
  // left out until a key picture arrives.
  FKeyAwaitedAfter = FPacketCount - 1;
}

void TZQAVCodecVideoDecoder::CloseCodec() {
  sws_freeContext(FScaleCtx);
  FScaleCtx = nullptr;
  if (!FCodecCtx) return;
  // The qualified name selects the free function; unqualified, the method would call itself.
  duzudora::CloseCodec(FCodecCtx);
  avcodec_free_context(&FCodecCtx);
}

void TZQAVCodecVideoDecoder::ClearPending() {
  for (TPendingPicture& picture : FPending) av_frame_free(&picture.Frame);
  FPending.clear();
}

int TZQAVCodecVideoDecoder::DecodePacket(const IZQMemPtr& AMem, bool& ABroken) {
  std::unique_ptr<AVPacket, TPacketDeleter> packet(av_packet_alloc());
  CheckAllocated(packet.get());
  const int32_t size = AMem ? AMem->GetSize() : 0;
  // av_new_packet leaves FFmpeg's zeroed input padding after the bytes.
  int rc = av_new_packet(packet.get(), size);
  if (rc >= 0 && size > 0) std::memcpy(packet->data, AMem->GetMemory(), size_t(size));
  // Set after av_new_packet, which resets the packet's fields. The number advances even for a
  // packet that fails, so it stays unique.
  packet->pts = FPacketCount++;
  if (rc >= 0) rc = avcodec_send_packet(FCodecCtx, packet.get());
  if (rc < 0) {
    // The failed packet itself counts as missing, hence the wait starts one number before it.
    AwaitKeyAfter(packet->pts - 1);
    return rc;
  }
  // FHeld counts packets sent whose picture has not come out yet; DecodeFrame compares it with the
  // reorder delay.
  ++FHeld;
  ReceivePictures(ABroken);
  return 0;
}

void TZQAVCodecVideoDecoder::ReceivePictures(bool& ABroken) {
  // Reads until the codec has no more output, so that the next packet is not refused because
  // pictures are still waiting.
  for (;;) {
    std::unique_ptr<AVFrame, TFrameDeleter> frame(av_frame_alloc());
    CheckAllocated(frame.get());
    if (avcodec_receive_frame(FCodecCtx, frame.get()) < 0) return;
    FHeld = std::max(FHeld - 1, 0);
    // A concealed picture, and every picture decoded after it (which may
    // refer to it), is left out until the next key picture. Pictures decoded
    // before it that come out later stay.
    const int64_t decodedFrom = frame->pts == AV_NOPTS_VALUE ? INT64_MAX : frame->pts;
    const bool damaged = frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 ||
                         frame->format == AV_PIX_FMT_NONE;
    if (damaged) AwaitKeyAfter(decodedFrom == INT64_MAX ? FPacketCount - 1 : decodedFrom);
    // With FKeyAwaitedAfter at 7, a picture from packet 6 that comes out late passes, a non-key
    // picture from packet 8 is dropped, and a sound key picture from packet 9 passes and ends the
    // wait.
    if (damaged || (decodedFrom > FKeyAwaitedAfter && !frame->key_frame)) {
      ABroken = true;
      continue;
    }
    if (decodedFrom > FKeyAwaitedAfter) FKeyAwaitedAfter = INT64_MAX;
    // The origin is stored with the picture because the device may have changed by the time it is
    // taken from the queue.
    FPending.push_back({frame.release(), FHWDeviceType != AV_HWDEVICE_TYPE_NONE});
  }
}

void TZQAVCodecVideoDecoder::DrainAndFlush() {
  // Losses found while draining are not reported; they belong to earlier packets, not to the one
  // the caller is handling.
  bool broken = false;
  if (avcodec_send_packet(FCodecCtx, nullptr) >= 0) ReceivePictures(broken);
  // After the null packet the codec accepts no input until it is flushed. The flush also discards
  // its references, so the next pictures must begin at a key picture.
  avcodec_flush_buffers(FCodecCtx);
  FHeld = 0;
  AwaitKeyAfter(FPacketCount - 1);
}

void TZQAVCodecVideoDecoder::ChooseDecodeTarget(TZQRotationType ARotateType,
                                                const TZQAcquirePerformance* APerfData) {
  const bool wasGPU = FPerfData.Valid();
  const IZQGPUDecoderSupportPtr gpu = GPUSupport();
  const IZQDecodePerformanceManagerPtr manager = PerformanceManager();
  bool useGPU = false;
  // Rotation and deinterlacing run in the filter graph, which ToImage does not apply to device
  // surfaces, so either one rules the GPU out.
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
  // Without a manager's grant a full share is entered, because FPerfData.Valid() is how the next
  // key frame knows that the GPU is in use.
  if (useGPU && !FPerfData.Valid()) FPerfData = {TZQDecodeTarget::dtGPU, 1.0};
  if (useGPU != wasGPU) {
    // The pictures the old context holds back still come out.
    DrainAndFlush();
    CloseCodec();
    OpenCodec();
  }
  if (useGPU && !wasGPU) {
    // Needs the context just reopened above, before it has decoded a packet. If no device results,
    // that same context carries on in software.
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
  // The open context and the share in FPerfData are left alone here. At the next key frame
  // ChooseDecodeTarget sees a valid share but no wish for the GPU, so it drains, reopens in
  // software and returns the share.
  FForceSWMode = true;
}

IZQImagePtr TZQAVCodecVideoDecoder::DecodeFrame(const IZQMemPtr& Mem, TZQRotationType ARotateType,
                                                const TZQAcquirePerformance* APerfData) {
  // Another thread's key frame may change the target format: it is read only
  // under the lock. The target choice may reopen the context: it runs under
  // the lock too.
  TZQLockGuard lock(FLock.get());
  if (FAVPixelFormat == AV_PIX_FMT_NONE) return nullptr;
  // Without APerfData a packet counts as no key frame, so the decode target stays as it is.
  const bool keyFrame = APerfData && APerfData->KeyFrame;
  if (keyFrame) ChooseDecodeTarget(ARotateType, APerfData);
  if (FAVPixelFormat == AV_PIX_FMT_NONE) return nullptr;

  bool broken = false;
  int status = DecodePacket(Mem, broken);
  // A key frame that gives nothing though the decoder may hold nothing back:
  // the decoder starts afresh (what it held comes out first).
  const auto overdue = [&] { return FPending.empty() && FHeld > FCodecCtx->has_b_frames; };
  // With has_b_frames at 2 and two packets held, waiting is normal; with has_b_frames at 0, a
  // single held packet is already overdue. The retry sends the same data again under a new packet
  // number.
  if (keyFrame && status == 0 && !broken && overdue()) {
    DrainAndFlush();
    status = DecodePacket(Mem, broken);
  }
  if (status == 0 && !broken && FPending.empty() && !overdue()) return nullptr;  // held back for reordering
  if (status < 0 || broken || FPending.empty()) {
    // A picture that never came would otherwise leave FHeld too high and make later packets look
    // overdue as well.
    FHeld = std::min(FHeld, FCodecCtx->has_b_frames);
    // The last packet has number FPacketCount - 1. If that is 10, the wait starts after 9 and so
    // includes it.
    if (status == 0 && !broken) AwaitKeyAfter(FPacketCount - 2);  // this packet gave no picture
    if (FHWDeviceType != AV_HWDEVICE_TYPE_NONE) FallBackToSoftware();
    throw EZQVideoDecoderUnableToDecodeFrame();
  }
  // One picture leaves per call, oldest first; further ones stay queued for later calls or for
  // Drain.
  const TPendingPicture next = FPending.front();
  FPending.pop_front();
  std::unique_ptr<AVFrame, TFrameDeleter> frame(next.Frame);
  // A hardware device that gives no surface fails; pictures of the software
  // context drained before the device was set up pass.
  if (next.FromDevice && FHWDeviceType != AV_HWDEVICE_TYPE_NONE && frame->format != AV_PIX_FMT_DXVA2_VLD) {
    FallBackToSoftware();
    throw EZQVideoDecoderUnableToDecodeFrame();
  }
  return ToImage(frame.release(), ARotateType);
}

// Meant for the end of a stream or a break in it: returns the queued pictures followed by those
// the codec still held. Decoding afterwards has to resume with a key picture.
std::vector<IZQImagePtr> TZQAVCodecVideoDecoder::Drain(TZQRotationType ARotateType) {
  TZQLockGuard lock(FLock.get());
  DrainAndFlush();
  std::vector<IZQImagePtr> images;
  if (FAVPixelFormat == AV_PIX_FMT_NONE) {
    // With no target format nothing can be converted, so the frames are freed.
    ClearPending();
    return images;
  }
  while (!FPending.empty()) {
    AVFrame* frame = FPending.front().Frame;
    FPending.pop_front();
    images.push_back(ToImage(frame, ARotateType));
  }
  return images;
}

IZQImagePtr TZQAVCodecVideoDecoder::ToImage(AVFrame* AFrame, TZQRotationType ARotateType) {
  // Takes ownership at once, so the frame is freed on each path that throws below.
  std::unique_ptr<AVFrame, TFrameDeleter> frame(AFrame);
  const bool isSurface = frame->format == AV_PIX_FMT_DXVA2_VLD;
  if (!isSurface) {
    // Both formats have the same plane layout, so renaming lets the picture match a YUV420P target
    // without a conversion.
    if (frame->format == AV_PIX_FMT_YUVJ420P) frame->format = AV_PIX_FMT_YUV420P;
    // Rows of padding below the picture go; a picture of a larger size that
    // a stream held back before its size changed keeps all of its rows.
    const int32_t excess = frame->height - FCodecCtx->height;
    // A 1080-line picture coded in 16-line blocks arrives with 1088 rows; the excess of 8 is cut
    // off. A difference of 16 or more means another picture size.
    if (FCodecCtx->height > 0 && excess > 0 && excess < 16 && frame->width == FCodecCtx->width) {
      frame->height = FCodecCtx->height;
    }
  }
  if (FDeinterlaceMode == TZQAVCodecDeinterlaceMode::dmAuto) {
    FFilterGraph.SetDeinterlaceFilter(frame->interlaced_frame != 0);
  }
  FFilterGraph.SetRotationFilter(ARotateType);
  if (FFilterGraph.NeedToProcess()) {
    if (isSurface) throw EZQVideoDecoderUnableToDecodeFrame();
    // Process works on the bare pointer, and whatever frame it leaves there is owned again
    // afterwards.
    AVFrame* processed = frame.release();
    FFilterGraph.Process(FCodecCtx, processed);
    frame.reset(processed);
  }

  IZQImagePtr result;
  if (isSurface || (frame->format == FAVPixelFormat && FScaleDownX == 1 && FScaleDownY == 1)) {
    // This picture goes out unreduced, so FScaleDown reports 1. FScaleDownX and FScaleDownY keep
    // the requested divisor for later pictures.
    FScaleDown = 1;
    result = CreateImageFromAVFrame(frame.release(), FTargetDirectXAdapter);
  } else {
    int32_t width = frame->width / FScaleDownX;
    int32_t height = frame->height / FScaleDownY;
    // Formats with halved chroma need even sizes: a width of 1366 divided by 4 gives 341, which
    // becomes 342.
    if (width % 2) ++width;
    if (height % 2) ++height;
    result = CreateImageBySize(FPixelFormat, width, height);
    AVFrame* target = result->GetFrame();
    // Reuses the scaler while sizes and formats stay the same and replaces it when they change, so
    // the result must be stored back.
    FScaleCtx = sws_getCachedContext(FScaleCtx, frame->width, frame->height, AVPixelFormat(frame->format),
                                     width, height, FAVPixelFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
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
  // Built once, even with several threads calling. A codec that the linked FFmpeg does not include
  // leaves its entry null.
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

// Deinterlacing is disabled, which is one of the conditions for ChooseDecodeTarget to consider the
// GPU.
IZQVideoDecoderPtr CreateH264Decoder(TZQPixelFormat APixelFormat, int32_t AScaleDown) {
  return std::make_shared<TZQAVCodecVideoDecoder>(kVideoFormatH264, AVDecoders().H264, APixelFormat,
                                                  AScaleDown, TZQAVCodecDeinterlaceMode::dmDisable);
}

IZQVideoDecoderPtr CreateHEVCDecoder(TZQPixelFormat APixelFormat, int32_t AScaleDown) {
  return std::make_shared<TZQAVCodecVideoDecoder>(kVideoFormatHEVC, AVDecoders().HEVC, APixelFormat,
                                                  AScaleDown, TZQAVCodecDeinterlaceMode::dmDisable);
}

}  // namespace duzudora
