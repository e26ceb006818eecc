// Zone overlays as a frame draws them: 20 entry overlays, each with a zone
// of 8 points and no figures, drawn over a 1920 x 1080 panel of the software
// device, in overlay draws per second, with the heap allocations of one draw
// (the temporary paper and its polygon); beside Cairo filling and outlining
// the same 20 polygons (the same screen points and colours, translucent fill
// over the picture, one-pixel border) into an ARGB32 image surface without
// anti-aliasing. Ours, per draw, also makes and frees the paper, maps the
// zone from virtual coordinates and fills through the stencil buffer: the
// paper clears the stencil of the whole panel (8 MB read and written at this
// size, most of a draw's time), then a stencil pass and a fill of the
// polygon's bound.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "bench/heap_counter.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/video/zq_directx.h"
#include "tests/support/overlay_device.h"
#ifdef DUZ_HAVE_CAIRO
#include "bench/cairo_canvas.h"
#endif

using duzbench::gAllocations;

using namespace duzudora;

namespace {

constexpr int kW = 1920, kH = 1080, kOverlays = 20, kPoints = 8;

// Octagons with every other corner pulled in (concave), radius 70 to 180
// pixels, spread over the panel and overlapping, in virtual coordinates
// (both axes in units of the width).
std::vector<std::vector<TPoint>> Zones() {
  std::vector<std::vector<TPoint>> out;
  for (int i = 0; i < kOverlays; ++i) {
    const double cx = 200 + (i % 5) * 380, cy = 160 + (i / 5) * 250;
    std::vector<TPoint> zone;
    for (int v = 0; v < kPoints; ++v) {
      const double a = 2 * std::numbers::pi * v / kPoints;
      const double r = v % 2 ? 70 : 180;
      const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
      zone.push_back({int32_t(std::lround(x * 16384 / kW)), int32_t(std::lround(y * 16384 / kW))});
    }
    out.push_back(zone);
  }
  return out;
}

IZQDataPtr EntryResult(const std::vector<TPoint>& AZone) {
  IZQDataPtr item = CreateZQData();
  item->WriteString("Class", "AlarmDetectorEntry");
  IZQDataPtr data = item->WriteZQData("Data");
  data->WriteInteger("Version", 0x00010000);
  IZQDataPtr area = data->WriteZQData("Area");
  for (const TPoint& p : AZone) {
    IZQDataPtr point = area->AddZQData();
    point->WriteInteger("X", p.X);
    point->WriteInteger("Y", p.Y);
  }
  return item;
}

void Ours_ZoneOverlays(benchmark::State& state) {
  InitializeOverlayUnits();
  test::TOverlayTestDevice panel(kW, kH);
  TZQDirectX& device = panel.DirectX();
  std::vector<IZQMotionInfoPtr> overlays;
  for (const auto& zone : Zones()) overlays.push_back(CreateMotionInfo(EntryResult(zone), nullptr));
  const TZQMotionInfoRenderingData render = panel.RenderData();
  panel.Clear(0xFF404040u);
  long allocations = 0;
  for (auto _ : state) {
    const long before = gAllocations.load(std::memory_order_relaxed);
    for (const IZQMotionInfoPtr& overlay : overlays) overlay->Draw(device, render);
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
    benchmark::ClobberMemory();
  }
  const double draws = double(state.iterations()) * kOverlays;
  state.SetItemsProcessed(int64_t(draws));
  state.counters["allocs_per_draw"] = double(allocations) / draws;
}
BENCHMARK(Ours_ZoneOverlays)->Unit(benchmark::kMillisecond);

#ifdef DUZ_HAVE_CAIRO
void SetSource(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        (c >> 24) / 255.0);
}

void Cairo_ZoneOverlays(benchmark::State& state) {
  TCairoCanvas canvas(kW, kH, 0.25);
  cairo_surface_t* surface = canvas.Surface();
  cairo_t* cr = canvas.Cr();
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_line_width(cr, 1);
  // The same screen points as ours.
  TZQMotionInfoRenderingData render;
  render.FPanel.Init(0, 0, kW, kH);
  render.FZoomRect.Init(0, 0, 1, 1);
  render.FImageSize = {kW, kH};
  std::vector<std::vector<TPoint>> zones;
  for (const auto& zone : Zones()) {
    std::vector<TPoint> screen;
    for (const TPoint& p : zone) screen.push_back(VirtualPointToScreen(p, render));
    zones.push_back(screen);
  }
  for (auto _ : state) {
    for (const auto& zone : zones) {
      cairo_move_to(cr, zone[0].X + 0.5, zone[0].Y + 0.5);
      for (size_t v = 1; v < zone.size(); ++v) cairo_line_to(cr, zone[v].X + 0.5, zone[v].Y + 0.5);
      cairo_close_path(cr);
      SetSource(cr, DefaultPolygonColor);
      cairo_fill_preserve(cr);
      SetSource(cr, DefaultPolygonBorderColor);
      cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOverlays);
}
BENCHMARK(Cairo_ZoneOverlays)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
