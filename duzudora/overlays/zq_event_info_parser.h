#pragma once
// Event-info parsers: the short display text of an alarm event's info tree
// (the plate read, the port that switched, the measured speed, the face's
// gender and age ...), and for plates also a CSV line. Parsers keep no
// state: a parser class is one shared constant object, and the registry maps
// detector class names to them.
#include <cstdint>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_mmr_common.h"
#include "duzudora/overlays/zq_plate_recog_common.h"

namespace duzudora {

struct TZQLPREventInfoData {
  // Vehicle make, model and colour recognition.
  struct TMMRInfoData {
    bool Valid = false;
    std::string Category;
    std::string Color;
    std::string Make;
    std::string Model;
    TZQMMRData::TZQMMRViewType View = TZQMMRData::TZQMMRViewType::vtNone;

    void Clear();
    // Stays cleared (not valid) for a null or empty tree.
    void Parse(const IZQDataPtr& AMMRData);
  };

  std::string Plate;
  std::string BackColor;
  std::string FontColor;
  std::string CountryCode;
  std::string CountrySubCode;
  int32_t Confidence = 0;
  TZQPlateMovingDirection Direction = TZQPlateMovingDirection::lmdUndefined;
  int32_t GroupIndex = -1;
  TMMRInfoData MMRInfo;

  void Clear();
  // "Approaching", "Moving away", else empty.
  std::string GetDirectionText() const;
  void ParseMMRData(const IZQDataPtr& AMMRData);
};

class TZQBaseEventInfoParser {
 public:
  virtual ~TZQBaseEventInfoParser() = default;
  // The event's display text; empty here and whenever the info says nothing.
  virtual std::string ReadText(int32_t AEventCode, const IZQDataPtr& AEventInfo) const;
};

// A parser class as the registry holds it.
using TZQEventInfoParserClass = const TZQBaseEventInfoParser*;

template <class T>
const T* EventInfoParserClassOf() {
  static const T parser;
  return &parser;
}

class TZQLPREventInfoParser : public TZQBaseEventInfoParser {
 public:
  // The plate, then its colours, country, direction, confidence and vehicle.
  std::string ReadText(int32_t AEventCode, const IZQDataPtr& AEventInfo) const override;
  // False, with the record cleared, when there is no plate.
  virtual bool Parse(const IZQDataPtr& AEventInfo, TZQLPREventInfoData& AEventInfoData) const = 0;
  // Plate;BackColor;FontColor;CountryCode;CountrySubCode;Confidence;direction;
  // GroupIndex and, with vehicle data, ;Category;Color;Make;Model. A field
  // holding ";", a double quote or a line break is quoted.
  std::string ParseToCSV(int32_t AEventCode, const IZQDataPtr& AEventInfo) const;
};

// Plate readers of the first generation: the plate is "Plate".
class TZQLicensePlateRecognitionEventInfoParser : public TZQLPREventInfoParser {
 public:
  bool Parse(const IZQDataPtr& AEventInfo, TZQLPREventInfoData& AEventInfoData) const override;
};

// Plate readers of the newer generation: the plate is "Text", with neither
// confidence nor vehicle data.
class TZQLPReaderEventInfoParser : public TZQLPREventInfoParser {
 public:
  bool Parse(const IZQDataPtr& AEventInfo, TZQLPREventInfoData& AEventInfoData) const override;
};

// The port that switched, counted from 1.
class TZQIOInputEventInfoParser : public TZQBaseEventInfoParser {
 public:
  std::string ReadText(int32_t AEventCode, const IZQDataPtr& AEventInfo) const override;
};

// Code 7: object type and speed; 10-13: average speed; 14-17: object count.
class TZQSpeedAndCountEventInfoParser : public TZQBaseEventInfoParser {
 public:
  std::string ReadText(int32_t AEventCode, const IZQDataPtr& AEventInfo) const override;
};

// The speed-and-count text for codes 7 and 10-17 only.
class TZQTrafficEventInfoParser : public TZQSpeedAndCountEventInfoParser {
 public:
  std::string ReadText(int32_t AEventCode, const IZQDataPtr& AEventInfo) const override;
};

// Gender, age group and the time seen frontally.
class TZQFaceTrackerEventInfoParser : public TZQBaseEventInfoParser {
 public:
  std::string ReadText(int32_t AEventCode, const IZQDataPtr& AEventInfo) const override;
};

// The server's name, when both servers are named and identified.
class TZQSiteStateEventInfoParser : public TZQBaseEventInfoParser {
 public:
  std::string ReadText(int32_t AEventCode, const IZQDataPtr& AEventInfo) const override;
};

// The object's confidence, when the result states one.
class TZQBaseTrackerInfoParser : public TZQBaseEventInfoParser {
 public:
  std::string ReadText(int32_t AEventCode, const IZQDataPtr& AEventInfo) const override;
};

// Detector class name to parser class in registration order.
using TZQEventInfoParserList = TZQList<std::string, TZQEventInfoParserClass>;

// Appends the pair.
void RegisterEventInfoParser(const std::string& AName, TZQEventInfoParserClass AClass);
// The registry; empty until start-up fills it.
TZQEventInfoParserList& EventInfoParserList();
// Registers every detector's parser in the program's order; the overlay
// units' start-up runs it once.
void RegisterEventInfoParsers();

}  // namespace duzudora
