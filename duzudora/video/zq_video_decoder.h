#pragma once
// The FFmpeg video decoder: one encoded frame in, one IZQImage out, decoded
// in software or, where the GPU support and the performance manager allow it,
// on the GPU; each frame passes the filter graph (deinterlacing, rotation)
// and is scaled down or converted into the pixel format asked for.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
struct AVCodec;
struct AVCodecContext;
struct SwsContext;
}

#include "duzudora/core/zq_mem.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_av_codec.h"
#include "duzudora/video/zq_av_filter_graph.h"
#include "duzudora/video/zq_image.h"

namespace duzudora {

using TZQVideoFormat = int32_t;
inline constexpr TZQVideoFormat kVideoFormatH264 = 0x8002;
inline constexpr TZQVideoFormat kVideoFormatHEVC = 0x8008;

enum class TZQAVCodecDeinterlaceMode : uint8_t { dmAuto, dmDisable, dmEnable };
enum class TZQDecodeTarget : uint8_t { dtCPU, dtGPU };

struct TZQAcquirePerformanceResult {
  TZQDecodeTarget Target = TZQDecodeTarget::dtCPU;
  double AllocatedPI = 0;
  static TZQAcquirePerformanceResult Unknown() { return {}; }
  bool Valid() const { return AllocatedPI != 0; }
};

struct TZQAcquirePerformance {
  double FPS = 0;
  bool KeyFrame = false;
  TSize Resolution;
  TZQVideoFormat VideoFormat = 0;
  double BandWidthMbps = 0;

  // Nothing known: format -1, everything else 0 (KeyFrame false).
  static TZQAcquirePerformance Unknown();
  static TZQAcquirePerformance New(TZQVideoFormat AVideoFormat, const TSize& AResolution, double AFPS,
                                   double ABandWidthMbps, bool AKeyFrame);
  // "Format: ...; Resolution: WxH; FPS: ...; BW: ...Mbps" to the debugger output.
  void Log() const;
};

// The GPU decoding support the decoder asks (its own unit fills it; the
// default answers that no GPU decoder can be used).
class IZQGPUDecoderSupport {
 public:
  virtual ~IZQGPUDecoderSupport() = default;
  virtual bool CanUseDecoder(TZQPixelFormat APixelFormat) = 0;
  virtual bool Forced() = 0;
  // Sets up a hardware device on the context; AV_HWDEVICE_TYPE_NONE when
  // none. May replace APixelFormat by the software image format.
  virtual AVHWDeviceType SetupDecoder(int32_t AAdapter, TZQVideoFormat AVideoFormat,
                                      TZQPixelFormat& APixelFormat, AVCodecContext* ACodecCtx) = 0;
};
using IZQGPUDecoderSupportPtr = std::shared_ptr<IZQGPUDecoderSupport>;
// Null puts the default back; returns the previous one.
IZQGPUDecoderSupportPtr SetGPUDecoderSupport(IZQGPUDecoderSupportPtr ASupport);

// Grants shares of GPU decoding; none is installed by default.
class IZQDecodePerformanceManager {
 public:
  virtual ~IZQDecodePerformanceManager() = default;
  virtual void Acquire(TZQAcquirePerformanceResult& AResult, const TZQAcquirePerformance* APerf) = 0;
  virtual void Release(TZQAcquirePerformanceResult& AResult) = 0;
};
using IZQDecodePerformanceManagerPtr = std::shared_ptr<IZQDecodePerformanceManager>;
IZQDecodePerformanceManagerPtr SetDecodePerformanceManager(IZQDecodePerformanceManagerPtr AManager);

class IZQVideoDecoder {
 public:
  virtual ~IZQVideoDecoder() = default;
  virtual TZQVideoFormat GetVideoFormat() = 0;
  virtual int32_t GetScaleDown() = 0;
  virtual void SetTargetDirectXAdapter(int32_t AAdapter) = 0;
  // Null when the decoder's pixel format has no FFmpeg form, or while a
  // stream with B-frames fills the decoder's reorder delay (the picture comes
  // out with a later frame or from Drain). Raises
  // EZQVideoDecoderUnableToDecodeFrame when the frame gives no picture or a
  // damaged one; pictures then come again from the next key frame.
  virtual IZQImagePtr DecodeFrame(const IZQMemPtr& Mem, TZQRotationType ARotateType,
                                  const TZQAcquirePerformance* APerfData) = 0;
  // At the end of a stream: the pictures the decoder still holds back, in
  // display order. The decoder then waits for a key frame of a new stream.
  virtual std::vector<IZQImagePtr> Drain(TZQRotationType ARotateType) = 0;
};
using IZQVideoDecoderPtr = std::shared_ptr<IZQVideoDecoder>;

class TZQAVCodecVideoDecoder : public IZQVideoDecoder {
 public:
  TZQAVCodecVideoDecoder(TZQVideoFormat AVideoFormat, const AVCodec* ACodec, TZQPixelFormat APixelFormat,
                         int32_t AScaleDown, TZQAVCodecDeinterlaceMode ADeinterlaceMode);
  ~TZQAVCodecVideoDecoder() override;
  TZQAVCodecVideoDecoder(const TZQAVCodecVideoDecoder&) = delete;
  TZQAVCodecVideoDecoder& operator=(const TZQAVCodecVideoDecoder&) = delete;

  TZQVideoFormat GetVideoFormat() override { return FVideoFormat; }
  int32_t GetScaleDown() override { return FScaleDown; }
  void SetTargetDirectXAdapter(int32_t AAdapter) override { FTargetDirectXAdapter = AAdapter; }
  // Clamped to 1..8.
  virtual void SetScaleDown(int32_t AScaleDown);
  IZQImagePtr DecodeFrame(const IZQMemPtr& Mem, TZQRotationType ARotateType,
                          const TZQAcquirePerformance* APerfData) override;
  std::vector<IZQImagePtr> Drain(TZQRotationType ARotateType) override;

  bool ForceSWMode() const { return FForceSWMode; }
  AVHWDeviceType HWDeviceType() const { return FHWDeviceType; }
  TZQPixelFormat PixelFormat() const { return FPixelFormat; }

 private:
  void OpenCodec();
  void CloseCodec();
  // Sends the packet (null: the end of the stream) and moves every picture
  // that comes out to FPending; ABroken is set when a damaged picture was
  // left out. Returns FFmpeg's status.
  int DecodePacket(const IZQMemPtr& AMem, bool& ABroken);
  void ReceivePictures(bool& ABroken);
  // Takes the held-back pictures out, then empties the decoder for a new stream.
  void DrainAndFlush();
  void ClearPending();
  IZQImagePtr ToImage(AVFrame* AFrame, TZQRotationType ARotateType);
  void ChooseDecodeTarget(TZQRotationType ARotateType, const TZQAcquirePerformance* APerfData);
  void FallBackToSoftware();

  std::shared_ptr<TCriticalSection> FLock;
  const AVCodec* FAVCodec = nullptr;
  AVCodecContext* FCodecCtx = nullptr;
  SwsContext* FScaleCtx = nullptr;
  TZQAcquirePerformanceResult FPerfData;
  int32_t FScaleDown = 1;
  int32_t FScaleDownX = 1;
  int32_t FScaleDownY = 1;
  bool FForceSWMode = false;
  TZQVideoFormat FVideoFormat = 0;
  TZQPixelFormat FPixelFormat = kZQPixelFormatNone;
  TZQAVFilterGraph FFilterGraph;
  AVHWDeviceType FHWDeviceType = AV_HWDEVICE_TYPE_NONE;
  AVPixelFormat FAVPixelFormat = AV_PIX_FMT_NONE;
  TZQAVCodecDeinterlaceMode FDeinterlaceMode = TZQAVCodecDeinterlaceMode::dmDisable;
  TZQPixelFormat FOriginalPixelFormat = kZQPixelFormatNone;
  int32_t FTargetDirectXAdapter = -1;
  TZQPixelFormat FOriginalSWPixelFormat = kZQPixelFormatNone;
  // Decoded pictures not handed out yet, in display order (frames owned).
  struct TPendingPicture {
    AVFrame* Frame;
    bool FromDevice;  // decoded with a hardware device set up
  };
  std::deque<TPendingPicture> FPending;
  // Packets whose pictures the decoder still holds back for reordering.
  int32_t FHeld = 0;
  // Packets sent so far; each packet's number goes with it as its pts, so
  // that a picture tells which packet it was decoded from.
  int64_t FPacketCount = 0;
  // Pictures decoded from a later packet than this one are left out until a
  // key picture comes (set at the start, after a reset and after damage);
  // INT64_MAX when none is awaited.
  int64_t FKeyAwaitedAfter = -1;
  // Something decoded from packets after APacket may rest on damage.
  void AwaitKeyAfter(int64_t APacket) { FKeyAwaitedAfter = std::min(FKeyAwaitedAfter, APacket); }
};

// The FFmpeg decoders looked up while the program starts (null where this
// FFmpeg has none).
struct TZQAVDecoders {
  const AVCodec* MPEG4 = nullptr;
  const AVCodec* H264 = nullptr;
  const AVCodec* HEVC = nullptr;
  const AVCodec* MJPEG = nullptr;
  const AVCodec* MPEG2 = nullptr;
  const AVCodec* H263 = nullptr;
  const AVCodec* H264Encoder = nullptr;
};
const TZQAVDecoders& AVDecoders();

IZQVideoDecoderPtr CreateH264Decoder(TZQPixelFormat APixelFormat, int32_t AScaleDown);
IZQVideoDecoderPtr CreateHEVCDecoder(TZQPixelFormat APixelFormat, int32_t AScaleDown);

}  // namespace duzudora
