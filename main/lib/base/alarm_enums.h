#pragma once
// The enumerations that detectors, alarm events and the alarm manager share.
// Each is 32-bit and travels in CData as the text of its value.
#include <cstdint>

namespace zqlib {

namespace DetectorState {
enum Enum : int32_t {
  dsNotConfigured = 0,
  dsInit = 1,
  dsError = 2,
  dsUnableToOperate = 3,
  dsNormal = 4,
  dsSignal = 5,
  dsDisabled = 6,
};
}  // namespace DetectorState

namespace DetectorEventType {
enum Enum : int32_t {
  detSimpleEvent = 0,
  detSignal = 1,
  detRestore = 2,
  detUnknown = 3,
};
}  // namespace DetectorEventType

namespace CameraEnvironment {
enum Enum : int32_t {
  ceIndoor = 0,
  ceOutdoor = 1,
  ceTraffic = 2,
  ceTesting = -1,
};
}  // namespace CameraEnvironment

}  // namespace zqlib
