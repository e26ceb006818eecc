// The paper's polygon mask: 20 concave polygons of 32 vertices (stars) filled
// through the stencil buffer of the software device on a 1920 x 1080 panel,
// in paints per second, beside Cairo filling the same polygons even-odd into
// an ARGB32 image surface of the same size without anti-aliasing. Like for
// like: the same vertices, the same colours blended over the picture, one
// thread. Ours draws each polygon twice (a stencil pass as a triangle fan,
// then a fill of its bound where the stencil is set) through a general
// triangle rasteriser; Cairo scan-converts each polygon once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/video/zq_directx.h"
#include "tests/support/fake_image_collection.h"
#ifdef DUZ_HAVE_CAIRO
#include "bench/cairo_canvas.h"
#endif

using namespace duzudora;

namespace {

constexpr int kW = 1920, kH = 1080, kPolygons = 20, kVertices = 32;

class NoPresenter : public D3D9Presenter {
 public:
  void PresentPixels(const uint8_t*, int32_t, int32_t, int32_t, const RECT&) override {}
};

// Stars of 16 points, radius 60 to 220, spread over the panel and overlapping.
std::vector<std::vector<TPoint>> Stars() {
  std::vector<std::vector<TPoint>> out;
  for (int i = 0; i < kPolygons; ++i) {
    const double cx = 200 + (i % 5) * 380, cy = 180 + (i / 5) * 240;
    std::vector<TPoint> star;
    for (int v = 0; v < kVertices; ++v) {
      const double a = 2 * std::numbers::pi * v / kVertices;
      const double r = v % 2 ? 60 : 220;
      star.push_back(
          {int32_t(std::lround(cx + r * std::cos(a))), int32_t(std::lround(cy + r * std::sin(a)))});
    }
    out.push_back(star);
  }
  return out;
}

uint32_t Colour(int i) { return 0x80000000u | uint32_t(i * 12) << 16 | uint32_t(255 - i * 12) << 8 | 0x40u; }

void Ours_StencilMask(benchmark::State& state) {
  ProbeVideoFeatures();
  test::InstallFakeBasicImageCollection();
  NoPresenter window;
  TWinControl owner(&window);
  owner.SetBounds(kW, kH);
  TZQDirectX device(&owner, 0, "Bench", false, kW, kH, true, false);
  TZQVirtualPaper paper(&owner, {0, 0, kW, kH}, TZQVirtualPaperMode::pmPolygon, false);
  const auto stars = Stars();
  for (int i = 0; i < kPolygons; ++i) paper.AddPolygon(stars[size_t(i)], false, Colour(i), 0);
  device.ClearTarget(0xFF404040u);
  paper.SetSelected(nullptr);
  paper.Paint(&device, TZQDXRect(0, 0, kW, kH));  // the device and the stencil rect
  for (auto _ : state) {
    paper.RenderPolysWithStencil();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_StencilMask)->Unit(benchmark::kMillisecond);

#ifdef DUZ_HAVE_CAIRO
void Cairo_StencilMask(benchmark::State& state) {
  TCairoCanvas canvas(kW, kH, 0.25);
  cairo_surface_t* surface = canvas.Surface();
  cairo_t* cr = canvas.Cr();
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  const auto stars = Stars();
  for (auto _ : state) {
    for (int i = 0; i < kPolygons; ++i) {
      const uint32_t c = Colour(i);
      cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                            (c >> 24) / 255.0);
      const auto& star = stars[size_t(i)];
      cairo_move_to(cr, star[0].X, star[0].Y);
      for (size_t v = 1; v < star.size(); ++v) cairo_line_to(cr, star[v].X, star[v].Y);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Cairo_StencilMask)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
