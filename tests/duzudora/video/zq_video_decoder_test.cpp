/*
 * Checks TZQAVCodecVideoDecoder by encoding small synthetic streams in memory with FFmpeg and
 * decoding them again. Encode makes the packets, MemOf passes their bytes on, and DecodeFrame
 * gives back a picture whose size, format, rotation or luma is compared. A P picture is rebuilt
 * from earlier ones, so the single-threaded tests start a decoder at a key frame before giving it
 * one. The later tests install counting fakes for GPU support and the performance manager, to see
 * when hardware is tried and whether granted shares are given back.
 */
#include "duzudora/video/zq_video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include "tests/duzudora/video/mem_of.h"
#include "tests/support/debug_output_capture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace duzudora {
namespace {

TEST(ZQAcquirePerformance, UnknownNewAndTheLogLine) {
  const TZQAcquirePerformance unknown = TZQAcquirePerformance::Unknown();
  EXPECT_EQ(unknown.VideoFormat, -1);
  EXPECT_EQ(unknown.FPS, 0);
  EXPECT_EQ(unknown.BandWidthMbps, 0);
  EXPECT_EQ(unknown.Resolution, (TSize{0, 0}));

  const TZQAcquirePerformance perf =
      TZQAcquirePerformance::New(kVideoFormatH264, {1920, 1080}, 25, 4.5, true);
  EXPECT_EQ(perf.VideoFormat, kVideoFormatH264);
  EXPECT_EQ(perf.Resolution, (TSize{1920, 1080}));
  EXPECT_EQ(perf.FPS, 25);
  EXPECT_EQ(perf.BandWidthMbps, 4.5);
  EXPECT_TRUE(perf.KeyFrame);

  TDebugOutputCapture capture;
  perf.Log();
  unknown.Log();
  const std::string text = capture.Take();
  EXPECT_NE(text.find("Format: 32770; Resolution: 1920x1080; FPS: 25.00; BW: 4.50Mbps"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Format: -1; Resolution: 0x0; FPS: 0.00; BW: 0.00Mbps"), std::string::npos) << text;
}

struct TEncoded {
  std::vector<uint8_t> bytes;
  bool key = false;
};

// `count` frames of a moving gradient, encoded with FFmpeg's own encoder
// (I/P only: every packet carries one picture).
// With `stripes`, luma rows alternate dark and light and swap every frame
// (the pattern of moving fields); `interlaced` marks the stream interlaced.
std::vector<TEncoded> Encode(AVCodecID id, int w, int h, int count, int gop, bool stripes = false,
                             bool interlaced = false) {
  const AVCodec* codec = avcodec_find_encoder(id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = w;
  ctx->height = h;
  ctx->time_base = {1, 25};
  ctx->pix_fmt = id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  ctx->gop_size = gop;
  // Without B frames the packets come out in display order, so packet i holds picture i.
  ctx->max_b_frames = 0;
  if (interlaced) ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVFrame* frame = av_frame_alloc();
  frame->width = w;
  frame->height = h;
  frame->format = ctx->pix_fmt;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  std::vector<TEncoded> out;
  const auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      // The bytes are copied out because av_packet_unref drops the packet's buffer before the next
      // receive.
      out.push_back({{packet->data, packet->data + packet->size}, (packet->flags & AV_PKT_FLAG_KEY) != 0});
      av_packet_unref(packet);
    }
  };
  for (int i = 0; i < count; ++i) {
    // The encoder may still hold a reference to the buffer sent in the last round; this gives the
    // frame a private one before its pixels are overwritten.
    av_frame_make_writable(frame);
    for (int p = 0; p < 3; ++p) {
      const int rows = p == 0 ? h : h / 2;
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < frame->linesize[p]; ++x) {
          // Row 0 is 30 in frame 0 and 220 in frame 1, row 1 the reverse. The gradient instead
          // wraps at 256 through its cast: x 200, y 50, i 2 gives 258, stored as 2.
          const uint8_t stripe = (y + i) % 2 ? 220 : 30;
          frame->data[p][y * frame->linesize[p] + x] =
              stripes ? (p == 0 ? stripe : 128) : uint8_t(x + y + 4 * i);
        }
      }
    }
    frame->pts = i;
    avcodec_send_frame(ctx, frame);
    drain();
  }
  // A null frame starts the flush: the encoder gives out the packets it still holds, and they must
  // be drained before the context is freed.
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

std::shared_ptr<TZQAVCodecVideoDecoder> Mpeg4Decoder(
    TZQPixelFormat format, int32_t scaleDown,
    TZQAVCodecDeinterlaceMode mode = TZQAVCodecDeinterlaceMode::dmDisable) {
  // The streams are MPEG-4, so the MPEG4 entry is what has to match them; the H.264 format value
  // does not stop the decoding.
  return std::make_shared<TZQAVCodecVideoDecoder>(kVideoFormatH264, AVDecoders().MPEG4, format, scaleDown,
                                                  mode);
}

TEST(ZQVideoDecoder, ScaleDownClampsAndSizes) {
  auto decoder = Mpeg4Decoder(2, 1);
  for (auto [in, out] :
       {std::pair{0, 1}, std::pair{-3, 1}, std::pair{1, 1}, std::pair{8, 8}, std::pair{9, 8}}) {
    decoder->SetScaleDown(in);
    EXPECT_EQ(decoder->GetScaleDown(), out);
  }
  // The expected sizes are even. They match the integer quotient, raised by one where it is odd:
  // 320/3 gives 106 and 176/3 gives 58, while 322/2 = 161 becomes 162 and 178/2 = 89 becomes 90.
  const struct {
    int w, h, scale, outW, outH;
  } sizes[] = {{320, 176, 4, 80, 44}, {320, 176, 3, 106, 58}, {322, 178, 2, 162, 90}};
  for (const auto& s : sizes) {
    const auto stream = Encode(AV_CODEC_ID_MPEG4, s.w, s.h, 1, 1);
    auto d = Mpeg4Decoder(2, s.scale);
    TZQAcquirePerformance perf;
    perf.KeyFrame = true;
    IZQImagePtr image = d->DecodeFrame(MemOf(stream[0].bytes), TZQRotationType::rt0, &perf);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), s.outW) << s.w << "/" << s.scale;
    EXPECT_EQ(image->GetHeight(), s.outH);
  }
}

TEST(ZQVideoDecoder, EveryPacketGivesItsPicture) {
  const auto stream = Encode(AV_CODEC_ID_MPEG4, 64, 48, 7, 3);
  ASSERT_EQ(stream.size(), 7u);
  const struct {
    TZQPixelFormat code;
    int32_t scale;
    TZQRotationType rotation;
    int w, h;
  } cases[] = {
      {2, 1, TZQRotationType::rt0, 64, 48},
      {4, 2, TZQRotationType::rt0, 32, 24},
      {1, 1, TZQRotationType::rt90, 48, 64},
      {8, 1, TZQRotationType::rt180, 64, 48},
  };
  for (const auto& c : cases) {
    // One decoder serves the whole stream of a case, because P pictures need the ones decoded
    // before them; a new one per case keeps reference pictures apart.
    auto decoder = Mpeg4Decoder(c.code, c.scale);
    for (const TEncoded& packet : stream) {
      TZQAcquirePerformance perf;
      perf.KeyFrame = packet.key;
      IZQImagePtr image = decoder->DecodeFrame(MemOf(packet.bytes), c.rotation, &perf);
      // No call may answer null to wait for more input, not even the first; a decoder that held
      // pictures back would fail here.
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->GetPixelFormat(), c.code);
      EXPECT_EQ(image->GetWidth(), c.w);
      EXPECT_EQ(image->GetHeight(), c.h);
      EXPECT_EQ(image->GetRotateType(), c.rotation);
    }
  }
}

// Luma of every picture of a stream, decoded with one deinterlace mode;
// `flags` receives each decoded frame's interlaced_frame.
std::vector<std::vector<uint8_t>> DecodeLuma(const std::vector<TEncoded>& stream,
                                             TZQAVCodecDeinterlaceMode mode, std::vector<int>& flags) {
  // Format 8 without scaling or turning needs no conversion, so a difference between two runs
  // comes from the deinterlace mode and not from colour conversion or resizing.
  auto decoder = Mpeg4Decoder(8, 1, mode);
  std::vector<std::vector<uint8_t>> pictures;
  for (const TEncoded& packet : stream) {
    TZQAcquirePerformance perf;
    perf.KeyFrame = packet.key;
    IZQImagePtr image = decoder->DecodeFrame(MemOf(packet.bytes), TZQRotationType::rt0, &perf);
    EXPECT_NE(image, nullptr);
    // EXPECT_NE does not leave the function. Breaking avoids the null image, and the shorter
    // result then fails the caller's size check.
    if (!image) break;
    const AVFrame* f = image->GetFrame();
    flags.push_back(f->interlaced_frame);
    std::vector<uint8_t> luma;
    for (int y = 0; y < f->height; ++y)
      luma.insert(luma.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + f->width);
    pictures.push_back(std::move(luma));
  }
  return pictures;
}

TEST(ZQVideoDecoder, AutomaticDeinterlacingFollowsTheFrames) {
  for (bool interlaced : {false, true}) {
    // Both rounds use the striped pattern, so the pictures look combed either way and the
    // interlaced mark is what may change the result.
    const auto stream = Encode(AV_CODEC_ID_MPEG4, 64, 48, 4, 4, true, interlaced);
    std::vector<int> plainFlags, autoFlags;
    const auto plain = DecodeLuma(stream, TZQAVCodecDeinterlaceMode::dmDisable, plainFlags);
    const auto automatic = DecodeLuma(stream, TZQAVCodecDeinterlaceMode::dmAuto, autoFlags);
    ASSERT_EQ(plain.size(), stream.size());
    ASSERT_EQ(automatic.size(), stream.size());
    // Confirms that the encoder really set or left out the mark on which the comparison below
    // rests.
    EXPECT_EQ(plainFlags, std::vector<int>(stream.size(), interlaced ? 1 : 0));
    // Progressive frames pass untouched; interlaced ones go through yadif,
    // which rebuilds the moving field.
    for (size_t i = 1; i < stream.size(); ++i) {
      if (interlaced) {
        EXPECT_NE(automatic[i], plain[i]) << i;
      } else {
        EXPECT_EQ(automatic[i], plain[i]) << i;
      }
    }
  }
}

TEST(ZQVideoDecoder, PassThroughHandsOverTheDecodersFrame) {
  const auto stream = Encode(AV_CODEC_ID_MPEG4, 64, 48, 1, 1);
  auto decoder = Mpeg4Decoder(8, 1);
  IZQImagePtr image = decoder->DecodeFrame(MemOf(stream[0].bytes), TZQRotationType::rt0, nullptr);
  ASSERT_NE(image, nullptr);
  // A decoded frame carries its packet's size; a converted copy would not.
  EXPECT_EQ(image->GetFrame()->pkt_size, int(stream[0].bytes.size()));

  // MJPEG decodes to YUVJ420P, which reads as YUV420P: passed through too.
  const auto jpeg = Encode(AV_CODEC_ID_MJPEG, 64, 48, 1, 1);
  auto mjpeg = std::make_shared<TZQAVCodecVideoDecoder>(0, AVDecoders().MJPEG, 8, 1,
                                                        TZQAVCodecDeinterlaceMode::dmDisable);
  IZQImagePtr picture = mjpeg->DecodeFrame(MemOf(jpeg[0].bytes), TZQRotationType::rt0, nullptr);
  ASSERT_NE(picture, nullptr);
  // Treating YUVJ420P as a different format would force a conversion, and the packet size checked
  // next would be lost.
  EXPECT_EQ(picture->GetAVPixelFormat(), AV_PIX_FMT_YUV420P);
  EXPECT_EQ(picture->GetFrame()->pkt_size, int(jpeg[0].bytes.size()));

  auto unmapped = Mpeg4Decoder(6, 1);
  EXPECT_EQ(unmapped->DecodeFrame(MemOf(stream[0].bytes), TZQRotationType::rt0, nullptr), nullptr);
}

TEST(ZQVideoDecoder, CorruptPacketRaisesAndTheNextKeyFrameDecodes) {
  const auto stream = Encode(AV_CODEC_ID_MPEG4, 64, 48, 4, 3);
  auto decoder = Mpeg4Decoder(2, 1);
  // A run of 0x5A cannot contain the 00 00 01 prefix of an MPEG-4 start code, so there is no
  // picture to find.
  const std::vector<uint8_t> garbage(40, 0x5A);
  EXPECT_THROW(decoder->DecodeFrame(MemOf(garbage), TZQRotationType::rt0, nullptr),
               EZQVideoDecoderUnableToDecodeFrame);
  EXPECT_THROW(decoder->DecodeFrame(GetDefaultZQMem(), TZQRotationType::rt0, nullptr),
               EZQVideoDecoderUnableToDecodeFrame);
  // The same decoder goes on after both failures: they must not leave it unable to start at a key
  // frame.
  TZQAcquirePerformance key;
  key.KeyFrame = true;
  EXPECT_NE(decoder->DecodeFrame(MemOf(stream[0].bytes), TZQRotationType::rt0, &key), nullptr);
  EXPECT_NE(decoder->DecodeFrame(MemOf(stream[1].bytes), TZQRotationType::rt0, nullptr), nullptr);
}

// ---- the target choice over scripted seams ---------------------------------------

struct TScriptedGPU : IZQGPUDecoderSupport {
  // These are atomic because the threaded test writes and reads the fakes' state from two threads.
  std::atomic<bool> can{true};
  std::atomic<bool> forced{false};
  std::atomic<int> setups{0};
  bool CanUseDecoder(TZQPixelFormat) override { return can; }
  bool Forced() override { return forced; }
  AVHWDeviceType SetupDecoder(int32_t, TZQVideoFormat, TZQPixelFormat&, AVCodecContext* ctx) override {
    EXPECT_NE(ctx, nullptr);
    ++setups;
    return AV_HWDEVICE_TYPE_DXVA2;  // but the context stays a software one
  }
};

struct TScriptedManager : IZQDecodePerformanceManager {
  std::atomic<bool> grant{true};
  std::atomic<int> acquired{0};
  std::atomic<int> released{0};
  void Acquire(TZQAcquirePerformanceResult& r, const TZQAcquirePerformance*) override {
    // A result that already holds a share is left alone and not counted twice. With grant off it
    // stays as it was, which the decoder takes as a refusal.
    if (r.Valid() || !grant) return;
    r = {TZQDecodeTarget::dtGPU, 0.5};
    ++acquired;
  }
  void Release(TZQAcquirePerformanceResult& r) override {
    if (r.Valid()) ++released;
    r = {};
  }
};

// Installs both fakes for a test and puts the previous ones back afterwards. Decoders are locals
// of the test bodies, so they are destroyed, and can give back their shares, before TearDown
// changes the manager.
class DecodeTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousGPU_ = SetGPUDecoderSupport(gpu);
    previousManager_ = SetDecodePerformanceManager(manager);
  }
  void TearDown() override {
    SetGPUDecoderSupport(previousGPU_);
    SetDecodePerformanceManager(previousManager_);
  }
  std::shared_ptr<TScriptedGPU> gpu = std::make_shared<TScriptedGPU>();
  std::shared_ptr<TScriptedManager> manager = std::make_shared<TScriptedManager>();
  const std::vector<TEncoded> stream = Encode(AV_CODEC_ID_MPEG4, 32, 32, 6, 2);

 private:
  IZQGPUDecoderSupportPtr previousGPU_;
  IZQDecodePerformanceManagerPtr previousManager_;
};

TEST_F(DecodeTargetTest, GPUWantedOnlyUnderItsConditions) {
  // The first row meets every condition and each later row breaks one: usable decoder, adapter
  // number, rotation, deinterlacing.
  const struct {
    bool can;
    int32_t adapter;
    TZQRotationType rotation;
    TZQAVCodecDeinterlaceMode mode;
    bool wanted;
  } cases[] = {
      {true, 0, TZQRotationType::rt0, TZQAVCodecDeinterlaceMode::dmDisable, true},
      {false, 0, TZQRotationType::rt0, TZQAVCodecDeinterlaceMode::dmDisable, false},
      {true, -1, TZQRotationType::rt0, TZQAVCodecDeinterlaceMode::dmDisable, false},
      {true, 0, TZQRotationType::rt90, TZQAVCodecDeinterlaceMode::dmDisable, false},
      {true, 0, TZQRotationType::rt0, TZQAVCodecDeinterlaceMode::dmAuto, false},
  };
  for (const auto& c : cases) {
    gpu->can = c.can;
    gpu->setups = 0;
    auto decoder = Mpeg4Decoder(2, 1, c.mode);
    decoder->SetTargetDirectXAdapter(c.adapter);
    TZQAcquirePerformance notKey;  // only frames marked as key frames switch
    // Packet 0 is a key packet in the stream, yet no device is set up: the KeyFrame field decides,
    // not the packet's contents.
    EXPECT_NO_THROW(decoder->DecodeFrame(MemOf(stream[0].bytes), c.rotation, &notKey));
    EXPECT_EQ(gpu->setups, 0);
    TZQAcquirePerformance key;
    key.KeyFrame = true;
    if (c.wanted) {
      // The scripted device gives software frames: one failure, then software for good.
      EXPECT_THROW(decoder->DecodeFrame(MemOf(stream[0].bytes), c.rotation, &key),
                   EZQVideoDecoderUnableToDecodeFrame);
      EXPECT_TRUE(decoder->ForceSWMode());
      EXPECT_EQ(decoder->HWDeviceType(), AV_HWDEVICE_TYPE_NONE);
      // The packet that failed must now decode in software. Packet 2 shows that a later key frame
      // does not go back to hardware, so setups stays 1.
      EXPECT_NE(decoder->DecodeFrame(MemOf(stream[0].bytes), c.rotation, &key), nullptr);
      EXPECT_NE(decoder->DecodeFrame(MemOf(stream[2].bytes), c.rotation, &key), nullptr);
      EXPECT_EQ(gpu->setups, 1);
    } else {
      EXPECT_NE(decoder->DecodeFrame(MemOf(stream[0].bytes), c.rotation, &key), nullptr);
      EXPECT_EQ(gpu->setups, 0);
      EXPECT_FALSE(decoder->ForceSWMode());
    }
  }
  EXPECT_EQ(manager->acquired, manager->released);
}

TEST_F(DecodeTargetTest, SharesPairUpAlsoInTheDestructor) {
  gpu->can = false;  // the manager is asked, the device never set up
  {
    auto decoder = Mpeg4Decoder(2, 1);
    decoder->SetTargetDirectXAdapter(0);
    TZQAcquirePerformance key;
    key.KeyFrame = true;
    decoder->DecodeFrame(MemOf(stream[0].bytes), TZQRotationType::rt0, &key);
  }
  // grant is still true, so a request with an empty result would have counted. Zero shows that no
  // share is taken while the GPU decoder cannot be used.
  EXPECT_EQ(manager->acquired, 0);
  gpu->can = true;
  manager->grant = false;
  {
    auto decoder = Mpeg4Decoder(2, 1);
    decoder->SetTargetDirectXAdapter(0);
    TZQAcquirePerformance key;
    key.KeyFrame = true;
    EXPECT_NE(decoder->DecodeFrame(MemOf(stream[0].bytes), TZQRotationType::rt0, &key), nullptr);
    EXPECT_EQ(gpu->setups, 0);  // no share granted: software
    manager->grant = true;
    // A refused share is not final, unlike a failed hardware decode: this key frame asks again,
    // gets its share and then fails.
    EXPECT_THROW(decoder->DecodeFrame(MemOf(stream[2].bytes), TZQRotationType::rt0, &key),
                 EZQVideoDecoderUnableToDecodeFrame);
    EXPECT_EQ(manager->acquired, 1);
  }
  // Checked after the scope, so it holds whether the share came back at the failure or in the
  // destructor.
  EXPECT_EQ(manager->released, 1);
}

TEST_F(DecodeTargetTest, TwoThreadsDecodeWhileKeyFramesFlipTheTarget) {
  auto decoder = Mpeg4Decoder(2, 2);
  decoder->SetTargetDirectXAdapter(0);
  std::atomic<int> pictures{0};
  const auto run = [&](int seed) {
    for (int i = 0; i < 60; ++i) {
      const TEncoded& packet = stream[size_t((i + seed) % stream.size())];
      TZQAcquirePerformance perf;
      perf.KeyFrame = packet.key;
      // On for i 0 and 1, off for 2 and 3, and so on. Both threads write this flag, so it may
      // change again before the decode.
      gpu->forced = (i % 4) < 2;
      // Failures are expected from the scripted device and the mixed packet order. An exception
      // leaving a std::thread function would end the process.
      try {
        if (decoder->DecodeFrame(MemOf(packet.bytes), TZQRotationType::rt0, &perf)) ++pictures;
      } catch (const EZQVideoDecoderUnableToDecodeFrame&) {
      }
    }
  };
  std::thread a(run, 0), b(run, 3);
  a.join();
  b.join();
  // The number of pictures depends on thread timing, so just one is asked for.
  EXPECT_GT(pictures, 0);
}

}  // namespace
}  // namespace duzudora
