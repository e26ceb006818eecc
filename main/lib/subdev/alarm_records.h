#pragma once
// Argument and response records of the alarm-manager commands. The records
// shared with the detectors live beside them (alarm events, detector
// configurations) and in the fairy layer (alarm_fairies.h).
#include <cstdint>

#include "main/lib/base/fairy/alarm_fairies.h"
#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_node.h"
#include "main/lib/base/fairy/fairy_simple.h"

namespace zqlib {

// The answer of a command that returns data: T nested under "Details".
template <typename T>
class AlarmResponse : public CDataFairy<AlarmResponse<T>> {
 public:
  CFairySimpleItem<bool> legacyDataEncapsulation{this, TokenId("LegacyDataEncapsulation"), true};
  CFairySimpleItem<bool> success{this, TokenId("Success"), false};
  T details{this, TokenId("Details")};
};

// "Details" is whatever node the service returns; it has no default to reset to.
template <>
class AlarmResponse<CFairyCData> : public CDataFairy<AlarmResponse<CFairyCData>> {
 public:
  CFairySimpleItem<bool> legacyDataEncapsulation{this, TokenId("LegacyDataEncapsulation"), true};
  CFairySimpleItem<bool> success{this, TokenId("Success"), false};
  CFairyCData details{this, TokenId("Details"), CData(), false};
};

// The response with every item (access mask 1).
CData AlarmResponseToCData(const AlarmResponse<CFairyCData>& response);

// Argument of "CreateDetector", "SetDetector" and "GetDetectorDefaults".
class DetectorFairy : public CDataFairy<DetectorFairy> {
 public:
  DetectorFairy() = default;
  DetectorFairy(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairySimpleItem<CGuid> detectorId{this, TokenId("DetectorID"), CGuid()};
  CStringItem detectorClass{this, TokenId("DetectorClass"), ""};
  CFairyCData config{this, TokenId("Config"), CData()};
};

// Argument of "SetOsdLevel" and "Details" of the "GetOsdLevel" answer.
class OsdLevelFairy : public CDataFairy<OsdLevelFairy> {
 public:
  OsdLevelFairy() = default;
  OsdLevelFairy(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairySimpleItem<int32_t> osdLevel{this, TokenId("OsdLevel"), 0};
};

}  // namespace zqlib
