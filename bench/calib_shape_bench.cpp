// Polygon shape algorithms against OpenCV in the same program: Melkman's hull
// against cv::convexHull, Simplify against cv::approxPolyDP, and Join against
// the vertex-to-outline distances it needs (both ways) taken with
// cv::pointPolygonTest. Items are polygons (pairs for Join) per second.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "main/lib/base/geometry/polygon.h"

namespace {

using zqlib::CPoint;
using zqlib::CPolygon;

// A star-shaped (simple) polygon of n vertices around (cx, cy).
std::vector<CPoint> Star(int n, int64_t cx, int64_t cy, unsigned seed) {
  // Equal seeds give both libraries the same polygon; the Join benchmarks pass 1 and 2 to get two
  // different shapes.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> radius(3000, 9000);
  std::vector<CPoint> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double r = radius(rng);
    pts.push_back(CPoint{cx + std::lround(r * std::cos(a)), cy + std::lround(r * std::sin(a))});
  }
  return pts;
}

// A traced outline: a circle with a one-unit wobble, as a mask contour gives.
std::vector<CPoint> Outline(int n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> wobble(0, 1);
  std::vector<CPoint> pts;
  // The radius grows with n, so neighbouring vertices stay about 2 * pi * 20 = 126 units apart at
  // any size. A vertex then stands about 47 units off the chord between its neighbours at n = 8
  // but only about 0.4 at n = 1000, before the wobble, so the large outline has far more to
  // simplify away.
  const double r = 20.0 * n;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    pts.push_back(CPoint{std::lround(r * std::cos(a)) + wobble(rng), std::lround(r * std::sin(a))});
  }
  return pts;
}

std::vector<cv::Point> ToCv(const std::vector<CPoint>& pts) {
  std::vector<cv::Point> out;
  for (const auto& p : pts) out.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
  return out;
}

void Ours_ConvexHull(benchmark::State& state) {
  CPolygon poly;
  poly.SetPoints(Star(static_cast<int>(state.range(0)), 10000, 10000, 1));
  CPolygon hull;
  // The hull and the work buffer live outside the loop, so storage gained in one iteration can be
  // used again in the next.
  std::vector<int> work;
  for (auto _ : state) {
    poly.ConvexHull(hull, work);
    benchmark::DoNotOptimize(hull.Points().data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_ConvexHull)->Arg(8)->Arg(64)->Arg(1000);

void OpenCV_ConvexHull(benchmark::State& state) {
  const auto contour = ToCv(Star(static_cast<int>(state.range(0)), 10000, 10000, 1));
  std::vector<cv::Point> hull;
  for (auto _ : state) {
    cv::convexHull(contour, hull);
    benchmark::DoNotOptimize(hull.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OpenCV_ConvexHull)->Arg(8)->Arg(64)->Arg(1000);

// Simplify works in place: each run starts from a fresh copy.
void Ours_Simplify(benchmark::State& state) {
  CPolygon source;
  source.SetPoints(Outline(static_cast<int>(state.range(0))));
  CPolygon poly;
  for (auto _ : state) {
    // The copy is timed along with Simplify; the OpenCV loop has no such step because approxPolyDP
    // writes to a separate output.
    poly = source;
    poly.Simplify(true);
    benchmark::DoNotOptimize(poly.Points().data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_Simplify)->Arg(8)->Arg(64)->Arg(1000);

void OpenCV_Simplify(benchmark::State& state) {
  const auto contour = ToCv(Outline(static_cast<int>(state.range(0))));
  std::vector<cv::Point> approx;
  for (auto _ : state) {
    // 1.0 is the largest distance allowed between the outline and its approximation, and true
    // treats the curve as closed.
    cv::approxPolyDP(contour, approx, 1.0, true);
    benchmark::DoNotOptimize(approx.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OpenCV_Simplify)->Arg(8)->Arg(64)->Arg(1000);

void Ours_Join(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CPolygon a, b;
  a.SetPoints(Star(n, 10000, 10000, 1));
  // The centres are about 20100 units apart and no radius exceeds 9000, so the polygons are at
  // least about 2100 units apart and never overlap.
  b.SetPoints(Star(n, 30000, 12000, 2));
  CPolygon joined;
  for (auto _ : state) {
    joined = a;
    joined.Join(b);
    benchmark::DoNotOptimize(joined.Points().data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_Join)->Arg(8)->Arg(64)->Arg(1000);

void OpenCV_Join(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = ToCv(Star(n, 10000, 10000, 1));
  const auto b = ToCv(Star(n, 30000, 12000, 2));
  for (auto _ : state) {
    double best = 1e300;
    // The true argument asks for a signed distance, negative outside, hence fabs. The shortest gap
    // between two separate outlines always has a vertex at one end, but it may belong to either
    // polygon, so both directions are needed. Each call walks the whole outline, so n = 1000 costs
    // about two million vertex-to-edge steps per pair.
    for (const auto& p : b) best = std::min(best, std::fabs(cv::pointPolygonTest(a, cv::Point2f(p), true)));
    for (const auto& p : a) best = std::min(best, std::fabs(cv::pointPolygonTest(b, cv::Point2f(p), true)));
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OpenCV_Join)->Arg(8)->Arg(64)->Arg(1000);

}  // namespace
