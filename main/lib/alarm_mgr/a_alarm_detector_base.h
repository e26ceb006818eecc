#pragma once
// The base of every alarm detector: configuration with one fallback to the
// configuration in force before, the per-frame driver with its frame-rate
// gate, the detector state and the alarm events sent to one receiver.
#include <cstdint>
#include <list>
#include <memory>

#include "main/lib/alarm_mgr/detector_configuration.h"
#include "main/lib/base/alarm_enums.h"
#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/cdata/cguid.h"
#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/frame_times.h"
#include "main/lib/vca/alarm_event.h"
#include "main/lib/vca/vca_base.h"

namespace zqlib {

class CImageDataCache;

// Gets every notification of a detector, synchronously on the caller's
// thread. OnStateChanged comes before the new state is stored; an event of a
// state change comes after.
class IAlarmNotifyReceiver {
 public:
  virtual ~IAlarmNotifyReceiver() = default;
  virtual void OnDetectorData(const CGuid& detectorId, const CData& data) = 0;
  virtual void OnAlarmEvent(const std::shared_ptr<CAlarmEvent>& event) = 0;
  virtual void OnTrackerEvent(const std::shared_ptr<CTrackerAlarmEvent>& event) = 0;
  virtual void OnStateChanged() = 0;
};

// Shortest distance in ms between two processed frames for a frame-rate
// limit: 0 (no limit) for a limit <= 0 or NaN, else 1000 / limit in single
// precision truncated toward zero, INT64_MAX where that leaves the int64
// range.
int64_t FpsLimitInterval(double fpsLimit);

class AAlarmDetectorBase {
 public:
  // Pending events older than this (by the frame's third time) are restored.
  static constexpr int64_t kPendingExpiryMs = 3 * 60 * 60 * 1000;
  // The event code of entering and leaving dsUnableToOperate.
  static constexpr int kUnableToOperateCode = 4;
  static constexpr int kInitCode = 5;
  static constexpr int kNormalCode = 2;
  // ProcessFrame's code for an enabled detector that is not configured.
  static constexpr int kNotConfiguredCode = 3;

  // Only stores the pointers (not owned; they must outlive the detector and
  // may still be under construction).
  AAlarmDetectorBase(IAlarmNotifyReceiver* receiver, CImageDataCache* imageCache,
                     AAlarmDetectorBaseConfiguration* configuration, const int& detectorIndex);
  AAlarmDetectorBase(const AAlarmDetectorBase&) = delete;
  AAlarmDetectorBase& operator=(const AAlarmDetectorBase&) = delete;
  virtual ~AAlarmDetectorBase();

  // A new empty node.
  virtual CData GetExtraData() const;
  virtual void Reset() {}
  // Loads config; when the check fails outside a fallback, configures again
  // with the configuration saved before and returns the first failure.
  virtual CDetectorResult Configure(const CData& config, bool isFallback);
  // The configuration items admitted by filter, appended to the child of key
  // in out (found or added); withOptions adds their defaults under "Options",
  // "Config".
  virtual void ConfigToCData(CData& out, Token key, bool withOptions, const AFairyAccessFilter& filter) const;
  virtual void OnEnabledChanged() {}
  virtual CDetectorResult CheckConfiguration();
  // The analysis of the current frame: results into data, alarm set when an
  // alarm holds.
  virtual CDetectorResult Process(CData& data, bool& alarm);
  virtual CData ProcessInput(const CData& input, const CData& parameters);

  // The per-frame driver: expiry of old pending events, the frame-rate gate,
  // Process and the publication of its data through OnDetectorData.
  CDetectorResult ProcessFrame(bool& alarm);
  // ProcessInput, unless the detector is enabled and not configured or
  // unable to operate.
  void HandleInput(const CData& input, const CData& parameters);
  void SetEnabled(bool enabled);

  void SetState(DetectorState::Enum state);
  void SetInit();
  void SetNormal();
  void SendEvent(int code, const CData& info);
  template <typename T>
  void SendEvent(int code, const std::shared_ptr<T>& payload) {
    DeliverTracker(MakeTrackerEvent(code, payload, DetectorEventType::detSimpleEvent));
  }
  void Signal(int code, const CData& info);
  template <typename T>
  void Signal(int code, const std::shared_ptr<T>& payload) {
    if (code == kUnableToOperateCode) return SetUnableToOperate();
    SetState(DetectorState::dsSignal);
    std::shared_ptr<CTrackerAlarmEvent> event = MakeTrackerEvent(code, payload, DetectorEventType::detSignal);
    pending_.push_back(event);
    DeliverTracker(event);
  }
  void Restore(int code, const CData& info);
  template <typename T>
  void Restore(int code, const std::shared_ptr<T>& payload) {
    if (code == kUnableToOperateCode) return ClearUnableToOperate();
    RemovePending(code);
    DeliverTracker(MakeTrackerEvent(code, payload, DetectorEventType::detRestore));
  }
  void RestoreAll();
  void SetUnableToOperate();
  void ClearUnableToOperate();
  bool PassesFpsLimit();
  void ExpirePendingEvents();

  // "Class", "DisplayName", "DetectorID" and "Data" (a copy of payload).
  CData MakeDetectorData(const CData& payload) const;
  // dsDisabled while Enabled is false, else the stored state.
  DetectorState::Enum GetState() const;
  bool IsEnabled() const;
  // True while disabled, else whether the detector is configured.
  bool IsConfiguredOrDisabled() const;
  int GetDetectorIndex() const { return detectorIndex_; }
  AAlarmDetectorBaseConfiguration* GetConfiguration() const { return configuration_; }
  size_t GetPendingCount() const { return pending_.size(); }

 protected:
  // Reset to 0 / false by construction and every successful configuration;
  // free for a derived detector.
  int32_t auxCounter_ = 0;
  bool auxFlag_ = false;

 private:
  CFrameTimes FrameTimes() const;
  std::shared_ptr<CAlarmEvent> MakeEvent(int code, const CData& info, DetectorEventType::Enum type) const;
  template <typename T>
  std::shared_ptr<CTrackerAlarmEvent> MakeTrackerEvent(int code, const std::shared_ptr<T>& payload,
                                                       DetectorEventType::Enum type) const {
    return std::make_shared<CTrackerAlarmEvent>(
        configuration_->detectorId.Value(), configuration_->version.Value(),
        configuration_->detectorClassId.Value(), FrameTimes(), state_, code,
        std::shared_ptr<ACDataFairy>(payload), CGuid::NewGuid(), type);
  }
  void DeliverTracker(const std::shared_ptr<CTrackerAlarmEvent>& event);
  // Takes the oldest pending event of code out; dsNormal once none is left
  // (or none was pending).
  void RemovePending(int code);
  bool PassesFpsLimitAt(int64_t now);
  void ExpirePendingEventsAt(int64_t now);
  // Sets "TimestampMs", "Predicted" and "Version" in data and publishes it.
  void Publish(CData&& data, int64_t frameTime, bool predicted);

  IAlarmNotifyReceiver* receiver_;
  int32_t detectorIndex_;
  int64_t lastFrameTime_ = -1;
  int64_t minInterval_ = 0;
  CData lastData_;
  CImageDataCache* imageCache_;
  std::list<std::shared_ptr<CAlarmEvent>> pending_;
  DetectorState::Enum state_ = DetectorState::dsNotConfigured;
  DetectorState::Enum savedState_ = DetectorState::dsNotConfigured;
  AAlarmDetectorBaseConfiguration* configuration_;
  // Set while a configuration's own fallback runs: a fallback never starts
  // a second one, whatever flag a derived Configure passes down.
  bool inFallback_ = false;
};

}  // namespace zqlib
