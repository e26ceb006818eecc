/*
 * Drives the video alarm detector with a settable clock, a fake algorithm and a receiver that
 * records what it is told. One settings node feeds both the algorithm and the detector, so the
 * cases check which of the two refuses it, which configuration is in force afterwards and which
 * notices go out. Frame processing is then checked for its result code, alarm flag and data,
 * including when the algorithm is not run. The last cases cover writing the configuration back out
 * and a detector that was never configured.
 */
#include "main/lib/alarm_mgr/a_alarm_detector_video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/main/lib/alarm_mgr/detector_test_values.h"
#include "tests/main/lib/base/log_capture.h"
#include "tests/support/alarm_detector_fakes.h"
#include "tests/support/cdata_nodes.h"

namespace zqlib {
namespace {

using detector_test::kSimple;
using detector_test::kTokenConfig;
using detector_test::kTokenCount;
using detector_test::kTokenDisplayName;
using detector_test::kTokenFpsLimit;
using testing_support::Event;
using testing_support::FakeAlgorithm;
using testing_support::Keys;
using testing_support::kTokenThreshold;
using testing_support::LogCapture;
using testing_support::Notice;
using testing_support::RecordingReceiver;
using testing_support::StateChanged;
using testing_support::TimedCache;

using DS = DetectorState::Enum;
constexpr Token kTokenData = TokenId("Data");

// Rejects every configuration in its own check.
class RejectingVideoDetector : public AAlarmDetectorVideo {
 public:
  using AAlarmDetectorVideo::AAlarmDetectorVideo;
  // Code 6 differs from the 7 that the fake algorithm gives for a negative threshold, so a test
  // can tell which of the two checks refused.
  CDetectorResult CheckConfiguration() override { return CDetectorResult{6, "", "rejected"}; }
};

// The detector gets pointers to the other members, so it is declared last: it is built after them
// and destroyed before them. The clock starts at 1000 ms, the base for the frame times in the
// tests.
template <typename Detector>
struct VideoFixture {
  VideoFixture() : configuration(CGuid()) { cache.SetTime(1000); }
  RecordingReceiver receiver;
  TimedCache cache;
  AAlarmDetectorVideoConfiguration configuration;
  FakeAlgorithm algorithm{&cache};
  Detector detector{&receiver, &cache, &configuration, 1, &algorithm};
};

// Builds one flat node for two readers: the algorithm takes the threshold, the detector's
// configuration takes the name and the frame rate limit.
CData Node(int threshold, const char* name, double fps) {
  CData node;
  node.AddInt(kTokenThreshold, threshold);
  node.AddCString(kTokenDisplayName, name);
  node.AddDouble(kTokenFpsLimit, fps);
  return node;
}

TEST(AlarmDetectorVideoTest, AcceptedNodeConfiguresAlgorithmThenDetector) {
  LogCapture log;
  VideoFixture<AAlarmDetectorVideo> f;
  EXPECT_EQ(f.detector.Configure(Node(3, "Hall", 2), false).code, 0);
  EXPECT_EQ(f.detector.GetState(), DS::dsInit);
  // The order matters in this comparison: the state change is reported before the event that
  // carries the new state.
  EXPECT_EQ(f.receiver.notices, (std::vector<Notice>{StateChanged(), Event(5, kSimple, DS::dsInit)}));
  EXPECT_EQ(f.algorithm.Threshold(), 3);
  EXPECT_TRUE(f.algorithm.IsConfigured());
  EXPECT_EQ(f.configuration.displayName.Value(), "Hall");
  EXPECT_TRUE(log.Lines().empty());

  // Process runs the algorithm: "Level" and the alarm come from it, at 2 fps.
  bool alarm = false;
  EXPECT_EQ(f.detector.ProcessFrame(alarm).code, 0);
  EXPECT_TRUE(alarm);
  // A limit of 2 fps means 500 ms between runs. The first frame was at 1000, so 1499 is 1 ms too
  // early: the call still succeeds, but the algorithm is not run and the alarm flag is cleared.
  f.cache.SetTime(1499);
  EXPECT_EQ(f.detector.ProcessFrame(alarm).code, 0);
  EXPECT_FALSE(alarm);
  EXPECT_EQ(f.algorithm.processCalls, 1);
  // There are two data records although the algorithm ran once. The assertion also guards the
  // indexing below.
  ASSERT_EQ(f.receiver.data_.size(), 2u);
  EXPECT_EQ(Keys(f.receiver.data_[0].GetNode(kTokenData)),
            (std::vector<std::string>{"Level", "TimestampMs", "Predicted", "Version"}));
  EXPECT_EQ(f.receiver.data_[0].GetNode(kTokenData).GetInt(testing_support::kTokenLevel, -1), 3);
}

// Configure returns the error of the refused node, yet the detector ends up initialised, because
// the configuration it was built with is applied instead.
TEST(AlarmDetectorVideoTest, InvalidFirstNodeFallsBackToConstructionConfiguration) {
  LogCapture log;
  VideoFixture<AAlarmDetectorVideo> f;
  const std::string defaultName = f.configuration.displayName.Value();
  const CDetectorResult result = f.detector.Configure(Node(-1, "Hall", 2), false);
  EXPECT_EQ(result.code, 7);
  EXPECT_EQ(result.message, "Threshold below zero");
  EXPECT_EQ(f.detector.GetState(), DS::dsInit);
  EXPECT_EQ(f.receiver.notices, (std::vector<Notice>{StateChanged(), Event(5, kSimple, DS::dsInit)}));
  EXPECT_EQ(f.algorithm.Threshold(), 0);
  EXPECT_TRUE(f.algorithm.IsConfigured());
  // Neither "Hall" nor the limit of 2 may leak from the refused node into the configuration.
  EXPECT_EQ(f.configuration.displayName.Value(), defaultName);
  EXPECT_EQ(f.configuration.fpsLimit.Value(), 0);
  EXPECT_TRUE(log.Lines().empty());
}

// After one accepted node, that node is what a later failure falls back to, not the construction
// defaults: threshold 4, "Hall" and 2 fps survive the refused -5, "Yard" and 9.
TEST(AlarmDetectorVideoTest, FailedAlgorithmKeepsPreviousConfiguration) {
  LogCapture log;
  VideoFixture<AAlarmDetectorVideo> f;
  ASSERT_EQ(f.detector.Configure(Node(4, "Hall", 2), false).code, 0);
  f.receiver.Clear();
  EXPECT_EQ(f.detector.Configure(Node(-5, "Yard", 9), false).code, 7);
  EXPECT_EQ(f.algorithm.Threshold(), 4);
  EXPECT_EQ(f.configuration.displayName.Value(), "Hall");
  EXPECT_EQ(f.configuration.fpsLimit.Value(), 2);
  EXPECT_EQ(f.detector.GetState(), DS::dsInit);
  // The state was dsInit before and stays so, hence an event but no state change notice.
  EXPECT_EQ(f.receiver.notices, (std::vector<Notice>{Event(5, kSimple, DS::dsInit)}));
  EXPECT_TRUE(log.Lines().empty());
}

// The detector's own check refuses the fallback too. The algorithm is therefore configured twice,
// once for the node and once for the fallback, and then the detector gives up instead of trying
// again.
TEST(AlarmDetectorVideoTest, RejectingCheckEndsAfterOneFallback) {
  LogCapture log;
  VideoFixture<RejectingVideoDetector> f;
  // The same name is in the configuration and in the node, so the expected log text does not
  // depend on which one is in force when the message is written.
  f.configuration.displayName.Assign("Gate");
  const CDetectorResult result = f.detector.Configure(Node(1, "Gate", 0), false);
  EXPECT_EQ(result.code, 6);
  EXPECT_EQ(result.message, "rejected");
  EXPECT_EQ(f.detector.GetState(), DS::dsNotConfigured);
  EXPECT_EQ(f.algorithm.configureCalls, 2);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].first, 2);
  EXPECT_NE(log.Lines()[0].second.find("Configuration failed and fallback config invalid! Gate"),
            std::string::npos);
  bool alarm = false;
  // The algorithm accepted its settings here, so the answer is 3 for the detector, not the 4 given
  // for an unconfigured algorithm.
  EXPECT_EQ(f.detector.ProcessFrame(alarm).code, 3);
}

TEST(AlarmDetectorVideoTest, ConfigToCDataWritesDetectorThenAlgorithmItems) {
  VideoFixture<AAlarmDetectorVideo> f;
  CData out;
  // "Config" exists beforehand with one item, which shows that writing appends to the node rather
  // than replacing it: "Count" stays in front.
  out.AddNode(kTokenConfig).AddInt(kTokenCount, 1);
  f.detector.ConfigToCData(out, kTokenConfig, true, AFairyAccessFilter{1, 0});
  EXPECT_EQ(Keys(out), (std::vector<std::string>{"Config", "Options"}));
  EXPECT_EQ(Keys(out.GetNode(kTokenConfig)),
            (std::vector<std::string>{"Count", "Class", "Version", "DetectorClassID", "BuiltIn", "DetectorID",
                                      "DisplayName", "Description", "ViolationTimeMs", "RestoreDelayMs",
                                      "FpsLimit", "Enabled", "Threshold"}));
  // The defaults of both share one "Config" under "Options".
  EXPECT_EQ(Keys(out.GetOptionsNode()), (std::vector<std::string>{"Config"}));
  const std::vector<std::string> defaults = Keys(out.GetOptionsNode().GetNode(kTokenConfig));
  // Calling front or back on an empty vector is undefined, so stop here if there are no defaults.
  ASSERT_FALSE(defaults.empty());
  EXPECT_EQ(defaults.front(), "Version");
  EXPECT_EQ(defaults.back(), "Threshold");
}

// The detector is both disabled and unconfigured, and the algorithm's missing configuration
// decides the code.
TEST(AlarmDetectorVideoTest, UnconfiguredAlgorithmAnswersCode4WhileDisabled) {
  VideoFixture<AAlarmDetectorVideo> f;
  f.detector.SetEnabled(false);
  // Starts as true so that the check below proves the call clears it.
  bool alarm = true;
  const CDetectorResult result = f.detector.ProcessFrame(alarm);
  EXPECT_EQ(result.code, 4);
  EXPECT_FALSE(alarm);
  EXPECT_EQ(f.algorithm.processCalls, 0);
  EXPECT_TRUE(f.receiver.data_.empty());
}

}  // namespace
}  // namespace zqlib
