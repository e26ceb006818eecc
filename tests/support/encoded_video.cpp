/*
 * Draws numbered synthetic pictures, encodes them with an encoder chosen by name and returns the
 * packets together with the luma that went in, so that decoded pictures can be measured against
 * their source. EncodeStream draws through SourceLuma, whose result depends on its arguments
 * alone, so a caller can redraw one picture by its index. Failures are not thrown: the returned
 * stream then has no packets and a Width of 0.
 */
#include "tests/support/encoded_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace zqtest {

namespace {

// FFmpeg's free functions take the address of the pointer and null it; here that clears the
// parameter, while unique_ptr drops its own copy.
struct TContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

bool EncoderMissing(const std::string& AEncoder) {
  return avcodec_find_encoder_by_name(AEncoder.c_str()) == nullptr;
}

std::vector<uint8_t> SourceLuma(int AWidth, int AHeight, int AIndex, bool AStripes) {
  std::vector<uint8_t> luma(size_t(AWidth) * size_t(AHeight));
  if (AStripes) {
    for (int y = 0; y < AHeight; ++y) {
      // Picture 0 has 30 in its even rows and 220 in its odd ones; picture 1 has them the other
      // way round.
      std::fill_n(luma.begin() + ptrdiff_t(y) * AWidth, AWidth, uint8_t((y + AIndex) % 2 ? 220 : 30));
    }
    return luma;
  }
  // The square must fit with room to move, so AWidth has to exceed AHeight / 4. At 64 x 48 the
  // side is 12, left wraps at 52 and top at 36: picture 13 is at (0, 26), picture 18 at (20, 0).
  // Both offsets repeat together after 234 pictures.
  const int side = AHeight / 4;
  const int left = (AIndex * 4) % (AWidth - side);
  const int top = (AIndex * 2) % (AHeight - side);
  for (int y = 0; y < AHeight; ++y) {
    for (int x = 0; x < AWidth; ++x) {
      const bool inSquare = x >= left && x < left + side && y >= top && y < top + side;
      // The gradient stays darker than the square: at width 64 it runs from 32 to 189, against
      // 235.
      luma[size_t(y) * size_t(AWidth) + size_t(x)] = inSquare ? 235 : uint8_t(32 + (x * 160) / AWidth);
    }
  }
  return luma;
}

double LumaPSNR(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  // Planes that cannot be compared score 0, so a test asking for a minimum quality fails on them.
  if (A.size() != B.size() || A.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    const double d = double(A[i]) - double(B[i]);
    sum += d * d;
  }
  // Identical planes would divide by zero. One sample off by 1 in a 64 x 48 plane gives about 83
  // dB, still below this 100.
  if (sum == 0) return 100;
  return 10 * std::log10(255.0 * 255.0 * double(A.size()) / sum);
}

TEncodedStream EncodeStream(const TStreamRequest& ARequest) {
  TEncodedStream stream;
  const AVCodec* codec = avcodec_find_encoder_by_name(ARequest.Encoder.c_str());
  if (!codec) return stream;
  std::unique_ptr<AVCodecContext, TContextDeleter> ctx(avcodec_alloc_context3(codec));
  if (!ctx) return stream;
  ctx->width = ARequest.Width;
  ctx->height = ARequest.Height;
  ctx->time_base = {1, 25};
  ctx->framerate = {25, 1};
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->gop_size = ARequest.KeyInterval;
  ctx->max_b_frames = ARequest.BFrames;
  ctx->thread_count = 1;
  if (ARequest.InterlacedStripes) ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
  av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
  // Fixed key interval and closed pictures groups: every key picture starts a
  // stream of its own, as a camera's do.
  const std::string common = "keyint=" + std::to_string(ARequest.KeyInterval) +
                             ":min-keyint=" + std::to_string(ARequest.KeyInterval) + ":scenecut=0" +
                             ":bframes=" + std::to_string(ARequest.BFrames) +
                             ":qp=" + std::to_string(ARequest.Quantiser);
  // The default request gives "keyint=6:min-keyint=6:scenecut=0:bframes=0:qp=22" as the common
  // part. x265 uses open groups unless told otherwise, hence its extra open-gop=0.
  if (ARequest.Encoder == "libx265") {
    av_opt_set(ctx->priv_data, "x265-params",
               (common + ":open-gop=0:log-level=none:frame-threads=1:pools=none").c_str(), 0);
  } else {
    av_opt_set(ctx->priv_data, "x264-params", (common + ":threads=1:log=-1").c_str(), 0);
  }
  // The encoder reads its settings and private options while opening, so they all have to be set
  // before this call.
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return stream;
  std::unique_ptr<AVFrame, TFrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, TPacketDeleter> packet(av_packet_alloc());
  if (!frame || !packet) return stream;
  frame->width = ARequest.Width;
  frame->height = ARequest.Height;
  frame->format = AV_PIX_FMT_YUV420P;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return stream;
  // Takes what the encoder has ready and stops when it wants more input or has ended. The bytes
  // are copied out before the unref releases the packet's buffer.
  const auto receive = [&] {
    while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
      stream.Packets.push_back(
          {{packet->data, packet->data + packet->size}, (packet->flags & AV_PKT_FLAG_KEY) != 0});
      av_packet_unref(packet.get());
    }
  };
  for (int i = 0; i < ARequest.Pictures; ++i) {
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a buffer of its own before it is redrawn. A failure in this loop also drops the
    // packets gathered so far.
    if (av_frame_make_writable(frame.get()) < 0) return {};
    std::vector<uint8_t> luma =
        SourceLuma(ARequest.Width, ARequest.Height, ARequest.FirstPicture + i, ARequest.InterlacedStripes);
    // Rows are copied one by one because linesize may include padding beyond the width.
    for (int y = 0; y < ARequest.Height; ++y) {
      std::copy_n(luma.data() + size_t(y) * size_t(ARequest.Width), ARequest.Width,
                  frame->data[0] + y * frame->linesize[0]);
    }
    for (int p = 1; p < 3; ++p) {
      for (int y = 0; y < ARequest.Height / 2; ++y) {
        std::fill_n(frame->data[p] + y * frame->linesize[p], ARequest.Width / 2, uint8_t(p == 1 ? 110 : 150));
      }
    }
    // Timestamps count in 1/25 s units from 0 in each stream, whatever FirstPicture is.
    frame->pts = i;
    frame->interlaced_frame = ARequest.InterlacedStripes ? 1 : 0;
    frame->top_field_first = frame->interlaced_frame;
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0) return {};
    stream.Luma.push_back(std::move(luma));
    receive();
  }
  // A null frame starts draining: pictures the encoder held back, for B-frames for instance, come
  // out in the last receive.
  avcodec_send_frame(ctx.get(), nullptr);
  receive();
  stream.Width = ARequest.Width;
  stream.Height = ARequest.Height;
  return stream;
}

}  // namespace zqtest
