// FillPolygonYUV420 and FillPolygonRGB32 of 16 polygons of 4, 32 and 256
// vertices (every fourth self-crossing) into 1920 x 1080 and 3840 x 2160
// frames, beside cv::fillPoly filling the same polygons into the same planes
// (luma and both chroma planes at half the coordinates for YUV). Frames per
// second; the arguments are the vertex count and the frame height.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "duzudora/overlays/zq_polygon_fill.h"

namespace {

using namespace duzudora;

using TPolygons = std::vector<std::vector<TPoint>>;

// Multiplies before dividing, so 1080 gives exactly 1920 and 2160 gives 3840.
int32_t WidthOf(int32_t AHeight) { return AHeight * 16 / 9; }

// Star-shaped polygons spread over the frame; every fourth has its
// vertices shuffled, so that its edges cross.
TPolygons MakePolygons(int32_t AVertices, int32_t AWidth, int32_t AHeight) {
  // The fixed seed makes each call with the same arguments return the same polygons, which lets
  // our run and the OpenCV run build their own sets and still fill identical shapes.
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  TPolygons polygons(16);
  for (size_t p = 0; p < polygons.size(); ++p) {
    // Centres stay within the middle 80% of the frame, but a radius is up to 30% of the height, so
    // vertices can fall outside: at 1080 rows a centre at x = 192 with radius 324 can reach x =
    // -132. The fills therefore have to clip.
    const double cx = (0.1 + 0.8 * unit(random)) * AWidth, cy = (0.1 + 0.8 * unit(random)) * AHeight;
    const double radius = (0.1 + 0.2 * unit(random)) * AHeight;
    for (int32_t v = 0; v < AVertices; ++v) {
      // Angles advance evenly while the distance varies between half the radius and the full
      // radius, so the outline is jagged but does not cross itself before the shuffle.
      const double angle = 2 * M_PI * v / AVertices, r = radius * (0.5 + 0.5 * unit(random));
      polygons[p].push_back(
          {int32_t(std::lround(cx + r * std::cos(angle))), int32_t(std::lround(cy + r * std::sin(angle)))});
    }
    if (p % 4 == 3) std::shuffle(polygons[p].begin(), polygons[p].end(), random);
  }
  return polygons;
}

// Shift 0 keeps the coordinates for full-size planes; shift 1 halves them for chroma, rounding
// down, so 101 becomes 50 and -3 becomes -2.
std::vector<std::vector<cv::Point>> ToCv(const TPolygons& APolygons, int32_t AShift) {
  std::vector<std::vector<cv::Point>> out;
  for (const auto& polygon : APolygons) {
    auto& points = out.emplace_back();
    for (const TPoint& p : polygon) points.emplace_back(p.X >> AShift, p.Y >> AShift);
  }
  return out;
}

// The caller owns the frame and releases it with av_frame_free. Strides are rounded up to
// multiples of 32 bytes, so rows must be stepped by linesize and not by width.
AVFrame* YUVFrame(int32_t AWidth, int32_t AHeight) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P, frame->width = AWidth, frame->height = AHeight;
  av_frame_get_buffer(frame, 32);
  return frame;
}

void Ours_YUV420(benchmark::State& state) {
  const int32_t h = int32_t(state.range(1)), w = WidthOf(h);
  const TPolygons polygons = MakePolygons(int32_t(state.range(0)), w, h);
  AVFrame* frame = YUVFrame(w, h);
  for (auto _ : state) {
    // The same frame is filled again in each iteration without being restored, since the
    // comparison is about writing the polygons and not about what lay beneath.
    for (const auto& polygon : polygons) FillPolygonYUV420(frame, polygon);
    benchmark::ClobberMemory();
  }
  av_frame_free(&frame);
  state.SetItemsProcessed(state.iterations());
}

void OpenCV_YUV420(benchmark::State& state) {
  const int32_t h = int32_t(state.range(1)), w = WidthOf(h);
  const TPolygons polygons = MakePolygons(int32_t(state.range(0)), w, h);
  // Both coordinate sets are converted before the loop, which keeps the conversion out of the
  // measured time.
  const auto luma = ToCv(polygons, 0), chroma = ToCv(polygons, 1);
  AVFrame* frame = YUVFrame(w, h);
  // The three matrices only wrap the frame's planes and own nothing, so the frame must stay
  // allocated until the last fill.
  cv::Mat y(h, w, CV_8UC1, frame->data[0], size_t(frame->linesize[0]));
  // Chroma sizes round up, matching 4:2:0 planes: 1920 x 1080 gives 960 x 540.
  cv::Mat u((h + 1) / 2, (w + 1) / 2, CV_8UC1, frame->data[1], size_t(frame->linesize[1]));
  cv::Mat v((h + 1) / 2, (w + 1) / 2, CV_8UC1, frame->data[2], size_t(frame->linesize[2]));
  for (auto _ : state) {
    for (size_t i = 0; i < luma.size(); ++i) {
      // One call per polygon is needed: fillPoly treats the contours of a single call as one
      // even-odd shape, so overlapping polygons passed together would cut holes in each other.
      cv::fillPoly(y, std::vector<std::vector<cv::Point>>{luma[i]}, cv::Scalar(0));
      cv::fillPoly(u, std::vector<std::vector<cv::Point>>{chroma[i]}, cv::Scalar(128));
      cv::fillPoly(v, std::vector<std::vector<cv::Point>>{chroma[i]}, cv::Scalar(128));
    }
    benchmark::ClobberMemory();
  }
  av_frame_free(&frame);
  state.SetItemsProcessed(state.iterations());
}

void Ours_RGB32(benchmark::State& state) {
  const int32_t h = int32_t(state.range(1)), w = WidthOf(h);
  const TPolygons polygons = MakePolygons(int32_t(state.range(0)), w, h);
  const IZQImagePtr image = CreateImageBySize(2, w, h);
  for (auto _ : state) {
    for (const auto& polygon : polygons) FillPolygonRGB32(image, polygon);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void OpenCV_RGB32(benchmark::State& state) {
  const int32_t h = int32_t(state.range(1)), w = WidthOf(h);
  const TPolygons polygons = MakePolygons(int32_t(state.range(0)), w, h);
  const auto points = ToCv(polygons, 0);
  const IZQImagePtr image = CreateImageBySize(2, w, h);
  // Wraps the image's own memory at four bytes a pixel. This needs row 0 at the lowest address and
  // a positive row stride.
  cv::Mat bgra(h, w, CV_8UC4, image->GetScanLine(0), size_t(image->GetScanLineSize()));
  for (auto _ : state) {
    for (const auto& polygon : points)
      cv::fillPoly(bgra, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(0, 0, 0, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// Crosses three vertex counts with two heights, six runs for each benchmark; range(0) is the
// vertex count and range(1) the height, and the width follows from the height.
void Sizes(benchmark::internal::Benchmark* b) {
  for (const int64_t vertices : {4, 32, 256})
    for (const int64_t height : {1080, 2160}) b->Args({vertices, height});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Ours_YUV420)->Apply(Sizes);
BENCHMARK(OpenCV_YUV420)->Apply(Sizes);
BENCHMARK(Ours_RGB32)->Apply(Sizes);
BENCHMARK(OpenCV_RGB32)->Apply(Sizes);

}  // namespace
