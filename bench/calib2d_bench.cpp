// The two-dimensional calibrator against OpenCV in the same program: image to
// ground (computed, and through the stored grid), ground to image and the
// grid's own lookup, each with the calibrator's locks, against mapping the
// same point by cv::perspectiveTransform with the rectangle's homography (one
// point per call). Filling the 64 x 48 grid beside one batched
// cv::perspectiveTransform of its 3072 cell points; the grid must fit one
// 20 ms slice. The default configuration throughout; items are points.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "bench/calib_peer.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/calib/calibrator2d.h"
#include "tests/support/calib_fixtures.h"

namespace {

using zqlib::CCalibrator2D;
using zqlib::CPoint;
using zqlib::CPointF;
using zqtest::Point2;

constexpr float kMinStep = 88.7f;

zqlib::CData DefaultConfig() {
  static const bool registered = (zqlib::RegisterLibraryComponents(), true);  // the logger
  (void)registered;
  return zqlib::CCalibrator2DConfig().ToCData(zqlib::AFairyAccessFilter{});
}

std::unique_ptr<CCalibrator2D> Computed() {
  auto c = std::make_unique<CCalibrator2D>();
  c->Configure(DefaultConfig(), kMinStep);
  return c;
}

// Configured from the default configuration with its finished grid stored.
std::unique_ptr<CCalibrator2D> WithGrid() {
  auto source = Computed();
  zqlib::CData grid;
  source->FixPointHelper().ToCData(grid);
  zqlib::CData config = DefaultConfig();
  config.AddNode(zqlib::TokenId("FixPointHelper"), std::move(grid));
  auto c = std::make_unique<CCalibrator2D>();
  c->Configure(config, kMinStep);
  return c;
}

// Image -> ground of the default rectangle (7 m x 17 m).
cv::Mat Oracle() {
  const std::array<Point2, 4> image{{{563, 8755}, {8090, 9421}, {10342, 4864}, {5734, 4659}}};
  const std::array<Point2, 4> ground{{{0, 0}, {7, 0}, {7, 17}, {0, 17}}};
  const auto h = zqtest::Homography::FromPairs(image, ground).Matrix();
  cv::Mat m(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) m.at<double>(i / 3, i % 3) = h[size_t(i)];
  return m;
}

// Points the grid answers for (all four corners inside the valid area).
std::vector<CPoint> Probes() {
  const auto c = WithGrid();
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> coord(0, 16383);
  std::vector<CPoint> probes;
  while (probes.size() < 1024) {
    const CPoint p{coord(rng), coord(rng)};
    CPoint out;
    if (c->FixPointHelper().Map(out, p)) probes.push_back(p);
  }
  return probes;
}

void Peer(benchmark::State& state) { calibbench::PerspectivePerPoint(state, Oracle(), Probes()); }
void OpenCV_ImageToWorld(benchmark::State& state) { Peer(state); }
void OpenCV_ImageToWorldGrid(benchmark::State& state) { Peer(state); }
void OpenCV_WorldToImage(benchmark::State& state) { Peer(state); }
void OpenCV_Map(benchmark::State& state) { Peer(state); }
BENCHMARK(OpenCV_ImageToWorld);
BENCHMARK(OpenCV_ImageToWorldGrid);
BENCHMARK(OpenCV_WorldToImage);
BENCHMARK(OpenCV_Map);

void ImageToWorldLoop(benchmark::State& state, const CCalibrator2D& c) {
  const auto probes = Probes();
  size_t i = 0;
  CPointF out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.ImageToWorld(out, probes[i++ & 1023]));
    benchmark::DoNotOptimize(out.y);
  }
  state.SetItemsProcessed(state.iterations());
}

void Ours_ImageToWorld(benchmark::State& state) { ImageToWorldLoop(state, *Computed()); }
BENCHMARK(Ours_ImageToWorld);

void Ours_ImageToWorldGrid(benchmark::State& state) {
  const auto c = WithGrid();
  if (!c->UseFixPoints() || !c->FixPointHelper().HasData()) state.SkipWithError("the grid did not load");
  ImageToWorldLoop(state, *c);
}
BENCHMARK(Ours_ImageToWorldGrid);

void Ours_WorldToImage(benchmark::State& state) {
  const auto c = Computed();
  std::vector<CPointF> world;
  for (const auto& p : Probes()) {
    CPointF w;
    c->ImageToWorld(w, p);
    world.push_back(w);
  }
  size_t i = 0;
  CPointF out;
  for (auto _ : state) {
    c->WorldToImage(out, world[i++ & 1023]);
    benchmark::DoNotOptimize(out.y);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_WorldToImage);

void Ours_Map(benchmark::State& state) {
  const auto c = WithGrid();
  const auto probes = Probes();
  size_t i = 0;
  CPoint out;
  for (auto _ : state) {
    zqlib::CAutoLock lock(*c);
    benchmark::DoNotOptimize(c->FixPointHelper().Map(out, probes[i++ & 1023]));
    benchmark::DoNotOptimize(out.y);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_Map);

// Items are grid cells.
void Ours_ComputeAll(benchmark::State& state) {
  const auto c = Computed();
  for (auto _ : state) {
    state.PauseTiming();
    c->FixPointHelper().Init(c.get(), 20, 64, 48);
    state.ResumeTiming();
    zqlib::CAutoLock lock(*c);
    c->FixPointHelper().ComputeAll();
    benchmark::DoNotOptimize(c->FixPointHelper().HasData());
  }
  state.SetItemsProcessed(state.iterations() * 3072);
}
BENCHMARK(Ours_ComputeAll)->Unit(benchmark::kMillisecond);

void OpenCV_ComputeAll(benchmark::State& state) {
  const cv::Mat m = Oracle();
  const auto c = Computed();
  std::vector<cv::Point2f> in, out;
  for (int64_t j = 0; j < 48; ++j) {
    for (int64_t i = 0; i < 64; ++i) {
      const CPoint p = c->FixPointHelper().CellPoint(i, j);
      in.emplace_back(float(p.x), float(p.y));
    }
  }
  for (auto _ : state) {
    cv::perspectiveTransform(in, out, m);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 3072);
}
BENCHMARK(OpenCV_ComputeAll)->Unit(benchmark::kMillisecond);

}  // namespace
