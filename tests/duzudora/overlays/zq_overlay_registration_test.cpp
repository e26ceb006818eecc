#include "duzudora/overlays/zq_overlay_registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "duzudora/overlays/zq_block_motion_info.h"
#include "duzudora/overlays/zq_event_info_parser.h"
#include "duzudora/overlays/zq_motion_detector_common.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

// Every overlay class's key in the order the program registers them.
const std::vector<std::string> kAllKeys = {
    "Tracker", "AlarmDetectorTripwire", "AlarmDetectorMotion", "AlarmDetectorTurn", "AlarmDetectorEntry",
    "AlarmDetectorDisappear", "AlarmDetectorDirection", "AlarmDetectorCrowd", "AlarmDetectorAppear",
    "AlarmDetectorLicensePlateRecognition", "AlarmDetectorSpeedAndCount", "AlarmDetectorSpeeding",
    "AlarmDetectorTraffic", "AlarmDetectorPrivacyMask", "AlarmDetectorIntelligentMotion",
    "AlarmDetectorPeopleCounter", "AlarmDetectorUnstopping", "AlarmDetectorObjectCounter", "FrameInfo",
    "AlaramDetectorFaceTracker", "TorvikOSD", "AlarmDetectorTCPEventReceiver", "AlarmDetectorMotionv20",
    "AlarmDetectorCoverv20", "AlarmDetectorRotationv20", "AlarmDetectorStolenObjectv20", "AlarmDetectorEntryv20",
    "AlarmDetectorDirectionv20", "AlarmDetectorIntelligentMotionv20", "AlarmDetectorTripwirev20", "Trackerv20",
    "AlarmDetectorAbandonedObjectv20", "AlarmDetectorPeopleCounterv20", "AlarmDetectorANPRv20",
    "AlarmDetectorMultiTripwirev20", "AlarmDetectorRedStopv20", "AlarmDetectorEmergencyLanev20",
    "AlarmDetectorForbiddenZonev20", "AlarmDetectorStopViolationv20", "AlarmDetectorUTurnv20",
    "AlarmDetectorWhiteLineViolationv20", "AlarmDetectorWrongTurnv20", "AlarmDetectorWrongWayv20",
    "AlarmDetectorStoppedObjectv20", "AlarmDetectorLanev20", "AlarmDetectorTrafficLinev20",
    "AlarmDetectorCongestionv20", "AlarmDetectorTrafficFlowv20", "HikvisionTrackerv20",
};

// Checked in a process of its own: the other suites register test classes.
int CheckStartUp() {
  InitializeOverlayUnits();
  InitializeOverlayUnits();  // a second run adds nothing
  if (SetCreateMotionInfoFunc(nullptr) != &CreateMotionInfo) return 2;
  TZQMotionInfoClassList* list = MotionInfoClassList();
  if (!list) return 3;
  std::vector<std::string> keys;
  for (int32_t i = 0; i < list->GetCount(); ++i) keys.push_back(list->GetItem(i));
  if (keys != kAllKeys) return 4;
  for (const std::string& key : keys) {
    IZQMotionInfoPtr info = CreateMotionInfo(TResultTree::ForKey(key).Item(), nullptr);
    if (!info || info->GetClassName() != key) return 5;
  }
  TZQDetectorSettingsConverterList* converters = DetectorSettingsConverterList();
  if (!converters || converters->GetCount() != 1 || converters->GetItem(0) != "AlarmDetectorMotion" ||
      converters->GetObject(0) != &ConvertBlockMotionSettings)
    return 6;
  // The parsers once each: every name the table lists (its rows hold 31).
  TZQEventInfoParserList& parsers = EventInfoParserList();
  std::vector<std::string> names;
  for (int32_t i = 0; i < parsers.GetCount(); ++i) names.push_back(parsers.GetItem(i));
  std::sort(names.begin(), names.end());
  if (names.size() != 31 || std::adjacent_find(names.begin(), names.end()) != names.end()) return 7;
  return 0;
}

TEST(OverlayRegistrationDeathTest, StartUpRegistersEveryOverlayClassInOrder) {
  ASSERT_EQ(kAllKeys.size(), 49u);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(CheckStartUp()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace duzudora::test
