// The device's on-screen display.
// Parse: a 1 MB command buffer of mixed records (lines, coded circles, filled
// rectangles, 4-point polygons, 12-character texts) parsed into a new layer's
// shapes, in shapes per second with the buffer's MB/s and heap allocations
// per shape; beside msgpack-c unpacking the same shapes packed as arrays
// ([type, fields...] in one outer array) and reading their fields.
// Draw: 10,000 segments and 2,000 triangles over 5 visible layers drawn by
// the overlay on a 1280 x 720 software device (one line-list and one
// triangle-list call, plus its per-frame paper), in primitives per second;
// beside Cairo stroking the same segments one pixel wide and filling the same
// triangles into an ARGB32 image surface of the same size, without
// anti-aliasing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#ifdef DUZ_HAVE_MSGPACK
#include <msgpack.hpp>
#endif
#ifdef DUZ_HAVE_CAIRO
#include "bench/cairo_canvas.h"
#endif

#include "bench/heap_counter.h"
#include "duzudora/overlays/zq_torvik_osd_info.h"
#include "duzudora/overlays/zq_torvik_osd_stream.h"
#include "duzudora/video/zq_directx.h"
#include "tests/support/fake_image_collection.h"

using duzbench::gAllocations;

namespace {

using namespace duzudora;

constexpr size_t kBufferSize = 1 << 20;
constexpr int kW = 1280, kH = 720;
constexpr int kLayers = 5, kSegments = 10000, kTriangles = 2000;

// Appends values in little-endian order, whatever the host's byte order. Word keeps only the low
// 16 bits, so 0x12345 is written as 45 23 and callers must stay below 65,536.
class TBytes {
 public:
  void Word(uint32_t v) {
    FBytes.push_back(uint8_t(v));
    FBytes.push_back(uint8_t(v >> 8));
  }
  // The low half goes first: 0x80FF0000 becomes the bytes 00 00 FF 80.
  void Long(uint32_t v) {
    Word(v & 0xFFFF);
    Word(v >> 16);
  }
  void Byte(uint8_t v) { FBytes.push_back(v); }
  size_t Size() const { return FBytes.size(); }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

// One shape of the mix as the peer sees it: its type and its numbers.
struct TShape {
  // An odd type means that colours are one-byte codes, an even one that they are 32-bit values;
  // MakeMix relies on this when it writes the record.
  uint32_t Type;
  std::vector<uint32_t> Fields;
  std::string Text;
};

// A linear congruential step that wraps modulo 2^32 and updates the caller's seed. The lowest bits
// of such a generator repeat after short periods, so they are shifted out, which leaves a result
// of 24 bits.
uint32_t Next(uint32_t& ASeed) {
  ASeed = ASeed * 1664525u + 1013904223u;
  return ASeed >> 8;
}

// The mixed records up to 1 MB, and the same shapes for the peer.
void MakeMix(TBytes& AOut, std::vector<TShape>& AShapes) {
  uint32_t seed = 7;
  const std::string label = "Zone 3: 17 o";
  // The longest record is the text with 24 bytes: six words and two colour codes make 14... plus
  // the 12 characters, less than the 64 kept free. The last record therefore can't push the buffer
  // past kBufferSize.
  for (int i = 0; AOut.Size() < kBufferSize - 64; ++i) {
    const uint32_t x = Next(seed) % 640, y = Next(seed) % 480;
    TShape shape;
    switch (i % 5) {
      case 0:  // line, ARGB
        shape = {10, {x, y, x + 40, y + 30, 0xFF00FF00u}, ""};
        break;
      case 1:  // circle, colour code
        shape = {3, {x, y, 12, 0, 5}, ""};
        break;
      case 2:  // filled rectangle, ARGB
        shape = {20, {x, y, 40, 30, 0x80FF0000u}, ""};
        break;
      case 3:  // polygon of 4 points, colour code
        shape = {15, {7, 4, x, y, x + 20, y, x + 20, y + 20, x, y + 20}, ""};
        break;
      default:  // text, colour codes
        shape = {13, {x, y, 1, 0, 14}, label};
        break;
    }
    AOut.Word(shape.Type);
    // Types 3, 13 and 15 are odd and write a colour as one byte; 10 and 20 are even and write
    // four. The lambda hides this, so the cases below only fix the order of the fields.
    const bool coded = shape.Type & 1;
    const auto colour = [&](uint32_t c) { coded ? AOut.Byte(uint8_t(c)) : AOut.Long(c); };
    const auto& f = shape.Fields;
    switch (shape.Type) {
      case 13:
        AOut.Word(f[0]), AOut.Word(f[1]), colour(f[2]), colour(f[3]), AOut.Word(f[4]);
        // The length comes before the characters, which have no terminator.
        AOut.Word(uint32_t(label.size()));
        for (char c : label) AOut.Byte(uint8_t(c));
        break;
      case 15:
        colour(f[0]);
        // The point count precedes the coordinates: a count of 4 is followed by 8 words.
        AOut.Word(f[1]);
        for (size_t k = 2; k < f.size(); ++k) AOut.Word(f[k]);
        break;
      default:
        // Everything but the last field is a word, and the last is the colour. A line thus takes 2
        // + 4 * 2 + 4 = 14 bytes and a circle 2 + 4 * 2 + 1 = 11.
        for (size_t k = 0; k + 1 < f.size(); ++k) AOut.Word(f[k]);
        colour(f.back());
        break;
    }
    // The move has to come last, since f refers to the fields inside shape.
    AShapes.push_back(std::move(shape));
  }
}

// One MakeMix call fills both members, so the number of shapes is exactly the number of records in
// the buffer.
struct TMix {
  TBytes Buffer;
  std::vector<TShape> Shapes;
  TMix() { MakeMix(Buffer, Shapes); }
};

TMix& Mix() {
  static TMix mix;
  return mix;
}

void Ours_Parse(benchmark::State& state) {
  TMix& mix = Mix();
  IZQMemPtr buffer = GetDefaultZQMem();
  WriteToZQMem(buffer, mix.Buffer.Bytes().data(), int32_t(mix.Buffer.Size()));
  long allocs = 0;
  int64_t shapes = 0;
  for (auto _ : state) {
    const long before = gAllocations.load();
    // A new layer each round makes Parse start from scratch. Its construction falls inside both
    // the timing and the allocation count.
    TZQTorvikOSDLayer layer("L", "L*", true, 640, buffer, nullptr);
    layer.Parse();
    allocs += gAllocations.load() - before;
    shapes += layer.LayerObjects().GetCount();
    benchmark::DoNotOptimize(layer.LineCount());
  }
  // Guards against a fast but incomplete parse: the total must be the number of records times the
  // number of rounds, or the run is reported as failed.
  if (shapes != int64_t(mix.Shapes.size()) * int64_t(state.iterations())) state.SkipWithError("shapes lost");
  state.counters["allocs_per_shape"] = double(allocs) / double(shapes);
  // kIsRate divides the total by the elapsed time; dividing by 1e6 makes these decimal megabytes.
  state.counters["MB_per_s"] = benchmark::Counter(
      double(mix.Buffer.Size()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(shapes);
}
BENCHMARK(Ours_Parse)->Unit(benchmark::kMillisecond);

#ifdef DUZ_HAVE_MSGPACK
void MsgPack_Parse(benchmark::State& state) {
  const TMix& mix = Mix();
  msgpack::sbuffer packed;
  msgpack::packer<msgpack::sbuffer> pk(packed);
  pk.pack_array(uint32_t(mix.Shapes.size()));
  for (const TShape& s : mix.Shapes) {
    // The length covers the type, the fields and the text if there is one: 1 + 5 + 1 = 7 for a
    // text and 1 + 5 = 6 for a line.
    pk.pack_array(uint32_t(1 + s.Fields.size() + (s.Text.empty() ? 0 : 1)));
    pk.pack(s.Type);
    for (uint32_t f : s.Fields) pk.pack(f);
    if (!s.Text.empty()) pk.pack(s.Text);
  }
  long allocs = 0;
  int64_t shapes = 0;
  for (auto _ : state) {
    const long before = gAllocations.load();
    // The handle owns the memory of the unpacked objects, so it must outlive the references all
    // and fields taken from it below.
    msgpack::object_handle handle = msgpack::unpack(packed.data(), packed.size());
    const msgpack::object_array& all = handle.get().via.array;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < all.size; ++i) {
      const msgpack::object_array& fields = all.ptr[i].via.array;
      // The type is tested before the union is read, so texts are skipped. Unsigned numbers come
      // back as POSITIVE_INTEGER, hence the sum touches every type number and field.
      for (uint32_t k = 0; k < fields.size; ++k)
        if (fields.ptr[k].type == msgpack::type::POSITIVE_INTEGER) sum += fields.ptr[k].via.u64;
    }
    benchmark::DoNotOptimize(sum);
    allocs += gAllocations.load() - before;
    shapes += all.size;
  }
  state.counters["allocs_per_shape"] = double(allocs) / double(shapes);
  state.counters["MB_per_s"] = benchmark::Counter(double(packed.size()) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
  state.SetItemsProcessed(shapes);
}
BENCHMARK(MsgPack_Parse)->Unit(benchmark::kMillisecond);
#endif

// ---- drawing ---------------------------------------------------------------------

struct TSegment {
  float X0, Y0, X1, Y1;
};
struct TTriangle {
  float X[3], Y[3];
};

// Per layer: lines and filled rectangles (two triangles each) in frame units
// equal to pixels.
struct TScene {
  std::vector<std::vector<TSegment>> Segments;
  std::vector<std::vector<TTriangle>> Triangles;
  // Each layer gets 10,000 / 5 = 2,000 segments and 2,000 / 5 / 2 = 200 rectangles, which are 400
  // triangles. The constants must stay divisible this way, or the totals used for the rates no
  // longer hold.
  TScene() {
    uint32_t seed = 11;
    Segments.resize(kLayers);
    Triangles.resize(kLayers);
    for (int l = 0; l < kLayers; ++l) {
      for (int i = 0; i < kSegments / kLayers; ++i) {
        // Starts stay 100 short of the edges and offsets are at most 99, so the largest x is 1,179
        // + 99 = 1,278 and the largest y 619 + 99 = 718, both inside the frame.
        const float x = float(Next(seed) % (kW - 100)), y = float(Next(seed) % (kH - 100));
        // Braces evaluate their items from left to right, so the Next calls use up the seed in a
        // fixed order.
        Segments[size_t(l)].push_back({x, y, x + float(Next(seed) % 100), y + float(Next(seed) % 100)});
      }
      for (int i = 0; i < kTriangles / kLayers / 2; ++i) {
        const float x = float(Next(seed) % (kW - 40)), y = float(Next(seed) % (kH - 40));
        // The two triangles share the diagonal from (x + 40, y) to (x, y + 30). The first of each
        // pair has the rectangle's top-left corner at index 0, which SceneResult reads.
        Triangles[size_t(l)].push_back({{x, x + 40, x}, {y, y, y + 30}});
        Triangles[size_t(l)].push_back({{x + 40, x + 40, x}, {y, y + 30, y + 30}});
      }
    }
  }
};

const TScene& Scene() {
  static const TScene scene;
  return scene;
}

constexpr uint32_t kLineColor = 0xFF00FF00u, kFillColor = 0x80FF0000u;

// Ignores the finished pixels, so no window system is involved in the measurement.
class NoPresenter : public D3D9Presenter {
 public:
  void PresentPixels(const uint8_t*, int32_t, int32_t, int32_t, const RECT&) override {}
};

// Writes the scene as the tree that the overlay reads: layer 0 is the node "Osd" itself, and the
// other four are entries of its "Cdn" list, which is created when the first of them is needed.
IZQDataPtr SceneResult() {
  IZQDataPtr result = CreateZQData();
  IZQDataPtr root = result->WriteZQData("Data")->WriteZQData("FrameInfo")->WriteZQData("Osd");
  IZQDataPtr node = root;
  IZQDataPtr children;
  for (int l = 0; l < kLayers; ++l) {
    if (l > 0) {
      if (!children) children = root->WriteZQData("Cdn");
      node = children->AddZQData();
    }
    node->WriteString("Name", "L" + std::to_string(l));
    TBytes bytes;
    for (const TSegment& s : Scene().Segments[size_t(l)]) {
      bytes.Word(10);
      // Coordinates are whole numbers below 1,280, so the conversion loses nothing and fits a
      // 16-bit word.
      for (float v : {s.X0, s.Y0, s.X1, s.Y1}) bytes.Word(uint32_t(v));
      bytes.Long(kLineColor);
    }
    const auto& triangles = Scene().Triangles[size_t(l)];
    // Steps by two because a pair of triangles is stored as one rectangle record. The size 40 x 30
    // is written as constants and must match the shapes built in TScene, or the two sides draw
    // different areas.
    for (size_t t = 0; t < triangles.size(); t += 2) {
      bytes.Word(20);
      bytes.Word(uint32_t(triangles[t].X[0])), bytes.Word(uint32_t(triangles[t].Y[0]));
      bytes.Word(40), bytes.Word(30);
      bytes.Long(kFillColor);
    }
    IZQDataPtr d = node->WriteZQData("D");
    d->WriteInteger("Dx", kW);
    IZQMemPtr buf = GetDefaultZQMem();
    WriteToZQMem(buf, bytes.Bytes().data(), int32_t(bytes.Size()));
    d->WriteZQMem("Buf", buf);
  }
  return result;
}

void Ours_Draw(benchmark::State& state) {
  ProbeVideoFeatures();
  test::InstallFakeBasicImageCollection();
  // Declared before owner and device so that it is destroyed after them; owner holds its address.
  NoPresenter window;
  TWinControl owner(&window);
  owner.SetBounds(kW, kH);
  TZQDirectX device(&owner, 0, "Bench", false, kW, kH, true, false);
  TZQTorvikOSDInfo info(SceneResult(), nullptr);
  for (int32_t i = 0; i < info.Data().LayerCount(); ++i) info.Data().GetLayerByIndex(i)->SetVisible(true);
  TZQMotionInfoRenderingData data;
  // Panel, image and device share one size and the zoom rectangle spans 0 to 1, so the scene is
  // drawn at its full size.
  data.FPanel.Init(0, 0, kW, kH);
  data.FZoomRect.Init(0, 0, 1, 1);
  data.FImageSize = {kW, kH};
  device.ClearTarget(0xFF404040u);
  info.Draw(device, data);  // parses the layers
  // The layers were parsed by the call before the loop, so the rounds time drawing alone.
  for (auto _ : state) {
    info.Draw(device, data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kSegments + kTriangles));
}
BENCHMARK(Ours_Draw)->Unit(benchmark::kMillisecond);

#ifdef DUZ_HAVE_CAIRO
void Cairo_Draw(benchmark::State& state) {
  TCairoCanvas canvas(kW, kH, 0.25);
  cairo_surface_t* surface = canvas.Surface();
  cairo_t* cr = canvas.Cr();
  cairo_set_line_width(cr, 1.0);
  const TScene& scene = Scene();
  for (auto _ : state) {
    for (int l = 0; l < kLayers; ++l) {
      // Opaque green, the same as kLineColor.
      cairo_set_source_rgba(cr, 0, 1, 0, 1);
      for (const TSegment& s : scene.Segments[size_t(l)]) {
        // Integer coordinates lie on pixel borders in Cairo. Adding 0.5 moves them to pixel
        // centres, so a one-pixel horizontal line at y = 10 covers 10 to 11 instead of half of two
        // rows.
        cairo_move_to(cr, s.X0 + 0.5, s.Y0 + 0.5);
        cairo_line_to(cr, s.X1 + 0.5, s.Y1 + 0.5);
      }
      // One call strokes the layer's 2,000 segments as a single path and then clears it for the
      // next layer.
      cairo_stroke(cr);
    }
    for (int l = 0; l < kLayers; ++l) {
      // The alpha 128 / 255 is the 0x80 of kFillColor, so the fill has to blend with what lies
      // below.
      cairo_set_source_rgba(cr, 1, 0, 0, 128 / 255.0);
      for (const TTriangle& t : scene.Triangles[size_t(l)]) {
        cairo_move_to(cr, t.X[0], t.Y[0]);
        cairo_line_to(cr, t.X[1], t.Y[1]);
        cairo_line_to(cr, t.X[2], t.Y[2]);
        cairo_close_path(cr);
        // Filling each triangle separately makes overlapping ones blend over each other; a single
        // path would cover the shared area once.
        cairo_fill(cr);
      }
    }
    // Completes any pending drawing to the surface, so that its cost falls inside the round.
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kSegments + kTriangles));
}
BENCHMARK(Cairo_Draw)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
