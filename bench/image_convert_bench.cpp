// Pixel-format conversions in MPix/s: Convert alone and ConvertToNew with its
// allocation, at 1920 x 1080, 640 x 480 and an odd-width view; the nearest
// libswscale conversions run beside four of them.
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <vector>

#include "bench/image_bench_util.h"
#include "main/target/windll/image_convert/image_convert.h"
#include "tests/support/test_frame_manager.h"

namespace {

using zqlib::PixelFormat;
using zqbench::Impl;

zqtest::TestFrameManager& Frames() {
  static zqtest::TestFrameManager* m = new zqtest::TestFrameManager;
  m->ClearRecords();
  return *m;
}

// A source of w x h pixels; with view set, a window one sample narrower than
// the image and starting one sample in, so rows are strided and odd.
struct Source {
  Impl image, view;
  zqlib::CZQImageImplBase& Get() { return view ? *view : *image; }
};

Source MakeSource(PixelFormat fmt, int64_t w, int64_t h, bool view) {
  Frames();
  const int32_t sdx = fmt == PixelFormat::YUYV || fmt == PixelFormat::UYVY || fmt == PixelFormat::YUVBAYERBLOCK ? 2 : 1;
  const int32_t sdy = fmt == PixelFormat::YUVBAYERBLOCK ? 2 : 1;
  Source s;
  s.image = zqbench::RandomImage(fmt, int32_t(w / sdx), int32_t(h / sdy));
  if (view) {
    // Bayer conversion to YUYV needs 4-byte aligned, even-width sources.
    const int32_t x = fmt == PixelFormat::RGBBAYER ? 4 : 1;
    const int32_t cut = fmt == PixelFormat::RGBBAYER ? 6 : 1;
    s.view.reset(s.image->CreateMap(zqlib::TImageRect{x, 1, s.image->GetDx() - cut, s.image->GetDy() - 2}));
  }
  return s;
}

void Run(benchmark::State& state, PixelFormat from, PixelFormat to, bool withAllocation) {
  Source src = MakeSource(from, state.range(0), state.range(1), state.range(2) != 0);
  auto& s = src.Get();
  Impl dst(s.CreateNewImage(to));
  for (auto _ : state) {
    if (withAllocation) {
      Frames();
      Impl made(s.ConvertToNew(to));
      benchmark::DoNotOptimize(made.get());
    } else {
      zqlib::ConvertImage(*dst, s);
      benchmark::DoNotOptimize(dst->GetData());
    }
  }
  const double pixels = double(s.GetDxInPixels()) * s.GetDyInPixels();
  state.counters["MPix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080, 0})->Args({640, 480, 0})->Args({1920, 1080, 1});
}

#define CONVERT_BENCH(Name, From, To)                                                            \
  void BM_##Name(benchmark::State& s) { Run(s, PixelFormat::From, PixelFormat::To, false); }    \
  void BM_##Name##_New(benchmark::State& s) { Run(s, PixelFormat::From, PixelFormat::To, true); } \
  BENCHMARK(BM_##Name)->Apply(Sizes);                                                             \
  BENCHMARK(BM_##Name##_New)->Apply(Sizes)

CONVERT_BENCH(RGBToYUV, RGB, YUV);
CONVERT_BENCH(YUVToRGB, YUV, RGB);
CONVERT_BENCH(YToGray, YUV, GRAY);
CONVERT_BENCH(PackYUYV, YUV, YUYV);
CONVERT_BENCH(YUYVToYUV, YUYV, YUV);
CONVERT_BENCH(UYVYToYUV, UYVY, YUV);
CONVERT_BENCH(SwapYUYVToUYVY, YUYV, UYVY);
CONVERT_BENCH(GrayToBool8, GRAY, BOOL8);
CONVERT_BENCH(Bool8ToGray, BOOL8, GRAY);
CONVERT_BENCH(BayerToRGB, RGBBAYER, RGB);
CONVERT_BENCH(BayerToYUYV, RGBBAYER, YUYV);
CONVERT_BENCH(BayerBlockToRGB, YUVBAYERBLOCK, RGB);

// Ours against swscale on the nearest pair, same size, same program.
void VersusSwscale(benchmark::State& state, PixelFormat from, PixelFormat to, AVPixelFormat swFrom,
                   AVPixelFormat swTo) {
  const int w = 1920, h = 1080;
  Source src = MakeSource(from, w, h, false);
  Impl dst(src.Get().CreateNewImage(to));
  SwsContext* sws = sws_getContext(w, h, swFrom, w, h, swTo, SWS_POINT, nullptr, nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("swscale has no such conversion");
    return;
  }
  const uint8_t* inPlanes[4] = {static_cast<const uint8_t*>(src.Get().GetData()), nullptr, nullptr, nullptr};
  const int inStride[4] = {src.Get().GetScanlineSize(), 0, 0, 0};
  std::vector<uint8_t> out(size_t(w) * h * 4);
  uint8_t* outPlanes[4] = {out.data(), out.data() + size_t(w) * h, out.data() + 2 * size_t(w) * h, nullptr};
  int outStride[4] = {w, w, w, 0};
  if (swTo == AV_PIX_FMT_UYVY422) outStride[0] = 2 * w;
  if (swTo == AV_PIX_FMT_BGR24) outStride[0] = 3 * w;
  zqbench::Compare(state, double(w) * h / 1e6, "MPix/s", [&] { zqlib::ConvertImage(*dst, src.Get()); },
                   [&] { sws_scale(sws, inPlanes, inStride, 0, h, outPlanes, outStride); });
  sws_freeContext(sws);
}

void BM_Swscale_RGBToYUV(benchmark::State& s) {
  VersusSwscale(s, PixelFormat::RGB, PixelFormat::YUV, AV_PIX_FMT_BGR0, AV_PIX_FMT_YUVJ444P);
}
void BM_Swscale_YUYVToUYVY(benchmark::State& s) {
  VersusSwscale(s, PixelFormat::YUYV, PixelFormat::UYVY, AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422);
}
void BM_Swscale_YUYVToYUV(benchmark::State& s) {
  VersusSwscale(s, PixelFormat::YUYV, PixelFormat::YUV, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV444P);
}
void BM_Swscale_BayerToRGB(benchmark::State& s) {
  VersusSwscale(s, PixelFormat::RGBBAYER, PixelFormat::RGB, AV_PIX_FMT_BAYER_GRBG8, AV_PIX_FMT_BGR24);
}
BENCHMARK(BM_Swscale_RGBToYUV);
BENCHMARK(BM_Swscale_YUYVToUYVY);
BENCHMARK(BM_Swscale_YUYVToYUV);
BENCHMARK(BM_Swscale_BayerToRGB);

}  // namespace
