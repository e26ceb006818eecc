/*
 * Checks how event parsers turn an event's data node into display text, a CSV line or a filled
 * record. Small functions write items to a node; With chains them, and Info runs the chain on a
 * fresh node, so rows share nothing. Table rows pair such a chain with a parser and the exact
 * string expected, which also fixes separators, rounding and the treatment of missing items. The
 * last test compares the list filled at start-up with the expected names and parsers, order
 * included.
 */
#include "duzudora/overlays/zq_event_info_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "duzudora/overlays/zq_device_colors.h"
#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/overlays/zq_plv_types.h"

namespace duzudora {
namespace {

using TBuild = std::function<void(const IZQDataPtr&)>;

// ReadZQData hands back a node joined to AInfo even when PlateColors was not there, which is how a
// second call adds its colour beside the first.
void Color(const IZQDataPtr& AInfo, const std::string& AName, TZQLPRColor AColor) {
  AInfo->ReadZQData("PlateColors")
      ->WriteZQData(AName)
      ->WriteEnum("ColorName", TypeInfo<TZQLPRColor>(), int32_t(AColor));
}

// ABC123, black on white, from Hungary, approaching, 87 %.
void Plate(const IZQDataPtr& AInfo) {
  AInfo->WriteString("Plate", "ABC123");
  Color(AInfo, "BackColor", TZQLPRColor::lprBlack);
  Color(AInfo, "FontColor", TZQLPRColor::lprWhite);
  AInfo->WriteString("CountryCode", "HU");
  // Stored as an enum with its type; the plate parser also accepts the value's name as a string,
  // as the row that writes lmdAway shows.
  AInfo->WriteEnum("Direction", TypeInfo<TZQPlateMovingDirection>(),
                   int32_t(TZQPlateMovingDirection::lmdApproach));
  AInfo->WriteInteger("Confidence", 87);
}

void Vehicle(const IZQDataPtr& AInfo) {
  const IZQDataPtr mmr = AInfo->WriteZQData("MMRData");
  mmr->WriteString("Category", "car");
  // Red sits in the low byte here, so 0x000000FF is read as Red, unlike ARGB, where the low byte
  // is blue.
  mmr->WriteInteger("Color", 0x000000FF);
  mmr->WriteString("Make", "Skoda");
  mmr->WriteString("Model", "Octavia");
}

// Runs the steps in order on one node, so a later step overrides an earlier one: Plate followed by
// an empty Plate string keeps the colours and country but loses the number.
TBuild With(std::vector<TBuild> ASteps) {
  return [steps = std::move(ASteps)](const IZQDataPtr& AInfo) {
    for (const TBuild& step : steps) step(AInfo);
  };
}
TBuild Int(const std::string& AName, int32_t AValue) {
  return [=](const IZQDataPtr& AInfo) { AInfo->WriteInteger(AName, AValue); };
}
TBuild Int64(const std::string& AName, int64_t AValue) {
  return [=](const IZQDataPtr& AInfo) { AInfo->WriteInt64(AName, AValue); };
}
TBuild Dbl(const std::string& AName, double AValue) {
  return [=](const IZQDataPtr& AInfo) { AInfo->WriteDouble(AName, AValue); };
}
TBuild Str(const std::string& AName, const std::string& AValue) {
  return [=](const IZQDataPtr& AInfo) { AInfo->WriteString(AName, AValue); };
}
TBuild Guid(const std::string& AName, const TGUID& AValue) {
  return [=](const IZQDataPtr& AInfo) { AInfo->WriteGUID(AName, AValue); };
}
const TBuild kNothing = [](const IZQDataPtr&) {};

IZQDataPtr Info(const TBuild& ABuild) {
  IZQDataPtr info = CreateZQData();
  ABuild(info);
  return info;
}

struct TTextCase {
  const char* what;
  TZQEventInfoParserClass parser;
  int32_t code;
  TBuild build;
  std::string text;
};

TEST(EventInfoParsers, ReadTextOfEveryKind) {
  // The plate rows show what a missing part does. An empty plate yields no text whatever else is
  // there; a colour missing beside the other reads No color, while a missing PlateColors node
  // drops both fields with their commas. A vehicle with just a model still shows Black.
  const TZQEventInfoParserClass plate = EventInfoParserClassOf<TZQLicensePlateRecognitionEventInfoParser>();
  // Reads Text where the plate parser reads Plate, and its text has neither the confidence nor the
  // vehicle.
  const TZQEventInfoParserClass reader = EventInfoParserClassOf<TZQLPReaderEventInfoParser>();
  // PortIndex counts from 0 and is shown from 1, so 5 reads as 6; a missing index gives no text
  // instead of port 1.
  const TZQEventInfoParserClass io = EventInfoParserClassOf<TZQIOInputEventInfoParser>();
  // The event code picks the quantity: rows at 10 and 13 show the average speed, at 14 and 17 the
  // count, and the neighbours 9 and 18 show nothing. Code 7 shows the object's type and its speed,
  // the speed just above 0.1, while the average has no such floor and prints 0.00 km/h.
  const TZQEventInfoParserClass speed = EventInfoParserClassOf<TZQSpeedAndCountEventInfoParser>();
  const TZQEventInfoParserClass traffic = EventInfoParserClassOf<TZQTrafficEventInfoParser>();
  // Age 40 falls in the group 35-56, and a given AgeGroup replaces just the bounds it holds, so Lo
  // 20 makes 20-56. Frontal time is in milliseconds and halves round to the even second: 2500
  // gives 2 and 3500 gives 4. Age 140 is in no group and adds nothing, and without gender or age
  // there is no text at all.
  const TZQEventInfoParserClass face = EventInfoParserClassOf<TZQFaceTrackerEventInfoParser>();
  const TZQEventInfoParserClass site = EventInfoParserClassOf<TZQSiteStateEventInfoParser>();
  const TZQEventInfoParserClass tracker = EventInfoParserClassOf<TZQBaseTrackerInfoParser>();
  const TGUID server{1, 2, 3, {4}};
  const TBuild female = Str("Gender", "PLV_GENDER_FEMALE");
  // The text is ServerName, but the source has to be complete as well: emptying SourceServerID or
  // SourceServerName leaves no text.
  const TBuild siteState = With({Guid("ServerID", server), Guid("SourceServerID", server),
                                 Str("ServerName", "North"), Str("SourceServerName", "South")});
  const TTextCase cases[] = {
      {"plate", plate, 0, Plate, "ABC123,Black,White,HU,Approaching (87%)"},
      {"one colour", plate, 0,
       [](const IZQDataPtr& i) {
         Plate(i);
         i->ReadZQData("PlateColors")->Remove("FontColor");
       },
       "ABC123,Black,No color,HU,Approaching (87%)"},
      {"a colour without its name", plate, 0,
       [](const IZQDataPtr& i) {
         Plate(i);
         i->ReadZQData("PlateColors")->ReadZQData("BackColor")->Remove("ColorName");
       },
       "ABC123,No color,White,HU,Approaching (87%)"},
      {"no plate colours", plate, 0,
       [](const IZQDataPtr& i) {
         Plate(i);
         i->Remove("PlateColors");
       },
       "ABC123,HU,Approaching (87%)"},
      {"sub-code and vehicle", plate, 0, With({Plate, Str("CountrySubCode", "B"), Vehicle}),
       "ABC123,Black,White,HU_B,Approaching (87%) (Car, Red, Skoda Octavia)"},
      {"vehicle model only", plate, 0,
       With({Str("Plate", "X1"),
             [](const IZQDataPtr& i) { i->WriteZQData("MMRData")->WriteString("Model", "Golf"); }}),
       "X1 (Black, Golf)"},
      {"moving away", plate, 0, With({Str("Plate", "X1"), Str("Direction", "lmdAway")}), "X1,Moving away"},
      {"utf-8 plate", plate, 0,
       Str("Plate",
           "\xC3\x9C"
           "12"),
       "\xC3\x9C"
       "12"},
      {"no plate", plate, 0, With({Plate, Str("Plate", "")}), ""},
      {"reader", reader, 0, With({Plate, Str("Plate", ""), Str("Text", "RD42"), Vehicle}),
       "RD42,Black,White,HU,Approaching"},
      {"reader without text", reader, 0, Plate, ""},
      {"port 0", io, 0, Int("PortIndex", 0), "1"},
      {"port 5", io, 3, Int("PortIndex", 5), "6"},
      {"no port", io, 0, kNothing, ""},
      {"speed at 0.1", speed, 7, With({Str("ObjectType", "Car"), Dbl("SpeedKmPerH", 0.1)}), "Car"},
      {"speed at 0.11", speed, 7, With({Str("ObjectType", "Car"), Dbl("SpeedKmPerH", 0.11)}),
       "Car: 0.11 km/h"},
      {"untyped at 0.1", speed, 7, Dbl("SpeedKmPerH", 0.1), ""},
      {"untyped at 0.11", speed, 7, Dbl("SpeedKmPerH", 0.11), "0.11 km/h"},
      {"average 10", speed, 10, Dbl("SpeedAvgKmPerHPerTimeWindow", 52.346), "52.35 km/h"},
      {"average 13", speed, 13, kNothing, "0.00 km/h"},
      {"count 14", speed, 14, Int("ObjectCountPerTimeWindow", 12), "12"},
      {"count 17", speed, 17, Int("ObjectCountPerTimeWindow", 3), "3"},
      {"code 9", speed, 9, Int("ObjectCountPerTimeWindow", 3), ""},
      {"code 18", speed, 18, Int("ObjectCountPerTimeWindow", 3), ""},
      {"traffic speed", traffic, 7, Dbl("SpeedKmPerH", 61), "61.00 km/h"},
      {"traffic count", traffic, 16, Int("ObjectCountPerTimeWindow", 4), "4"},
      {"traffic other", traffic, 3, Dbl("SpeedKmPerH", 61), ""},
      {"face", face, 0, With({female, Int("Age", 40)}), "Female, age: 35-56"},
      {"face frontal 2.5 s", face, 0, With({female, Int("Age", 40), Int64("FrontalTime", 2500)}),
       "Female, age: 35-56, frontal time: 2 s"},
      {"face frontal 3.5 s", face, 0, With({Int("Age", 40), Int64("FrontalTime", 3500)}),
       "Unknown, age: 35-56, frontal time: 4 s"},
      {"face group with Lo only", face, 0,
       With({female, Int("Age", 40),
             [](const IZQDataPtr& i) { i->WriteZQData("AgeGroup")->WriteInteger("Lo", 20); }}),
       "Female, age: 20-56"},
      {"face group without bounds", face, 0,
       With({female, [](const IZQDataPtr& i) { i->WriteZQData("AgeGroup"); }}), "Female, age: 0-0"},
      {"face age out of groups", face, 0, With({Str("Gender", "PLV_GENDER_MALE"), Int("Age", 140)}), "Male"},
      {"face unknown gender", face, 0, Str("Gender", "PLV_GENDER_OTHER"), "Unknown"},
      {"face without gender or age", face, 0, Int64("FrontalTime", 2500), ""},
      {"site", site, 0, siteState, "North"},
      {"site empty id", site, 0, With({siteState, Guid("SourceServerID", TGUID{})}), ""},
      {"site empty name", site, 0, With({siteState, Str("SourceServerName", "")}), ""},
      {"tracker", tracker, 0, [](const IZQDataPtr& i) { i->WriteInt8("Confidence", 55); }, "Confidence: 55"},
      {"tracker without confidence", tracker, 0, kNothing, ""},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(c.parser->ReadText(c.code, Info(c.build)), c.text) << c.what;
  // Code 7 would make the speed and traffic parsers read their node, so a null one must be caught
  // before an item is asked for.
  for (const TZQEventInfoParserClass parser : {plate, reader, io, speed, traffic, face, site, tracker})
    EXPECT_EQ(parser->ReadText(7, nullptr), "");
}

TEST(EventInfoParsers, PlateCSV) {
  const TZQLPREventInfoParser& plate = *EventInfoParserClassOf<TZQLicensePlateRecognitionEventInfoParser>();
  const TZQLPREventInfoParser& reader = *EventInfoParserClassOf<TZQLPReaderEventInfoParser>();
  struct TCase {
    const char* what;
    const TZQLPREventInfoParser& parser;
    TBuild build;
    std::string csv;
  };
  // Columns are plate, back and font colour, country, sub-code, confidence, direction and group,
  // then four for the vehicle if the plate parser finds one. Unlike in the text, a missing value
  // keeps its place: an empty field, 0 for the confidence, -1 for the group. A field with a
  // semicolon, quote or line break is quoted and inner quotes are doubled, so H"U becomes "H""U".
  // The reader leaves the confidence at 0 and adds no vehicle.
  const TCase cases[] = {
      {"plate", plate, Plate, "ABC123;Black;White;HU;;87;Approaching;-1"},
      {"a colour without its name", plate,
       With({Plate,
             [](const IZQDataPtr& i) {
               i->ReadZQData("PlateColors")->ReadZQData("FontColor")->Remove("ColorName");
             }}),
       "ABC123;Black;No color;HU;;87;Approaching;-1"},
      {"group and vehicle", plate, With({Plate, Int("GroupIndex", 4), Vehicle}),
       "ABC123;Black;White;HU;;87;Approaching;4;Car;Red;Skoda;Octavia"},
      {"texts to quote", plate,
       With({Str("Plate", "A;1"), Str("CountryCode", "H\"U"), Str("CountrySubCode", "x\ny"), Vehicle,
             [](const IZQDataPtr& i) { i->ReadZQData("MMRData")->WriteString("Make", "Sko;da"); }}),
       "\"A;1\";;;\"H\"\"U\";\"x\ny\";0;;-1;Car;Red;\"Sko;da\";Octavia"},
      {"reader", reader, With({Plate, Str("Text", "RD42"), Vehicle}),
       "RD42;Black;White;HU;;0;Approaching;-1"},
      {"no plate", plate, kNothing, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.parser.ParseToCSV(0, Info(c.build)), c.csv) << c.what;
}

TEST(EventInfoParsers, ParseFillsTheRecord) {
  TZQLPREventInfoData data;
  // Set beforehand to show that Parse resets it: the node has no GroupIndex, and 9 must become -1.
  data.GroupIndex = 9;
  const auto& plate = *EventInfoParserClassOf<TZQLicensePlateRecognitionEventInfoParser>();
  ASSERT_TRUE(plate.Parse(
      Info(With({Plate, Vehicle,
                 [](const IZQDataPtr& i) { i->ReadZQData("MMRData")->WriteString("View", "vtFrontal"); }})),
      data));
  EXPECT_EQ(data.GroupIndex, -1);
  EXPECT_EQ(data.Direction, TZQPlateMovingDirection::lmdApproach);
  EXPECT_TRUE(data.MMRInfo.Valid);
  EXPECT_EQ(data.MMRInfo.View, TZQMMRData::TZQMMRViewType::vtFrontal);
  // A node without a plate is refused, yet the record is cleared all the same, so nothing of the
  // previous plate, vehicle or direction remains for a caller that ignores the result.
  EXPECT_FALSE(plate.Parse(CreateZQData(), data));
  EXPECT_EQ(data.Plate, "");
  EXPECT_FALSE(data.MMRInfo.Valid);
  EXPECT_EQ(data.Direction, TZQPlateMovingDirection::lmdUndefined);
}

TEST(EventInfoParsers, StartUpRegistersEveryDetectorName) {
  InitializeOverlayUnits();
  const TZQEventInfoParserClass plate = EventInfoParserClassOf<TZQLicensePlateRecognitionEventInfoParser>();
  const TZQEventInfoParserClass io = EventInfoParserClassOf<TZQIOInputEventInfoParser>();
  const TZQEventInfoParserClass face = EventInfoParserClassOf<TZQFaceTrackerEventInfoParser>();
  const TZQEventInfoParserClass tracker = EventInfoParserClassOf<TZQBaseTrackerInfoParser>();
  // The face tracker is listed under both spellings, Alaram and Alarm. Results do carry the odd
  // one, which is also the face overlay's own key, so dropping it would leave them without a
  // parser.
  const std::vector<std::pair<std::string, TZQEventInfoParserClass>> expected = {
      {"AlarmDetectorLPR", plate},
      {"AlarmDetectorLicensePlateRecognition", plate},
      {"AlarmDetectorANPR", EventInfoParserClassOf<TZQLPReaderEventInfoParser>()},
      {"AlarmDetectorMultiIOInput", io},
      {"AlarmDetectorIO", io},
      {"AlarmDetectorSpeedAndCount", EventInfoParserClassOf<TZQSpeedAndCountEventInfoParser>()},
      {"AlarmDetectorTraffic", EventInfoParserClassOf<TZQTrafficEventInfoParser>()},
      {"AlaramDetectorFaceTracker", face},
      {"AlarmDetectorFaceTracker", face},
      {"AlarmDetectorSiteState", EventInfoParserClassOf<TZQSiteStateEventInfoParser>()},
      {"AlarmDetectorEntry", tracker},
      {"AlarmDetectorTripwire", tracker},
      {"AlarmDetectorDirection", tracker},
      {"AlarmDetectorIntelligentMotion", tracker},
      {"AlarmDetectorPeopleCounter", tracker},
      {"AlarmDetectorRedStop", tracker},
      {"AlarmDetectorMultiTripwire", tracker},
      {"AlarmDetectorEmergencyLane", tracker},
      {"AlarmDetectorForbiddenZone", tracker},
      {"AlarmDetectorWhiteLineViolation", tracker},
      {"AlarmDetectorWrongTurn", tracker},
      {"AlarmDetectorUTurn", tracker},
      {"AlarmDetectorWrongWay", tracker},
      {"AlarmDetectorLane", tracker},
      {"AlarmDetectorTrafficLine", tracker},
      {"AlarmDetectorStoppedObject", tracker},
      {"AlarmDetectorCongestion", tracker},
      {"AlarmDetectorStopViolation", tracker},
      {"AlarmDetectorSabotage", tracker},
      {"AlarmDetectorStolenObject", tracker},
      {"AlarmDetectorTrafficFlow", tracker},
  };
  TZQEventInfoParserList& list = EventInfoParserList();
  std::vector<std::pair<std::string, TZQEventInfoParserClass>> registered;
  for (int32_t i = 0; i < list.GetCount(); ++i) registered.emplace_back(list.GetItem(i), list.GetObject(i));
  // The whole list is compared: an entry that is missing, added or out of order fails, so a newly
  // registered parser needs a line in the table above.
  EXPECT_EQ(registered, expected);
}

}  // namespace
}  // namespace duzudora
