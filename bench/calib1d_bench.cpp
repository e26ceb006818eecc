// The one-dimensional calibrator against OpenCV in the same program: a
// distance query against mapping the same point through the strip's
// homography with cv::perspectiveTransform (one point per call), and a
// configuration against cv::getPerspectiveTransform on the same four corners.
// Strips: the across strip of the default 2-D configuration and a strong
// perspective view of a pinhole camera. Items are queries or configurations.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <random>
#include <vector>

#include "bench/calib_peer.h"
#include "main/lib/calib/calibrator1d.h"
#include "tests/support/calib_fixtures.h"

namespace {

using zqlib::C1DCalibrator;
using zqlib::CPoint;
using zqtest::Point2;

const zqlib::CIntRect kImage{0, 0, 16384, 16384};

struct StripCase {
  std::array<Point2, 4> corners;  // P0, P1 (first line), P2, P3 (second line)
  float distance;
};

// 0: the default configuration's across strip (P0 -> P3 and P1 -> P2, 7 m).
// 1: a camera 6 m up, tilted 35 degrees: ground lines 14 m and 21 m away.
StripCase Strip(int which) {
  if (which == 0) return StripCase{{{{563, 8755}, {5734, 4659}, {8090, 9421}, {10342, 4864}}}, 7.0f};
  const zqtest::SyntheticCamera camera(6.0, 35.0, 8000.0);
  StripCase s{{camera.Project(-3, 14), camera.Project(3, 14), camera.Project(-3, 21), camera.Project(3, 21)},
              7.0f};
  for (auto& p : s.corners) p = Point2{double(std::lround(p.x)), double(std::lround(p.y))};
  return s;
}

void Configure(C1DCalibrator& c, const StripCase& s) {
  const auto& q = s.corners;
  c.Configure(int32_t(q[0].x), int32_t(q[0].y), int32_t(q[1].x), int32_t(q[1].y), int32_t(q[2].x),
              int32_t(q[2].y), int32_t(q[3].x), int32_t(q[3].y), s.distance, kImage, 88.7f);
}

// The strip's corners onto (0, 0), (1, 0), (0, d), (1, d): the peer's mapping.
cv::Mat Oracle(const StripCase& s) {
  const std::array<Point2, 4> ground{{{0, 0}, {1, 0}, {0, s.distance}, {1, s.distance}}};
  const auto h = zqtest::Homography::FromPairs(s.corners, ground).Matrix();
  cv::Mat m(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) m.at<double>(i / 3, i % 3) = h[size_t(i)];
  return m;
}

std::vector<CPoint> Probes() {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> c(2000, 14000);
  std::vector<CPoint> probes(1024);
  for (auto& p : probes) p = CPoint{c(rng), c(rng)};
  return probes;
}

void Ours_GetDistance(benchmark::State& state) {
  C1DCalibrator c;
  Configure(c, Strip(int(state.range(0))));
  const auto probes = Probes();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(c.GetDistance(probes[i++ & 1023]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_GetDistance)->Arg(0)->Arg(1);

void OpenCV_GetDistance(benchmark::State& state) {
  calibbench::PerspectivePerPoint(state, Oracle(Strip(int(state.range(0)))), Probes());
}
BENCHMARK(OpenCV_GetDistance)->Arg(0)->Arg(1);

void Ours_Configure(benchmark::State& state) {
  const StripCase s = Strip(int(state.range(0)));
  for (auto _ : state) {
    C1DCalibrator c;
    Configure(c, s);
    benchmark::DoNotOptimize(c.TableSize());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_Configure)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void OpenCV_Configure(benchmark::State& state) {
  const StripCase s = Strip(int(state.range(0)));
  const float d = s.distance;
  const cv::Point2f src[4] = {{float(s.corners[0].x), float(s.corners[0].y)},
                              {float(s.corners[1].x), float(s.corners[1].y)},
                              {float(s.corners[2].x), float(s.corners[2].y)},
                              {float(s.corners[3].x), float(s.corners[3].y)}};
  const cv::Point2f dst[4] = {{0, 0}, {1, 0}, {0, d}, {1, d}};
  for (auto _ : state) benchmark::DoNotOptimize(cv::getPerspectiveTransform(src, dst).data);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OpenCV_Configure)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
