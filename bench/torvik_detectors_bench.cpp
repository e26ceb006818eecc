// One second-generation tracker frame: a "Trackerv20" result of 300 figures
// with 50-point histories and ten "AlarmDetectorEntryv20" results, each
// borrowing 30 of those figures by ID, in frames per second.
//
// Construction: the eleven results loaded from their ZQData stream bytes and
// made into overlays through a frame record (the entries join their figures
// from the frame's tracker overlay), with heap allocations per frame ("allocs");
// beside msgpack-c unpacking the same results, packed as MessagePack, into
// plain structs and joining the figures by ID in a std::unordered_map.
//
// Drawing: one Draw of each of the eleven overlays on a 1920 x 1080 software
// device; beside Cairo filling and outlining the ten zones, stroking the 300
// frames and paths and the 300 borrowed frames into an ARGB32 image surface,
// without anti-aliasing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/heap_counter.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/video/zq_display_utils.h"
#include "tests/support/fake_video_frame.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"
#ifdef DUZ_HAVE_MSGPACK
#include <msgpack.hpp>
#endif
#ifdef DUZ_HAVE_CAIRO
#include "bench/cairo_canvas.h"
#endif

using duzbench::gAllocations;

using namespace duzudora;

namespace {

// Entries times borrowed figures equals the figure count (10 x 30 = 300), so each figure is
// borrowed exactly once. The benchmarks' final checks and Cairo's second pass depend on this
// equality.
constexpr int32_t kW = 1920, kH = 1080, kFigures = 300, kEntries = 10, kBorrowed = 30, kHistory = 50;

// ---- the frame's geometry, in pixels ---------------------------------------------

struct TFigureGeometry {
  TRect Box;
  std::vector<TPoint> Path;
};

// A 20 x 15 grid of boxes, each with a path wandering up to it.
std::vector<TFigureGeometry> FigureGeometry() {
  std::vector<TFigureGeometry> out;
  for (int32_t i = 0; i < kFigures; ++i) {
    // The last box, i = 299, starts at (1806, 1000) and ends at (1866, 1050), so the whole grid
    // fits the panel.
    const int32_t x = 20 + (i % 20) * 94, y = 20 + (i / 20) * 70;
    TFigureGeometry g{{x, y, x + 60, y + 50}, {}};
    // Point 0 is the middle of the box's bottom edge; later points drift left and up with a small
    // sawtooth. The last, k = 49, lies at (x - 19, y + 30), which is still on the panel for the
    // first column, where x = 20.
    for (int32_t k = 0; k < kHistory; ++k) g.Path.push_back({x + 30 - k + (k % 7), y + 50 - k / 2 + (k % 5)});
    out.push_back(std::move(g));
  }
  return out;
}

// Ten hexagonal zones across the panel.
std::vector<std::vector<TPoint>> ZoneGeometry() {
  std::vector<std::vector<TPoint>> out;
  for (int32_t i = 0; i < kEntries; ++i) {
    // Two rows of five; the last zone starts at (1520, 560) and reaches x = 1860 and y = 960.
    const int32_t x = 40 + (i % 5) * 370, y = 60 + (i / 5) * 500;
    out.push_back({{x, y + 150},
                   {x + 100, y},
                   {x + 250, y},
                   {x + 340, y + 150},
                   {x + 250, y + 400},
                   {x + 100, y + 400}});
  }
  return out;
}

// Stored results use virtual coordinates, while the Cairo side draws the pixel geometry directly.
// Masks and histories narrow the result to int16_t, so changed geometry must still map into that
// range.
TPoint V(const TPoint& APixel) { return PixelToVirtual(APixel, kW); }

// ---- our results as ZQData stream bytes ------------------------------------------

std::vector<uint8_t> Bytes(const IZQDataPtr& AItem) {
  const TBytes bytes = AItem->SaveToBytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Builds the tracker result as a tree and serialises it once, so that the benchmarks start from
// stream bytes as they would for a received result.
std::vector<uint8_t> TrackerBytes() {
  test::TResultTree tracker = test::TResultTree::ForKey("Trackerv20");
  IZQDataPtr figures = tracker.Child("Figures");
  const auto geometry = FigureGeometry();
  for (int32_t i = 0; i < kFigures; ++i) {
    IZQDataPtr item = figures->AddZQData();
    // IDs run from 1000 to 1299 and are what the entries refer to. The key is "ID" here but "Id"
    // in an entry's figures, and the code reading them back uses the same two spellings.
    item->WriteInt64("ID", 1000 + i);
    item->WriteString("Type", "Human");
    item->WriteString("FigureState", "active");
    item->WriteBoolean("Tracked", true);
    const TPoint a = V({geometry[size_t(i)].Box.Left, geometry[size_t(i)].Box.Top});
    const TPoint b = V({geometry[size_t(i)].Box.Right, geometry[size_t(i)].Box.Bottom});
    IZQDataPtr box = item->WriteZQData("BoundingBox");
    box->WriteInteger("X1", a.X);
    box->WriteInteger("Y1", a.Y);
    box->WriteInteger("X2", b.X);
    box->WriteInteger("Y2", b.Y);
    // Points are flattened to alternating X and Y, so 50 points become 100 values.
    std::vector<int16_t> history;
    for (const TPoint& p : geometry[size_t(i)].Path) {
      const TPoint v = V(p);
      history.push_back(int16_t(v.X));
      history.push_back(int16_t(v.Y));
    }
    item->WriteInt16Array("SimplifiedHistory", history);
  }
  return Bytes(tracker.Item());
}

// Builds one entry, which names its figures by ID and carries a percentage for each, but no box or
// history; those have to come from the tracker result.
std::vector<uint8_t> EntryBytes(int32_t AEntry) {
  test::TResultTree entry = test::TResultTree::ForKey("AlarmDetectorEntryv20");
  entry.Double("AlarmPercent", AEntry * 10.0);
  std::vector<int16_t> mask;
  const auto zones = ZoneGeometry();
  for (const TPoint& p : zones[size_t(AEntry)]) {
    const TPoint v = V(p);
    mask.push_back(int16_t(v.X));
    mask.push_back(int16_t(v.Y));
  }
  entry.Child("Masks")->AddInt16Array(mask);
  // Cairo's counterpart is the red stroke between vertices 1 and 2 of each zone.
  entry.Child("IndexesOfCrossedLines")->AddInteger(1);
  IZQDataPtr figures = entry.Child("Figures");
  for (int32_t k = 0; k < kBorrowed; ++k) {
    IZQDataPtr item = figures->AddZQData();
    // Consecutive blocks of 30: entry 3 with k = 5 names figure 1000 + 90 + 5 = 1095, and no two
    // entries share a figure.
    item->WriteInt64("Id", 1000 + AEntry * kBorrowed + k);
    item->WriteDouble("AlarmPercent", k * 100.0 / kBorrowed);
  }
  return Bytes(entry.Item());
}

// Differs only in the first field, giving each entry its own key; MakeFrame uses the same ID to
// add a result and to fetch its overlay.
TGUID EntryID(int32_t AEntry) {
  return {0x89A00100u + uint32_t(AEntry), 0x0001u, 0x0002u, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// Holds the serialised results, prepared before any timing. The overlay units are initialised
// before the first result tree is built.
struct TFrameInput {
  TFrameInput() {
    InitializeOverlayUnits();
    Tracker = TrackerBytes();
    for (int32_t i = 0; i < kEntries; ++i) Entries.push_back(EntryBytes(i));
  }
  std::vector<uint8_t> Tracker;
  std::vector<std::vector<uint8_t>> Entries;
};

// Parses into a new tree on each call, so no iteration reuses data that an earlier one loaded.
IZQDataPtr Load(const std::vector<uint8_t>& ABytes) {
  IZQDataPtr data = CreateZQData();
  data->LoadFromBytes(ABytes);
  return data;
}

// The frame with its eleven overlays made.
std::vector<IZQMotionInfoPtr> MakeFrame(const TFrameInput& AInput,
                                        const std::shared_ptr<test::TFakeVideoFrame>& AFrame) {
  // All eleven results are added before the first overlay is requested, so the tracker result is
  // already in the frame when an entry looks for its figures.
  AFrame->AddResult(TrackerDetectorID, "Tracker", Load(AInput.Tracker));
  for (int32_t i = 0; i < kEntries; ++i)
    AFrame->AddResult(EntryID(i), "Entry", Load(AInput.Entries[size_t(i)]));
  std::vector<IZQMotionInfoPtr> infos;
  for (int32_t i = 0; i < kEntries; ++i) infos.push_back(AFrame->MotionInfos().GetMotionInfo(EntryID(i)));
  infos.push_back(AFrame->MotionInfos().GetMotionInfo(TrackerDetectorID));
  return infos;
}

void ReportFrames(benchmark::State& state, uint64_t AAllocations) {
  state.SetItemsProcessed(state.iterations());
  // Averages the allocations over the iterations; the callers take the difference of two counter
  // readings around the loop.
  state.counters["allocs"] = benchmark::Counter(double(AAllocations) / double(state.iterations()));
}

void Ours_TrackerFrameBuild(benchmark::State& state) {
  const TFrameInput input;
  uint32_t figures = 0;
  // Read after the input is built, so preparing the streams is not counted.
  const uint64_t before = gAllocations.load();
  for (auto _ : state) {
    auto frame = test::TFakeVideoFrame::Create(kW, kH);
    const auto infos = MakeFrame(input, frame);
    figures = 0;
    // A missing overlay counts as zero figures, so it shows up in the check after the loop instead
    // of stopping the run.
    for (const auto& info : infos) figures += info ? info->GetIntelliFigureCount() : 0;
    benchmark::DoNotOptimize(figures);
    // Clearing inside the loop makes the release of the overlays part of the frame's cost.
    frame->MotionInfos().Clear();
  }
  ReportFrames(state, gAllocations.load() - before);
  // Expects the tracker's own 300 figures plus 10 x 30 borrowed ones, 600 in all. Without this
  // check a failed join would pass as a faster build.
  if (figures != kFigures + kEntries * kBorrowed)
    state.SkipWithError("the entries did not borrow every figure");
}
BENCHMARK(Ours_TrackerFrameBuild)->Unit(benchmark::kMicrosecond);

void Ours_TrackerFrameDraw(benchmark::State& state) {
  const TFrameInput input;
  auto frame = test::TFakeVideoFrame::Create(kW, kH);
  // Loading and joining happen once here, so the loop measures drawing alone.
  const auto infos = MakeFrame(input, frame);
  test::TOverlayTestDevice device(kW, kH);
  if (!device.Valid()) {
    state.SkipWithError("no device");
    return;
  }
  const TZQMotionInfoRenderingData render = device.RenderData();
  for (auto _ : state) {
    for (const auto& info : infos) info->Draw(device.DirectX(), render);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  frame->MotionInfos().Clear();
}
BENCHMARK(Ours_TrackerFrameDraw)->Unit(benchmark::kMillisecond);

// ---- msgpack-c: the same results unpacked into plain structs ----------------------

#ifdef DUZ_HAVE_MSGPACK
struct TBox {
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  // The member names become the map keys in the packed bytes, so renaming a member changes the
  // format. Named keys also keep the work comparable to streams whose values are looked up by
  // name.
  MSGPACK_DEFINE_MAP(X1, Y1, X2, Y2);
};
struct TTrackerFigure {
  int64_t ID = 0;
  std::string Type, FigureState;
  bool Tracked = false;
  TBox BoundingBox;
  std::vector<int16_t> SimplifiedHistory;
  MSGPACK_DEFINE_MAP(ID, Type, FigureState, Tracked, BoundingBox, SimplifiedHistory);
};
struct TTrackerData {
  int32_t Version = 0;
  std::vector<TTrackerFigure> Figures;
  MSGPACK_DEFINE_MAP(Version, Figures);
};
struct TEntryFigure {
  int64_t Id = 0;
  double AlarmPercent = 0;
  MSGPACK_DEFINE_MAP(Id, AlarmPercent);
};
struct TEntryData {
  int32_t Version = 0;
  double AlarmPercent = 0;
  std::vector<std::vector<int16_t>> Masks;
  std::vector<int32_t> IndexesOfCrossedLines;
  std::vector<TEntryFigure> Figures;
  MSGPACK_DEFINE_MAP(Version, AlarmPercent, Masks, IndexesOfCrossedLines, Figures);
};
// The outer envelope of a packed result, with the payload under Data, like the "Data" node read
// from our streams.
template <class T>
struct TResult {
  std::string Class;
  T Data;
  MSGPACK_DEFINE_MAP(Class, Data);
};
// An entry with copies of the tracker figures it names.
struct TJoinedEntry {
  TEntryData Data;
  // Each pair holds a full figure, history included, and the percentage this entry gives it.
  // Copies stay valid after the tracker data is gone.
  std::vector<std::pair<TTrackerFigure, double>> Figures;
};

template <class T>
msgpack::sbuffer Pack(const T& AValue) {
  msgpack::sbuffer buffer;
  msgpack::pack(buffer, AValue);
  return buffer;
}

// First converts our streams into structs and packs them, untimed; the loop then unpacks the
// packed buffers and joins the figures.
void Msgpack_TrackerFrameBuild(benchmark::State& state) {
  // The same values as our streams, read back from them.
  const TFrameInput input;
  TResult<TTrackerData> tracker{"Tracker", {}};
  {
    IZQDataPtr data = Load(input.Tracker)->ReadZQData("Data");
    tracker.Data.Version = data->ReadInteger("Version", 0);
    IZQDataPtr figures = data->ReadZQData("Figures");
    for (int32_t i = 0; i < figures->GetCount(); ++i) {
      IZQDataPtr f = figures->ReadZQData(i);
      IZQDataPtr box = f->ReadZQData("BoundingBox");
      tracker.Data.Figures.push_back({f->ReadInt64("ID", 0),
                                      f->ReadString("Type", ""),
                                      f->ReadString("FigureState", ""),
                                      f->ReadBoolean("Tracked", false),
                                      {box->ReadInteger("X1", 0), box->ReadInteger("Y1", 0),
                                       box->ReadInteger("X2", 0), box->ReadInteger("Y2", 0)},
                                      f->ReadInt16Array("SimplifiedHistory", {})});
    }
  }
  // Element 0 is the tracker and the entries follow; the timed loop relies on this order.
  std::vector<msgpack::sbuffer> packed;
  packed.push_back(Pack(tracker));
  for (const auto& bytes : input.Entries) {
    IZQDataPtr data = Load(bytes)->ReadZQData("Data");
    TResult<TEntryData> entry{"Entry", {}};
    entry.Data.Version = data->ReadInteger("Version", 0);
    entry.Data.AlarmPercent = data->ReadDouble("AlarmPercent", 0);
    // Reads one mask and one line index because EntryBytes writes exactly one of each; further
    // ones would be dropped here.
    entry.Data.Masks.push_back(data->ReadZQData("Masks")->ReadInt16Array(0));
    entry.Data.IndexesOfCrossedLines.push_back(data->ReadZQData("IndexesOfCrossedLines")->ReadInteger(0));
    IZQDataPtr figures = data->ReadZQData("Figures");
    for (int32_t i = 0; i < figures->GetCount(); ++i)
      entry.Data.Figures.push_back({figures->ReadZQData(i)->ReadInt64("Id", 0),
                                    figures->ReadZQData(i)->ReadDouble("AlarmPercent", 0)});
    packed.push_back(Pack(entry));
  }

  size_t joined = 0;
  const uint64_t before = gAllocations.load();
  for (auto _ : state) {
    // The handle owns the memory behind the unpacked object, so it has to outlive the conversion
    // to structs on the next line.
    const msgpack::object_handle trackerHandle = msgpack::unpack(packed[0].data(), packed[0].size());
    const auto trackerResult = trackerHandle.get().as<TResult<TTrackerData>>();
    // The map points into trackerResult's vector, which must not change while the map is in use.
    // Keys are narrowed to 32 bits, which the IDs 1000 to 1299 fit.
    std::unordered_map<int32_t, const TTrackerFigure*> byID;
    byID.reserve(trackerResult.Data.Figures.size());
    for (const TTrackerFigure& f : trackerResult.Data.Figures) byID.emplace(int32_t(f.ID), &f);
    std::vector<TJoinedEntry> entries;
    for (size_t i = 1; i < packed.size(); ++i) {
      const msgpack::object_handle handle = msgpack::unpack(packed[i].data(), packed[i].size());
      TJoinedEntry entry{handle.get().as<TResult<TEntryData>>().Data, {}};
      for (const TEntryFigure& f : entry.Data.Figures) {
        const auto found = byID.find(int32_t(f.Id));
        // An unknown ID is skipped without an error; the total checked after the loop then falls
        // short of 300.
        if (found != byID.end()) entry.Figures.emplace_back(*found->second, f.AlarmPercent);
      }
      entries.push_back(std::move(entry));
    }
    joined = 0;
    for (const auto& e : entries) joined += e.Figures.size();
    benchmark::DoNotOptimize(joined);
  }
  ReportFrames(state, gAllocations.load() - before);
  if (joined != size_t(kEntries * kBorrowed)) state.SkipWithError("the entries did not borrow every figure");
}
BENCHMARK(Msgpack_TrackerFrameBuild)->Unit(benchmark::kMicrosecond);
#endif

// ---- Cairo: the same zones, frames and paths --------------------------------------

#ifdef DUZ_HAVE_CAIRO
void Cairo_TrackerFrameDraw(benchmark::State& state) {
  TCairoCanvas canvas(kW, kH, 0);
  cairo_surface_t* surface = canvas.Surface();
  cairo_t* cr = canvas.Cr();
  cairo_set_line_width(cr, 2);
  const auto zones = ZoneGeometry();
  const auto figures = FigureGeometry();
  for (auto _ : state) {
    for (const auto& zone : zones) {
      cairo_move_to(cr, zone[0].X, zone[0].Y);
      for (size_t v = 1; v < zone.size(); ++v) cairo_line_to(cr, zone[v].X, zone[v].Y);
      cairo_close_path(cr);
      cairo_set_source_rgba(cr, 0.5, 0.4, 0, 0.44);
      // Preserving keeps the path for the outline stroke below; a plain fill would clear it and
      // leave nothing to stroke.
      cairo_fill_preserve(cr);
      cairo_set_source_rgba(cr, 0.5, 0.4, 0, 0.5);
      cairo_stroke(cr);
      cairo_set_source_rgba(cr, 1, 0, 0, 1);
      // The previous stroke cleared the path, so this line starts a new one and only the single
      // edge turns red.
      cairo_move_to(cr, zone[1].X, zone[1].Y);
      cairo_line_to(cr, zone[2].X, zone[2].Y);
      cairo_stroke(cr);
    }
    // The tracker's frames and paths, then the entries' frames.
    for (int32_t pass = 0; pass < 2; ++pass) {
      cairo_set_source_rgba(cr, 1, 1, 0, 1);
      // Drawing every box again in the second pass equals drawing the entries' borrowed frames,
      // because together they borrow each figure once.
      for (const auto& f : figures) {
        cairo_rectangle(cr, f.Box.Left, f.Box.Top, f.Box.Right - f.Box.Left, f.Box.Bottom - f.Box.Top);
        cairo_stroke(cr);
        // Paths belong to the tracker alone, so the second pass stops after the box.
        if (pass) continue;
        cairo_move_to(cr, f.Path[0].X, f.Path[0].Y);
        for (size_t k = 1; k < f.Path.size(); ++k) cairo_line_to(cr, f.Path[k].X, f.Path[k].Y);
        cairo_stroke(cr);
      }
    }
    // Completes any pending drawing, so that its cost falls within the iteration that caused it.
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Cairo_TrackerFrameDraw)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
