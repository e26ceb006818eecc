/*
 * Tests the state, event, frame rate and configuration rules of AAlarmDetectorBase through a
 * subclass whose check and process steps can be replaced by lambdas. Tests build a Fixture that
 * joins this detector to a settable clock, a configuration and a receiver that records what it is
 * told. The usual course is to configure, clear the receiver, set the time, act on the detector,
 * and then compare the recorded notices, events or data. Clearing matters, because notices are
 * compared as complete ordered lists.
 */
#include "main/lib/alarm_mgr/a_alarm_detector_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "main/lib/base/timestamper.h"
#include "tests/main/lib/alarm_mgr/detector_test_values.h"
#include "tests/main/lib/base/log_capture.h"
#include "tests/support/alarm_detector_fakes.h"
#include "tests/support/cdata_nodes.h"

namespace zqlib {
namespace {

using detector_test::kSimple;
using detector_test::kTokenCount;
using detector_test::kTokenDisplayName;
using detector_test::kTokenFpsLimit;
using testing_support::Event;
using testing_support::GuidOf;
using testing_support::Keys;
using testing_support::LogCapture;
using testing_support::Notice;
using testing_support::RecordingReceiver;
using testing_support::StateChanged;
using testing_support::TimedCache;
using testing_support::Tracker;

using DS = DetectorState::Enum;
using ET = DetectorEventType::Enum;
constexpr ET kSig = DetectorEventType::detSignal;
constexpr ET kRes = DetectorEventType::detRestore;

constexpr Token kTokenVersion = TokenId("Version");
constexpr int64_t kHour = 3600 * 1000;

// A detector whose steps a test scripts.
class ScriptedDetector : public AAlarmDetectorBase {
 public:
  using AAlarmDetectorBase::AAlarmDetectorBase;

  // Keeps the node of a fallback call before the base class handles it, so a test can see which
  // earlier configuration was put back and how often. The call itself passes on unchanged.
  CDetectorResult Configure(const CData& config, bool isFallback) override {
    if (isFallback) fallbackNodes.push_back(config);
    return AAlarmDetectorBase::Configure(config, isFallback);
  }
  CDetectorResult CheckConfiguration() override {
    // The script sees the configuration with the new values already applied. This lets a test
    // reject one particular frame rate and accept the one before it.
    return check ? check(*GetConfiguration()) : AAlarmDetectorBase::CheckConfiguration();
  }
  CDetectorResult Process(CData& data, bool& alarm) override {
    // Counted before the script runs, so a frame whose script fails is counted too, while a
    // skipped frame is not.
    ++processCalls;
    if (process) return process(data, alarm);
    return AAlarmDetectorBase::Process(data, alarm);
  }
  // Records the first argument and returns an empty node, so the length of inputs tells how many
  // calls HandleInput let through.
  CData ProcessInput(const CData& input, const CData&) override {
    inputs.push_back(input);
    return CData();
  }
  void OnEnabledChanged() override { ++enabledChanges; }

  // An unset function tests as false, and the step then falls back to the base class.
  std::function<CDetectorResult(const AAlarmDetectorBaseConfiguration&)> check;
  std::function<CDetectorResult(CData&, bool&)> process;
  std::vector<CData> fallbackNodes;
  std::vector<CData> inputs;
  int processCalls = 0;
  int enabledChanges = 0;
};

// The time starts at 1000 rather than zero, and the detector is not yet configured. Tests that
// need a configured one call Configure or set a state first.
struct Fixture {
  explicit Fixture(const CGuid& id = GuidOf("{6B29FC40-CA47-1067-B31D-00DD010662DA}")) : configuration(id) {
    cache.SetTime(1000);
  }
  // Configured with the node, then the notices of that cleared.
  void Configure(const CData& node = CData()) {
    // ASSERT_EQ can be used only in a function returning void, so the result is checked here and
    // not handed back.
    ASSERT_EQ(detector.Configure(node, false).code, 0);
    receiver.Clear();
  }
  // One frame at time t (reference and third).
  CDetectorResult Frame(int64_t t, bool* alarmOut = nullptr) {
    cache.SetTime(t);
    // Starts as true, so a frame that does not touch the flag can be told from one that clears it.
    bool alarm = true;
    const CDetectorResult result = detector.ProcessFrame(alarm);
    if (alarmOut != nullptr) *alarmOut = alarm;
    return result;
  }

  // The detector takes the addresses of these three members. Members are built in the order of
  // declaration and destroyed in reverse, so the detector has to stay last.
  RecordingReceiver receiver;
  TimedCache cache;
  AAlarmDetectorBaseConfiguration configuration;
  ScriptedDetector detector{&receiver, &cache, &configuration, 1};
};

// A configuration node with nothing but the rate limit, in frames per second.
CData FpsNode(double fps) {
  CData node;
  node.AddDouble(kTokenFpsLimit, fps);
  return node;
}

// Each row starts from a new detector, runs the steps in before, forgets their notices and then
// checks a single action. Where the state changes, StateChanged comes ahead of the event and the
// event already carries the new state. An action that leaves the state as it was sends its event
// without StateChanged.
TEST(AlarmDetectorBaseTest, TransitionTable) {
  using Step = std::function<void(AAlarmDetectorBase&)>;
  const Step init = [](AAlarmDetectorBase& d) { d.SetInit(); };
  const Step normal = [](AAlarmDetectorBase& d) { d.SetNormal(); };
  // The code is captured by value, because the returned step runs long after this lambda has
  // ended.
  auto signal = [](int code) { return Step([code](AAlarmDetectorBase& d) { d.Signal(code, CData()); }); };
  auto restore = [](int code) { return Step([code](AAlarmDetectorBase& d) { d.Restore(code, CData()); }); };
  auto setState = [](DS s) { return Step([s](AAlarmDetectorBase& d) { d.SetState(s); }); };
  const Step unable = [](AAlarmDetectorBase& d) { d.SetUnableToOperate(); };
  const Step clearUnable = [](AAlarmDetectorBase& d) { d.ClearUnableToOperate(); };
  const Step restoreAll = [](AAlarmDetectorBase& d) { d.RestoreAll(); };
  const Step send = [](AAlarmDetectorBase& d) { d.SendEvent(9, CData()); };

  // The field notices lists just what action causes, in order. The field pending is the number of
  // signalled events not yet restored after it.
  struct Row {
    const char* name;
    std::vector<Step> before;
    Step action;
    DS after;
    std::vector<Notice> notices;
    size_t pending;
  };
  // Code 4 stands apart from the other codes: it restores all pending events first and is not
  // counted as pending itself. With 7 and 8 pending, 7 is restored while the state is still
  // dsSignal, then the state turns to dsNormal for 8, and then to dsUnableToOperate for 4.
  // Restoring 4 goes back to the state in which the last signal 4 found the detector, so after two
  // of them in a row one restore still leaves dsUnableToOperate.
  const std::vector<Row> rows = {
      {"init from new", {}, init, DS::dsInit, {StateChanged(), Event(5, kSimple, DS::dsInit)}, 0},
      {"init again", {init}, init, DS::dsInit, {Event(5, kSimple, DS::dsInit)}, 0},
      {"normal", {init}, normal, DS::dsNormal, {StateChanged(), Event(2, kSimple, DS::dsNormal)}, 0},
      {"normal again", {normal}, normal, DS::dsNormal, {Event(2, kSimple, DS::dsNormal)}, 0},
      {"set state", {normal}, setState(DS::dsError), DS::dsError, {StateChanged()}, 0},
      {"set same state", {normal}, setState(DS::dsNormal), DS::dsNormal, {}, 0},
      {"send event", {normal, signal(7)}, send, DS::dsSignal, {Event(9, kSimple, DS::dsSignal)}, 1},
      {"signal", {normal}, signal(7), DS::dsSignal, {StateChanged(), Event(7, kSig, DS::dsSignal)}, 1},
      {"signal while signalled", {signal(7)}, signal(8), DS::dsSignal, {Event(8, kSig, DS::dsSignal)}, 2},
      {"restore last",
       {signal(7)},
       restore(7),
       DS::dsNormal,
       {StateChanged(), Event(7, kRes, DS::dsNormal)},
       0},
      {"restore one of two",
       {signal(7), signal(8)},
       restore(8),
       DS::dsSignal,
       {Event(8, kRes, DS::dsSignal)},
       1},
      {"restore not pending", {signal(7)}, restore(9), DS::dsSignal, {Event(9, kRes, DS::dsSignal)}, 1},
      {"restore on empty list",
       {init},
       restore(9),
       DS::dsNormal,
       {StateChanged(), Event(9, kRes, DS::dsNormal)},
       0},
      {"restore older twin",
       {signal(7), signal(7)},
       restore(7),
       DS::dsSignal,
       {Event(7, kRes, DS::dsSignal)},
       1},
      {"restore all",
       {signal(7), signal(8)},
       restoreAll,
       DS::dsNormal,
       {Event(7, kRes, DS::dsSignal), StateChanged(), Event(8, kRes, DS::dsNormal)},
       0},
      {"signal 4 with two pending",
       {signal(7), signal(8)},
       signal(4),
       DS::dsUnableToOperate,
       {Event(7, kRes, DS::dsSignal), StateChanged(), Event(8, kRes, DS::dsNormal), StateChanged(),
        Event(4, kSig, DS::dsUnableToOperate)},
       0},
      {"restore 4 after two pending",
       {signal(7), signal(8), signal(4)},
       restore(4),
       DS::dsNormal,
       {StateChanged(), Event(4, kRes, DS::dsNormal)},
       0},
      {"unable from init",
       {init},
       unable,
       DS::dsUnableToOperate,
       {StateChanged(), Event(4, kSig, DS::dsUnableToOperate)},
       0},
      {"clear back to init",
       {init, unable},
       clearUnable,
       DS::dsInit,
       {StateChanged(), Event(4, kRes, DS::dsInit)},
       0},
      {"signal 4 twice then restore 4",
       {normal, signal(4), signal(4)},
       restore(4),
       DS::dsUnableToOperate,
       {Event(4, kRes, DS::dsUnableToOperate)},
       0},
      {"second signal 4",
       {normal, signal(4)},
       signal(4),
       DS::dsUnableToOperate,
       {Event(4, kSig, DS::dsUnableToOperate)},
       0},
      {"signal while unable",
       {normal, signal(4)},
       signal(7),
       DS::dsSignal,
       {StateChanged(), Event(7, kSig, DS::dsSignal)},
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    for (const Step& step : row.before) step(f.detector);
    // Drops the notices of the preparing steps, or they would stand ahead of those of the action.
    f.receiver.Clear();
    row.action(f.detector);
    EXPECT_EQ(f.detector.GetState(), row.after);
    EXPECT_EQ(f.receiver.notices, row.notices);
    EXPECT_EQ(f.detector.GetPendingCount(), row.pending);
  }
}

TEST(AlarmDetectorBaseTest, EventsCarryTheConfigurationAndFrameTime) {
  Fixture f;
  f.configuration.version.Assign(77);
  // The three times differ, so the check of eventTime shows that the second one is used, shifted
  // by kWindowsToUnixEpochMs.
  f.cache.SetTimes(CFrameTimes{5, 1700000000000, 9});
  CData info;
  info.AddInt(kTokenCount, 3);
  f.detector.SetInit();
  f.detector.Signal(12, info);
  f.detector.SendEvent(13, info);
  f.detector.Restore(12, CData());
  // One event for each of the four calls above. State changes are recorded as notices and not as
  // events.
  ASSERT_EQ(f.receiver.events.size(), 4u);
  // Equal ids would collapse in the set, so four entries at the end mean four different ids.
  std::set<std::string> ids;
  for (const auto& e : f.receiver.events) {
    EXPECT_EQ(e->detectorId.Value(), f.configuration.detectorId.Value());
    EXPECT_EQ(e->detectorVersion.Value(), 77);
    EXPECT_EQ(e->detectorClassId.Value(), f.configuration.detectorClassId.Value());
    EXPECT_EQ(e->eventTime.Value(), 1700000000000 + kWindowsToUnixEpochMs);
    EXPECT_FALSE(e->eventId.Value().IsEmpty());
    ids.insert(e->eventId.Value().ToString());
  }
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(f.receiver.events[1]->eventInfo.Value()->GetInt(kTokenCount, 0), 3);
  EXPECT_EQ(f.receiver.events[2]->eventInfo.Value()->GetInt(kTokenCount, 0), 3);
  // The restore carries the empty node given to Restore, not the info of the signal it ends.
  EXPECT_EQ(f.receiver.events[3]->eventInfo.Value()->GetCount(), 0u);
}

// Events sent with a shared payload reach the receiver as tracker notices, yet follow the same
// state and pending rules as events with a plain node.
TEST(AlarmDetectorBaseTest, TrackerEventsGoThroughOnTrackerEvent) {
  Fixture f;
  f.detector.SetNormal();
  f.receiver.Clear();
  auto payload = std::make_shared<CTrackerConfiguration>();
  payload->alwaysOn.Assign(false);
  f.detector.SendEvent(20, payload);
  // SendEvent only reports, so nothing is left to restore. Signal adds a pending entry and the
  // matching Restore takes it away.
  EXPECT_EQ(f.detector.GetPendingCount(), 0u);
  f.detector.Signal(21, payload);
  EXPECT_EQ(f.detector.GetPendingCount(), 1u);
  f.detector.Restore(21, payload);
  EXPECT_EQ(f.detector.GetPendingCount(), 0u);
  EXPECT_EQ(f.receiver.notices, (std::vector<Notice>{Tracker(20, kSimple, DS::dsNormal), StateChanged(),
                                                     Tracker(21, kSig, DS::dsSignal), StateChanged(),
                                                     Tracker(21, kRes, DS::dsNormal)}));
  auto tracker = std::dynamic_pointer_cast<CTrackerAlarmEvent>(f.receiver.events[0]);
  ASSERT_NE(tracker, nullptr);
  // The pointers are compared, so the event has to hand over the same object and not a copy.
  EXPECT_EQ(tracker->Payload(), payload);
  EXPECT_EQ(Keys(*tracker->eventInfo.Value()), (std::vector<std::string>{"AlwaysOn", "ShadowInfo", "Masks"}));
  // A tracker event pending is restored by code like any other.
  f.detector.Signal(22, payload);
  f.receiver.Clear();
  // Signal 4 restores the pending 22 first. That restore arrives as a plain event, although 22 was
  // signalled with a tracker payload.
  f.detector.Signal(4, CData());
  EXPECT_EQ(f.receiver.notices, (std::vector<Notice>{StateChanged(), Event(22, kRes, DS::dsNormal),
                                                     StateChanged(), Event(4, kSig, DS::dsUnableToOperate)}));
}

TEST(AlarmDetectorBaseTest, PendingEventsExpireAfterThreeHours) {
  struct Row {
    int64_t age;
    bool restored;
  };
  // Three hours are 10800000 ms. An event exactly that old stays pending and one millisecond more
  // restores it. With a negative age, as after a clock set back, it stays too.
  for (const Row row : {Row{3 * kHour + 1, true}, Row{3 * kHour, false}, Row{-kHour, false}}) {
    SCOPED_TRACE(row.age);
    Fixture f;
    // An enabled detector that is not configured leaves ProcessFrame early, and no event would
    // expire.
    f.Configure();
    const int64_t signalled = 1700000000000;
    f.cache.SetTimes(CFrameTimes{0, signalled, 42});  // the event's time is the reference
    f.detector.Signal(30, CData());
    f.receiver.Clear();
    f.cache.SetTimes(CFrameTimes{0, 7, signalled + row.age});  // expiry reads the third time
    bool alarm = true;
    f.detector.ProcessFrame(alarm);
    // The restore during expiry empties the pending list, and as this was the last entry the state
    // returns to dsNormal as well.
    EXPECT_EQ(f.detector.GetPendingCount(), row.restored ? 0u : 1u);
    if (row.restored) {
      EXPECT_EQ(f.receiver.notices, (std::vector<Notice>{StateChanged(), Event(30, kRes, DS::dsNormal)}));
    } else {
      EXPECT_EQ(f.receiver.notices, std::vector<Notice>{});
    }
  }
}

// The interval is 1000 ms divided by the rate, cut to whole milliseconds: 3 gives 333, and 3000
// gives 0, which means no waiting.
TEST(AlarmDetectorBaseTest, FpsLimitInterval) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Row {
    double fps;
    int64_t interval;
  };
  // Zero, negative and NaN rates give 0, but a tiny positive rate gives the largest interval even
  // when float turns it into zero. The sign therefore has to be judged before the value is
  // narrowed. The last row yields about 8.3e18, just below 2^63, and so is still converted instead
  // of capped.
  const Row rows[] = {
      {3, 333},
      {0.5, 2000},
      {1000, 1},
      {3000, 0},
      {0, 0},
      {-5, 0},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {1e300, 0},
      {1e-40, kMax},  // float keeps a denormal; the quotient overflows to inf
      {1e-50, kMax},  // float rounds to zero
      {1e-16, kMax},  // 1e19 >= 2^63
      {1.2e-16, static_cast<int64_t>(1000.0f / 1.2e-16f)},
  };
  for (const Row& row : rows) EXPECT_EQ(FpsLimitInterval(row.fps), row.interval) << row.fps;
}

// Every time in a row is offered to the gate in turn, first through PassesFpsLimit and then, with
// a second detector, through ProcessFrame. Both ways must agree.
TEST(AlarmDetectorBaseTest, FrameRateGate) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Row {
    double fps;
    std::vector<int64_t> times;
    std::vector<bool> processed;
  };
  // At 3 frames per second the gap is 333 ms: 1332 is 332 after 1000 and is skipped, while 1333
  // passes because a skipped frame does not move the gate. With no limit an equal time passes but
  // an earlier one does not, so 999 after 1001 is skipped. In the last row the difference of the
  // two times does not fit in int64_t, and the frame must still pass.
  const std::vector<Row> rows = {
      {3, {1000, 1332, 1333, 1665, 1666}, {true, false, true, false, true}},
      {0, {1000, 1000, 1001, 999, 1001}, {true, true, true, false, true}},
      {-2, {1000, 1000, 900}, {true, true, false}},
      {std::nan(""), {1000, 1000, 1001}, {true, true, true}},
      {1e-40, {0, 1000000000000, kMax}, {true, false, true}},
      {0, {std::numeric_limits<int64_t>::min() + 1, kMax}, {true, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fps);
    Fixture f;
    f.Configure(FpsNode(row.fps));
    for (size_t i = 0; i < row.times.size(); ++i) {
      const int before = f.detector.processCalls;
      f.cache.SetTime(row.times[i]);
      EXPECT_EQ(f.detector.PassesFpsLimit(), row.processed[i]) << i;
      // PassesFpsLimit moved the gate on; ProcessFrame is checked below.
      EXPECT_EQ(f.detector.processCalls, before);
    }
    // A new detector is needed, because the calls above have already moved the gate of the first
    // one.
    Fixture g;
    g.Configure(FpsNode(row.fps));
    for (size_t i = 0; i < row.times.size(); ++i) {
      const int before = g.detector.processCalls;
      // A skipped frame is no failure and returns code 0 as well.
      EXPECT_EQ(g.Frame(row.times[i]).code, 0);
      EXPECT_EQ(g.detector.processCalls - before, row.processed[i] ? 1 : 0) << i;
    }
  }
}

TEST(AlarmDetectorBaseTest, SkippedFrameRepublishesLastDataAsPredicted) {
  Fixture f;
  f.Configure(FpsNode(3));
  f.detector.process = [](CData& data, bool& alarm) {
    data.AddInt(kTokenCount, 5);
    alarm = true;
    return CDetectorResult{};
  };
  bool alarm = false;
  f.Frame(1000, &alarm);
  EXPECT_TRUE(alarm);
  // The gate reads the third time, 332 ms after the first frame, and skips. The second time has
  // moved on by a full second and becomes the timestamp of the repeated data.
  f.cache.SetTimes(CFrameTimes{0, 2000, 1332});
  // Set to true so that the check below shows the skipped frame clearing it.
  alarm = true;
  EXPECT_EQ(f.detector.ProcessFrame(alarm).code, 0);
  EXPECT_FALSE(alarm);
  EXPECT_EQ(f.detector.processCalls, 1);
  ASSERT_EQ(f.receiver.data_.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const CData& data = f.receiver.data_[i].GetNode(TokenId("Data"));
    EXPECT_EQ(Keys(data), (std::vector<std::string>{"Count", "TimestampMs", "Predicted", "Version"}));
    // Element 2 is Predicted: false for the processed frame and true for the repeated one.
    EXPECT_EQ(data.GetElement(2).value.GetBool(), i == 1);
    EXPECT_EQ(data.GetElement(1).value.GetTime(), (i == 0 ? 1000 : 2000) + kWindowsToUnixEpochMs);
  }
  // The republication left the last data as it was: one more skip repeats it.
  f.cache.SetTimes(CFrameTimes{0, 2001, 1333 - 1});
  // The third time is 1332 again, so this frame is skipped like the one before.
  f.detector.ProcessFrame(alarm);
  ASSERT_EQ(f.receiver.data_.size(), 3u);
  EXPECT_EQ(f.receiver.data_[2].GetNode(TokenId("Data")).GetElement(0).value.GetInt(), 5);
}

// Fixes the order and types of the published fields, which the checks below read by position.
TEST(AlarmDetectorBaseTest, PublishedNodeLayout) {
  Fixture f;
  // Set before Configure, whose empty node leaves the version as it is.
  f.configuration.version.Assign(42);
  f.Configure();
  // The script writes a Version of its own. The detector must overwrite the value where it stands,
  // so Version comes second here, while without such an entry it is appended last.
  f.detector.process = [](CData& data, bool&) {
    data.AddInt(kTokenCount, 1);
    data.AddInt(kTokenVersion, 99);  // replaced in place
    return CDetectorResult{};
  };
  f.cache.SetTimes(CFrameTimes{1, 1600000000000, 3});
  bool alarm = true;
  f.detector.ProcessFrame(alarm);
  ASSERT_EQ(f.receiver.data_.size(), 1u);
  EXPECT_EQ(f.receiver.dataIds[0], f.configuration.detectorId.Value());
  const CData& out = f.receiver.data_[0];
  EXPECT_EQ(Keys(out), (std::vector<std::string>{"Class", "DisplayName", "DetectorID", "Data"}));
  EXPECT_EQ(out.GetElement(0).value.GetString(), "AlarmDetectorCVCASimpleMotion");
  EXPECT_EQ(out.GetElement(1).value.GetString(), "CVCASimple motion detector");
  EXPECT_EQ(*out.GetElement(2).value.GetGuid(), f.configuration.detectorId.Value());
  const CData& data = out.GetNode(TokenId("Data"));
  EXPECT_EQ(Keys(data), (std::vector<std::string>{"Count", "Version", "TimestampMs", "Predicted"}));
  EXPECT_EQ(data.GetElement(1).value.GetType(), CData::kInt);
  EXPECT_EQ(data.GetElement(1).value.GetInt(), 42);
  EXPECT_EQ(data.GetElement(2).value.GetType(), CData::kTime);
  EXPECT_EQ(data.GetElement(2).value.GetTime(), 1600000000000 + kWindowsToUnixEpochMs);
  EXPECT_EQ(data.GetElement(3).value.GetType(), CData::kBool);
  EXPECT_FALSE(data.GetElement(3).value.GetBool());
}

// Follows four frames at a limit of 333 ms: one with data, one without, one skipped, and one that
// fails after adding data.
TEST(AlarmDetectorBaseTest, EmptyDataEmptiesLastDataAndFailuresStillPublish) {
  Fixture f;
  f.Configure(FpsNode(3));
  int frame = 0;
  f.detector.process = [&frame](CData& data, bool&) {
    ++frame;
    if (frame == 1) data.AddInt(kTokenCount, 1);
    // The counter moves only on processed frames. The one at 2100 comes 100 ms after 2000 and is
    // skipped, so the third call is the frame at 3000.
    if (frame == 3) {
      data.AddInt(kTokenCount, 3);
      return CDetectorResult{9, "EBroken", "failed"};
    }
    return CDetectorResult{};
  };
  EXPECT_EQ(f.Frame(1000).code, 0);  // publishes
  EXPECT_EQ(f.Frame(2000).code, 0);  // no data: nothing, last data emptied
  // The empty frame at 2000 also replaced the kept data. Otherwise this skipped frame would
  // publish the Count from 1000 once more.
  EXPECT_EQ(f.Frame(2100).code, 0);  // skipped with no last data: nothing
  EXPECT_EQ(f.receiver.data_.size(), 1u);
  // The failure is returned to the caller, and the data added before it is published all the same.
  const CDetectorResult failed = f.Frame(3000);
  EXPECT_EQ(failed.code, 9);
  EXPECT_EQ(failed.message, "failed");
  ASSERT_EQ(f.receiver.data_.size(), 2u);
  EXPECT_EQ(f.receiver.data_[1].GetNode(TokenId("Data")).GetInt(kTokenCount, 0), 3);
}

TEST(AlarmDetectorBaseTest, EnabledButNotConfiguredDoesNothing) {
  Fixture f;
  f.cache.SetTime(0);
  f.detector.Signal(7, CData());  // a pending event that would expire
  // Set after the signal, which has itself moved the state to dsSignal.
  f.detector.SetState(DS::dsNotConfigured);
  f.receiver.Clear();
  // Well past the three hours after which a processed frame would restore the event.
  f.cache.SetTime(10 * kHour);
  bool alarm = true;
  const CDetectorResult result = f.detector.ProcessFrame(alarm);
  // Code 3 comes without class or message. The alarm flag keeps its value and the pending event
  // remains, so neither expiry nor processing took place.
  EXPECT_EQ(result.code, 3);
  EXPECT_TRUE(result.errorClass.empty());
  EXPECT_TRUE(result.message.empty());
  EXPECT_TRUE(alarm);
  EXPECT_EQ(f.detector.processCalls, 0);
  EXPECT_EQ(f.detector.GetPendingCount(), 1u);
  EXPECT_EQ(f.receiver.notices, std::vector<Notice>{});
}

// Being disabled lifts the need for a configuration: frames are processed and input is passed on.
// Once enabled again, the detector must leave dsNotConfigured and dsUnableToOperate before input
// gets through.
TEST(AlarmDetectorBaseTest, DisabledDetectorRunsUnconfigured) {
  Fixture f;
  CData input;
  input.AddInt(kTokenCount, 1);
  f.detector.HandleInput(input, CData());
  EXPECT_TRUE(f.detector.inputs.empty());  // enabled and not configured

  f.detector.SetEnabled(false);
  EXPECT_EQ(f.detector.enabledChanges, 1);
  // SetEnabled writes through to the configuration, which records the field as changed.
  EXPECT_TRUE(f.configuration.enabled.IsChanged());
  EXPECT_FALSE(f.detector.IsEnabled());
  EXPECT_EQ(f.detector.GetState(), DS::dsDisabled);
  f.detector.process = [](CData& data, bool&) {
    data.AddInt(kTokenCount, 2);
    return CDetectorResult{};
  };
  // No Configure call has been made, yet the frame runs and its data is published.
  EXPECT_EQ(f.Frame(1000).code, 0);
  EXPECT_EQ(f.detector.processCalls, 1);
  EXPECT_EQ(f.receiver.data_.size(), 1u);
  f.detector.HandleInput(input, CData());
  ASSERT_EQ(f.detector.inputs.size(), 1u);
  EXPECT_EQ(f.detector.inputs[0].GetInt(kTokenCount, 0), 1);

  f.detector.SetEnabled(true);
  // Nothing has configured the detector in the meantime, so enabling it shows that state again.
  EXPECT_EQ(f.detector.GetState(), DS::dsNotConfigured);
  f.detector.SetUnableToOperate();
  f.detector.HandleInput(input, CData());
  // Still one input: being unable to operate holds input back, just as a missing configuration
  // does.
  EXPECT_EQ(f.detector.inputs.size(), 1u);
  f.detector.SetNormal();
  f.detector.HandleInput(input, CData());
  EXPECT_EQ(f.detector.inputs.size(), 2u);
}

// While the detector is disabled, GetState reports dsDisabled whatever state is stored. Once
// enabled, it reports the stored state.
TEST(AlarmDetectorBaseTest, StateWriters) {
  struct Row {
    bool enabled;
    DS stored;
    DS reported;
    bool configuredOrDisabled;
  };
  const Row rows[] = {
      {false, DS::dsNormal, DS::dsDisabled, true},
      {false, DS::dsNotConfigured, DS::dsDisabled, true},
      {true, DS::dsNotConfigured, DS::dsNotConfigured, false},
      {true, DS::dsSignal, DS::dsSignal, true},
  };
  for (const Row& row : rows) {
    Fixture f;
    f.detector.SetState(row.stored);
    // Written straight into the configuration and not through SetEnabled, so the state stored a
    // line earlier is left alone.
    f.configuration.enabled.Assign(row.enabled);
    EXPECT_EQ(f.detector.GetState(), row.reported);
    EXPECT_EQ(f.detector.IsEnabled(), row.enabled);
    EXPECT_EQ(f.detector.IsConfiguredOrDisabled(), row.configuredOrDisabled);
  }
  Fixture f;
  EXPECT_EQ(f.detector.GetDetectorIndex(), 1);
  EXPECT_EQ(f.detector.GetConfiguration(), &f.configuration);
  EXPECT_EQ(f.detector.GetExtraData().GetCount(), 0u);
  // An empty payload still gives all four fields, with an empty Data node.
  const CData empty = f.detector.MakeDetectorData(CData());
  EXPECT_EQ(Keys(empty), (std::vector<std::string>{"Class", "DisplayName", "DetectorID", "Data"}));
  EXPECT_EQ(empty.GetNode(TokenId("Data")).GetCount(), 0u);
  CData payload;
  payload.AddInt(kTokenCount, 4);
  // A payload may hold a child that is itself called Data. It has to end up inside the outer Data
  // node and not be merged with it.
  payload.AddNode(TokenId("Data")).AddInt(kTokenCount, 5);
  const CData made = f.detector.MakeDetectorData(payload);
  EXPECT_SAME_TREE(made.GetNode(TokenId("Data")), payload);
}

TEST(AlarmDetectorBaseTest, ConfigToCDataAppendsToExistingChild) {
  Fixture f;
  CData out;
  // The child exists before the call. The detector must add its fields behind Count and not create
  // a second Config, which the count of 2 below confirms, the other child being Options.
  CData& existing = out.AddNode(TokenId("Config"));
  existing.AddInt(kTokenCount, 1);
  f.detector.ConfigToCData(out, 76, true, AFairyAccessFilter{1, 0});
  ASSERT_EQ(out.GetCount(), 2u);
  EXPECT_EQ(Keys(out), (std::vector<std::string>{"Config", "Options"}));
  EXPECT_EQ(Keys(out.GetNode(TokenId("Config"))),
            (std::vector<std::string>{"Count", "Class", "Version", "DetectorClassID", "BuiltIn", "DetectorID",
                                      "DisplayName", "Description", "ViolationTimeMs", "RestoreDelayMs",
                                      "FpsLimit", "Enabled"}));
  EXPECT_EQ(Keys(out.GetOptionsNode()), (std::vector<std::string>{"Config"}));
  CData none;
  // With false and a filter of zeros the Config child is still created, but stays empty, and no
  // Options node is added.
  f.detector.ConfigToCData(none, 76, false, AFairyAccessFilter{0, 0});
  EXPECT_EQ(Keys(none), (std::vector<std::string>{"Config"}));
  EXPECT_EQ(none.GetNode(TokenId("Config")).GetCount(), 0u);
}

// A rejected configuration is reported to the caller, while the detector returns to the values it
// had before and stays ready to work.
TEST(AlarmDetectorBaseTest, RejectedConfigurationFallsBackToPrevious) {
  LogCapture log;
  Fixture f;
  // Rejects the rate of 10 alone, so the same check accepts the earlier rate of 5 when the
  // fallback runs.
  f.detector.check = [](const AAlarmDetectorBaseConfiguration& c) {
    return c.fpsLimit.Value() == 10 ? CDetectorResult{6, "EBad", "rate"} : CDetectorResult{};
  };
  CData good = FpsNode(5);
  good.AddCString(kTokenDisplayName, "Gate");
  f.Configure(good);
  const CDetectorResult result = f.detector.Configure(FpsNode(10), false);
  EXPECT_EQ(result.code, 6);
  EXPECT_EQ(result.message, "rate");
  EXPECT_EQ(f.configuration.fpsLimit.Value(), 5);
  EXPECT_EQ(f.detector.GetState(), DS::dsInit);
  // A fallback that succeeds writes nothing to the log.
  EXPECT_TRUE(log.Lines().empty());
  ASSERT_EQ(f.detector.fallbackNodes.size(), 1u);
  const CData& saved = f.detector.fallbackNodes[0];
  // The saved node holds the complete configuration, although the test had set only two of its
  // fields. Values left at their defaults are put back along with the rest.
  EXPECT_EQ(Keys(saved), (std::vector<std::string>{
                             "Class", "Version", "DetectorClassID", "BuiltIn", "DetectorID", "DisplayName",
                             "Description", "ViolationTimeMs", "RestoreDelayMs", "FpsLimit", "Enabled"}));
  EXPECT_EQ(saved.GetString(kTokenDisplayName, ""), "Gate");
  // The previous rate limit is in force again: 200 ms apart.
  EXPECT_EQ(f.Frame(1000).code, 0);
  // Only 199 ms after the processed frame, so this one is skipped. The frame at 1200 reaches the
  // full 200 ms and runs, which makes two calls.
  EXPECT_EQ(f.Frame(1199).code, 0);
  EXPECT_EQ(f.Frame(1200).code, 0);
  EXPECT_EQ(f.detector.processCalls, 2);
}

TEST(AlarmDetectorBaseTest, FailedFallbackLeavesDetectorNotConfigured) {
  LogCapture log;
  Fixture f;
  f.configuration.displayName.Assign("Door");
  // Rejects every configuration, so the fallback to the previous one fails as well.
  f.detector.check = [](const AAlarmDetectorBaseConfiguration&) { return CDetectorResult{6, "", "never"}; };
  const CDetectorResult result = f.detector.Configure(FpsNode(2), false);
  EXPECT_EQ(result.code, 6);
  EXPECT_EQ(f.detector.GetState(), DS::dsNotConfigured);
  // A rejected fallback does not start another, or the calls would go on without end.
  EXPECT_EQ(f.detector.fallbackNodes.size(), 1u);
  // The detector reaches dsInit once on the way, and the last StateChanged belongs to its return
  // to dsNotConfigured.
  EXPECT_EQ(f.receiver.notices,
            (std::vector<Notice>{StateChanged(), Event(5, kSimple, DS::dsInit), StateChanged()}));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].first, 2);
  // The log line ends in the display name set before Configure, which tells detectors apart.
  EXPECT_NE(log.Lines()[0].second.find("Configuration failed and fallback config invalid! Door"),
            std::string::npos);
  // Frames are refused with the same code as for a detector that was never configured.
  EXPECT_EQ(f.Frame(1000).code, 3);
}

}  // namespace
}  // namespace zqlib
