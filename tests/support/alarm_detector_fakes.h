#pragma once
// Test doubles of the alarm detectors: a receiver that records every
// notification in order, an image data cache whose frame times a test sets,
// and a video analysis algorithm with one setting, "Threshold", that rejects
// negative values and reports "Level" per frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "main/lib/alarm_mgr/a_alarm_detector_base.h"
#include "main/lib/alarm_mgr/a_alarm_detector_video.h"
#include "main/lib/imgproc/image_cache.h"
#include "main/lib/vca/vca_base.h"

namespace zqlib::testing_support {

// One notification: kind 'D' data, 'E' event, 'T' tracker event, 'S' state
// change; code, type and state for events.
struct Notice {
  char kind = 0;
  int code = 0;
  DetectorEventType::Enum type = DetectorEventType::detUnknown;
  DetectorState::Enum state = DetectorState::dsError;
  bool operator==(const Notice&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Notice& n) {
  return os << n.kind << "(" << n.code << "," << n.type << "," << n.state << ")";
}

inline Notice StateChanged() { return Notice{'S'}; }
inline Notice Event(int code, DetectorEventType::Enum type, DetectorState::Enum state) {
  return Notice{'E', code, type, state};
}
inline Notice Tracker(int code, DetectorEventType::Enum type, DetectorState::Enum state) {
  return Notice{'T', code, type, state};
}

class RecordingReceiver : public IAlarmNotifyReceiver {
 public:
  void OnDetectorData(const CGuid& detectorId, const CData& data) override {
    notices.push_back(Notice{'D'});
    dataIds.push_back(detectorId);
    data_.push_back(data);
  }
  void OnAlarmEvent(const std::shared_ptr<CAlarmEvent>& event) override {
    notices.push_back(Event(event->eventCode.Value(), event->eventType.Value(), event->state.Value()));
    events.push_back(event);
  }
  void OnTrackerEvent(const std::shared_ptr<CTrackerAlarmEvent>& event) override {
    notices.push_back(Tracker(event->eventCode.Value(), event->eventType.Value(), event->state.Value()));
    events.push_back(event);
  }
  void OnStateChanged() override { notices.push_back(StateChanged()); }

  void Clear() {
    notices.clear();
    events.clear();
    dataIds.clear();
    data_.clear();
  }

  std::vector<Notice> notices;
  std::vector<std::shared_ptr<CAlarmEvent>> events;
  std::vector<CGuid> dataIds;
  std::vector<CData> data_;
};

// A cache that holds no image, only the frame times a test gives it.
class TimedCache : public CImageDataCache {
 public:
  void SetTimes(const CFrameTimes& times) {
    Frame frame;
    frame.times = times;
    SetFrame(frame);
  }
  // Reference and third time t (ms since 1970).
  void SetTime(int64_t t) { SetTimes(CFrameTimes{t, t, t}); }
};

inline constexpr Token kTokenLevel = TokenId("Level");
inline constexpr Token kTokenThreshold = TokenId("Threshold");

class FakeAlgorithmConfiguration : public AVCABaseConfiguration {
 public:
  CFairySimpleItem<int32_t> threshold{this, kTokenThreshold, 0};  // "Threshold"
};

// Configures when "Threshold" is not negative (code 7 otherwise); each frame
// writes "Level" = the threshold and raises the alarm for a positive one.
class FakeAlgorithm : public AVCABase {
 public:
  explicit FakeAlgorithm(CImageDataCache* cache) : AVCABase(nullptr, cache, &configuration_) {}

  CDetectorResult DoConfigure() override {
    ++configureCalls;
    if (configuration_.threshold.Value() < 0) return CDetectorResult{7, "EFake", "Threshold below zero"};
    return CDetectorResult{};
  }
  CDetectorResult DoProcess(CData& output, bool* alarm) override {
    ++processCalls;
    output.AddInt(kTokenLevel, configuration_.threshold.Value());
    *alarm = configuration_.threshold.Value() > 0;
    return CDetectorResult{};
  }
  int32_t Threshold() const { return configuration_.threshold.Value(); }

  int configureCalls = 0;
  int processCalls = 0;

 private:
  FakeAlgorithmConfiguration configuration_;
};

}  // namespace zqlib::testing_support
