/*
 * Turns the info tree of an alarm event into a short display text, with one parser per kind of
 * detector. Plate events take a longer path: a Parse override fills a TZQLPREventInfoData record
 * through the shared ParsePlateEvent, and ReadText and ParseToCSV both format that record. The
 * other parsers read the tree directly and return an empty text when the values they need are
 * absent. RegisterEventInfoParsers fills the registry that maps detector names to the shared
 * parser objects, so it has to run before a lookup can find anything.
 */
#include "duzudora/overlays/zq_event_info_parser.h"

#include "duzudora/core/format.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_device_colors.h"
#include "duzudora/overlays/zq_plv_types.h"

namespace duzudora {

namespace {

// A plate colour's text; a colour the result leaves out is unknown. The
// event info is only read: a missing subtree is not added to it.
std::string ReadPlateColorText(const IZQDataPtr& AColors, const std::string& AName) {
  // Stays at this value when the colour is absent, and is also the default handed to the enum
  // read.
  int32_t color = int32_t(TZQLPRColor::lprUnknown);
  if (AColors->Exists(AName))
    color = AColors->ReadZQData(AName)->ReadEnumDef("ColorName", TypeInfo<TZQLPRColor>(), color);
  return ColorIndexToText(TZQLPRColor(color));
}

// Both plate parsers but for where the plate, the confidence and the
// vehicle data come from.
bool ParsePlateEvent(const IZQDataPtr& AEventInfo, const std::string& APlateName, bool AFullRecord,
                     TZQLPREventInfoData& AData) {
  // Clearing first means that a reused record keeps nothing of an earlier event when one of the
  // early returns is taken.
  AData.Clear();
  if (!AEventInfo) return false;
  AData.Plate = Utf8ToString(AEventInfo->ReadString(APlateName, ""));
  if (AData.Plate.empty()) return false;
  // Without this subtree both colour texts stay empty and ReadText leaves them out. With it, a
  // single missing colour gets the text of lprUnknown instead.
  if (AEventInfo->Exists("PlateColors")) {
    const IZQDataPtr colors = AEventInfo->ReadZQData("PlateColors");
    AData.BackColor = ReadPlateColorText(colors, "BackColor");
    AData.FontColor = ReadPlateColorText(colors, "FontColor");
  }
  AData.CountryCode = AEventInfo->ReadString("CountryCode", "");
  AData.CountrySubCode = AEventInfo->ReadString("CountrySubCode", "");
  AData.Direction = TZQPlateMovingDirection(AEventInfo->ReadEnumDef(
      "Direction", TypeInfo<TZQPlateMovingDirection>(), int32_t(TZQPlateMovingDirection::lmdUndefined)));
  // A short record keeps the cleared value 0, which ReadText takes as no confidence to show.
  if (AFullRecord) AData.Confidence = AEventInfo->ReadInteger("Confidence", 0);
  AData.GroupIndex = AEventInfo->ReadInteger("GroupIndex", -1);
  if (AFullRecord && AEventInfo->Exists("MMRData")) AData.ParseMMRData(AEventInfo->ReadZQData("MMRData"));
  return true;
}

// Joins the known parts with commas, but make and model with a space, and adds a separator only
// after text already there. Category "Car" and colour "Red" with make "A" and model "B" give "Car,
// Red, A B"; without colour and make the same vehicle gives "Car, B".
std::string VehicleText(const TZQLPREventInfoData::TMMRInfoData& AInfo) {
  std::string text = AInfo.Category;
  if (!AInfo.Color.empty()) {
    if (!text.empty()) text += ", ";
    text += AInfo.Color;
  }
  if (!AInfo.Make.empty() || !AInfo.Model.empty()) {
    if (!text.empty()) text += ", ";
    text += AInfo.Make;
    if (!AInfo.Make.empty() && !AInfo.Model.empty()) text += " ";
    text += AInfo.Model;
  }
  return text;
}

// Texts from the camera may hold the separator or a line break.
std::string CSVField(const std::string& AText) {
  // Plain text passes unchanged. Otherwise the field is wrapped in double quotes and each quote
  // inside is doubled, so a;b"c becomes "a;b""c".
  if (AText.find_first_of(";\"\r\n") == std::string::npos) return AText;
  std::string quoted = "\"";
  for (char c : AText) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Two decimals are kept even for round values: 50 gives "50.00 km/h".
std::string SpeedText(double ASpeed) { return Format("%.2f km/h", {ASpeed}); }

}  // namespace

// ---- records ------------------------------------------------------------------

void TZQLPREventInfoData::TMMRInfoData::Clear() { *this = TMMRInfoData(); }

// Category and colour are looked up in the name tables and stay empty when not found there; make
// and model are taken as read. Valid only says that the tree had content, so a valid record can
// still have nothing to show.
void TZQLPREventInfoData::TMMRInfoData::Parse(const IZQDataPtr& AMMRData) {
  Clear();
  if (!AMMRData || AMMRData->GetCount() == 0) return;
  const TZQMMRNames& names = MMRNames();
  int32_t confidence = 0;  // read with each value, not shown
  TZQVehicleCategoryData category;
  if (names.FindCategory(ReadMMRCategory(AMMRData, confidence), category)) Category = category.DisplayName;
  TZQVehicleColorData color;
  if (names.FindColor(ReadMMRColor(AMMRData, confidence), color)) Color = color.DisplayName;
  Make = ReadMMRMake(AMMRData, confidence);
  Model = ReadMMRModel(AMMRData, confidence);
  View = ReadMMRView(AMMRData, confidence);
  Valid = true;
}

void TZQLPREventInfoData::Clear() { *this = TZQLPREventInfoData(); }

std::string TZQLPREventInfoData::GetDirectionText() const {
  switch (Direction) {
    case TZQPlateMovingDirection::lmdApproach:
      return "Approaching";
    case TZQPlateMovingDirection::lmdAway:
      return "Moving away";
    default:
      return {};
  }
}

void TZQLPREventInfoData::ParseMMRData(const IZQDataPtr& AMMRData) { MMRInfo.Parse(AMMRData); }

// ---- parsers -------------------------------------------------------------------

std::string TZQBaseEventInfoParser::ReadText(int32_t, const IZQDataPtr&) const { return {}; }

std::string TZQLPREventInfoParser::ReadText(int32_t, const IZQDataPtr& AEventInfo) const {
  // A full record reads like "AB123,White,Black,DE_BY,Approaching (87%) (Car, Red)". Parts that
  // are missing disappear together with their separators, so the position of a part does not tell
  // its meaning; ParseToCSV is the form with fixed columns.
  TZQLPREventInfoData data;
  if (!Parse(AEventInfo, data)) return {};
  std::string text = data.Plate;
  // The colours appear only as a pair, since a single one would not show whether it belongs to the
  // plate or to the characters.
  if (!data.BackColor.empty() && !data.FontColor.empty()) text += "," + data.BackColor + "," + data.FontColor;
  if (!data.CountryCode.empty()) {
    text += "," + data.CountryCode;
    // The subcode depends on the country code and is dropped without it.
    if (!data.CountrySubCode.empty()) text += "_" + data.CountrySubCode;
  }
  const std::string direction = data.GetDirectionText();
  if (!direction.empty()) text += "," + direction;
  if (data.Confidence != 0) text += " (" + std::to_string(data.Confidence) + "%)";
  const std::string vehicle = data.MMRInfo.Valid ? VehicleText(data.MMRInfo) : std::string();
  // Tested apart from Valid, because a valid record with no names would otherwise add an empty
  // pair of brackets.
  if (!vehicle.empty()) text += " (" + vehicle + ")";
  return text;
}

std::string TZQLPREventInfoParser::ParseToCSV(int32_t, const IZQDataPtr& AEventInfo) const {
  TZQLPREventInfoData data;
  if (!Parse(AEventInfo, data)) return {};
  // The first eight fields are written even when empty, so the columns keep their places: a plate
  // alone gives AB123;;;;;0;;-1. Confidence, direction and group index skip CSVField because their
  // texts cannot hold a separator, a quote or a line break.
  std::string line = CSVField(data.Plate) + ";" + CSVField(data.BackColor) + ";" + CSVField(data.FontColor) +
                     ";" + CSVField(data.CountryCode) + ";" + CSVField(data.CountrySubCode) + ";" +
                     std::to_string(data.Confidence) + ";" + data.GetDirectionText() + ";" +
                     std::to_string(data.GroupIndex);
  const TZQLPREventInfoData::TMMRInfoData& mmr = data.MMRInfo;
  // Vehicle data adds four columns, empty ones included, so a line has either eight or twelve
  // fields.
  if (mmr.Valid)
    line += ";" + CSVField(mmr.Category) + ";" + CSVField(mmr.Color) + ";" + CSVField(mmr.Make) + ";" +
            CSVField(mmr.Model);
  return line;
}

bool TZQLicensePlateRecognitionEventInfoParser::Parse(const IZQDataPtr& AEventInfo,
                                                      TZQLPREventInfoData& AEventInfoData) const {
  return ParsePlateEvent(AEventInfo, "Plate", true, AEventInfoData);
}

bool TZQLPReaderEventInfoParser::Parse(const IZQDataPtr& AEventInfo,
                                       TZQLPREventInfoData& AEventInfoData) const {
  // Passing false leaves Confidence at 0 and MMRInfo not valid, so the text gets no percentage and
  // the CSV line stays at eight fields.
  return ParsePlateEvent(AEventInfo, "Text", false, AEventInfoData);
}

std::string TZQIOInputEventInfoParser::ReadText(int32_t, const IZQDataPtr& AEventInfo) const {
  // The presence test is needed because the default 0 below would otherwise be shown as port 1.
  if (!AEventInfo || !AEventInfo->Exists("PortIndex")) return {};
  // Widened before the addition, so that an index of 2147483647 gives 2147483648 and does not
  // overflow.
  return std::to_string(int64_t(AEventInfo->ReadInteger("PortIndex", 0)) + 1);
}

std::string TZQSpeedAndCountEventInfoParser::ReadText(int32_t AEventCode,
                                                      const IZQDataPtr& AEventInfo) const {
  if (!AEventInfo) return {};
  // Type "Car" at 52.3 gives "Car: 52.30 km/h". A speed of 0.1 or less, or a missing one, leaves
  // the type alone; with no type either, the text is empty.
  if (AEventCode == 7) {
    const std::string type = AEventInfo->ReadString("ObjectType", "");
    const double speed = AEventInfo->ReadDouble("SpeedKmPerH", 0);
    const bool showSpeed = speed > 0.1;
    if (type.empty()) return showSpeed ? SpeedText(speed) : std::string();
    return showSpeed ? type + ": " + SpeedText(speed) : type;
  }
  // Averages and counts have no threshold, so a missing value is shown as "0.00 km/h" here and as
  // "0" for the codes below.
  if (AEventCode >= 10 && AEventCode <= 13)
    return SpeedText(AEventInfo->ReadDouble("SpeedAvgKmPerHPerTimeWindow", 0));
  if (AEventCode >= 14 && AEventCode <= 17)
    return std::to_string(AEventInfo->ReadInteger("ObjectCountPerTimeWindow", 0));
  return {};
}

std::string TZQTrafficEventInfoParser::ReadText(int32_t AEventCode, const IZQDataPtr& AEventInfo) const {
  // The same codes as in the base parser. A code added there stays empty here until it is added to
  // this condition as well.
  if (AEventCode == 7 || (AEventCode >= 10 && AEventCode <= 17))
    return TZQSpeedAndCountEventInfoParser::ReadText(AEventCode, AEventInfo);
  return {};
}

std::string TZQFaceTrackerEventInfoParser::ReadText(int32_t, const IZQDataPtr& AEventInfo) const {
  // Either value is enough; the other then falls back to its default, an unidentified gender or
  // age 0.
  if (!AEventInfo || (!AEventInfo->Exists("Gender") && !AEventInfo->Exists("Age"))) return {};
  std::string text = GenderToText(TPLVGender(
      AEventInfo->ReadEnumDef("Gender", TypeInfo<TPLVGender>(), int32_t(PLV_GENDER_UNIDENTIFIED))));
  const int32_t age = AEventInfo->ReadInteger("Age", 0);
  // An "AgeGroup" that lacks a bound keeps the default group's (or 0).
  TPLVAgeGroup group;
  FindDefaultAgeGroup(age, group);
  if (ReadAgeGroup(age, AEventInfo, group)) text += ", " + Format("age: %d-%d", {group.Lo, group.Hi});
  // A failed read of the time is logged and costs only this part; the gender and age already in
  // the text are still returned.
  try {
    const int64_t frontal = AEventInfo->ReadInt64("FrontalTime", 0);
    // Divided as a double, so that the fraction of a second reaches the rounding and is not cut
    // off by integer division.
    if (frontal > 0) text += ", " + Format("frontal time: %d s", {RoundInt64(double(frontal) / 1000)});
  } catch (...) {
    LogCurrentException();
  }
  return text;
}

std::string TZQSiteStateEventInfoParser::ReadText(int32_t, const IZQDataPtr& AEventInfo) const {
  if (!AEventInfo) return {};
  const TGUID server = AEventInfo->ReadGUID("ServerID");
  const TGUID sourceServer = AEventInfo->ReadGUID("SourceServerID");
  const std::string name = AEventInfo->ReadString("ServerName", "");
  const std::string sourceName = AEventInfo->ReadString("SourceServerName", "");
  // The source server's ID and name only decide whether there is a text; they are not part of it.
  if (IsEmptyGUID(server) || IsEmptyGUID(sourceServer) || name.empty() || sourceName.empty()) return {};
  return name;
}

std::string TZQBaseTrackerInfoParser::ReadText(int32_t, const IZQDataPtr& AEventInfo) const {
  if (!AEventInfo) return {};
  // 127 doubles as the mark for a missing value, so a stored 127 is not shown either. A value of
  // 85 gives "Confidence: 85".
  const int8_t confidence = AEventInfo->ReadInt8("Confidence", 127);
  if (confidence == 127) return {};
  return Format("%s: %d", {"Confidence", confidence});
}

// ---- registry ------------------------------------------------------------------

void RegisterEventInfoParser(const std::string& AName, TZQEventInfoParserClass AClass) {
  EventInfoParserList().AddObject(AName, AClass);
}

TZQEventInfoParserList& EventInfoParserList() {
  // Built on the first call, so registration does not depend on the order in which units
  // initialise their statics; the reference stays valid until the program ends.
  static TZQEventInfoParserList list;
  return list;
}

// Several names may share one parser object, which works because parsers hold no state. Nothing
// here checks for an earlier run, so a second call would register the names again.
void RegisterEventInfoParsers() {
  const TZQEventInfoParserClass plate = EventInfoParserClassOf<TZQLicensePlateRecognitionEventInfoParser>();
  RegisterEventInfoParser("AlarmDetectorLPR", plate);
  RegisterEventInfoParser("AlarmDetectorLicensePlateRecognition", plate);
  RegisterEventInfoParser("AlarmDetectorANPR", EventInfoParserClassOf<TZQLPReaderEventInfoParser>());
  const TZQEventInfoParserClass io = EventInfoParserClassOf<TZQIOInputEventInfoParser>();
  RegisterEventInfoParser("AlarmDetectorMultiIOInput", io);
  RegisterEventInfoParser("AlarmDetectorIO", io);
  RegisterEventInfoParser("AlarmDetectorSpeedAndCount",
                          EventInfoParserClassOf<TZQSpeedAndCountEventInfoParser>());
  RegisterEventInfoParser("AlarmDetectorTraffic", EventInfoParserClassOf<TZQTrafficEventInfoParser>());
  const TZQEventInfoParserClass face = EventInfoParserClassOf<TZQFaceTrackerEventInfoParser>();
  RegisterEventInfoParser("AlaramDetectorFaceTracker", face);
  RegisterEventInfoParser("AlarmDetectorFaceTracker", face);
  RegisterEventInfoParser("AlarmDetectorSiteState", EventInfoParserClassOf<TZQSiteStateEventInfoParser>());
  const TZQEventInfoParserClass tracker = EventInfoParserClassOf<TZQBaseTrackerInfoParser>();
  // These detectors share the parser that shows only the confidence. Giving one of them its own
  // text means taking its name out of this list and registering it with another parser.
  for (const char* name : {"AlarmDetectorEntry",         "AlarmDetectorTripwire",
                           "AlarmDetectorDirection",     "AlarmDetectorIntelligentMotion",
                           "AlarmDetectorPeopleCounter", "AlarmDetectorRedStop",
                           "AlarmDetectorMultiTripwire", "AlarmDetectorEmergencyLane",
                           "AlarmDetectorForbiddenZone", "AlarmDetectorWhiteLineViolation",
                           "AlarmDetectorWrongTurn",     "AlarmDetectorUTurn",
                           "AlarmDetectorWrongWay",      "AlarmDetectorLane",
                           "AlarmDetectorTrafficLine",   "AlarmDetectorStoppedObject",
                           "AlarmDetectorCongestion",    "AlarmDetectorStopViolation",
                           "AlarmDetectorSabotage",      "AlarmDetectorStolenObject",
                           "AlarmDetectorTrafficFlow"})
    RegisterEventInfoParser(name, tracker);
}

}  // namespace duzudora
