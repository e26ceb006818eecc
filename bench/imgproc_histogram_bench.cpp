// Histograms of a full-HD grey plane, whole and under an eight-zone mask,
// against cv::calcHist without and with a byte mask of the same zones; tone
// curves on four-byte Y0 U Y1 V samples against cv::LUT with a four-channel
// table doing the same mapping. OpenCV runs on one thread. Both count the
// bytes of the plane (or of the samples) per call.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <random>
#include <vector>

#include "main/lib/base/geometry/polygon.h"
#include "main/lib/base/pixel_types.h"
#include "main/lib/imgproc/histogram.h"
#include "main/lib/imgproc/mask.h"

namespace {

using Gray = zqlib::TTGray<unsigned char>;
using Sample = zqlib::TTYUYV<unsigned char>;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<uint8_t> Noise(size_t n) {
  std::mt19937 rng(110);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng() >> 13);
  return v;
}

// Eight star-shaped zones of 20 points on a 4 x 2 grid.
std::list<zqlib::CPolygon> Zones() {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> radius(150, 330);
  std::list<zqlib::CPolygon> zones;
  for (int z = 0; z < 8; ++z) {
    const double cx = 240 + 480 * (z % 4), cy = 270 + 540 * (z / 4);
    zones.emplace_back();
    for (int i = 0; i < 20; ++i) {
      const double a = 2 * M_PI * i / 20;
      const double r = radius(rng);
      zones.back().AddPoint(static_cast<int32_t>(cx + r * std::cos(a)),
                            static_cast<int32_t>(cy + r * std::sin(a)));
    }
  }
  return zones;
}

template <class P>
zqlib::TZQImageData<P> View(uint8_t* bytes, int dx, int dy) {
  zqlib::TZQImageData<P> v;
  v.buffer = std::make_shared<zqlib::TCSharedImage<P>>();
  v.data = reinterpret_cast<P*>(bytes);
  v.buffer->data = v.data;
  v.dx = dx;
  v.dy = dy;
  v.stride = dx;
  return v;
}

// A 256-bin histogram of one byte channel; an empty mask counts every pixel.
void CalcHist(const cv::Mat& image, const cv::Mat& mask, cv::Mat& hist) {
  const int channels[] = {0};
  const int size[] = {256};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::calcHist(&image, 1, channels, mask, hist, 1, size, ranges);
}

void Ours_Histogram(benchmark::State& state) {
  std::vector<uint8_t> plane = Noise(size_t(kWidth) * kHeight);
  const auto view = View<Gray>(plane.data(), kWidth, kHeight);
  zqlib::CHistogram h;
  for (auto _ : state) {
    h.Make(view);
    benchmark::DoNotOptimize(h.Entries());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(Ours_Histogram);

void OpenCV_Histogram(benchmark::State& state) {
  cv::setNumThreads(1);
  std::vector<uint8_t> plane = Noise(size_t(kWidth) * kHeight);
  cv::Mat image(kHeight, kWidth, CV_8UC1, plane.data());
  cv::Mat hist;
  for (auto _ : state) {
    CalcHist(image, cv::Mat(), hist);
    benchmark::DoNotOptimize(hist.data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(OpenCV_Histogram);

void Ours_MaskedHistogram(benchmark::State& state) {
  std::vector<uint8_t> plane = Noise(size_t(kWidth) * kHeight);
  const auto view = View<Gray>(plane.data(), kWidth, kHeight);
  zqlib::CMask mask;
  mask.FromPolygons(kWidth, kHeight, Zones());
  zqlib::CHistogram h;
  for (auto _ : state) {
    h.MakeMasked(view, mask);
    benchmark::DoNotOptimize(h.Entries());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(Ours_MaskedHistogram);

void OpenCV_MaskedHistogram(benchmark::State& state) {
  cv::setNumThreads(1);
  std::vector<uint8_t> plane = Noise(size_t(kWidth) * kHeight);
  cv::Mat image(kHeight, kWidth, CV_8UC1, plane.data());
  cv::Mat mask(kHeight, kWidth, CV_8UC1, cv::Scalar(0));
  std::vector<std::vector<cv::Point>> zones;
  for (const auto& z : Zones()) {
    zones.emplace_back();
    for (const auto& p : z.Points()) zones.back().emplace_back(int(p.x), int(p.y));
  }
  cv::fillPoly(mask, zones, cv::Scalar(255));
  cv::Mat hist;
  for (auto _ : state) {
    CalcHist(image, mask, hist);
    benchmark::DoNotOptimize(hist.data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(OpenCV_MaskedHistogram);

// Saturation below 0: the curve alone.
void OursCurve(benchmark::State& state, int saturation) {
  std::vector<uint8_t> samples = Noise(size_t(kWidth) * kHeight * 4);
  auto view = View<Sample>(samples.data(), kWidth, kHeight);
  zqlib::CIntensityDiagram curve;
  curve.SetGamma(1.8f);
  for (auto _ : state) {
    if (saturation < 0) {
      curve.Apply(view);
    } else {
      curve.ApplyAndSaturation(view, saturation);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

// The same mapping as a four-channel table: luma channels 0 and 2 through
// the curve, chroma channels 1 and 3 through identity or the saturation table.
void OpenCVCurve(benchmark::State& state, int saturation) {
  cv::setNumThreads(1);
  std::vector<uint8_t> samples = Noise(size_t(kWidth) * kHeight * 4);
  cv::Mat image(kHeight, kWidth, CV_8UC4, samples.data());
  zqlib::CIntensityDiagram curve;
  curve.SetGamma(1.8f);
  cv::Mat lut(1, 256, CV_8UC4);
  for (int i = 0; i < 256; ++i) {
    const uint8_t luma = uint8_t(curve[i]);
    const uint8_t chroma = saturation < 0
                               ? uint8_t(i)
                               : uint8_t(std::clamp((10 * saturation * (i - 128) + 131072) >> 10, 0, 255));
    lut.at<cv::Vec4b>(0, i) = cv::Vec4b(luma, chroma, luma, chroma);
  }
  for (auto _ : state) {
    cv::LUT(image, lut, image);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void Ours_ToneCurve(benchmark::State& state) { OursCurve(state, -1); }
void OpenCV_ToneCurve(benchmark::State& state) { OpenCVCurve(state, -1); }
void Ours_ToneCurveSaturation(benchmark::State& state) { OursCurve(state, 80); }
void OpenCV_ToneCurveSaturation(benchmark::State& state) { OpenCVCurve(state, 80); }
BENCHMARK(Ours_ToneCurve);
BENCHMARK(OpenCV_ToneCurve);
BENCHMARK(Ours_ToneCurveSaturation);
BENCHMARK(OpenCV_ToneCurveSaturation);

}  // namespace
