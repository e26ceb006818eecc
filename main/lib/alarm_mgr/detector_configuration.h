#pragma once
// Configuration records of the alarm detectors, the tracker settings and the
// wrapper in which the alarm-manager commands receive a configuration.
#include <cstdint>
#include <string>

#include "main/lib/base/fairy/fairy_array.h"
#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_node.h"
#include "main/lib/base/fairy/fairy_numeric.h"
#include "main/lib/base/fairy/fairy_simple.h"

namespace zqlib {

// The analysis algorithm a detector runs: its class name and what it detects.
struct AnalysisClass {
  const char* name;
  const char* description;
};

inline constexpr AnalysisClass kSimpleMotionAnalysis{"CVCASimpleMotion", "Motion detector"};

// 32-bit FNV-1 (multiply, then exclusive-or) over the bytes of the text.
uint32_t Fnv1Hash32(const std::string& text);

// Upper bound of ViolationTimeMs and RestoreDelayMs.
inline constexpr long long kMaxDetectorDelayMs = 60000000;

// The settings every alarm detector has. Every item's default is its
// construction value.
class AAlarmDetectorBaseConfiguration : public CDataFairy<AAlarmDetectorBaseConfiguration> {
 public:
  // The simple-motion detector's configuration.
  explicit AAlarmDetectorBaseConfiguration(const CGuid& detectorId)
      : AAlarmDetectorBaseConfiguration(kSimpleMotionAnalysis, detectorId) {}
  // Class "AlarmDetector" + the analysis name, DetectorClassID its FNV-1
  // hash, DisplayName the words of the analysis name + " detector"; an
  // all-zero GUID gets a new random DetectorID.
  AAlarmDetectorBaseConfiguration(const AnalysisClass& analysis, const CGuid& detectorId);

  CStringItem className;                                // "Class"
  CFairySimpleItem<int32_t> version;                    // "Version"
  CFairySimpleItem<int32_t> detectorClassId;            // "DetectorClassID"
  CFairySimpleItem<bool> builtIn;                       // "BuiltIn"
  CFairySimpleItem<CGuid> detectorId;                   // "DetectorID"
  CStringItem displayName;                              // "DisplayName"
  CStringItem description;                              // "Description"
  CFairyLimitedNumericItem<long long> violationTimeMs;  // "ViolationTimeMs"
  CFairyLimitedNumericItem<long long> restoreDelayMs;   // "RestoreDelayMs"
  CFairySimpleItem<double> fpsLimit;                    // "FpsLimit"
  CFairySimpleItem<bool> enabled;                       // "Enabled"
};

// The configuration a video detector holds; no items of its own.
class AAlarmDetectorVideoConfiguration : public AAlarmDetectorBaseConfiguration {
 public:
  using AAlarmDetectorBaseConfiguration::AAlarmDetectorBaseConfiguration;
};

class CTrackerConfiguration : public CDataFairy<CTrackerConfiguration> {
 public:
  CTrackerConfiguration() = default;
  CTrackerConfiguration(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairySimpleItem<bool> alwaysOn{this, TokenId("AlwaysOn"), true};
  CFairySimpleItem<bool> shadowInfo{this, TokenId("ShadowInfo"), false};
  CMaskArray masks{this, TokenId("Masks")};
};

// A configuration as a command argument: the payload T under "Config". T is
// a fairy record, nested as the child node "Config".
template <typename T>
class AlarmConfig : public CDataFairy<AlarmConfig<T>> {
 public:
  T config{this, TokenId("Config")};
};

// The payload is one node of any content; an empty node by default.
template <>
class AlarmConfig<CFairyCData> : public CDataFairy<AlarmConfig<CFairyCData>> {
 public:
  CFairyCData config{this, TokenId("Config"), CData()};
};

}  // namespace zqlib
