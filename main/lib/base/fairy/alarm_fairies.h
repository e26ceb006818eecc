#pragma once
// Small fairy data classes of the alarm-manager commands: arguments and answer
// payloads. Each can stand alone or nest in another fairy under a token.
#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_enum.h"
#include "main/lib/base/fairy/fairy_numeric.h"

namespace zqlib {

// The detector addressed by a command.
class DetectorIdFairy : public CDataFairy<DetectorIdFairy> {
 public:
  DetectorIdFairy() = default;
  DetectorIdFairy(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairySimpleItem<CGuid> detectorId{this, TokenId("DetectorID"), CGuid()};
};

class VisibilityFairy : public CDataFairy<VisibilityFairy> {
 public:
  VisibilityFairy() = default;
  VisibilityFairy(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairySimpleItem<int32_t> visibility{this, TokenId("Visibility"), 0};
};

class EnvironmentFairy : public CDataFairy<EnvironmentFairy> {
 public:
  EnvironmentFairy() = default;
  EnvironmentFairy(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CEnumeration<CameraEnvironment::Enum> environment{this, TokenId("Environment"),
                                                    CameraEnvironment::ceOutdoor,
                                                    CameraEnvironmentEntries()};  // "Environment"
};

class DetectorStateFairy : public CDataFairy<DetectorStateFairy> {
 public:
  DetectorStateFairy() = default;
  DetectorStateFairy(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairySimpleItem<int32_t> state{this, TokenId("State"), 0};
};

// Argument of "ActivateManualAlarm" and "DeactivateManualAlarm".
class ExternalAlarmInfo : public CDataFairy<ExternalAlarmInfo> {
 public:
  ExternalAlarmInfo() = default;
  ExternalAlarmInfo(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CStringItem id{this, TokenId("Id"), ""};
  CFairyLimitedNumericItem<long long> timeout{this, TokenId("Timeout"), 1000, 500, 60000};
};

// Argument of "SetExternalAlarmState"; its "ID" has no default to reset to.
class ExternalAlarmState : public CDataFairy<ExternalAlarmState> {
 public:
  ExternalAlarmState() = default;
  ExternalAlarmState(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairySimpleItem<CGuid> id{this, TokenId("ID"), CGuid(), false};
  CFairySimpleItem<bool> state{this, TokenId("State"), false};
};

}  // namespace zqlib
