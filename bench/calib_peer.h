#pragma once
// The calibration benchmarks' peer: OpenCV mapping image points through a
// homography one point per call, as a caller with single points would.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <vector>

#include "main/lib/base/geometry/geometry.h"

namespace calibbench {

// probes holds 1024 points; items are points.
inline void PerspectivePerPoint(benchmark::State& state, const cv::Mat& m,
                                const std::vector<zqlib::CPoint>& probes) {
  std::vector<cv::Point2f> points;
  for (const auto& p : probes) points.emplace_back(float(p.x), float(p.y));
  std::vector<cv::Point2f> in(1), out(1);
  size_t i = 0;
  for (auto _ : state) {
    in[0] = points[i++ & 1023];
    cv::perspectiveTransform(in, out, m);
    benchmark::DoNotOptimize(out[0].y);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace calibbench
