/*
 * Derives a detector's default settings from the name and description of its analysis, including a
 * numeric class id hashed from the class name.
 */
#include "main/lib/alarm_mgr/detector_configuration.h"

#include "main/lib/vca/camel_case.h"

namespace zqlib {

namespace {
constexpr int32_t kDetectorVersion = 0x00020000;
}  // namespace

uint32_t Fnv1Hash32(const std::string& text) {
  uint32_t hash = 0x811C9DC5u;
  // The product wraps modulo 2^32, and the cast stops bytes from 0x80 up being sign-extended into
  // the upper bits. For "a" the product is 0x050C5D1F, and the exclusive-or with 0x61 gives
  // 0x050C5D7E.
  for (const char c : text) {
    hash *= 0x01000193u;
    hash ^= static_cast<uint8_t>(c);
  }
  return hash;
}

AAlarmDetectorBaseConfiguration::AAlarmDetectorBaseConfiguration(const AnalysisClass& analysis,
                                                                 const CGuid& detectorId_)
    : className(this, 66, std::string("AlarmDetector") + analysis.name),
      version(this, 756, kDetectorVersion),
      detectorClassId(this, 112, static_cast<int32_t>(Fnv1Hash32(className.Value()))),
      builtIn(this, 49, false),
      detectorId(this, 116, detectorId_.IsEmpty() ? CGuid::NewGuid() : detectorId_),
      displayName(this, 138, CamelCaseToWords(analysis.name) + " detector"),
      description(this, 104, analysis.description),
      violationTimeMs(this, 772, 0, 0, kMaxDetectorDelayMs),
      restoreDelayMs(this, 599, 0, 0, kMaxDetectorDelayMs),
      fpsLimit(this, 238, 0.0),
      enabled(this, 160, true) {}

}  // namespace zqlib
