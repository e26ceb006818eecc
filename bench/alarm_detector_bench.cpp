// The alarm detector's per-frame driver and its events. FrameOpen: every
// frame passes the gate; Process writes two keys, the driver stamps three,
// keeps the last data and publishes the detector node. FrameClosed: every
// frame is skipped and republishes the last data as predicted. SignalRestore:
// one Signal and one Restore, each event with a new random GUID. The peers
// build the same documents with nlohmann::json (GUIDs from getrandom as
// binary). "allocs" counts heap allocations per item.
#include <benchmark/benchmark.h>
#include <sys/random.h>

#ifdef DUZ_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

#include <array>
#include <atomic>
#include <cstdlib>
#include <list>
#include <new>

#include "bench/heap_counter.h"
#include "main/lib/alarm_mgr/a_alarm_detector_base.h"
#include "main/lib/base/timestamper.h"
#include "tests/support/alarm_detector_fakes.h"

using duzbench::gAllocations;

namespace {

using namespace zqlib;

// Times a detector whose receiver discards everything and whose clock is set by hand, so the cost
// measured is that of the detector's own machinery. Setup wires these parts together, and
// RunFrames steps the clock once per frame while the configured frame limit decides whether frames
// are processed or skipped. Each benchmark reads the shared allocation counter just before and
// just after its loop, and Report turns the difference into a figure per iteration. When
// nlohmann::json is available, JsonDetector supplies matching documents for three peer benchmarks.
constexpr Token kTokenCount = TokenId("Count");
constexpr Token kTokenLevel = TokenId("Level");
constexpr Token kTokenFpsLimit = TokenId("FpsLimit");

// Passing each result to DoNotOptimize keeps the compiler from dropping the work that produced it,
// while adding almost no cost of its own.
class NullReceiver : public IAlarmNotifyReceiver {
 public:
  void OnDetectorData(const CGuid&, const CData& data) override { benchmark::DoNotOptimize(data.GetCount()); }
  void OnAlarmEvent(const std::shared_ptr<CAlarmEvent>& event) override {
    benchmark::DoNotOptimize(event.get());
  }
  void OnTrackerEvent(const std::shared_ptr<CTrackerAlarmEvent>& event) override {
    benchmark::DoNotOptimize(event.get());
  }
  void OnStateChanged() override {}
};

class TwoKeyDetector : public AAlarmDetectorBase {
 public:
  using AAlarmDetectorBase::AAlarmDetectorBase;
  // Writes constants and never raises the alarm, so a processed frame costs little beyond what the
  // driver adds around it.
  CDetectorResult Process(CData& data, bool& alarm) override {
    data.AddInt(kTokenCount, 3);
    data.AddInt(kTokenLevel, 17);
    alarm = false;
    return CDetectorResult{};
  }
};

struct Setup {
  explicit Setup(double fps) : configuration(CGuid()) {
    CData node;
    node.AddDouble(kTokenFpsLimit, fps);
    cache.SetTime(0);
    detector.Configure(node, false);
  }
  NullReceiver receiver;
  testing_support::TimedCache cache;
  AAlarmDetectorBaseConfiguration configuration;
  // Declared last because its initializer takes the addresses of the three members above: members
  // are built in declaration order and destroyed in reverse, so the detector never outlives what
  // it points to.
  TwoKeyDetector detector{&receiver, &cache, &configuration, 1};
};

// Call it after the timed loop, when the iteration count is final. An item is one iteration: a
// frame in the frame benchmarks, a Signal and Restore pair in the event ones.
void Report(benchmark::State& state, uint64_t allocations) {
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void RunFrames(benchmark::State& state, double fps) {
  Setup s(fps);
  int64_t t = 0;
  bool alarm = false;
  s.detector.ProcessFrame(alarm);  // the first frame always passes
  // Read after the setup and the first frame, so that their allocations stay out of the per-item
  // count.
  const uint64_t before = gAllocations.load();
  for (auto _ : state) {
    // The increment comes first, so the first timed frame is at 1, later than the untimed one at
    // 0, and no two frames share a time.
    s.cache.SetTime(++t);
    benchmark::DoNotOptimize(s.detector.ProcessFrame(alarm));
  }
  Report(state, gAllocations.load() - before);
}

void Ours_FrameOpen(benchmark::State& state) { RunFrames(state, 0); }
BENCHMARK(Ours_FrameOpen);

// One frame a million seconds: every timed frame is skipped.
void Ours_FrameClosed(benchmark::State& state) { RunFrames(state, 1e-6); }
BENCHMARK(Ours_FrameClosed);

void Ours_SignalRestore(benchmark::State& state) {
  Setup s(0);
  const uint64_t before = gAllocations.load();
  for (auto _ : state) {
    s.detector.Signal(7, CData());
    s.detector.Restore(7, CData());
  }
  Report(state, gAllocations.load() - before);
}
BENCHMARK(Ours_SignalRestore);

#ifdef DUZ_HAVE_NLOHMANN_JSON
using nlohmann::json;

// The bytes pass through a heap vector, the container a json binary value holds, so each GUID made
// here costs an allocation.
json Guid(const CGuid& g) { return json::binary(std::vector<uint8_t>(g.Raw(), g.Raw() + 16)); }

json RandomGuid() {
  std::array<uint8_t, 16> bytes{};
  // An error (-1) and a short read both differ from 16 and end the program; carrying on would
  // leave zero bytes in the id.
  if (getrandom(bytes.data(), bytes.size(), 0) != 16) std::abort();
  return json::binary(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Reads the configuration once, in the constructor, so the timed loops pay only for building
// documents.
struct JsonDetector {
  explicit JsonDetector(const AAlarmDetectorBaseConfiguration& c)
      : className(c.className.Value()),
        displayName(c.displayName.Value()),
        id(Guid(c.detectorId.Value())),
        version(c.version.Value()),
        classId(c.detectorClassId.Value()) {}

  // Takes the document by value: Json_FrameOpen moves its own in, while Json_FrameClosed passes a
  // const one and pays for a deep copy per frame. Assigning to a key that exists overwrites it, so
  // stamping a document again still leaves five keys.
  json Stamp(json data, int64_t t, bool predicted) const {
    data["TimestampMs"] = t + kWindowsToUnixEpochMs;
    data["Predicted"] = predicted;
    data["Version"] = version;
    return data;
  }
  // The data is moved into place, but the class name, display name and id are copied on each call
  // because the detector keeps them for the next frame.
  json Wrap(json data) const {
    json out = json::object();
    out["Class"] = className;
    out["DisplayName"] = displayName;
    out["DetectorID"] = id;
    out["Data"] = std::move(data);
    return out;
  }
  json Event(int code, const char* state, const char* type, int64_t t) const {
    json e = json::object();
    e["DetectorVersion"] = version;
    e["DetectorID"] = id;
    e["DetectorClassID"] = classId;
    e["EventTime"] = t + kWindowsToUnixEpochMs;
    e["State"] = state;
    e["EventCode"] = code;
    e["EventInfo"] = json::object();
    e["EventID"] = RandomGuid();
    e["DetectorEventType"] = type;
    return e;
  }

  std::string className;
  std::string displayName;
  json id;
  int32_t version;
  int32_t classId;
};

void Json_FrameOpen(benchmark::State& state) {
  const AAlarmDetectorBaseConfiguration configuration{CGuid()};
  const JsonDetector d(configuration);
  json last;
  int64_t t = 0;
  const uint64_t before = gAllocations.load();
  for (auto _ : state) {
    json data = json::object();
    data["Count"] = 3;
    data["Level"] = 17;
    data = d.Stamp(std::move(data), ++t, false);
    // This copy has to come before the next line, which moves data away and leaves nothing to
    // keep.
    last = data;
    const json out = d.Wrap(std::move(data));
    benchmark::DoNotOptimize(out.size());
  }
  Report(state, gAllocations.load() - before);
}
BENCHMARK(Json_FrameOpen);

void Json_FrameClosed(benchmark::State& state) {
  const AAlarmDetectorBaseConfiguration configuration{CGuid()};
  const JsonDetector d(configuration);
  const json last = d.Stamp(json{{"Count", 3}, {"Level", 17}}, 0, false);
  int64_t t = 0;
  const uint64_t before = gAllocations.load();
  for (auto _ : state) {
    const json out = d.Wrap(d.Stamp(last, ++t, true));
    benchmark::DoNotOptimize(out.size());
  }
  Report(state, gAllocations.load() - before);
}
BENCHMARK(Json_FrameClosed);

void Json_SignalRestore(benchmark::State& state) {
  const AAlarmDetectorBaseConfiguration configuration{CGuid()};
  const JsonDetector d(configuration);
  std::list<json> pending;
  const uint64_t before = gAllocations.load();
  for (auto _ : state) {
    // Each iteration erases the event it appended, so the list holds exactly one entry when the
    // search starts and the first comparison matches.
    pending.push_back(d.Event(7, "dsSignal", "detSignal", 0));
    benchmark::DoNotOptimize(pending.back().size());
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if ((*it)["EventCode"] == 7) {
        // Erasing invalidates the iterator, so the loop must be left before its increment runs.
        pending.erase(it);
        break;
      }
    }
    const json restore = d.Event(7, "dsNormal", "detRestore", 0);
    benchmark::DoNotOptimize(restore.size());
  }
  Report(state, gAllocations.load() - before);
}
BENCHMARK(Json_SignalRestore);
#endif

}  // namespace
