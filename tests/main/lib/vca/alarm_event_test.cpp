/*
 * Checks how alarm events and detector states are turned into CData nodes and back. Enum values
 * map to texts, the event classes write those texts with ids, times and a nested info node, and
 * the list classes carry several such entries. Most round trips follow one path: write with mask
 * 1, serialize with Tagged, read into a fresh object with FromTagged and FromCData, write again
 * and compare the bytes. Equal bytes cover key order, value types and nested content at once. The
 * log capture is shared, so tests that count lines per call clear it first.
 */
#include "main/lib/vca/alarm_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/main/lib/base/log_capture.h"
#include "tests/support/cdata_nodes.h"

namespace zqlib {
namespace {

using testing_support::LogCapture;
using testing_support::LogLine;

using testing_support::FromTagged;
using testing_support::GuidOf;
using testing_support::Keys;
using testing_support::Tagged;

constexpr AFairyAccessFilter kMask1{1, 0};

TEST(DetectorTextTest, StatesBothWaysWithoutLog) {
  LogCapture log;
  const char* names[] = {"dsNotConfigured", "dsInit",   "dsError",   "dsUnableToOperate",
                         "dsNormal",        "dsSignal", "dsDisabled"};
  // The loop index is both the enum value and the position of its name, so the order of names must
  // match the enum's values 0 to 6.
  for (int32_t v = 0; v < 7; ++v) {
    EXPECT_STREQ(DetectorState::ToText(static_cast<DetectorState::Enum>(v)), names[v]);
    EXPECT_EQ(DetectorState::FromText(names[v]), v) << names[v];
  }
  EXPECT_TRUE(log.Lines().empty());
}

TEST(DetectorTextTest, UndefinedStatesGiveErrorWithOneLine) {
  LogCapture log;
  // Both directions report an undefined state with this same single line, so one expected list
  // serves both loops.
  const std::vector<LogLine> undefined{{1, "Undefined state"}};
  // The values are one past the last state, one below the first, and the largest 32-bit integer.
  for (int32_t v : {7, -1, 0x7FFFFFFF}) {
    // Clearing before each call makes the comparison count that call's line alone; otherwise the
    // second value would see two lines.
    testing_support::CapturedLog().clear();
    EXPECT_STREQ(DetectorState::ToText(static_cast<DetectorState::Enum>(v)), "dsError") << v;
    EXPECT_EQ(log.Lines(), undefined) << v;
  }
  // The match is exact: other case, no text, a trailing blank and a shortened name all fail and
  // fall back to dsError.
  for (const char* text : {"dsnormal", "", "dsNormal ", "dsErro"}) {
    testing_support::CapturedLog().clear();
    EXPECT_EQ(DetectorState::FromText(text), DetectorState::dsError) << text;
    EXPECT_EQ(log.Lines(), undefined) << text;
  }
}

// Unlike the states, an unknown event type is no error: both directions give detUnknown and the
// log stays empty, which the last check confirms for all calls together.
TEST(DetectorTextTest, EventTypesBothWaysWithoutLog) {
  LogCapture log;
  const struct {
    int32_t value;
    const char* text;
  } known[] = {{0, "detSimpleEvent"}, {1, "detSignal"}, {2, "detRestore"}};
  for (const auto& k : known) {
    EXPECT_STREQ(DetectorEventType::ToText(static_cast<DetectorEventType::Enum>(k.value)), k.text);
    EXPECT_EQ(DetectorEventType::FromText(k.text), k.value);
  }
  for (int32_t v : {3, 99, -1})
    EXPECT_STREQ(DetectorEventType::ToText(static_cast<DetectorEventType::Enum>(v)), "detUnknown") << v;
  // The last text has a known name as its beginning, so a comparison by prefix would wrongly
  // accept it.
  for (const char* text : {"", "detUnknown", "detsignal", "detSignal2"})
    EXPECT_EQ(DetectorEventType::FromText(text), DetectorEventType::detUnknown) << text;
  EXPECT_TRUE(log.Lines().empty());
}

CData SampleInfo() {
  // Holds a plain item and a nested node, so that comparisons of this info also cover what lies
  // below the top level.
  CData info;
  info.AddInt(TokenId("Name"), 42);
  info.AddNode(TokenId("Data")).AddCString(TokenId("Str"), "inner");  // "Data" -> "Str"
  return info;
}

TEST(AlarmEventTest, WritesNineItemsInOrder) {
  const CGuid detector = GuidOf("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  const CGuid eventId = GuidOf("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // Three different numbers show which of the frame's times is used: the event takes the middle
  // one.
  const CFrameTimes times{5, 1700000000123, 9};
  const CAlarmEvent event(detector, 131072, -405787, times, DetectorState::dsSignal, 5, SampleInfo(), eventId,
                          DetectorEventType::detSignal);
  const CData node = event.ToCData(kMask1);
  ASSERT_EQ(Keys(node),
            (std::vector<std::string>{"DetectorVersion", "DetectorID", "DetectorClassID", "EventTime",
                                      "State", "EventCode", "EventInfo", "EventID", "DetectorEventType"}));
  // The types stand in the order of the keys above. State and event type are stored as text, not
  // as numbers, and the info as a node.
  const uint16_t types[] = {CData::kInt, CData::kGuid, CData::kInt,  CData::kTime,  CData::kString,
                            CData::kInt, CData::kNode, CData::kGuid, CData::kString};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(node.GetElement(i).value.GetType(), types[i]) << i;
  EXPECT_EQ(node.GetElement(0).value.GetInt(), 131072);
  EXPECT_EQ(*node.GetElement(1).value.GetGuid(), detector);
  EXPECT_EQ(node.GetElement(2).value.GetInt(), -405787);
  // The time is written in milliseconds since 1601, which is 11644473600000 ms before the Unix
  // epoch: 1700000000123 becomes 13344473600123.
  EXPECT_EQ(node.GetElement(3).value.GetTime(), 1700000000123 + 11644473600000);
  EXPECT_EQ(node.GetElement(4).value.GetString(), "dsSignal");
  EXPECT_EQ(node.GetElement(5).value.GetInt(), 5);
  // Nodes are compared through their serialized bytes, which takes in nested nodes and value
  // types.
  EXPECT_EQ(Tagged(node.GetNodeAt(6)), Tagged(SampleInfo()));
  EXPECT_EQ(*node.GetElement(7).value.GetGuid(), eventId);
  EXPECT_EQ(node.GetElement(8).value.GetString(), "detSignal");
}

TEST(AlarmEventTest, EmptyInfoIsAnEmptyNode) {
  const CAlarmEvent event(CGuid(), 1, 2, CFrameTimes{}, DetectorState::dsNormal, 4, CData(), CGuid(),
                          DetectorEventType::detRestore);
  const CData node = event.ToCData(kMask1);
  // An event without info still writes the key, so a reader finds an empty node rather than no
  // item.
  const int32_t at = node.FindNode(TokenId("EventInfo"));
  ASSERT_GE(at, 0);
  EXPECT_EQ(node.GetNodeAt(static_cast<uint64_t>(at)).GetCount(), 0u);
  // A frame time of zero is shifted like any other, so the item holds just the offset between the
  // two epochs and not 0.
  EXPECT_EQ(node.GetElement(3).value.GetTime(), 11644473600000);
}

TEST(AlarmEventTest, KeepsItsOwnCopyOfTheInfo) {
  CData info = SampleInfo();
  const CAlarmEvent event(CGuid(), 1, 2, CFrameTimes{}, DetectorState::dsNormal, 4, info, CGuid(),
                          DetectorEventType::detSimpleEvent);
  // The caller's node is changed at the top and inside "Data". The second change matters more: a
  // copy that shared nested nodes would pass the first and let the 8 show up in the event.
  info.AddInt(TokenId("ID"), 7);
  info.GetNode(TokenId("Data")).AddInt(TokenId("ID"), 8);
  EXPECT_EQ(Tagged(*event.eventInfo.Value()), Tagged(SampleInfo()));
}

TEST(AlarmEventTest, UnknownEventTypeWritesTheDefaultName) {
  const CAlarmEvent event(CGuid(), 1, 2, CFrameTimes{}, DetectorState::dsNormal, 4, CData(), CGuid(),
                          DetectorEventType::detUnknown);
  // The item names three types only, and its default is the same unnamed
  // value: the key stays, with the empty text.
  EXPECT_EQ(event.ToCData(kMask1).GetString(TokenId("DetectorEventType"), "?"), "");
}

TEST(AlarmEventTest, SurvivesTheTaggedForm) {
  const CAlarmEvent event(GuidOf("{6B29FC40-CA47-1067-B31D-00DD010662DA}"), 131072, 77, CFrameTimes{1, 2, 3},
                          DetectorState::dsUnableToOperate, 2, SampleInfo(),
                          GuidOf("{00112233-4455-6677-8899-AABBCCDDEEFF}"), DetectorEventType::detRestore);
  const std::vector<uint8_t> bytes = Tagged(event.ToCData(kMask1));
  // The reader starts from a default-constructed event, so whatever matches afterwards must have
  // come from the bytes.
  CAlarmEvent fresh;
  fresh.FromCData(FromTagged(bytes));
  EXPECT_EQ(Tagged(fresh.ToCData(kMask1)), bytes);
  EXPECT_EQ(fresh.state.Value(), DetectorState::dsUnableToOperate);
  EXPECT_EQ(fresh.eventType.Value(), DetectorEventType::detRestore);
  // The item holds the time already shifted to 1601. Reading it back must not add the offset
  // again, so a frame time of 2 stays 2 + 11644473600000.
  EXPECT_EQ(fresh.eventTime.Value(), 2 + 11644473600000);
}

// The constructor's arguments become the defaults of the items as well as their values, so a reset
// returns to this event and not to a blank one.
TEST(AlarmEventTest, DefaultsAreTheConstructionValues) {
  CAlarmEvent event(GuidOf("{6B29FC40-CA47-1067-B31D-00DD010662DA}"), 131072, 77, CFrameTimes{1, 2, 3},
                    DetectorState::dsSignal, 2, SampleInfo(),
                    GuidOf("{00112233-4455-6677-8899-AABBCCDDEEFF}"), DetectorEventType::detSignal);
  const std::vector<uint8_t> before = Tagged(event.ToCData(kMask1));
  CAlarmEvent other;
  // Reading a blank event overwrites the values but must leave the defaults alone.
  event.FromCData(other.ToCData(kMask1));
  // Without this check the test could pass even if FromCData had changed nothing and the reset had
  // nothing to restore.
  ASSERT_NE(Tagged(event.ToCData(kMask1)), before);
  event.ResetToDefaults();
  EXPECT_EQ(Tagged(event.ToCData(kMask1)), before);
}

TEST(TrackerAlarmEventTest, InfoIsThePayloadsMaskOneItemsAndThePayloadLivesWithTheEvent) {
  // One item outside mask 1 that must not reach the info.
  class Payload : public CDataFairy<Payload> {
   public:
    // Takes the default access filter, which mask 1 lets through, as the expected keys below show.
    CFairySimpleItem<int32_t> visible{this, TokenId("Visibility"), 3};
    // Its filter names 2 where kMask1 names 1, so a write with mask 1 leaves the item out.
    CFairySimpleItem<int32_t> hidden{this, TokenId("Timeout"), 9, true, AFairyAccessFilter{2, 0}};
    CStringItem id{this, TokenId("Id"), "door"};
  };
  auto payload = std::make_shared<Payload>();
  // The weak pointer observes the payload's lifetime without extending it.
  const std::weak_ptr<Payload> watch = payload;
  auto event =
      std::make_shared<CTrackerAlarmEvent>(CGuid(), 131072, 1, CFrameTimes{}, DetectorState::dsSignal, 5,
                                           payload, CGuid::NewGuid(), DetectorEventType::detSignal);
  // The info is the payload written with mask 1, so its keys are "Visibility" and "Id" in the
  // order of declaration, without "Timeout".
  const CData info = *event->eventInfo.Value();
  EXPECT_EQ(Keys(info), (std::vector<std::string>{"Visibility", "Id"}));
  EXPECT_EQ(Tagged(info), Tagged(payload->ToCData(kMask1)));
  EXPECT_EQ(event->Payload().get(), payload.get());

  // With the test's own pointer gone, the event is the payload's last owner and must keep it
  // alive.
  payload.reset();
  EXPECT_FALSE(watch.expired());
  const std::weak_ptr<CTrackerAlarmEvent> eventWatch = event;
  event.reset();
  // Both must be gone once the event is released. An event or payload that held a reference back
  // to its owner would keep the pair alive and fail here.
  EXPECT_TRUE(eventWatch.expired());
  EXPECT_TRUE(watch.expired());
}

// A null payload is accepted: the info item still holds a node, with no items in it, so readers
// need no null check on it.
TEST(TrackerAlarmEventTest, NullPayloadGivesEmptyInfo) {
  const CTrackerAlarmEvent event(CGuid(), 1, 1, CFrameTimes{}, DetectorState::dsSignal, 5, nullptr, CGuid(),
                                 DetectorEventType::detSignal);
  EXPECT_EQ(event.eventInfo.Value()->GetCount(), 0u);
  EXPECT_EQ(event.Payload(), nullptr);
}

TEST(BufferedAlarmEventsTest, SurvivesTheTaggedForm) {
  BufferedAlarmEvents events;
  // Both keys are written even before anything has been buffered or discarded.
  EXPECT_EQ(Keys(events.ToCData(kMask1)), (std::vector<std::string>{"DiscardedEvents", "EventList"}));
  // 1 << 40 does not fit in 32 bits, so a counter narrowed anywhere on the way would come back as
  // 0.
  events.discardedEvents.Value() = 1LL << 40;
  const CAlarmEvent event(CGuid::NewGuid(), 131072, 1, CFrameTimes{}, DetectorState::dsSignal, 5,
                          SampleInfo(), CGuid::NewGuid(), DetectorEventType::detSignal);
  events.eventList.Value().push_back(std::make_shared<CData>(event.ToCData(kMask1)));
  // An empty node in the list must survive as an element of its own; dropping it would give a size
  // of 1 below.
  events.eventList.Value().push_back(std::make_shared<CData>());
  const std::vector<uint8_t> bytes = Tagged(events.ToCData(kMask1));
  BufferedAlarmEvents fresh;
  fresh.FromCData(FromTagged(bytes));
  EXPECT_EQ(fresh.discardedEvents.Value(), 1LL << 40);
  ASSERT_EQ(fresh.eventList.Value().size(), 2u);
  EXPECT_EQ(Tagged(*fresh.eventList.Value()[0]), Tagged(event.ToCData(kMask1)));
  EXPECT_EQ(Tagged(fresh.ToCData(kMask1)), bytes);
}

TEST(DetectorStatesTest, DefaultElementWritesEmptyTextsAndZeroGuid) {
  DetectorStateExtendedFairy state;
  const CData node = state.ToCData(kMask1);
  ASSERT_EQ(Keys(node), (std::vector<std::string>{"State", "Description", "DetectorID"}));
  // Unset texts are still written as strings, not left out or given an empty type, so the reader
  // can rely on three items with fixed types.
  EXPECT_EQ(node.GetElement(0).value.GetType(), CData::kString);
  EXPECT_EQ(node.GetElement(0).value.GetString(), "");
  EXPECT_EQ(node.GetElement(1).value.GetType(), CData::kString);
  EXPECT_EQ(node.GetElement(1).value.GetString(), "");
  EXPECT_EQ(node.GetElement(2).value.GetType(), CData::kGuid);
  EXPECT_TRUE(node.GetElement(2).value.GetGuid()->IsEmpty());

  const std::vector<uint8_t> bytes = Tagged(node);
  DetectorStateExtendedFairy fresh;
  fresh.FromCData(FromTagged(bytes));
  // Bytes are compared because they would also reveal a changed type or key order, which a check
  // of the values alone could miss.
  EXPECT_EQ(Tagged(fresh.ToCData(kMask1)), bytes);
}

TEST(DetectorStatesTest, TwoEntriesSurviveTheTaggedForm) {
  DetectorStatesFairy states;
  // The state is plain text in this class, not the enum. The second entry has an empty
  // description, which must come back as empty and not take over the first one's text.
  const char* texts[][2] = {{"dsNormal", "Motion detector"}, {"dsDisabled", ""}};
  for (const auto& t : texts) {
    auto e = std::make_unique<DetectorStateExtendedFairy>();
    e->state.Assign(t[0]);
    e->description.Assign(t[1]);
    // A new id for each entry makes swapped or merged elements visible.
    e->detectorId.Value() = CGuid::NewGuid();
    // The list owns its elements through unique pointers, so the entry is moved in and e is null
    // afterwards.
    states.detectors.Elements().push_back(std::move(e));
  }
  const std::vector<uint8_t> bytes = Tagged(states.ToCData(kMask1));
  DetectorStatesFairy fresh;
  fresh.FromCData(FromTagged(bytes));
  ASSERT_EQ(fresh.detectors.Elements().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(fresh.detectors.Elements()[i]->state.Value(), texts[i][0]);
    EXPECT_EQ(fresh.detectors.Elements()[i]->description.Value(), texts[i][1]);
    EXPECT_EQ(fresh.detectors.Elements()[i]->detectorId.Value(),
              states.detectors.Elements()[i]->detectorId.Value());
  }
  EXPECT_EQ(Tagged(fresh.ToCData(kMask1)), bytes);
}

}  // namespace
}  // namespace zqlib
