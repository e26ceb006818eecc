// DrawThickPath into a 1920 x 1080 counting map (tessellation and integer
// scan conversion; filled cells per second) beside pixman adding the same
// triangles into an a8 image; Add and AddBinary of 1920 x 1080 maps beside
// OpenCV's cv::add on the same buffers (source bytes per second).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

#if DUZ_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "duzudora/video/zq_thick_path.h"

namespace {

using namespace duzudora;

// Measures the drawing of a thick zigzag path and the adding of whole maps, each beside a library
// doing comparable work. The path runs draw the points of ZigZag repeatedly and afterwards count
// the cells of one drawing with FilledCells, so both sides report the same amount of work per
// iteration. The add runs share RunAdd, which prepares the buffers and passes them to a step both
// as maps and as matrices; the step uses one pair and ignores the other.
constexpr int kW = 1920;
constexpr int kH = 1080;

std::vector<D3DXVECTOR2> ZigZag() {
  std::vector<D3DXVECTOR2> points;
  for (int i = 0; i < 40; ++i) {
    // Even points lie low and odd ones high, all inside the map: x runs from 40 to 1795, and y
    // stays within 200 to 900. The first two points are (40, 900) and (85, 237).
    points.push_back({float(40 + i * 45), float(i % 2 ? 200 + (i * 37) % 700 : 900 - (i * 53) % 600)});
  }
  return points;
}

int64_t FilledCells(const std::vector<D3DXVECTOR2>& points) {
  // A map of its own, drawn once, because the map in the timed loop is not cleared between
  // iterations.
  TZQMemImage map;
  map.SetSize(kW, kH, 4, 1);
  DrawThickPath(6, false, points, {}, map);
  int64_t cells = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) cells += map.GetValue(x, y, 0);
  }
  return cells;
}

void Ours_ThickPath(benchmark::State& state) {
  const std::vector<D3DXVECTOR2> points = ZigZag();
  TZQMemImage map;
  map.SetSize(kW, kH, 4, 1);
  for (auto _ : state) {
    DrawThickPath(6, false, points, {}, map);
    benchmark::DoNotOptimize(map.FBits[0].data());
  }
  state.SetItemsProcessed(state.iterations() * FilledCells(points));
}
BENCHMARK(Ours_ThickPath);

#if DUZ_HAVE_PIXMAN
void Pixman_ThickPath(benchmark::State& state) {
  const std::vector<D3DXVECTOR2> points = ZigZag();
  // Tessellated once before the loop, so pixman is timed on the triangles alone, while
  // DrawThickPath starts from the points each time.
  const TZQThickPathGeometry g = TessellateThickPath(6, false, points, {}, 0);
  std::vector<pixman_triangle_t> triangles;
  // Three vertices in a row make one triangle; the bound drops an incomplete group at the end.
  for (size_t t = 0; t + 3 <= g.Triangles.size(); t += 3) {
    pixman_triangle_t tri;
    const auto fx = [](float v) { return pixman_double_to_fixed(double(v)); };
    tri.p1 = {fx(g.Triangles[t].Pos.x), fx(g.Triangles[t].Pos.y)};
    tri.p2 = {fx(g.Triangles[t + 1].Pos.x), fx(g.Triangles[t + 1].Pos.y)};
    tri.p3 = {fx(g.Triangles[t + 2].Pos.x), fx(g.Triangles[t + 2].Pos.y)};
    triangles.push_back(tri);
  }
  // pixman wants the stride in bytes and a multiple of 4. For 1920 the rounding changes nothing,
  // and the buffer has 1920 * 1080 / 4 = 518400 words.
  const int stride = (kW + 3) & ~3;
  std::vector<uint32_t> bits(size_t(stride) * kH / 4);
  pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8, kW, kH, bits.data(), stride);
  for (auto _ : state) {
    pixman_add_triangles(image, 0, 0, int(triangles.size()), triangles.data());
    benchmark::DoNotOptimize(bits.data());
  }
  pixman_image_unref(image);
  state.SetItemsProcessed(state.iterations() * FilledCells(points));
}
BENCHMARK(Pixman_ThickPath);
#endif

// A counting map and a source of `sourceCell`-byte cells, both 1920 x 1080;
// `step` adds the source in (through the maps or OpenCV matrices over them).
template <class Step>
void RunAdd(benchmark::State& state, int32_t sourceCell, Step step) {
  TZQMemImage counters, source;
  counters.SetSize(kW, kH, 4, 1);
  source.SetSize(kW, kH, sourceCell, 1);
  for (size_t i = 0; i < source.FBits[0].size(); ++i) source.FBits[0][i] = uint8_t(i % 3 == 0);
  // Both matrices are headers over the maps' own memory, without a copy. They rely on rows packed
  // without padding and on the maps not being resized while the matrices are in use.
  cv::Mat mc(kH, kW, CV_32S, counters.FBits[0].data());
  cv::Mat ms(kH, kW, sourceCell == 4 ? CV_32S : CV_8U, source.FBits[0].data());
  for (auto _ : state) {
    step(counters, source, mc, ms);
    benchmark::DoNotOptimize(counters.FBits[0].data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kW) * kH * sourceCell);
}

void Ours_Add(benchmark::State& state) {
  RunAdd(state, 4, [](TZQMemImage& c, const TZQMemImage& s, cv::Mat&, cv::Mat&) { c.Add(s); });
}
BENCHMARK(Ours_Add);

void OpenCV_Add(benchmark::State& state) {
  // The destination is also the first operand and already has the right size and type, so the sums
  // land in the counting map itself.
  RunAdd(state, 4, [](TZQMemImage&, const TZQMemImage&, cv::Mat& c, cv::Mat& s) { cv::add(c, s, c); });
}
BENCHMARK(OpenCV_Add);

void Ours_AddBinary(benchmark::State& state) {
  RunAdd(state, 1, [](TZQMemImage& c, const TZQMemImage& s, cv::Mat&, cv::Mat&) { c.AddBinary(s); });
}
BENCHMARK(Ours_AddBinary);

void OpenCV_AddBinary(benchmark::State& state) {
  RunAdd(state, 1, [](TZQMemImage&, const TZQMemImage&, cv::Mat& c, cv::Mat& s) {
    // The operands differ in type, so OpenCV needs the result type stated; noArray() means no
    // mask.
    cv::add(c, s, c, cv::noArray(), CV_32S);
  });
}
BENCHMARK(OpenCV_AddBinary);

}  // namespace
