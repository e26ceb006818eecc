// TZQImage conversion (frame allocation, scaler, scale, free) beside FFmpeg's
// libswscale doing the same steps bare. Runs are "<Who>_<What>": Ours and
// Swscale; the rate is in source pixels.
extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "duzudora/video/zq_image.h"

namespace {

using namespace duzudora;

// Walks planes until the first null data pointer, so packed formats take one pass and planar ones
// several. Each row is filled over its whole linesize, padding included, with a sloping pattern
// instead of flat colour.
IZQImagePtr Source(TZQPixelFormat code, int w, int h) {
  IZQImagePtr image = CreateImageBySize(code, w, h);
  AVFrame* f = image->GetFrame();
  for (int p = 0; p < 4 && f->data[p]; ++p) {
    // Planes after the first have half the rows, rounded up, as in 4:2:0: 480 rows give 240.
    const int rows = p == 0 ? h : (h + 1) / 2;
    for (int y = 0; y < rows; ++y) {
      // The cast wraps modulo 256: x = 100, y = 0 gives 300, stored as 44.
      for (int x = 0; x < f->linesize[p]; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(x * 3 + y * 5);
    }
  }
  return image;
}

void Ours(benchmark::State& state, TZQPixelFormat from, TZQPixelFormat to, int w, int h, int tw, int th) {
  IZQImagePtr source = Source(from, w, h);
  for (auto _ : state) {
    TZQImage converted(source, to, tw, th);
    benchmark::DoNotOptimize(converted.GetData());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void Swscale(benchmark::State& state, TZQPixelFormat from, TZQPixelFormat to, int w, int h, int tw, int th) {
  IZQImagePtr source = Source(from, w, h);
  const AVFrame* src = source->GetFrame();
  const AVPixelFormat target = ZQPixelFormatToAVPixelFormat(to, true);
  for (auto _ : state) {
    AVFrame* frame = av_frame_alloc();
    frame->width = tw;
    frame->height = th;
    frame->format = target;
    // Alignment 1 leaves rows unpadded.
    av_frame_get_buffer(frame, 1);
    // Made and freed in each iteration on purpose, because the setup cost belongs to the
    // comparison.
    SwsContext* sws = sws_getContext(w, h, AVPixelFormat(src->format), tw, th, target, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr);
    sws_scale(sws, src->data, src->linesize, 0, h, frame->data, frame->linesize);
    sws_freeContext(sws);
    benchmark::DoNotOptimize(frame->data[0]);
    av_frame_free(&frame);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

struct TCase {
  const char* name;
  TZQPixelFormat from, to;
};

// The initialiser runs before main() and registers 2 cases x 2 sizes x 2 scales for both sides, 16
// runs in all.
const int kRegistered = [] {
  const TCase cases[] = {{"BgraToYuyv", 2, 4}, {"Yuv420pToBgra", 8, 2}};
  const struct { int w, h; } sizes[] = {{1920, 1080}, {640, 480}};
  for (const TCase& c : cases) {
    for (const auto& s : sizes) {
      for (bool scaled : {false, true}) {
        const int tw = scaled ? s.w / 2 : s.w;
        const int th = scaled ? s.h / 2 : s.h;
        // Both sides must share this text, for example "BgraToYuyvHalf/1920x1080": the ratio table
        // pairs runs by what follows the first underscore.
        const std::string what = std::string(c.name) + (scaled ? "Half" : "") + "/" + std::to_string(s.w) +
                                 "x" + std::to_string(s.h);
        benchmark::RegisterBenchmark(("Ours_" + what).c_str(), Ours, c.from, c.to, s.w, s.h, tw, th)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Swscale_" + what).c_str(), Swscale, c.from, c.to, s.w, s.h, tw, th)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return 0;
}();

}  // namespace
