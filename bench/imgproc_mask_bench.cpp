// The zone-mask pipeline of a full-HD frame: eight zones of 20 points become
// a mask, its pixels are counted and it is painted into a grey image. The peer
// is OpenCV on one thread: fillPoly into a zeroed byte image, countNonZero and
// a masked setTo. Both count the frame's bytes per pipeline.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <list>
#include <random>
#include <vector>

#include "main/lib/base/geometry/polygon.h"
#include "main/lib/base/pixel_types.h"
#include "main/lib/imgproc/mask.h"

namespace {

using Gray = zqlib::TTGray<unsigned char>;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Eight star-shaped zones of 20 points on a 4 x 2 grid, overlapping a little.
std::vector<std::vector<zqlib::CPoint>> Zones() {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> radius(150, 330);
  std::vector<std::vector<zqlib::CPoint>> zones;
  for (int z = 0; z < 8; ++z) {
    const double cx = 240 + 480 * (z % 4), cy = 270 + 540 * (z / 4);
    std::vector<zqlib::CPoint> pts;
    for (int i = 0; i < 20; ++i) {
      const double a = 2 * M_PI * i / 20;
      const double r = radius(rng);
      pts.push_back({static_cast<int64_t>(cx + r * std::cos(a)), static_cast<int64_t>(cy + r * std::sin(a))});
    }
    zones.push_back(pts);
  }
  return zones;
}

void Ours_ZoneMaskPipeline(benchmark::State& state) {
  std::list<zqlib::CPolygon> polygons;
  for (const auto& z : Zones()) {
    polygons.emplace_back();
    polygons.back().SetPoints(z);
  }
  std::vector<Gray> pixels(size_t(kWidth) * kHeight);
  zqlib::TZQImageData<Gray> image;
  image.data = pixels.data();
  image.dx = kWidth;
  image.dy = kHeight;
  image.stride = kWidth;
  zqlib::CMask mask;
  for (auto _ : state) {
    mask.FromPolygons(kWidth, kHeight, polygons);
    benchmark::DoNotOptimize(mask.CountPixels());
    mask.Overlay(image, 255);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(Ours_ZoneMaskPipeline);

void OpenCV_ZoneMaskPipeline(benchmark::State& state) {
  cv::setNumThreads(1);
  std::vector<std::vector<cv::Point>> polygons;
  for (const auto& z : Zones()) {
    polygons.emplace_back();
    for (const auto& p : z) polygons.back().emplace_back(int(p.x), int(p.y));
  }
  cv::Mat image(kHeight, kWidth, CV_8UC1, cv::Scalar(0));
  cv::Mat mask(kHeight, kWidth, CV_8UC1);
  for (auto _ : state) {
    mask.setTo(0);
    cv::fillPoly(mask, polygons, cv::Scalar(255));
    benchmark::DoNotOptimize(cv::countNonZero(mask));
    image.setTo(255, mask);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(OpenCV_ZoneMaskPipeline);

}  // namespace
