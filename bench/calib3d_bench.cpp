// The calibration component against OpenCV in the same program: heights and
// object boxes answered by the component (with its lock) against mapping one
// point per call by cv::perspectiveTransform with the ground rectangle's
// homography; a whole calibration run beside cv::getPerspectiveTransform on
// the same corners (goal: well under 100 ms). Items are queries.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/calib_peer.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/calib/calibration.h"
#include "tests/support/calib_configs.h"
#include "tests/support/calib_fixtures.h"

namespace {

using zqlib::CData;
using zqlib::CPoint;
using zqtest::Point2;
using zqtest::SyntheticCamera;

struct View {
  std::array<CPoint, 4> corners;
  std::array<CPoint, 2> heads;
  CData config;
};

// A 6 m x 10 m rectangle 12 m ahead with 2 m bars on P0 and P2; tilt sets
// how strong the perspective is.
View CameraView(double tilt) {
  static const bool registered = (zqlib::RegisterLibraryComponents(), true);  // the logger
  (void)registered;
  const SyntheticCamera cam(5.0, tilt, 9000.0);
  const auto at = [&](double x, double y, double z) {
    const Point2 p = cam.Project(x, y, z);
    return CPoint{std::lround(p.x), std::lround(p.y)};
  };
  View v;
  v.corners = {at(-3, 12, 0), at(3, 12, 0), at(3, 22, 0), at(-3, 22, 0)};
  v.heads = {at(-3, 12, 2), at(3, 22, 2)};
  v.config =
      zqtest::Calibrator3DConfigData(v.corners, 6.0, 10.0, {{CPoint{}, v.heads[0]}, {CPoint{}, v.heads[1]}});
  return v;
}

std::array<cv::Point2f, 4> CvCorners(const View& v) {
  std::array<cv::Point2f, 4> p;
  for (size_t i = 0; i < 4; ++i) p[i] = cv::Point2f(float(v.corners[i].x), float(v.corners[i].y));
  return p;
}

cv::Mat GroundHomography(const View& v) {
  const auto image = CvCorners(v);
  const std::array<cv::Point2f, 4> ground{{{0, 0}, {6, 0}, {6, 10}, {0, 10}}};
  return cv::getPerspectiveTransform(image.data(), ground.data());
}

// Pixel boxes (image 1024 wide) inside the rectangle's image.
std::vector<zqlib::CIntRect> Boxes(const View& v) {
  std::vector<zqlib::CIntRect> boxes;
  for (int i = 0; i < 1024; ++i) {
    const double s = (i % 32) / 32.0, t = (i / 32) / 32.0;
    const double x = v.corners[0].x + s * (v.corners[1].x - v.corners[0].x);
    const double y = v.corners[0].y + t * (v.corners[3].y - v.corners[0].y);
    const int64_t px = std::lround(x / 16), py = std::lround(y / 16);
    boxes.push_back(zqlib::CIntRect{px - 8, py - 40, px + 8, py});
  }
  return boxes;
}

std::vector<CPoint> BoxFeet(const std::vector<zqlib::CIntRect>& boxes) {
  std::vector<CPoint> feet;
  for (const auto& b : boxes) feet.push_back(CPoint{b.left * 16, b.bottom * 16});
  return feet;
}

template <class Query>
void ThroughComponent(benchmark::State& state, Query query) {
  const View v = CameraView(30);
  zqlib::CCalibration component;
  component.Calibrate(v.config);
  if (!component.IsConfigured()) state.SkipWithError("not configured");
  const auto boxes = Boxes(v);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(query(component, boxes[i++ & 1023]));
  state.SetItemsProcessed(state.iterations());
}

void Ours_ObjectWidth(benchmark::State& state) {
  ThroughComponent(state, [](const zqlib::CCalibration& c, const zqlib::CIntRect& b) {
    return c.GetObjectWidth(b, 1024);
  });
}
BENCHMARK(Ours_ObjectWidth);

void Ours_ObjectHeight(benchmark::State& state) {
  ThroughComponent(state, [](const zqlib::CCalibration& c, const zqlib::CIntRect& b) {
    return c.GetObjectHeight(b, 1024);
  });
}
BENCHMARK(Ours_ObjectHeight);

// Height of a box's foot and head, on the calibrator the component holds.
void Ours_Height(benchmark::State& state) {
  const View v = CameraView(30);
  zqlib::CCalibrator3D c;
  c.Configure(v.config);
  if (!c.IsConfigured()) state.SkipWithError("not configured");
  const auto boxes = Boxes(v);
  size_t i = 0;
  for (auto _ : state) {
    const auto& b = boxes[i++ & 1023];
    benchmark::DoNotOptimize(c.Height(CPoint{b.left * 16, b.bottom * 16}, CPoint{b.left * 16, b.top * 16}));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_Height);

void Peer(benchmark::State& state) {
  const View v = CameraView(30);
  calibbench::PerspectivePerPoint(state, GroundHomography(v), BoxFeet(Boxes(v)));
}
void OpenCV_ObjectWidth(benchmark::State& state) { Peer(state); }
BENCHMARK(OpenCV_ObjectWidth);
void OpenCV_ObjectHeight(benchmark::State& state) { Peer(state); }
BENCHMARK(OpenCV_ObjectHeight);
void OpenCV_Height(benchmark::State& state) { Peer(state); }
BENCHMARK(OpenCV_Height);

// Arg: camera tilt in degrees (30 default-like, 70 strong perspective).
void Ours_Calibrate(benchmark::State& state) {
  const View v = CameraView(double(state.range(0)));
  zqlib::CCalibration component;
  for (auto _ : state) component.Calibrate(v.config);
  if (!component.IsConfigured()) state.SkipWithError("not configured");
}
BENCHMARK(Ours_Calibrate)->Arg(30)->Arg(70)->Unit(benchmark::kMillisecond);

void Ours_CalibrateDefault(benchmark::State& state) {
  CameraView(30);  // registers the logger
  const CData config = zqlib::CCalibrator3DConfig().ToCData(zqlib::AFairyAccessFilter{0xFFFFFFFFu, 0});
  zqlib::CCalibration component;
  for (auto _ : state) component.Calibrate(config);
}
BENCHMARK(Ours_CalibrateDefault)->Unit(benchmark::kMillisecond);

void OpenCV_Calibrate(benchmark::State& state) {
  const View v = CameraView(double(state.range(0)));
  const auto image = CvCorners(v);
  const std::array<cv::Point2f, 4> ground{{{0, 0}, {6, 0}, {6, 10}, {0, 10}}};
  for (auto _ : state) benchmark::DoNotOptimize(cv::getPerspectiveTransform(image.data(), ground.data()));
}
BENCHMARK(OpenCV_Calibrate)->Arg(30)->Arg(70)->Unit(benchmark::kMillisecond);

}  // namespace
