// Pixel-format conversions in MPix/s: Convert alone and ConvertToNew with its
// allocation, at 1920 x 1080, 640 x 480 and an odd-width view; then ours/peer
// rows beside libswscale and libyuv.
#include <libyuv.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <vector>

#include "bench/image_bench_util.h"
#include "main/target/windll/image_convert/image_convert.h"
#include "tests/support/test_frame_manager.h"

namespace {

using zqbench::Impl;
using zqlib::PixelFormat;

// The manager is made on the first call and never deleted, so it outlives the images. Each call
// also clears its records, and the callers here ignore the returned reference and call it for that
// alone.
zqtest::TestFrameManager& Frames() {
  static zqtest::TestFrameManager* m = new zqtest::TestFrameManager;
  m->ClearRecords();
  return *m;
}

// A source of w x h pixels; with view set, a window one sample narrower than
// the image and starting one sample in, so rows are strided and odd.
struct Source {
  // Members are destroyed in reverse order, so view, a window cut from image by CreateMap, goes
  // before the image it was cut from.
  Impl image, view;
  zqlib::CZQImageImplBase& Get() { return view ? *view : *image; }
};

// Takes w and h in pixels and turns them into samples, since RandomImage counts samples.
Source MakeSource(PixelFormat fmt, int64_t w, int64_t h, bool view) {
  Frames();
  // A YUYV or UYVY sample spans two pixels and a Bayer block two by two, so 1920 x 1080 pixels
  // become 960 x 1080 samples or 960 x 540 blocks.
  const int32_t sdx =
      fmt == PixelFormat::YUYV || fmt == PixelFormat::UYVY || fmt == PixelFormat::YUVBAYERBLOCK ? 2 : 1;
  const int32_t sdy = fmt == PixelFormat::YUVBAYERBLOCK ? 2 : 1;
  Source s;
  s.image = zqbench::RandomImage(fmt, int32_t(w / sdx), int32_t(h / sdy));
  if (view) {
    // Bayer conversion to YUYV needs 4-byte aligned, even-width sources.
    const int32_t x = fmt == PixelFormat::RGBBAYER ? 4 : 1;
    // The window must stay inside the image: for Bayer at 1920 it covers columns 4 to 1917, 1914
    // wide; for the others columns 1 to 1919, 1919 wide. One row is left out at the top and one at
    // the bottom.
    const int32_t cut = fmt == PixelFormat::RGBBAYER ? 6 : 1;
    s.view.reset(s.image->CreateMap(zqlib::TImageRect{x, 1, s.image->GetDx() - cut, s.image->GetDy() - 2}));
  }
  // Returning s moves only the pointers; the image objects stay where they are, so view still
  // belongs to the same image.
  return s;
}

// Arguments 0 and 1 are the size in pixels, argument 2 chooses the strided view. The target is
// made before the loop, so the plain form times the conversion alone, while the allocating form
// also pays for creating and freeing the new image.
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
  // Measured on the source really used, so a view counts only its own pixels. The counter is
  // multiplied by the iterations and divided by the time: a full 1920 x 1080 image adds 2.0736
  // MPix per iteration.
  const double pixels = double(s.GetDxInPixels()) * s.GetDyInPixels();
  state.counters["MPix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The third argument is the view flag that Run reads, so only the last row runs on a window.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080, 0})->Args({640, 480, 0})->Args({1920, 1080, 1});
}

// Defines and registers two benchmarks per conversion, the second with the suffix _New. The last
// line has no semicolon; the line that uses the macro supplies it.
#define CONVERT_BENCH(Name, From, To)                                                             \
  void BM_##Name(benchmark::State& s) { Run(s, PixelFormat::From, PixelFormat::To, false); }      \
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

// Rows of ours/peer at 1920 x 1080, reported by ratio_main: "Ours_<What>"
// beside "<Peer>_<What>" on the nearest conversion the peer has.
constexpr int kW = 1920, kH = 1080;

// Counts 1920 * 1080 = 2073600 items per call, so items per second are pixels per second whatever
// the format.
template <class F>
void Rate(benchmark::State& state, F&& f) {
  for (auto _ : state) f();
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void Ours(benchmark::State& state, PixelFormat from, PixelFormat to) {
  Source src = MakeSource(from, kW, kH, false);
  Impl dst(src.Get().CreateNewImage(to));
  Rate(state, [&] {
    zqlib::ConvertImage(*dst, src.Get());
    benchmark::DoNotOptimize(dst->GetData());
  });
}

// Input and output have the same size, so swscale only converts the format. The context is built
// and freed outside the timed loop.
void Swscale(benchmark::State& state, PixelFormat from, AVPixelFormat swFrom, AVPixelFormat swTo) {
  Source src = MakeSource(from, kW, kH, false);
  SwsContext* sws = sws_getContext(kW, kH, swFrom, kW, kH, swTo, SWS_POINT, nullptr, nullptr, nullptr);
  // A null context must not reach sws_scale. SkipWithError marks the row as failed and the return
  // leaves before the loop.
  if (!sws) {
    state.SkipWithError("swscale has no such conversion");
    return;
  }
  // The source formats used here are packed, so only the first plane is set.
  const uint8_t* inPlanes[4] = {static_cast<const uint8_t*>(src.Get().GetData()), nullptr, nullptr, nullptr};
  const int inStride[4] = {src.Get().GetScanlineSize(), 0, 0, 0};
  // Four bytes per pixel cover each target: three 4:4:4 planes or BGR24 need three, UYVY two.
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  uint8_t* outPlanes[4] = {out.data(), out.data() + size_t(kW) * kH, out.data() + 2 * size_t(kW) * kH,
                           nullptr};
  // These strides fit three full-size planes. A packed target uses only the first entry, which the
  // next lines widen to 3840 bytes for UYVY or 5760 for BGR24.
  int outStride[4] = {kW, kW, kW, 0};
  if (swTo == AV_PIX_FMT_UYVY422) outStride[0] = 2 * kW;
  if (swTo == AV_PIX_FMT_BGR24) outStride[0] = 3 * kW;
  Rate(state, [&] { sws_scale(sws, inPlanes, inStride, 0, kH, outPlanes, outStride); });
  sws_freeContext(sws);
}

// 4:4:4 planes and 4-byte pixels for libyuv.
struct Planes {
  // One struct serves both directions: Libyuv_RGBToYUV reads argb and writes the planes,
  // Libyuv_YUVToRGB does the reverse.
  std::vector<uint8_t> y = std::vector<uint8_t>(size_t(kW) * kH, 90);
  std::vector<uint8_t> u = std::vector<uint8_t>(size_t(kW) * kH, 100);
  std::vector<uint8_t> v = std::vector<uint8_t>(size_t(kW) * kH, 150);
  std::vector<uint8_t> argb = std::vector<uint8_t>(size_t(kW) * kH * 4, 77);
};

#define OURS_ROW(What, From, To)                                                         \
  void Ours_##What(benchmark::State& s) { Ours(s, PixelFormat::From, PixelFormat::To); } \
  BENCHMARK(Ours_##What)

#define SWSCALE_ROW(What, From, SwFrom, SwTo)                                               \
  void Swscale_##What(benchmark::State& s) { Swscale(s, PixelFormat::From, SwFrom, SwTo); } \
  BENCHMARK(Swscale_##What)

OURS_ROW(RGBToYUV, RGB, YUV);
OURS_ROW(YUVToRGB, YUV, RGB);
OURS_ROW(YUYVToUYVY, YUYV, UYVY);
OURS_ROW(YUYVToYUV, YUYV, YUV);
OURS_ROW(BayerToRGB, RGBBAYER, RGB);
// BGR0 means blue first and an ignored fourth byte; YUVJ444P is the full-range form of planar
// 4:4:4.
SWSCALE_ROW(RGBToYUV, RGB, AV_PIX_FMT_BGR0, AV_PIX_FMT_YUVJ444P);
SWSCALE_ROW(YUYVToUYVY, YUYV, AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422);
SWSCALE_ROW(YUYVToYUV, YUYV, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV444P);
SWSCALE_ROW(BayerToRGB, RGBBAYER, AV_PIX_FMT_BAYER_GRBG8, AV_PIX_FMT_BGR24);

// libyuv's packed 4:4:4 pair: ARGBToI444 (limited-range BT.601; no full-range
// form exists) and J444ToARGB (full-range BT.601, our matrix).
void Libyuv_RGBToYUV(benchmark::State& state) {
  Planes p;
  Rate(state, [&] {
    libyuv::ARGBToI444(p.argb.data(), 4 * kW, p.y.data(), kW, p.u.data(), kW, p.v.data(), kW, kW, kH);
    benchmark::DoNotOptimize(p.y.data());
  });
}
void Libyuv_YUVToRGB(benchmark::State& state) {
  Planes p;
  Rate(state, [&] {
    libyuv::J444ToARGB(p.y.data(), kW, p.u.data(), kW, p.v.data(), kW, p.argb.data(), 4 * kW, kW, kH);
    benchmark::DoNotOptimize(p.argb.data());
  });
}
BENCHMARK(Libyuv_RGBToYUV);
BENCHMARK(Libyuv_YUVToRGB);

}  // namespace
