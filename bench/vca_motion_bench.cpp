// One motion-detection step per frame on grey frames of 1920 x 1080 and
// 1280 x 720: running mean and variance updates, the squared difference
// against a variance-scaled threshold and the removal of isolated changed
// pixels. The peer is the same pipeline in OpenCV on one thread, with the
// isolated pixels found by a 3 x 3 neighbour count. Both count pixels.
// Besides, a zone's whole frame step with an eight-polygon mask: the kernel,
// counting inside the mask and packing the motion image. And the detect
// export of the shared library with 1 and 8 full-frame zones; its 1-zone
// runs are set against the OpenCV pipeline.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "main/lib/base/cdata/mem_blob.h"
#include "main/lib/top/dll_main.h"
#include "main/lib/vca/old_vca_utils/single_simple_motion.h"
#include "zqlib.h"

namespace {

using namespace zqlib;

// Both pipelines read these values. In the OpenCV one a pixel is background while its squared
// difference is at most 100 or at most 16 times its variance: with variance 20 the limit is 320,
// so a difference of 17 (289) is background and 18 (324) is a change.
constexpr float kRate = 0.02f;
constexpr float kMeanFactor = 0.025f;
constexpr float kThreshold = 16.0f;
constexpr float kNoiseFloor = 100.0f;
constexpr float kMaxVariance = 65000.0f;

// A few noisy frames of a still scene with a bright block that moves.
std::vector<std::vector<uint8_t>> Frames(int64_t w, int64_t h, int64_t stride) {
  // The fixed seed gives both sides of a comparison the same pictures. Noise is drawn once per
  // visible pixel, so the stride does not alter the picture; padding bytes stay 0.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> noise(-6, 6);
  std::vector<std::vector<uint8_t>> frames(4, std::vector<uint8_t>(size_t(stride * h)));
  for (size_t f = 0; f < frames.size(); ++f) {
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const bool block = x >= 100 + int64_t(f) * 40 && x < 400 + int64_t(f) * 40 && y >= 200 && y < 500;
        // Block pixels lie in 214 to 226 and the rest in 84 to 135, so the cast to uint8_t cannot
        // wrap.
        frames[f][size_t(y * stride + x)] = uint8_t((block ? 220 : 90 + (x + y) % 40) + noise(rng));
      }
    }
  }
  return frames;
}

void Ours_MotionMask(benchmark::State& state) {
  const int64_t w = state.range(0), h = state.range(1), stride = (w + 3) / 4 * 4;
  const auto frames = Frames(w, h, stride);
  TFloatView mean, variance;
  TByteView mask;
  mean.Allocate(w, h);
  variance.Allocate(w, h);
  mask.Allocate(w, h);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      *mean.At(x, y) = float(frames[0][size_t(y * stride + x)]);
      *variance.At(x, y) = 20.0f;
      *mask.At(x, y) = 0;
    }
  }
  size_t f = 0;
  int64_t changedSum = 0;
  for (auto _ : state) {
    const TGreyPlane plane{w, h, const_cast<uint8_t*>(frames[f].data()), stride};
    int64_t high = 0, changed = 0;
    ComputeMotionMask(kRate, kMeanFactor, kThreshold, kNoiseFloor, kMaxVariance, true, plane, mean, variance,
                      mask, high, changed);
    changedSum += changed;
    f = (f + 1) % frames.size();
  }
  benchmark::DoNotOptimize(changedSum);
  state.SetItemsProcessed(state.iterations() * w * h);
  // The rate flag multiplies the pixels of one frame by the iterations and divides by the time;
  // the invert flag turns that into seconds per pixel. At 2 ms for 2073600 pixels the value is
  // about 0.96e-9.
  state.counters["ns/pixel"] = benchmark::Counter(
      double(w * h), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void RunOpenCVPipeline(benchmark::State& state) {
  cv::setNumThreads(1);
  const int w = int(state.range(0)), h = int(state.range(1)), stride = (w + 3) / 4 * 4;
  const auto frames = Frames(w, h, stride);
  cv::Mat mean, variance(h, w, CV_32F, cv::Scalar(20.0f));
  cv::Mat(h, w, CV_8U, const_cast<uint8_t*>(frames[0].data()), size_t(stride)).convertTo(mean, CV_32F);
  // Declared outside the loop so that OpenCV allocates these once and reuses the buffers while
  // size and type stay the same.
  cv::Mat v, diff, d2, scaled, background, changedMask, varBackground, varChanged, binary, neighbours, lone;
  // The zero in the centre keeps a pixel from counting itself, so the filter sum runs from 0 to 8.
  const cv::Mat ring = (cv::Mat_<float>(3, 3) << 1, 1, 1, 1, 0, 1, 1, 1, 1);
  const float a = kRate * kMeanFactor;
  size_t f = 0;
  int64_t changedSum = 0;
  for (auto _ : state) {
    cv::Mat(h, w, CV_8U, const_cast<uint8_t*>(frames[f].data()), size_t(stride)).convertTo(v, CV_32F);
    cv::subtract(v, mean, diff);
    cv::multiply(diff, diff, d2);
    cv::multiply(variance, cv::Scalar(kThreshold), scaled);
    cv::compare(d2, cv::Scalar(kNoiseFloor), background, cv::CMP_LE);
    // changedMask serves as scratch space here: it holds the variance test until that is merged
    // into background, and gets its real content by the inversion below.
    cv::compare(d2, scaled, changedMask, cv::CMP_LE);
    cv::bitwise_or(background, changedMask, background);
    cv::bitwise_not(background, changedMask);
    // diff was taken against the old mean, so the mean can now be updated in place. The new frame
    // enters with weight a = 0.02 * 0.025 = 0.0005.
    cv::addWeighted(v, a, mean, 1.0f - a, 0, mean);
    // Both candidates are computed from the old variance before either is copied back; the two
    // complementary masks then pick one per pixel. With variance 20, a background pixel with
    // squared difference 36 goes to 19.6 + 0.72 = 20.32, a changed pixel with 10000 to 19.99 + 5 =
    // 24.99.
    cv::addWeighted(variance, 1.0f - kRate, d2, kRate, 0, varBackground);
    cv::addWeighted(variance, 1.0f - a, d2, a, 0, varChanged);
    varBackground.copyTo(variance, background);
    varChanged.copyTo(variance, changedMask);
    cv::min(variance, kMaxVariance, variance);
    benchmark::DoNotOptimize(cv::countNonZero(variance > kNoiseFloor));
    // Changed pixels without a changed neighbour are cleared (inner pixels).
    changedMask.convertTo(binary, CV_32F, 1.0 / 255);
    cv::filter2D(binary, neighbours, CV_32F, ring, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    // The counts are taken before anything is cleared, so two adjacent changed pixels keep each
    // other and both stay.
    cv::compare(neighbours, cv::Scalar(0), lone, cv::CMP_EQ);
    cv::bitwise_and(lone, changedMask, lone);
    // The outermost rows and columns are exempt: a lone changed pixel there stays and is counted.
    lone.row(0).setTo(0);
    lone.row(h - 1).setTo(0);
    lone.col(0).setTo(0);
    lone.col(w - 1).setTo(0);
    changedMask.setTo(0, lone);
    changedSum += cv::countNonZero(changedMask);
    f = (f + 1) % frames.size();
  }
  benchmark::DoNotOptimize(changedSum);
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
  state.counters["ns/pixel"] = benchmark::Counter(
      double(w) * h, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void OpenCV_MotionMask(benchmark::State& state) { RunOpenCVPipeline(state); }

// The peer of a one-zone detect call: the same OpenCV pipeline per frame.
void OpenCV_SimpleMotionDetect(benchmark::State& state) { RunOpenCVPipeline(state); }

// A frame manager for the shared library: plain FFmpeg frames.
AVFrame* AllocFrame(uint32_t dx, uint32_t dy, uint32_t) {
  AVFrame* f = av_frame_alloc();
  if (f == nullptr) return nullptr;
  f->width = int(dx);
  f->height = int(dy);
  f->format = AV_PIX_FMT_GRAY8;
  // On failure av_frame_free also sets f to null, so the caller gets either a frame with buffers
  // or nullptr.
  if (av_frame_get_buffer(f, 32) < 0) av_frame_free(&f);
  return f;
}
void FreeFrame(AVFrame* f) { av_frame_free(&f); }

// zqlib_simplemotion_detect through the shared library, with 1 or 8 zones
// (state.range(2)), each running its own kernel over the whole frame.
void Ours_SimpleMotionDetect(benchmark::State& state) {
  zqlib_registerAVFrameMgr(&AllocFrame, &FreeFrame, nullptr, false);
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  const auto frames = Frames(w, h, w);
  std::vector<zqlib_image*> images;
  for (const auto& pixels : frames) {
    std::vector<uint8_t> block(32, 0);
    auto put = [&](size_t at, int32_t v) { std::memcpy(block.data() + at, &v, 4); };
    // Offset 4 holds the total size and offset 8 the 32 bytes that precede the pixels; for 1920 x
    // 1080 the total is 2073632. Offsets 12 and 28 keep their initial zeros.
    put(0, 1), put(4, int32_t(32 + pixels.size())), put(8, 32), put(16, 1), put(20, w), put(24, h);
    block.insert(block.end(), pixels.begin(), pixels.end());
    const zqlib_buffer buffer{block.data(), int64_t(block.size())};
    images.push_back(zqlib_zqimage_create());
    zqlib_zqimage_loadFromZQMem(images.back(), &buffer);
  }
  CData settings;
  CData& configs = settings.AddNode(TokenId("Configs"));
  for (int64_t z = 0; z < state.range(2); ++z) configs.AddNode(0);
  CMemBlob blob;
  blob.WriteCData(settings);
  const zqlib_buffer s{blob.GetPtr(0), blob.GetSize()};
  zqlib_simplemotion* context = zqlib_simplemotion_create();
  zqlib_simplemotion_configure(context, &s, w, h);
  uint64_t now = 13'000'000'000'000;
  size_t f = 0;
  auto step = [&] {
    const bool motion = zqlib_simplemotion_detect(
        context, nullptr, [](void*, const void*, uint32_t) {}, images[f], now);
    now += 40;
    f = (f + 1) % images.size();
    return motion;
  };
  // 100 steps move the clock on by 4000 and pass through the four images 25 times, so timing
  // starts at image 0 again.
  for (int i = 0; i < 100; ++i) step();  // past the warm-up
  for (auto _ : state) benchmark::DoNotOptimize(step());
  zqlib_simplemotion_destroy(context);
  for (zqlib_image* image : images) zqlib_zqimage_destroy(image);
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// Eight quadrilaterals in virtual coordinates on a 4 x 2 grid.
CData EightZoneMasks() {
  CData masks;
  for (int z = 0; z < 8; ++z) {
    // z % 4 picks the column and z / 4 the row: zone 5 starts at (4296, 5000). The largest
    // coordinate is 200 + 3 * 4096 + 3500 = 15988, which fits int16_t.
    const int16_t x0 = int16_t(200 + 4096 * (z % 4)), y0 = int16_t(400 + 4600 * (z / 4));
    masks.AddShortArray(0, std::make_unique<CData::ShortArray>(CData::ShortArray{
                               x0, y0, int16_t(x0 + 3500), int16_t(y0 + 300), int16_t(x0 + 3200),
                               int16_t(y0 + 3800), int16_t(x0 + 100), int16_t(y0 + 3400)}));
  }
  return masks;
}

void Ours_ZoneProcess(benchmark::State& state) {
  // The function is entered more than once, for each size and while the library settles the
  // iteration count; the static makes the attach happen on the first entry only.
  static const bool attached = [] {
    LibraryAttach();
    return true;
  }();
  (void)attached;
  const int64_t w = state.range(0), h = state.range(1), stride = (w + 3) / 4 * 4;
  const auto frames = Frames(w, h, stride);
  CData config;
  config.AddNode(TokenId("Masks"), EightZoneMasks());
  CSingleSimpleMotion zone;
  zone.Configure(config, w, h);
  CData output;
  int64_t now = 1'000'000;
  size_t f = 0;
  auto step = [&] {
    const TGreyPlane plane{w, h, const_cast<uint8_t*>(frames[f].data()), stride};
    const float p = zone.Process(output, plane, CFrameTimes{now, now, now});
    now += 40;
    f = (f + 1) % frames.size();
    return p;
  };
  while (zone.GetState() != Running) step();
  // The loop above has brought the zone to Running, so its start-up frames are not timed.
  for (auto _ : state) benchmark::DoNotOptimize(step());
  state.SetItemsProcessed(state.iterations() * w * h);
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(Ours_MotionMask)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCV_MotionMask)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_ZoneProcess)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_SimpleMotionDetect)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 8})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 8})
    ->Unit(benchmark::kMillisecond);
// The pipeline does not read the third argument; it gives these runs the same name suffix as the
// 1-zone runs of the detect benchmark.
BENCHMARK(OpenCV_SimpleMotionDetect)
    ->Args({1920, 1080, 1})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMillisecond);
