// One OSD frame on a draw-script layer: 10k mixed commands recorded (the
// layer's mutex taken per command), the script written to CData and the
// layer's new frame started. The peer packs the same fields with msgpack-c
// into an sbuffer that it clears per frame. Heap allocations are counted per
// frame after warm-up, for recording alone and for the whole frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#ifdef DUZ_HAVE_MSGPACK
#include <msgpack.hpp>
#endif

#include "bench/heap_counter.h"
#include "main/lib/base/osd/draw_script_layer.h"

using duzbench::gAllocations;

namespace {

using namespace zqlib;

// The mix repeats every 6 commands and 10,000 = 6 * 1,666 + 4, so the first four kinds occur 1,667
// times per frame and text and polygon 1,666 times.
constexpr int kCommands = 10000;

// Built once and returned by reference, so the points add no heap allocation to the measured
// frames after the first use in warm-up.
const std::vector<CPoint>& Polygon() {
  static const std::vector<CPoint> points = {{10, 10}, {200, 10}, {200, 150}, {10, 150}, {5, 80}};
  return points;
}

const std::string& Label() {
  static const std::string text = "Zone 3: 17 objects";
  return text;
}

// The command mix of a busy analytics frame.
void RecordFrame(IDrawScriptLayer& l) {
  const uint32_t color = 0xFF00FF00;
  for (int i = 0; i < kCommands; ++i) {
    // The masks keep x in 0 to 1023 and y in 0 to 511 while varying them from command to command.
    // For i = 1500, x is 476 and y is 10500 & 511 = 260, so q below becomes (516, 290).
    const CPoint p{i & 1023, (i * 7) & 511};
    const CPoint q{p.x + 40, p.y + 30};
    switch (i % 6) {
      case 0:
        // The explicit uint8_t matters for the call: a bare 3 would be an int, while the line and
        // circle cases pass a 32-bit colour.
        l.AddPoint(p, uint8_t{3});
        break;
      case 1:
        l.AddLine(p, q, color);
        break;
      case 2:
        l.AddRect(CDrawRect{p.x, p.y, 40, 30}, uint8_t{5});
        break;
      case 3:
        l.AddCircle(p, 12, color);
        break;
      case 4:
        l.AddText(p, Label(), uint8_t{1}, uint8_t{0}, 14);
        break;
      default:
        l.AddPolygon(Polygon(), uint8_t{2});
        break;
    }
  }
}

void Ours_Frame(benchmark::State& state) {
  CDrawScriptLayer layer(640);
  // Three full frames let the layer's storage reach its working size before counting starts. They
  // make the same calls as the timed loop, so growth on first use stays out of the averages.
  for (int warm = 0; warm < 3; ++warm) {
    RecordFrame(layer);
    CData node;
    layer.ToCData(node);
    layer.OnNewFrame();
  }
  long recordAllocs = 0;
  long frameAllocs = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    // Both counts start from this one reading, so frame_allocs includes record_allocs; their
    // difference is the cost of ToCData and OnNewFrame.
    const long before = gAllocations.load();
    RecordFrame(layer);
    recordAllocs += gAllocations.load() - before;
    CData node;
    layer.ToCData(node);
    // Adding up the size reads the script that ToCData wrote, and gives the average for
    // script_bytes.
    bytes += node.GetElement(0).value.GetBinData()->Size();
    // The new frame starts only after the script has been written out, the same order as in
    // warm-up.
    layer.OnNewFrame();
    frameAllocs += gAllocations.load() - before;
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["record_allocs"] = static_cast<double>(recordAllocs) / frames;
  // ToCData's copy of the script and the node's element storage.
  state.counters["frame_allocs"] = static_cast<double>(frameAllocs) / frames;
  state.counters["script_bytes"] = static_cast<double>(bytes) / frames;
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(Ours_Frame)->Unit(benchmark::kMicrosecond);

#ifdef DUZ_HAVE_MSGPACK
// Mirrors RecordFrame case by case, with a type number in front of the fields. The count given to
// pack_array must equal the pack calls that follow it; otherwise a reader would take elements of
// the next command as part of this one.
void PackFrame(msgpack::packer<msgpack::sbuffer>& pk) {
  const uint32_t color = 0xFF00FF00;
  for (int i = 0; i < kCommands; ++i) {
    const int64_t x = i & 1023, y = (i * 7) & 511;
    switch (i % 6) {
      case 0:
        pk.pack_array(4);
        pk.pack(7);
        pk.pack(x);
        pk.pack(y);
        pk.pack(3);
        break;
      case 1:
        pk.pack_array(6);
        pk.pack(10);
        pk.pack(x);
        pk.pack(y);
        pk.pack(x + 40);
        pk.pack(y + 30);
        pk.pack(color);
        break;
      case 2:
        pk.pack_array(6);
        pk.pack(19);
        pk.pack(x);
        pk.pack(y);
        pk.pack(40);
        pk.pack(30);
        pk.pack(5);
        break;
      case 3:
        pk.pack_array(5);
        pk.pack(2);
        pk.pack(x);
        pk.pack(y);
        pk.pack(12);
        pk.pack(color);
        break;
      case 4:
        // The seven elements are the type, x, y, three numbers and the text.
        pk.pack_array(7);
        pk.pack(13);
        pk.pack(x);
        pk.pack(y);
        pk.pack(1);
        pk.pack(0);
        pk.pack(14);
        pk.pack(Label());
        break;
      default:
        // Five points give 2 + 2 * 5 = 12 elements: the type, one number and ten coordinates. The
        // point count isn't stored, as it follows from the array length.
        pk.pack_array(static_cast<uint32_t>(2 + 2 * Polygon().size()));
        pk.pack(15);
        pk.pack(2);
        for (const CPoint& pt : Polygon()) {
          pk.pack(pt.x);
          pk.pack(pt.y);
        }
        break;
    }
  }
}

void MsgPack_Frame(benchmark::State& state) {
  // Lives outside the loop because clear() resets the size but keeps the memory, so frames after
  // warm-up can reuse it.
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> pk(buffer);
  for (int warm = 0; warm < 3; ++warm) {
    PackFrame(pk);
    buffer.clear();
  }
  long allocs = 0;
  for (auto _ : state) {
    const long before = gAllocations.load();
    PackFrame(pk);
    // The pointer is taken while the packed bytes are still in the buffer, before clear().
    const char* packed = buffer.data();
    benchmark::DoNotOptimize(packed);
    buffer.clear();
    allocs += gAllocations.load() - before;
  }
  state.counters["frame_allocs"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(MsgPack_Frame)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
