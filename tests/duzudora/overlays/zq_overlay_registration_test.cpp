/*
 * Pins down what start-up registers for the overlays: the class keys and their order, one overlay
 * per key, the settings converter, the event parser names and each class's interface ID. kAllKeys
 * is the shared reference, compared once with the live class list and once with the keys the
 * classes report themselves. The registries belong to the process, so the start-up check runs in a
 * child process and hands its result back as an exit code. The interface ID check needs no
 * registration, because it asks the classes directly.
 */
#include "duzudora/overlays/zq_overlay_registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "duzudora/overlays/zq_appear_info.h"
#include "duzudora/overlays/zq_block_motion_info.h"
#include "duzudora/overlays/zq_cover_info.h"
#include "duzudora/overlays/zq_crowd_info.h"
#include "duzudora/overlays/zq_custom_render_info.h"
#include "duzudora/overlays/zq_direction_info.h"
#include "duzudora/overlays/zq_disappear_info.h"
#include "duzudora/overlays/zq_entry_info.h"
#include "duzudora/overlays/zq_event_info_parser.h"
#include "duzudora/overlays/zq_face_tracker_info.h"
#include "duzudora/overlays/zq_hikvision_tracker_motion_info.h"
#include "duzudora/overlays/zq_intelligent_motion_info.h"
#include "duzudora/overlays/zq_license_plate_reader_info.h"
#include "duzudora/overlays/zq_meridax_congestion_motion_info.h"
#include "duzudora/overlays/zq_meridax_emergency_lane_motion_info.h"
#include "duzudora/overlays/zq_meridax_forbidden_zone_motion_info.h"
#include "duzudora/overlays/zq_meridax_lane_motion_info.h"
#include "duzudora/overlays/zq_meridax_multi_tripwire_motion_info.h"
#include "duzudora/overlays/zq_meridax_red_stop_motion_info.h"
#include "duzudora/overlays/zq_meridax_stop_plate_motion_info.h"
#include "duzudora/overlays/zq_meridax_stopped_object_motion_info.h"
#include "duzudora/overlays/zq_meridax_traffic_flow_motion_info.h"
#include "duzudora/overlays/zq_meridax_traffic_line_motion_info.h"
#include "duzudora/overlays/zq_meridax_u_turn_motion_info.h"
#include "duzudora/overlays/zq_meridax_white_line_motion_info.h"
#include "duzudora/overlays/zq_meridax_wrong_turn_motion_info.h"
#include "duzudora/overlays/zq_meridax_wrong_way_motion_info.h"
#include "duzudora/overlays/zq_motion_detector_common.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/overlays/zq_people_counter_info.h"
#include "duzudora/overlays/zq_plate_recog_info.h"
#include "duzudora/overlays/zq_privacy_masks_info.h"
#include "duzudora/overlays/zq_simple_motion_info.h"
#include "duzudora/overlays/zq_speed_and_count_info.h"
#include "duzudora/overlays/zq_speeding_info.h"
#include "duzudora/overlays/zq_tcp_event_receiver_info.h"
#include "duzudora/overlays/zq_torvik_abandoned_object_info.h"
#include "duzudora/overlays/zq_torvik_direction_info.h"
#include "duzudora/overlays/zq_torvik_entry_info.h"
#include "duzudora/overlays/zq_torvik_osd_info.h"
#include "duzudora/overlays/zq_torvik_people_counter_motion_info.h"
#include "duzudora/overlays/zq_torvik_rotation_info.h"
#include "duzudora/overlays/zq_torvik_tracker_motion_info.h"
#include "duzudora/overlays/zq_torvik_tripwire_info.h"
#include "duzudora/overlays/zq_tracker_info.h"
#include "duzudora/overlays/zq_traffic_info.h"
#include "duzudora/overlays/zq_tripwire_info.h"
#include "duzudora/overlays/zq_turn_info.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

// Every overlay class's key in the order the program registers them.
const std::vector<std::string> kAllKeys = {
    "Tracker",
    "AlarmDetectorTripwire",
    "AlarmDetectorMotion",
    "AlarmDetectorTurn",
    "AlarmDetectorEntry",
    "AlarmDetectorDisappear",
    "AlarmDetectorDirection",
    "AlarmDetectorCrowd",
    "AlarmDetectorAppear",
    "AlarmDetectorLicensePlateRecognition",
    "AlarmDetectorSpeedAndCount",
    "AlarmDetectorSpeeding",
    "AlarmDetectorTraffic",
    "AlarmDetectorPrivacyMask",
    "AlarmDetectorIntelligentMotion",
    "AlarmDetectorPeopleCounter",
    "AlarmDetectorUnstopping",
    "AlarmDetectorObjectCounter",
    "FrameInfo",
    "AlaramDetectorFaceTracker",
    "TorvikOSD",
    "AlarmDetectorTCPEventReceiver",
    "AlarmDetectorMotionv20",
    "AlarmDetectorCoverv20",
    "AlarmDetectorRotationv20",
    "AlarmDetectorStolenObjectv20",
    "AlarmDetectorEntryv20",
    "AlarmDetectorDirectionv20",
    "AlarmDetectorIntelligentMotionv20",
    "AlarmDetectorTripwirev20",
    "Trackerv20",
    "AlarmDetectorAbandonedObjectv20",
    "AlarmDetectorPeopleCounterv20",
    "AlarmDetectorANPRv20",
    "AlarmDetectorMultiTripwirev20",
    "AlarmDetectorRedStopv20",
    "AlarmDetectorEmergencyLanev20",
    "AlarmDetectorForbiddenZonev20",
    "AlarmDetectorStopViolationv20",
    "AlarmDetectorUTurnv20",
    "AlarmDetectorWhiteLineViolationv20",
    "AlarmDetectorWrongTurnv20",
    "AlarmDetectorWrongWayv20",
    "AlarmDetectorStoppedObjectv20",
    "AlarmDetectorLanev20",
    "AlarmDetectorTrafficLinev20",
    "AlarmDetectorCongestionv20",
    "AlarmDetectorTrafficFlowv20",
    "HikvisionTrackerv20",
};

// Checked in a process of its own: the other suites register test classes.
int CheckStartUp() {
  // Both calls must come before the lists are read. Were the second one to add its classes again,
  // the key comparison below would see a longer list and end with code 4.
  InitializeOverlayUnits();
  InitializeOverlayUnits();  // a second run adds nothing
  // The call is made for its return value, the function installed until now, which has to be the
  // one start-up put there. Passing nullptr does no harm to the rest of the check, which calls
  // CreateMotionInfo by name.
  if (SetCreateMotionInfoFunc(nullptr) != &CreateMotionInfo) return 2;
  TZQMotionInfoClassList* list = MotionInfoClassList();
  // Each failing step has its own code from 2 to 7, so the exit status of the child tells which
  // one broke. A missing list has to stop here, before the loop calls GetCount on it.
  if (!list) return 3;
  std::vector<std::string> keys;
  for (int32_t i = 0; i < list->GetCount(); ++i) keys.push_back(list->GetItem(i));
  // Comparing whole vectors covers count, spelling and order at once: swapping "Tracker" and
  // "AlarmDetectorTripwire" fails just as a missing key does.
  if (keys != kAllKeys) return 4;
  for (const std::string& key : keys) {
    // The overlay is built from a result tree made for that key. Its own class name must then give
    // the key back, which catches a key registered with the wrong class. The null test comes first
    // so that GetClassName is not called on an empty pointer.
    IZQMotionInfoPtr info = CreateMotionInfo(TResultTree::ForKey(key).Item(), nullptr);
    if (!info || info->GetClassName() != key) return 5;
  }
  // Exactly one converter is expected, filed under the motion key with the function itself as its
  // object. The tests run left to right, so item 0 is read only once the count is known to be 1.
  TZQDetectorSettingsConverterList* converters = DetectorSettingsConverterList();
  if (!converters || converters->GetCount() != 1 || converters->GetItem(0) != "AlarmDetectorMotion" ||
      converters->GetObject(0) != &ConvertBlockMotionSettings)
    return 6;
  // The parsers once each: every name the table lists (its rows hold 31).
  TZQEventInfoParserList& parsers = EventInfoParserList();
  // Sorting brings equal names next to each other, so adjacent_find reports a parser registered
  // twice. The order of the parsers is therefore not checked, only that there are 31 different
  // names.
  std::vector<std::string> names;
  for (int32_t i = 0; i < parsers.GetCount(); ++i) names.push_back(parsers.GetItem(i));
  std::sort(names.begin(), names.end());
  if (names.size() != 31 || std::adjacent_find(names.begin(), names.end()) != names.end()) return 7;
  // Zero is the one status the death test accepts.
  return 0;
}

// Writes the usual 8-4-4-4-12 form, 36 characters and a terminator, which fits the 40 byte buffer.
// The first two bytes of D4 make the fourth group and the other six the last. %X gives capitals,
// so expected texts must be in capitals too.
std::string GuidText(const TGUID& AGuid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", AGuid.D1, AGuid.D2,
                AGuid.D3, AGuid.D4[0], AGuid.D4[1], AGuid.D4[2], AGuid.D4[3], AGuid.D4[4], AGuid.D4[5],
                AGuid.D4[6], AGuid.D4[7]);
  return text;
}

// Expands to one pair of key and ID text per type. The pairs follow the order of the template
// arguments, so the caller's type list can be compared with kAllKeys position by position.
template <class... T>
std::vector<std::pair<std::string, std::string>> InterfaceIDs() {
  return {{T::GetMotionInfoClassName(), GuidText(T::GetInterfaceID())}...};
}

TEST(OverlayRegistrationTest, EveryOverlayClassAnswersItsOwnInterfaceID) {
  // In registration order; a class that answered its ancestor's would repeat it.
  const auto ids = InterfaceIDs<
      TZQTrackerInfo, TZQTripWireInfo, TZQBlockMotionInfo, TZQTurnInfo, TZQEntryInfo, TZQDisappearInfo,
      TZQDirectionInfo, TZQCrowdInfo, TZQAppearInfo, TZQPlateRecogInfo, TZQSpeedAndCountInfo, TZQSpeedingInfo,
      TZQTrafficInfo, TZQPrivacyMasksInfo, TZQIntelligentMotionInfo, TZQPeopleCounterInfo, TZQUnStoppingInfo,
      TZQObjectCounterInfo, TZQCustomRenderInfo, TZQFaceTrackerInfo, TZQTorvikOSDInfo,
      TZQTCPEventReceiverInfo, TZQSimpleMotionInfo, TZQCoverInfo, TZQTorvikRotationInfo, TZQStolenObjectInfo,
      TZQTorvikEntryInfo, TZQTorvikDirectionInfo, TZQTorvikIMInfo, TZQTorvikTripwireInfo,
      TZQTorvikTrackerInfo, TZQTorvikAbandonedObjectInfo, TZQTorvikPeopleCounterInfo, TZQLPReaderInfo,
      TZQMeridaxMultiTripwireInfo, TZQMeridaxRedStopInfo, TZQMeridaxEmergencyLaneInfo,
      TZQMeridaxForbiddenZoneInfo, TZQMeridaxStopPlateInfo, TZQMeridaxUTurnInfo, TZQMeridaxWhiteLineInfo,
      TZQMeridaxWrongTurnInfo, TZQMeridaxWrongWayInfo, TZQMeridaxStoppedObjectInfo, TZQMeridaxLaneInfo,
      TZQMeridaxTrafficLineInfo, TZQMeridaxCongestionInfo, TZQMeridaxTrafficFlowInfo,
      TZQHikvisionTrackerInfo>();
  std::vector<std::string> keys, guids;
  // Splits the pairs into two columns, because only the IDs get sorted below; the keys must keep
  // their order for the comparison with kAllKeys.
  for (const auto& [key, guid] : ids) keys.push_back(key), guids.push_back(guid);
  EXPECT_EQ(keys, kAllKeys);
  // After sorting, an ID shared by two classes shows up as two equal neighbours.
  std::sort(guids.begin(), guids.end());
  EXPECT_EQ(std::adjacent_find(guids.begin(), guids.end()), guids.end());
  // Exact IDs for 22 of the classes. The remaining ones are held only to being different from the
  // rest.
  const std::pair<std::string, std::string> expected[] = {
      {"Tracker", "1B0746E4-93D6-422F-B9A6-50241F617CA3"},
      {"AlarmDetectorTripwire", "80DC9CB2-2825-4B3B-920D-D4CEF25EF0A1"},
      {"AlarmDetectorMotion", "F44CD96D-E23D-4466-B651-F7634BE4C69B"},
      {"AlarmDetectorTurn", "345DD91A-7EB4-4A63-9E0F-0EE362F17B5F"},
      {"AlarmDetectorEntry", "0246DCB0-4DFF-4568-BBA1-D4F0BBB69A88"},
      {"AlarmDetectorDisappear", "1F560AB1-F2A1-4A69-A08B-A9B70BD080A0"},
      {"AlarmDetectorDirection", "CCBFB8BD-3A2B-40C4-B87A-3B42A8CE237A"},
      {"AlarmDetectorCrowd", "CD401E8D-3998-4086-B085-3472F56A685F"},
      {"AlarmDetectorAppear", "4842047D-1AB6-4C41-92C8-5F36A7C11863"},
      {"AlarmDetectorLicensePlateRecognition", "65BDA014-A3AC-4ADB-8123-6FDE3729F3DC"},
      {"AlarmDetectorSpeedAndCount", "7F4DA1C2-FABF-49D2-A065-0F0A12BA65D1"},
      {"AlarmDetectorSpeeding", "BD17ABAC-2A0C-45CA-BBAE-8DF228C517BD"},
      {"AlarmDetectorTraffic", "808954AC-0C6A-4348-95A3-C62288C78CBD"},
      {"AlarmDetectorPrivacyMask", "C3F2171C-146F-475B-A0C2-8C1969620061"},
      {"AlarmDetectorIntelligentMotion", "EAFBED9F-145A-45C0-8B09-13AF6009FBFA"},
      {"AlarmDetectorPeopleCounter", "D4AD9062-CCDE-44DE-BE23-6B911A355F84"},
      {"AlarmDetectorUnstopping", "0CD383F2-196D-49DB-B369-A8FF64320AC6"},
      {"AlarmDetectorObjectCounter", "EAD85473-0B9A-4B82-93D0-05621D4FEF1F"},
      {"Trackerv20", "22442CA9-9910-465D-9DDD-F358E99F737D"},
      {"AlarmDetectorANPRv20", "17854B79-2313-4BFA-80D1-5C125898CF57"},
      {"HikvisionTrackerv20", "D2CE58F5-A8CF-4DD9-BC04-6E87AC5B2CB8"},
      {"AlarmDetectorCoverv20", "2C2B7D6B-1498-4879-AA39-BA866E3A50F4"},
  };
  for (const auto& e : expected) {
    // Looked up by key, so the rows above need not follow registration order;
    // "AlarmDetectorCoverv20" stands last there although it registers before "Trackerv20".
    const auto found =
        std::find_if(ids.begin(), ids.end(), [&](const auto& AId) { return AId.first == e.first; });
    // An assertion rather than an expectation, since the next line dereferences the iterator and
    // must not do so at the end.
    ASSERT_NE(found, ids.end()) << e.first;
    EXPECT_EQ(found->second, e.second) << e.first;
  }
}

TEST(OverlayRegistrationDeathTest, StartUpRegistersEveryOverlayClassInOrder) {
  // Guards the reference table itself: a key dropped from both the table and the registration
  // would otherwise go unnoticed here.
  ASSERT_EQ(kAllKeys.size(), 49u);
  // The "threadsafe" style starts the test program afresh for the child. A plain fork would
  // inherit whatever classes other suites had already registered in this process, and the exact
  // list comparison would fail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit turns the returned code into the exit status of the child. The empty pattern accepts
  // whatever the child prints to stderr.
  EXPECT_EXIT(std::exit(CheckStartUp()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace duzudora::test
