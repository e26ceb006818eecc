// DecodeFrame on a 1080p MPEG-4 stream (pass-through and scaled by 2) beside a
// bare send/receive loop (with sws_scale for the scaled case); 1080p I/P H.264
// and HEVC streams through CreateH264Decoder / CreateHEVCDecoder into the
// program-side picture beside a bare send/receive loop into an AVFrame; yadif and
// transpose through the filter graph, and the rebuild after a switch change,
// beside a bare libavfilter graph of the same filters. Rates in frames.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "duzudora/video/zq_video_decoder.h"
#include "tests/support/encoded_video.h"

namespace {

using namespace duzudora;

using TPacket = zqtest::TEncodedPacket;

const std::vector<TPacket>& Stream() {
  // Encoded on the first call and kept, so later benchmarks share the same packets and the
  // encoding lies outside the timed loops.
  static const std::vector<TPacket> stream = [] {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = 1920;
    ctx->height = 1080;
    ctx->time_base = {1, 25};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = 5;
    ctx->max_b_frames = 0;
    ctx->bit_rate = 8000000;
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* f = av_frame_alloc();
    f->width = 1920;
    f->height = 1080;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 0);
    AVPacket* p = av_packet_alloc();
    std::vector<TPacket> out;
    // Ten pictures and one extra round: the eleventh sends a null frame, which makes the encoder
    // give out the packets it still holds.
    for (int i = 0; i <= 10; ++i) {
      if (i < 10) {
        // The encoder may still hold a reference to the last picture's buffer. This call then
        // gives f a buffer of its own, so the data pointers must be read afresh after it.
        av_frame_make_writable(f);
        for (int pl = 0; pl < 3; ++pl) {
          for (int y = 0; y < (pl ? 540 : 1080); ++y) {
            for (int x = 0; x < f->linesize[pl]; ++x)
              f->data[pl][y * f->linesize[pl] + x] = uint8_t(x + y * 2 + i * 7);
          }
        }
        f->pts = i;
        avcodec_send_frame(ctx, f);
      } else {
        avcodec_send_frame(ctx, nullptr);
      }
      while (avcodec_receive_packet(ctx, p) == 0) {
        out.push_back({{p->data, p->data + p->size}, (p->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(p);
      }
    }
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return out;
  }();
  return stream;
}

// The packets through one of the program's decoders, each into a picture.
void OursDecode(benchmark::State& state, IZQVideoDecoder& decoder, const std::vector<TPacket>& stream) {
  // The packets are copied into the program's memory before timing, so this copy is not measured.
  // packets[i] and stream[i] stay matched by index, which the key flag below relies on.
  std::vector<IZQMemPtr> packets;
  for (const auto& p : stream) {
    packets.push_back(GetDefaultZQMem());
    WriteToZQMem(packets.back(), p.Bytes.data(), int32_t(p.Bytes.size()));
  }
  for (auto _ : state) {
    // Each iteration plays the whole stream through the same decoder; the stream begins with a key
    // frame, so it can follow its own end.
    for (size_t i = 0; i < packets.size(); ++i) {
      TZQAcquirePerformance perf;
      perf.KeyFrame = stream[i].Key;
      benchmark::DoNotOptimize(decoder.DecodeFrame(packets[i], TZQRotationType::rt0, &perf));
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(packets.size()));
}

// The same packets through a bare send/receive loop into one AVFrame (and,
// with a scale, sws_scale into a frame of its own).
void BareDecode(benchmark::State& state, AVCodecID id, const std::vector<TPacket>& stream, int scale) {
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  for (auto _ : state) {
    for (const auto& p : stream) {
      // av_new_packet adds the zeroed padding that decoders need behind the data, which the vector
      // does not have. The decoder takes its own reference if it needs the data longer, so the
      // packet can be released right after sending.
      av_new_packet(packet, int(p.Bytes.size()));
      std::copy(p.Bytes.begin(), p.Bytes.end(), packet->data);
      avcodec_send_packet(ctx, packet);
      av_packet_unref(packet);
      // No picture for this packet is not treated as an error: the decoder may hold it back and
      // give it out after a later packet. The packet still counts in the item rate.
      if (avcodec_receive_frame(ctx, frame) < 0) continue;
      benchmark::DoNotOptimize(frame->data[0]);
      if (scale > 1) {
        AVFrame* out = av_frame_alloc();
        out->width = frame->width / scale;
        out->height = frame->height / scale;
        out->format = AV_PIX_FMT_YUV420P;
        // Alignment 1 gives rows without padding: at scale 2 the luma rows are 960 bytes and the
        // chroma rows 480.
        av_frame_get_buffer(out, 1);
        // The context is reused while sizes, formats and flags stay the same, so here it is built
        // for the first picture. On a change the call frees the old one, which is why its result
        // goes back into sws.
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), out->width,
                                   out->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
        av_frame_free(&out);
      }
      av_frame_unref(frame);
    }
  }
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  state.SetItemsProcessed(state.iterations() * int64_t(stream.size()));
}

void Ours(benchmark::State& state, int scale) {
  TZQAVCodecVideoDecoder decoder(0, AVDecoders().MPEG4, 8, scale, TZQAVCodecDeinterlaceMode::dmDisable);
  OursDecode(state, decoder, Stream());
}

void Bare(benchmark::State& state, int scale) { BareDecode(state, AV_CODEC_ID_MPEG4, Stream(), scale); }

void Ours_Decode1080p(benchmark::State& s) { Ours(s, 1); }
void Bare_Decode1080p(benchmark::State& s) { Bare(s, 1); }
void Ours_Decode1080pHalf(benchmark::State& s) { Ours(s, 2); }
void Bare_Decode1080pHalf(benchmark::State& s) { Bare(s, 2); }
BENCHMARK(Ours_Decode1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(Bare_Decode1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Decode1080pHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(Bare_Decode1080pHalf)->Unit(benchmark::kMillisecond);

// ---- H.264 and HEVC -------------------------------------------------------------

// Ten 1080p pictures, a key frame every five, no B-frames (a live camera's stream).
const zqtest::TEncodedStream& H26xStream(const char* AEncoder) {
  static std::map<std::string, zqtest::TEncodedStream> streams;
  auto it = streams.find(AEncoder);
  // A failed encoding is kept too, as a stream without packets, so it is not tried again.
  // References into a std::map survive later insertions, so callers may hold on to the result.
  if (it != streams.end()) return it->second;
  zqtest::TStreamRequest r;
  r.Encoder = AEncoder;
  r.Width = 1920;
  r.Height = 1080;
  r.Pictures = 10;
  r.KeyInterval = 5;
  return streams.emplace(AEncoder, zqtest::EncodeStream(r)).first->second;
}

void OursH26x(benchmark::State& state, const char* encoder, bool hevc) {
  const auto& stream = H26xStream(encoder);
  // The error is set before the timed loop is entered, so where the encoder is absent this run is
  // reported as failed and the other benchmarks go on.
  if (stream.Packets.empty()) return state.SkipWithError("no encoder for the stream");
  IZQVideoDecoderPtr decoder = hevc ? CreateHEVCDecoder(8, 1) : CreateH264Decoder(8, 1);
  OursDecode(state, *decoder, stream.Packets);
}

void BareH26x(benchmark::State& state, const char* encoder, AVCodecID id) {
  const auto& stream = H26xStream(encoder);
  if (stream.Packets.empty()) return state.SkipWithError("no encoder for the stream");
  BareDecode(state, id, stream.Packets, 1);
}

void Ours_H264Decode1080p(benchmark::State& s) { OursH26x(s, "libx264", false); }
void Bare_H264Decode1080p(benchmark::State& s) { BareH26x(s, "libx264", AV_CODEC_ID_H264); }
void Ours_HEVCDecode1080p(benchmark::State& s) { OursH26x(s, "libx265", true); }
void Bare_HEVCDecode1080p(benchmark::State& s) { BareH26x(s, "libx265", AV_CODEC_ID_HEVC); }
BENCHMARK(Ours_H264Decode1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(Bare_H264Decode1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_HEVCDecode1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(Bare_HEVCDecode1080p)->Unit(benchmark::kMillisecond);

// ---- filters -------------------------------------------------------------------

IZQImagePtr Picture() {
  IZQImagePtr image = CreateImageBySize(8, 640, 480);
  AVFrame* f = image->GetFrame();
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < (p ? 240 : 480); ++y) {
      for (int x = 0; x < f->linesize[p]; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(x ^ y);
    }
  }
  f->interlaced_frame = 1;
  return image;
}

// buffer -> filter -> buffersink, as the graph builds it.
struct TBareGraph {
  // The graph owns the filter contexts: src and sink only point into it and are freed with it in
  // the destructor.
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext* src = nullptr;
  AVFilterContext* sink = nullptr;
  TBareGraph(const AVFrame* f, const char* name, const char* args) {
    // Has to be set before the first filter is added to take effect.
    graph->nb_threads = 1;  // as the program's graph
    const std::string a = "video_size=" + std::to_string(f->width) + "x" + std::to_string(f->height) +
                          ":pix_fmt=" + std::to_string(f->format) + ":time_base=1/1:pixel_aspect=1/1";
    AVFilterContext* mid = nullptr;
    // Order matters: the filters are created, then linked pad 0 to pad 0, and configured last,
    // when formats are negotiated over the finished chain. Frames can be sent after that.
    avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", a.c_str(), nullptr, graph);
    avfilter_graph_create_filter(&mid, avfilter_get_by_name(name), name, args, nullptr, graph);
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
    avfilter_link(src, 0, mid, 0);
    avfilter_link(mid, 0, sink, 0);
    avfilter_graph_config(graph, nullptr);
  }
  ~TBareGraph() { avfilter_graph_free(&graph); }
  bool Run(AVFrame* in, AVFrame* out) {
    // KEEP_REF leaves the caller's reference in place, so the same picture can be sent again.
    if (av_buffersrc_add_frame_flags(src, in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
    // yadif needs the following picture before it can give one out, so the first Run gets nothing
    // from the sink and sends the same picture a second time. Later runs get a result from the
    // first send, as transpose does from the start.
    if (av_buffersink_get_frame(sink, out) >= 0) return true;
    if (av_buffersrc_add_frame_flags(src, in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
    return av_buffersink_get_frame(sink, out) >= 0;
  }
};

void OursFilter(benchmark::State& state, bool deinterlace) {
  IZQImagePtr picture = Picture();
  TZQAVFilterGraph graph;
  if (deinterlace)
    graph.SetDeinterlaceFilter(true);
  else
    graph.SetRotationFilter(TZQRotationType::rt90);
  for (auto _ : state) {
    // out starts as null, so the free below does nothing if Process puts no frame there.
    AVFrame* out = nullptr;
    graph.Process(nullptr, picture->GetFrame(), out);
    av_frame_free(&out);
  }
  state.SetItemsProcessed(state.iterations());
}

void BareFilter(benchmark::State& state, bool deinterlace) {
  IZQImagePtr picture = Picture();
  // For yadif, "0:-1:0" means one output picture per input picture, automatic field order, and
  // deinterlacing of all pictures whatever their interlaced flag.
  TBareGraph graph(picture->GetFrame(), deinterlace ? "yadif" : "transpose",
                   deinterlace ? "0:-1:0" : "clock");
  for (auto _ : state) {
    AVFrame* out = av_frame_alloc();
    benchmark::DoNotOptimize(graph.Run(picture->GetFrame(), out));
    av_frame_free(&out);
  }
  state.SetItemsProcessed(state.iterations());
}

void Ours_Yadif(benchmark::State& s) { OursFilter(s, true); }
void Bare_Yadif(benchmark::State& s) { BareFilter(s, true); }
void Ours_Transpose(benchmark::State& s) { OursFilter(s, false); }
void Bare_Transpose(benchmark::State& s) { BareFilter(s, false); }
BENCHMARK(Ours_Yadif);
BENCHMARK(Bare_Yadif);
BENCHMARK(Ours_Transpose);
BENCHMARK(Bare_Transpose);

// A switch change each frame: the graph is rebuilt, then runs.
void Ours_Rebuild(benchmark::State& state) {
  IZQImagePtr picture = Picture();
  TZQAVFilterGraph graph;
  bool left = false;
  for (auto _ : state) {
    // The angle differs from the last one in each round: rt90, rt270, rt90 and so on. Repeating
    // one angle would not be a switch change.
    graph.SetRotationFilter(left ? TZQRotationType::rt270 : TZQRotationType::rt90);
    left = !left;
    AVFrame* out = nullptr;
    graph.Process(nullptr, picture->GetFrame(), out);
    av_frame_free(&out);
  }
  state.SetItemsProcessed(state.iterations());
}

void Bare_Rebuild(benchmark::State& state) {
  IZQImagePtr picture = Picture();
  bool left = false;
  for (auto _ : state) {
    // The graph is local to the loop body, so building and freeing it are both part of the
    // measured time. clock and cclock alternate in step with rt90 and rt270 above.
    TBareGraph graph(picture->GetFrame(), "transpose", left ? "cclock" : "clock");
    left = !left;
    AVFrame* out = av_frame_alloc();
    benchmark::DoNotOptimize(graph.Run(picture->GetFrame(), out));
    av_frame_free(&out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_Rebuild);
BENCHMARK(Bare_Rebuild);

}  // namespace
