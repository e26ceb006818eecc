// The triangulation estimator against OpenCV's Subdiv2D in the same program:
// building from n random points in 1920x1080 (items are inserts), then
// estimates of three values at random positions (items are calls). OpenCV's
// estimate is locate plus barycentric weights over the located facet.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <random>
#include <vector>

#include "main/lib/calib/geometry/triangulation.h"

namespace {

using zqlib::CIntRect;
using zqlib::CPoint;
using zqlib::CTriangulation;

// Points and queries share this frame: coordinates run from 0 to kW - 1 and 0 to kH - 1, inside
// the rectangle given to both triangulations.
constexpr int kW = 1920, kH = 1080;
constexpr size_t kQueries = 100000;

// The two vectors run in parallel: values[i] holds the three floats that belong to points[i].
struct Sample {
  std::vector<CPoint> points;
  std::vector<std::vector<float>> values;
};

// Seeding with n gives both libraries the same points and values for the same argument. Repeated
// positions are drawn again, so the points are distinct; n must not exceed kW * kH = 2073600, or
// the loop could not end.
Sample RandomPoints(int n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::uniform_int_distribution<int> x(0, kW - 1), y(0, kH - 1);
  std::uniform_real_distribution<float> v(0.0f, 100.0f);
  Sample s;
  // One flag per pixel in row order: (5, 2) maps to 2 * 1920 + 5 = 3845.
  std::vector<bool> used(size_t(kW) * kH);
  while (s.points.size() < size_t(n)) {
    const int px = x(rng), py = y(rng);
    if (used[size_t(py) * kW + px]) continue;
    used[size_t(py) * kW + px] = true;
    s.points.push_back(CPoint{px, py});
    s.values.push_back({v(rng), v(rng), v(rng)});
  }
  return s;
}

std::vector<CPoint> Queries() {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> x(0, kW - 1), y(0, kH - 1);
  std::vector<CPoint> q(kQueries);
  // Braces fix the evaluation order, x before y, so the seed gives the same positions to both
  // estimate benchmarks.
  for (auto& p : q) p = CPoint{x(rng), y(rng)};
  return q;
}

// Inserts in sample order and leaves Finalize to the caller: Ours_Estimate calls it before its
// first estimate, Ours_Build leaves it out of its timing.
void Build(CTriangulation& t, const Sample& s) {
  for (size_t i = 0; i < s.points.size(); ++i) t.AddPoint(s.points[i], s.values[i]);
}

void Ours_Build(benchmark::State& state) {
  const Sample s = RandomPoints(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CTriangulation t(CIntRect{0, 0, kW, kH}, 3);
    Build(t, s);
    benchmark::DoNotOptimize(t.TriangleCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Ours_Build)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void OpenCV_Build(benchmark::State& state) {
  const Sample s = RandomPoints(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new subdivision per iteration keeps each build starting from empty; its construction is
    // timed too, as it is in Ours_Build.
    cv::Subdiv2D subdiv(cv::Rect(0, 0, kW, kH));
    for (const CPoint& p : s.points) subdiv.insert(cv::Point2f(float(p.x), float(p.y)));
    benchmark::DoNotOptimize(subdiv);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(OpenCV_Build)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void Ours_Estimate(benchmark::State& state) {
  const Sample s = RandomPoints(static_cast<int>(state.range(0)));
  CTriangulation t(CIntRect{0, 0, kW, kH}, 3);
  Build(t, s);
  t.Finalize();
  const std::vector<CPoint> queries = Queries();
  std::vector<float> out;
  size_t i = 0;
  for (auto _ : state) {
    t.Estimate(queries[i], out);
    benchmark::DoNotOptimize(out.data());
    if (++i == kQueries) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_Estimate)->Arg(100)->Arg(1000)->Arg(5000);

void OpenCV_Estimate(benchmark::State& state) {
  const Sample s = RandomPoints(static_cast<int>(state.range(0)));
  cv::Subdiv2D subdiv(cv::Rect(0, 0, kW, kH));
  // Vertex ids from insert; the outer vertices carry zeros.
  std::vector<std::array<float, 3>> values(s.points.size() + 8, {0, 0, 0});
  for (size_t k = 0; k < s.points.size(); ++k) {
    // Values are stored under the returned id, not under k, because the outer vertices take ids as
    // well and locate and edgeOrg report ids.
    const int id = subdiv.insert(cv::Point2f(float(s.points[k].x), float(s.points[k].y)));
    if (size_t(id) >= values.size()) values.resize(size_t(id) + 1, {0, 0, 0});
    values[size_t(id)] = {s.values[k][0], s.values[k][1], s.values[k][2]};
  }
  const std::vector<CPoint> queries = Queries();
  std::vector<float> out(3);
  size_t i = 0;
  for (auto _ : state) {
    const cv::Point2f q(float(queries[i].x), float(queries[i].y));
    int edge = 0, vertex = 0;
    const int where = subdiv.locate(q, edge, vertex);
    if (where == cv::Subdiv2D::PTLOC_VERTEX) {
      for (size_t k = 0; k < 3; ++k) out[k] = values[size_t(vertex)][k];
    } else if (where == cv::Subdiv2D::PTLOC_INSIDE || where == cv::Subdiv2D::PTLOC_ON_EDGE) {
      // Two steps around the left facet give its other two edges; the origins of the three edges
      // are the triangle's corners.
      const int e1 = subdiv.getEdge(edge, cv::Subdiv2D::NEXT_AROUND_LEFT);
      const int e2 = subdiv.getEdge(e1, cv::Subdiv2D::NEXT_AROUND_LEFT);
      cv::Point2f a, b, c;
      const int ia = subdiv.edgeOrg(edge, &a), ib = subdiv.edgeOrg(e1, &b), ic = subdiv.edgeOrg(e2, &c);
      // With a = (0,0), b = (4,0), c = (0,4) and q = (1,1), det is 16, wa = 8 / 16 = 0.5, wb = 4 /
      // 16 = 0.25, and wc takes the remaining 0.25.
      const float det = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
      const float wa = ((b.y - c.y) * (q.x - c.x) + (c.x - b.x) * (q.y - c.y)) / det;
      const float wb = ((c.y - a.y) * (q.x - c.x) + (a.x - c.x) * (q.y - c.y)) / det;
      const float wc = 1.0f - wa - wb;
      for (size_t k = 0; k < 3; ++k) {
        // A corner that is an outer vertex adds zero, which pulls estimates outside the hull of
        // the points towards zero.
        out[k] = wa * values[size_t(ia)][k] + wb * values[size_t(ib)][k] + wc * values[size_t(ic)][k];
      }
    }
    benchmark::DoNotOptimize(out.data());
    if (++i == kQueries) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OpenCV_Estimate)->Arg(100)->Arg(1000)->Arg(5000);

}  // namespace
