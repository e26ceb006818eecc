/*
 * Fills the registry from which detector results get their overlays. InitializeOverlayUnits is the
 * way in: under a once flag it creates the registry, hands out the factory, loads the text, colour
 * and rotation tables and then runs RegisterOverlayClasses. After that CreateMotionInfo can turn a
 * result's class name and version into a key, find the class record under it and build the
 * overlay. Later steps use what earlier ones set up, so their order matters.
 */
#include "duzudora/overlays/zq_overlay_registration.h"

#include <mutex>

#include "duzudora/overlays/zq_appear_info.h"
#include "duzudora/overlays/zq_block_motion_info.h"
#include "duzudora/overlays/zq_cover_info.h"
#include "duzudora/overlays/zq_crowd_info.h"
#include "duzudora/overlays/zq_custom_render_info.h"
#include "duzudora/overlays/zq_device_colors.h"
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
#include "duzudora/overlays/zq_overlay_texts.h"
#include "duzudora/overlays/zq_people_counter_info.h"
#include "duzudora/overlays/zq_plate_recog_info.h"
#include "duzudora/overlays/zq_privacy_masks_info.h"
#include "duzudora/overlays/zq_rotation_data.h"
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
#include "duzudora/video/zq_video_monitoring.h"

namespace duzudora {

namespace {

// Each registration appends a pointer to the static record that MotionInfoClassOf keeps for the
// class, so the pointers stay valid while the program runs. Appending does not reject a repeated
// key and lookup takes the first match, so a second class under a key already listed would never
// be found by it.
void RegisterOverlayClasses() {
  // One line per overlay class, in this order of keys (the order in which
  // the overlay units start): Tracker, AlarmDetectorTripwire,
  // AlarmDetectorMotion, AlarmDetectorTurn, AlarmDetectorEntry,
  // AlarmDetectorDisappear, AlarmDetectorDirection, AlarmDetectorCrowd,
  // AlarmDetectorAppear, AlarmDetectorLicensePlateRecognition,
  // AlarmDetectorSpeedAndCount, AlarmDetectorSpeeding, AlarmDetectorTraffic,
  // AlarmDetectorPrivacyMask, AlarmDetectorIntelligentMotion,
  // AlarmDetectorPeopleCounter, AlarmDetectorUnstopping,
  // AlarmDetectorObjectCounter, FrameInfo, AlaramDetectorFaceTracker,
  // TorvikOSD, AlarmDetectorTCPEventReceiver, AlarmDetectorMotionv20,
  // AlarmDetectorCoverv20, AlarmDetectorRotationv20,
  // AlarmDetectorStolenObjectv20, AlarmDetectorEntryv20,
  // AlarmDetectorDirectionv20, AlarmDetectorIntelligentMotionv20,
  // AlarmDetectorTripwirev20, Trackerv20, AlarmDetectorAbandonedObjectv20,
  // AlarmDetectorPeopleCounterv20, AlarmDetectorANPRv20,
  // AlarmDetectorMultiTripwirev20, AlarmDetectorRedStopv20,
  // AlarmDetectorEmergencyLanev20, AlarmDetectorForbiddenZonev20,
  // AlarmDetectorStopViolationv20, AlarmDetectorUTurnv20,
  // AlarmDetectorWhiteLineViolationv20, AlarmDetectorWrongTurnv20,
  // AlarmDetectorWrongWayv20, AlarmDetectorStoppedObjectv20,
  // AlarmDetectorLanev20, AlarmDetectorTrafficLinev20,
  // AlarmDetectorCongestionv20, AlarmDetectorTrafficFlowv20,
  // HikvisionTrackerv20. The device colour and rotation tables are filled
  // before the first of them.
  RegisterMotionInfoClass<TZQTrackerInfo>();
  RegisterMotionInfoClass<TZQTripWireInfo>();
  RegisterMotionInfoClass<TZQBlockMotionInfo>();
  // Adds no overlay, but files a settings converter under the unversioned name listed above for
  // the class just registered. The name is a separate literal and does not follow a change of that
  // class's key.
  RegisterDetectorSettingsConverter("AlarmDetectorMotion", &ConvertBlockMotionSettings);
  RegisterMotionInfoClass<TZQTurnInfo>();
  RegisterMotionInfoClass<TZQEntryInfo>();
  RegisterMotionInfoClass<TZQDisappearInfo>();
  RegisterMotionInfoClass<TZQDirectionInfo>();
  RegisterMotionInfoClass<TZQCrowdInfo>();
  RegisterMotionInfoClass<TZQAppearInfo>();
  RegisterMotionInfoClass<TZQPlateRecogInfo>();
  RegisterMotionInfoClass<TZQSpeedAndCountInfo>();
  RegisterMotionInfoClass<TZQSpeedingInfo>();
  RegisterMotionInfoClass<TZQTrafficInfo>();
  RegisterMotionInfoClass<TZQPrivacyMasksInfo>();
  RegisterMotionInfoClass<TZQIntelligentMotionInfo>();
  // Takes the plain key, which a result of version $00010000 keeps. Version $00020000 adds "v",
  // high word 2 and low word 0, giving AlarmDetectorPeopleCounterv20, which belongs to
  // TZQTorvikPeopleCounterInfo further down.
  RegisterMotionInfoClass<TZQPeopleCounterInfo>();
  RegisterMotionInfoClass<TZQUnStoppingInfo>();
  // Derives from TZQPeopleCounterInfo but has its own key and its own TInterface, so the object
  // created is cast to IZQObjectCounterInfo, the interface that adds SetShowDetails.
  RegisterMotionInfoClass<TZQObjectCounterInfo>();
  RegisterMotionInfoClass<TZQCustomRenderInfo>();
  RegisterMotionInfoClass<TZQFaceTrackerInfo>();
  RegisterMotionInfoClass<TZQTorvikOSDInfo>();
  RegisterMotionInfoClass<TZQTCPEventReceiverInfo>();
  // From here on the keys end in v20, so these classes answer results of version $00020000 and
  // stand beside plain keys without clashing, as AlarmDetectorMotionv20 does with
  // AlarmDetectorMotion.
  RegisterMotionInfoClass<TZQSimpleMotionInfo>();
  RegisterMotionInfoClass<TZQCoverInfo>();
  RegisterMotionInfoClass<TZQTorvikRotationInfo>();
  RegisterMotionInfoClass<TZQStolenObjectInfo>();
  RegisterMotionInfoClass<TZQTorvikEntryInfo>();
  RegisterMotionInfoClass<TZQTorvikDirectionInfo>();
  RegisterMotionInfoClass<TZQTorvikIMInfo>();
  RegisterMotionInfoClass<TZQTorvikTripwireInfo>();
  RegisterMotionInfoClass<TZQTorvikTrackerInfo>();
  RegisterMotionInfoClass<TZQTorvikAbandonedObjectInfo>();
  RegisterMotionInfoClass<TZQTorvikPeopleCounterInfo>();
  RegisterMotionInfoClass<TZQLPReaderInfo>();
  RegisterMotionInfoClass<TZQMeridaxMultiTripwireInfo>();
  RegisterMotionInfoClass<TZQMeridaxRedStopInfo>();
  RegisterMotionInfoClass<TZQMeridaxEmergencyLaneInfo>();
  RegisterMotionInfoClass<TZQMeridaxForbiddenZoneInfo>();
  RegisterMotionInfoClass<TZQMeridaxStopPlateInfo>();
  RegisterMotionInfoClass<TZQMeridaxUTurnInfo>();
  RegisterMotionInfoClass<TZQMeridaxWhiteLineInfo>();
  RegisterMotionInfoClass<TZQMeridaxWrongTurnInfo>();
  RegisterMotionInfoClass<TZQMeridaxWrongWayInfo>();
  RegisterMotionInfoClass<TZQMeridaxStoppedObjectInfo>();
  RegisterMotionInfoClass<TZQMeridaxLaneInfo>();
  RegisterMotionInfoClass<TZQMeridaxTrafficLineInfo>();
  RegisterMotionInfoClass<TZQMeridaxCongestionInfo>();
  RegisterMotionInfoClass<TZQMeridaxTrafficFlowInfo>();
  // A class added after this one cannot take a key from an earlier class, because the first match
  // wins; the list of keys above has to grow with it.
  RegisterMotionInfoClass<TZQHikvisionTrackerInfo>();
}

}  // namespace

// Threads that call this together wait until the first has finished, so none returns to a
// half-filled registry. An exception that escapes a step leaves the flag unset, and the next call
// starts again from the first step.
void InitializeOverlayUnits() {
  static std::once_flag once;
  std::call_once(once, [] {
    // MotionInfoClassList answers null until this has run, and the registrations below append to
    // that list.
    EnsureMotionInfoClassList();
    // The factory looks classes up at each call, so it can be handed over before they are
    // registered; until then it finds no key and answers null.
    SetCreateMotionInfoFunc(&CreateMotionInfo);
    // The texts first: the colour table takes its names from them.
    LoadOverlayTexts();
    LoadDeviceColorTable();
    LoadRotationData();
    RegisterOverlayClasses();
    RegisterEventInfoParsers();
  });
}

}  // namespace duzudora
