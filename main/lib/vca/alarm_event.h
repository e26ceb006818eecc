#pragma once
// What detectors and the alarm manager exchange: the texts of detector states
// and event types, the alarm events a detector sends to its receiver, and the
// records the alarm manager answers with.
#include <cstdint>
#include <memory>
#include <string>

#include "main/lib/base/alarm_enums.h"
#include "main/lib/base/fairy/fairy_array.h"
#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_enum.h"
#include "main/lib/base/fairy/fairy_node.h"
#include "main/lib/base/fairy/fairy_simple.h"
#include "main/lib/base/frame_times.h"

namespace zqlib {

namespace DetectorState {
// The name of the state; any other value logs "Undefined state" (level 1)
// and gives "dsError".
const char* ToText(Enum value);
// Exact, case-sensitive; any other text logs "Undefined state" (level 1) and
// gives dsError.
Enum FromText(const std::string& text);
}  // namespace DetectorState

namespace DetectorEventType {
// "detUnknown" for any value outside the three event types; nothing is logged.
const char* ToText(Enum value);
// detUnknown for any other text; nothing is logged.
Enum FromText(const std::string& text);
}  // namespace DetectorEventType

// One event of a detector. Every item's default is its construction value.
class CAlarmEvent : public CDataFairy<CAlarmEvent> {
 public:
  // An empty event, to be read from CData.
  CAlarmEvent();
  // EventTime is the frame's reference time moved to the 1601 epoch; the
  // event keeps a copy of the info node of its own.
  CAlarmEvent(const CGuid& detectorId, int detectorVersion, int detectorClassId,
              const CFrameTimes& frameTimes, DetectorState::Enum state, int eventCode, const CData& eventInfo,
              const CGuid& eventId, DetectorEventType::Enum type);

  CFairySimpleItem<int32_t> detectorVersion;        // "DetectorVersion"
  CFairySimpleItem<CGuid> detectorId;               // "DetectorID"
  CFairySimpleItem<int32_t> detectorClassId;        // "DetectorClassID"
  CTUTCTime eventTime;                              // "EventTime"
  CEnumeration<DetectorState::Enum> state;          // "State"
  CFairySimpleItem<int32_t> eventCode;              // "EventCode"
  CFairyCData eventInfo;                            // "EventInfo"
  CFairySimpleItem<CGuid> eventId;                  // "EventID"
  CEnumeration<DetectorEventType::Enum> eventType;  // "DetectorEventType"
};

// An event whose info is a tracker's payload record. The event's info holds
// the payload's mask-1 items; the event keeps the payload alive.
class CTrackerAlarmEvent : public CAlarmEvent {
 public:
  CTrackerAlarmEvent() = default;
  // A null payload gives an empty info node.
  CTrackerAlarmEvent(const CGuid& detectorId, int detectorVersion, int detectorClassId,
                     const CFrameTimes& frameTimes, DetectorState::Enum state, int eventCode,
                     std::shared_ptr<ACDataFairy> payload, const CGuid& eventId,
                     DetectorEventType::Enum type);

  const std::shared_ptr<ACDataFairy>& Payload() const { return payload_; }

 private:
  std::shared_ptr<ACDataFairy> payload_;
};

// Events held back by the alarm manager, and how many it had to drop.
class BufferedAlarmEvents : public CDataFairy<BufferedAlarmEvents> {
 public:
  BufferedAlarmEvents() = default;
  BufferedAlarmEvents(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairySimpleItem<long long> discardedEvents{this, TokenId("DiscardedEvents"), 0};
  CFairyArrayItem<std::shared_ptr<CData>> eventList{this, TokenId("EventList")};
};

// One detector's state as the alarm manager reports it; "State" is free text.
class DetectorStateExtendedFairy : public CDataFairy<DetectorStateExtendedFairy> {
 public:
  DetectorStateExtendedFairy() = default;
  DetectorStateExtendedFairy(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CStringItem state{this, TokenId("State"), ""};
  CStringItem description{this, TokenId("Description"), ""};
  CFairySimpleItem<CGuid> detectorId{this, TokenId("DetectorID"), CGuid()};
};

class DetectorStatesFairy : public CDataFairy<DetectorStatesFairy> {
 public:
  DetectorStatesFairy() = default;
  DetectorStatesFairy(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairyNestedArray<DetectorStateExtendedFairy> detectors{this, TokenId("Detectors")};
};

}  // namespace zqlib
