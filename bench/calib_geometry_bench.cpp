// Point-in-polygon and segment crossing against OpenCV's pointPolygonTest and
// a plain double segment test, all in the same program. Throughput counts the
// bytes of the probes (16 per point, 32 per segment pair) for ours and the peer
// alike, so the ratio table compares points or pairs per second.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "main/lib/base/geometry/polygon.h"

namespace {

using zqlib::CIntSegment;
using zqlib::CPoint;
using zqlib::CPolygon;

// A star-shaped polygon of n vertices around (1000, 1000).
std::vector<CPoint> Star(int n) {
  // The fixed seed gives both libraries the same polygon for the same n.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> radius(300, 900);
  std::vector<CPoint> pts;
  for (int i = 0; i < n; ++i) {
    // The angle grows with i and the radius stays positive, so the outline goes round the centre
    // once without crossing itself, before truncation to integers. With n = 8 the step is 45
    // degrees and vertex 0 lies at (1000 + r, 1000).
    const double a = 2 * M_PI * i / n;
    const double r = radius(rng);
    pts.push_back(
        CPoint{static_cast<int64_t>(1000 + r * std::cos(a)), static_cast<int64_t>(1000 + r * std::sin(a))});
  }
  return pts;
}

std::vector<CPoint> Probes() {
  std::mt19937 rng(2);
  // The star reaches at most 900 from its centre, so it stays within 100 to 1900 on both axes;
  // this square covers it and yields probes both inside and outside.
  std::uniform_int_distribution<int> c(0, 2000);
  std::vector<CPoint> probes(1024);
  for (auto& p : probes) p = CPoint{c(rng), c(rng)};
  return probes;
}

void Ours_Contains(benchmark::State& state) {
  CPolygon poly;
  poly.SetPoints(Star(static_cast<int>(state.range(0))));
  const auto probes = Probes();
  size_t i = 0;
  // The mask wraps the index without a division and relies on there being exactly 1024 probes, a
  // power of two.
  for (auto _ : state) benchmark::DoNotOptimize(poly.Contains(probes[i++ & 1023]));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(Ours_Contains)->Arg(8)->Arg(64)->Arg(1000);

void OpenCV_Contains(benchmark::State& state) {
  std::vector<cv::Point> contour;
  for (const auto& p : Star(static_cast<int>(state.range(0))))
    contour.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
  std::vector<cv::Point2f> probes;
  for (const auto& p : Probes()) probes.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  size_t i = 0;
  // The false argument asks only for the side (inside, edge or outside) and not the distance,
  // which is the closest match to a yes or no answer.
  for (auto _ : state) benchmark::DoNotOptimize(cv::pointPolygonTest(contour, probes[i++ & 1023], false));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(OpenCV_Contains)->Arg(8)->Arg(64)->Arg(1000);

std::vector<CIntSegment> Segments() {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> c(-20000, 20000);
  std::vector<CIntSegment> s(1024);
  for (auto& seg : s) seg = CIntSegment(c(rng), c(rng), c(rng), c(rng));
  return s;
}

void Ours_SegmentPair(benchmark::State& state) {
  const auto segs = Segments();
  size_t i = 0;
  CPoint out;
  for (auto _ : state) {
    // Neighbours in the list form the pairs, and the mask joins the end to the start: i = 1023
    // tests segment 1023 against segment 0.
    benchmark::DoNotOptimize(zqlib::IntersectIntSegments(out, segs[i & 1023], segs[(i + 1) & 1023]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 32);
}
BENCHMARK(Ours_SegmentPair);

// The textbook orientation test in double precision.
bool PlainSegmentsCross(const CIntSegment& a, const CIntSegment& b) {
  // Gives the side of line a-b on which c lies, as 1, 0 or -1. For (0,0), (4,0) and (0,3) the
  // value is 4 * 3 - 0 * 0 = 12, so 1. With coordinates within 20000 of zero the products stay
  // below 2^53, so the doubles are exact.
  auto orient = [](double ax, double ay, double bx, double by, double cx, double cy) {
    const double v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return (v > 0) - (v < 0);
  };
  const int o1 = orient(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1), o2 = orient(a.x1, a.y1, a.x2, a.y2, b.x2, b.y2);
  const int o3 = orient(b.x1, b.y1, b.x2, b.y2, a.x1, a.y1), o4 = orient(b.x1, b.y1, b.x2, b.y2, a.x2, a.y2);
  // The segments cross when each one's ends lie on different sides of the other's line. An end
  // exactly on that line gives 0, which differs from 1 or -1, so touching can count as crossing.
  return o1 != o2 && o3 != o4;
}

void Plain_SegmentPair(benchmark::State& state) {
  const auto segs = Segments();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PlainSegmentsCross(segs[i & 1023], segs[(i + 1) & 1023]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 32);
}
BENCHMARK(Plain_SegmentPair);

}  // namespace
