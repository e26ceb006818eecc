/*
 * Converts detector states and event types to text and back by scanning their entry tables, and
 * builds the events that detectors send. Two lookup helpers serve all four converters and answer
 * null for a miss, so each converter picks its own fallback and decides whether to log. Event
 * construction has a single full constructor: the empty event and the tracker event both end in it
 * with prepared arguments.
 */
#include "main/lib/vca/alarm_event.h"

#include <utility>

#include "main/lib/base/logger.h"
#include "main/lib/base/timestamper.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/vca/alarm_event";

const char* NameOf(const std::vector<EnumerationEntry>& table, int32_t value) {
  for (const EnumerationEntry& e : table)
    if (e.value == value) return e.name;
  return nullptr;
}

// The match is exact and the first fitting entry wins. The result points into the table, so it
// must not be used after the table is gone.
const EnumerationEntry* EntryNamed(const std::vector<EnumerationEntry>& table, const std::string& text) {
  for (const EnumerationEntry& e : table)
    if (text == e.name) return &e;
  return nullptr;
}

}  // namespace

const char* DetectorState::ToText(Enum value) {
  if (const char* name = NameOf(DetectorStateEntries(), value)) return name;
  GetLogger()->Log(1, kSource, __LINE__, "Undefined state");
  return "dsError";
}

DetectorState::Enum DetectorState::FromText(const std::string& text) {
  if (const EnumerationEntry* e = EntryNamed(DetectorStateEntries(), text))
    return static_cast<Enum>(e->value);
  GetLogger()->Log(1, kSource, __LINE__, "Undefined state");
  return dsError;
}

const char* DetectorEventType::ToText(Enum value) {
  const char* name = NameOf(DetectorEventTypeEntries(), value);
  return name != nullptr ? name : "detUnknown";
}

DetectorEventType::Enum DetectorEventType::FromText(const std::string& text) {
  const EnumerationEntry* e = EntryNamed(DetectorEventTypeEntries(), text);
  return e != nullptr ? static_cast<Enum>(e->value) : detUnknown;
}

// The negated epoch offset cancels the one the full constructor adds, so the EventTime of an empty
// event is 0.
CAlarmEvent::CAlarmEvent()
    : CAlarmEvent(CGuid(), 0, 0, CFrameTimes{0, -kWindowsToUnixEpochMs, 0}, DetectorState::dsNotConfigured, 0,
                  CData(), CGuid(), DetectorEventType::detSimpleEvent) {}

// Members are built in the order the class declares them, whatever this list says, so keep the two
// in step. A reference time of 0 becomes an EventTime of kWindowsToUnixEpochMs.
CAlarmEvent::CAlarmEvent(const CGuid& detectorId_, int detectorVersion_, int detectorClassId_,
                         const CFrameTimes& frameTimes, DetectorState::Enum state_, int eventCode_,
                         const CData& eventInfo_, const CGuid& eventId_, DetectorEventType::Enum type)
    : detectorVersion(this, 119, detectorVersion_),
      detectorId(this, 116, detectorId_),
      detectorClassId(this, 112, detectorClassId_),
      // Wraps rather than overflows for reference times near the int64 end.
      eventTime(this, 185,
                static_cast<int64_t>(static_cast<uint64_t>(frameTimes.reference) +
                                     static_cast<uint64_t>(kWindowsToUnixEpochMs))),
      state(this, 664, state_, DetectorStateEntries()),
      eventCode(this, 177, eventCode_),
      eventInfo(this, 183, eventInfo_),
      eventId(this, 179, eventId_),
      eventType(this, 115, type, DetectorEventTypeEntries()) {}

namespace {
CData PayloadInfo(const std::shared_ptr<ACDataFairy>& payload) {
  return payload != nullptr ? payload->ToCData(AFairyAccessFilter{1, 0}) : CData();
}
}  // namespace

// The base is built before payload_, so PayloadInfo still sees the pointer here; only afterwards
// is it moved into the member. The info is therefore taken once, at construction.
CTrackerAlarmEvent::CTrackerAlarmEvent(const CGuid& detectorId_, int detectorVersion_, int detectorClassId_,
                                       const CFrameTimes& frameTimes, DetectorState::Enum state_,
                                       int eventCode_, std::shared_ptr<ACDataFairy> payload,
                                       const CGuid& eventId_, DetectorEventType::Enum type)
    : CAlarmEvent(detectorId_, detectorVersion_, detectorClassId_, frameTimes, state_, eventCode_,
                  PayloadInfo(payload), eventId_, type),
      payload_(std::move(payload)) {}

}  // namespace zqlib
