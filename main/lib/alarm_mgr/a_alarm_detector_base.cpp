/*
 * Shared machinery for an alarm detector working on frames: it loads and checks settings, lets
 * frames through at a limited rate, and reports data, state changes and alarm events to one
 * receiver. ProcessFrame drives each frame: expire old signals, test the rate limit, run Process,
 * then publish its data or repeat the last data. Signal and Restore keep pending_ and state_ in
 * step, and MakeEvent copies state_ into the event, so methods that change the state do so before
 * building one.
 */
#include "main/lib/alarm_mgr/a_alarm_detector_base.h"

#include <cmath>
#include <limits>
#include <utility>

#include "main/lib/base/logger.h"
#include "main/lib/base/timestamper.h"
#include "main/lib/imgproc/image_cache.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/alarm_mgr/a_alarm_detector_base";

constexpr Token kTokenConfig = TokenId("Config");
constexpr Token kTokenData = TokenId("Data");
constexpr Token kTokenDetectorId = TokenId("DetectorID");
constexpr Token kTokenDisplayName = TokenId("DisplayName");
constexpr Token kTokenPredicted = TokenId("Predicted");
constexpr Token kTokenTimestampMs = TokenId("TimestampMs");
constexpr Token kTokenVersion = TokenId("Version");

// Clears the flag again however the fallback ends.
class FallbackScope {
 public:
  explicit FallbackScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FallbackScope() { flag_ = false; }
  FallbackScope(const FallbackScope&) = delete;
  FallbackScope& operator=(const FallbackScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// Gives the shortest gap in milliseconds between processed frames, cut to a whole number: a limit
// of 25 gives 40, 30 gives 33, and 2000 gives 0.5, hence 0. Zero means no limit, which is also the
// answer for NaN, zero and negative input.
int64_t FpsLimitInterval(double fpsLimit) {
  if (std::isnan(fpsLimit) || fpsLimit <= 0) return 0;
  // Above the float range the limit counts as infinite: no interval.
  if (fpsLimit > std::numeric_limits<float>::max()) return 0;
  const float limit = static_cast<float>(fpsLimit);
  constexpr float kInt64Bound = 9223372036854775808.0f;  // 2^63
  // A tiny positive double such as 1e-60 becomes zero as a float. It still means "almost never",
  // so it gets the longest interval and not the 0 of an unlimited rate.
  if (limit == 0.0f) return std::numeric_limits<int64_t>::max();
  const float interval = 1000.0f / limit;
  // Casting a float of 2^63 or more to int64 is undefined, so such intervals are capped first: a
  // limit of 1e-17 gives 1e20, past the bound.
  if (!(interval < kInt64Bound)) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(interval);
}

AAlarmDetectorBase::AAlarmDetectorBase(IAlarmNotifyReceiver* receiver, CImageDataCache* imageCache,
                                       AAlarmDetectorBaseConfiguration* configuration,
                                       const int& detectorIndex)
    : receiver_(receiver),
      detectorIndex_(detectorIndex),
      lastData_(16),
      imageCache_(imageCache),
      configuration_(configuration) {}

AAlarmDetectorBase::~AAlarmDetectorBase() = default;

CData AAlarmDetectorBase::GetExtraData() const { return CData(16); }

CDetectorResult AAlarmDetectorBase::CheckConfiguration() { return CDetectorResult{}; }

CDetectorResult AAlarmDetectorBase::Process(CData&, bool& alarm) {
  alarm = false;
  return CDetectorResult{};
}

CData AAlarmDetectorBase::ProcessInput(const CData&, const CData&) { return CData(16); }

void AAlarmDetectorBase::ConfigToCData(CData& out, Token key, bool withOptions,
                                       const AFairyAccessFilter& filter) const {
  FairyConfigToCData(*configuration_, out, key, withOptions, filter);
}

// Loads new settings and, if CheckConfiguration refuses them, goes back to the previous ones by
// calling itself with isFallback set. The caller gets the first failure even when the fallback
// succeeds, so a non-zero code doesn't mean the detector is without a valid configuration.
CDetectorResult AAlarmDetectorBase::Configure(const CData& config, bool isFallback) {
  CData saved(16);
  if (!isFallback) {
    // The copy must be taken before FromCData writes over the settings. SetInit also comes first,
    // so its event carries the version of the old configuration.
    ConfigToCData(saved, kTokenConfig, false, AFairyAccessFilter{0xFFFFFFFFu, 0});
    SetInit();
  }
  configuration_->FromCData(config);
  CDetectorResult result = CheckConfiguration();
  if (result.code == 0) {
    auxCounter_ = 0;
    auxFlag_ = false;
    minInterval_ = FpsLimitInterval(configuration_->fpsLimit.Value());
    // -1 stands for "no frame yet", so the first frame after a successful configuration passes the
    // limit whatever its time.
    lastFrameTime_ = -1;
    return result;
  }
  // Inside a fallback the failure goes back to the one that started it.
  if (isFallback || inFallback_) return result;
  CDetectorResult fallback;
  {
    FallbackScope scope(inFallback_);
    fallback = Configure(saved.GetNode(kTokenConfig), true);
  }
  if (fallback.code != 0) {
    SetState(DetectorState::dsNotConfigured);
    GetLogger()->Log(2, kSource, __LINE__, "Configuration failed and fallback config invalid! %s",
                     configuration_->displayName.Value().c_str());
  }
  return result;
}

CFrameTimes AAlarmDetectorBase::FrameTimes() const { return imageCache_->GetFrameTimes(); }

CDetectorResult AAlarmDetectorBase::ProcessFrame(bool& alarm) {
  if (configuration_->enabled.Value() && state_ == DetectorState::dsNotConfigured)
    return CDetectorResult{kNotConfiguredCode, "", ""};
  // Read once, so that expiry, the rate limit and the published stamp all refer to the same frame.
  const CFrameTimes times = FrameTimes();
  // Runs ahead of the rate limit, so pending signals expire on skipped frames too.
  ExpirePendingEventsAt(times.third);
  alarm = false;
  if (PassesFpsLimitAt(times.third)) {
    CData data(16);
    CDetectorResult result = Process(data, alarm);
    if (data.GetCount() == 0) {
      // An empty result also drops the remembered data, so skipped frames after it publish
      // nothing.
      lastData_.Clear();
    } else {
      Publish(std::move(data), times.reference, false);
    }
    return result;
  }
  // A skipped frame repeats the last data under its own time, marked as predicted.
  if (lastData_.GetCount() != 0) Publish(CData(lastData_), times.reference, true);
  return CDetectorResult{};
}

void AAlarmDetectorBase::Publish(CData&& data, int64_t frameTime, bool predicted) {
  // Wraps rather than overflows for frame times near the int64 ends.
  const auto stamp =
      static_cast<int64_t>(static_cast<uint64_t>(frameTime) + static_cast<uint64_t>(kWindowsToUnixEpochMs));
  data.Set(kTokenTimestampMs, CData::Value::FromTime(stamp));
  data.Set(kTokenPredicted, CData::Value::FromBool(predicted));
  data.Set(kTokenVersion, CData::Value::FromInt(configuration_->version.Value()));
  // Only real results are remembered, and the copy must be made before data is moved into out
  // below.
  if (!predicted) lastData_ = data;
  CData out(16);
  out.AddString(kTokenClass, configuration_->className.Value());
  out.AddString(kTokenDisplayName, configuration_->displayName.Value());
  out.AddGuid(kTokenDetectorId, std::make_unique<CGuid>(configuration_->detectorId.Value()));
  out.AddNode(kTokenData, std::move(data));
  receiver_->OnDetectorData(configuration_->detectorId.Value(), out);
}

CData AAlarmDetectorBase::MakeDetectorData(const CData& payload) const {
  CData out(16);
  out.AddString(kTokenClass, configuration_->className.Value());
  out.AddString(kTokenDisplayName, configuration_->displayName.Value());
  out.AddGuid(kTokenDetectorId, std::make_unique<CGuid>(configuration_->detectorId.Value()));
  out.AddNode(kTokenData, CData(payload));
  return out;
}

void AAlarmDetectorBase::HandleInput(const CData& input, const CData& parameters) {
  if (configuration_->enabled.Value() &&
      (state_ == DetectorState::dsNotConfigured || state_ == DetectorState::dsUnableToOperate))
    return;
  (void)ProcessInput(input, parameters);
}

void AAlarmDetectorBase::SetEnabled(bool enabled) {
  configuration_->enabled.Assign(enabled);
  OnEnabledChanged();
}

DetectorState::Enum AAlarmDetectorBase::GetState() const {
  return configuration_->enabled.Value() ? state_ : DetectorState::dsDisabled;
}

bool AAlarmDetectorBase::IsEnabled() const { return configuration_->enabled.Value(); }

bool AAlarmDetectorBase::IsConfiguredOrDisabled() const {
  return !configuration_->enabled.Value() || state_ != DetectorState::dsNotConfigured;
}

void AAlarmDetectorBase::SetState(DetectorState::Enum state) {
  // The receiver is told before state_ changes, so a GetState call from inside the callback still
  // sees the old state.
  if (state != state_) receiver_->OnStateChanged();
  state_ = state;
}

std::shared_ptr<CAlarmEvent> AAlarmDetectorBase::MakeEvent(int code, const CData& info,
                                                           DetectorEventType::Enum type) const {
  return std::make_shared<CAlarmEvent>(configuration_->detectorId.Value(), configuration_->version.Value(),
                                       configuration_->detectorClassId.Value(), FrameTimes(), state_, code,
                                       info, CGuid::NewGuid(), type);
}

void AAlarmDetectorBase::DeliverTracker(const std::shared_ptr<CTrackerAlarmEvent>& event) {
  receiver_->OnTrackerEvent(event);
}

void AAlarmDetectorBase::SetInit() {
  SetState(DetectorState::dsInit);
  receiver_->OnAlarmEvent(MakeEvent(kInitCode, CData(), DetectorEventType::detSimpleEvent));
}

void AAlarmDetectorBase::SetNormal() {
  SetState(DetectorState::dsNormal);
  receiver_->OnAlarmEvent(MakeEvent(kNormalCode, CData(), DetectorEventType::detSimpleEvent));
}

void AAlarmDetectorBase::SendEvent(int code, const CData& info) {
  receiver_->OnAlarmEvent(MakeEvent(code, info, DetectorEventType::detSimpleEvent));
}

// Each call adds an entry, even for a code already pending: two signals with one code need two
// restores before the state returns to normal.
void AAlarmDetectorBase::Signal(int code, const CData& info) {
  if (code == kUnableToOperateCode) return SetUnableToOperate();
  SetState(DetectorState::dsSignal);
  std::shared_ptr<CAlarmEvent> event = MakeEvent(code, info, DetectorEventType::detSignal);
  pending_.push_back(event);
  receiver_->OnAlarmEvent(event);
}

// Removes the first entry with this code and returns to normal once none is left. With nothing
// pending the state becomes normal at once; a code not found among other entries changes nothing.
void AAlarmDetectorBase::RemovePending(int code) {
  if (pending_.empty()) {
    SetState(DetectorState::dsNormal);
    return;
  }
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if ((*it)->eventCode.Value() != code) continue;
    pending_.erase(it);
    if (pending_.empty()) SetState(DetectorState::dsNormal);
    return;
  }
}

void AAlarmDetectorBase::Restore(int code, const CData& info) {
  if (code == kUnableToOperateCode) return ClearUnableToOperate();
  RemovePending(code);
  receiver_->OnAlarmEvent(MakeEvent(code, info, DetectorEventType::detRestore));
}

void AAlarmDetectorBase::RestoreAll() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    const int code = (*it)->eventCode.Value();
    // Restore erases an entry, so the code is read and the iterator moved on beforehand. This
    // relies on a container whose erase leaves other iterators valid.
    ++it;
    Restore(code, CData());
  }
}

void AAlarmDetectorBase::SetUnableToOperate() {
  // Pending signals are restored first, so savedState_ holds the state after them: dsNormal if any
  // were pending, otherwise the state as it was.
  RestoreAll();
  savedState_ = state_;
  SetState(DetectorState::dsUnableToOperate);
  receiver_->OnAlarmEvent(MakeEvent(kUnableToOperateCode, CData(), DetectorEventType::detSignal));
}

void AAlarmDetectorBase::ClearUnableToOperate() {
  SetState(savedState_);
  receiver_->OnAlarmEvent(MakeEvent(kUnableToOperateCode, CData(), DetectorEventType::detRestore));
}

bool AAlarmDetectorBase::PassesFpsLimit() { return PassesFpsLimitAt(FrameTimes().third); }

// Passing takes the slot: lastFrameTime_ moves only on success, so a refused frame doesn't delay
// the next. With an interval of 100 and frames at 1000, 1040, 1080 and 1120, the first and last
// pass. Ask once per frame, since a repeat at the same time is refused when the interval is above
// 0.
bool AAlarmDetectorBase::PassesFpsLimitAt(int64_t now) {
  // now - last >= interval, exact for any two times: when last + interval
  // leaves the int64 range no time is far enough on.
  if (lastFrameTime_ != -1) {
    int64_t earliest = 0;
    if (__builtin_add_overflow(lastFrameTime_, minInterval_, &earliest) || now < earliest) return false;
  }
  lastFrameTime_ = now;
  return true;
}

void AAlarmDetectorBase::ExpirePendingEvents() { ExpirePendingEventsAt(FrameTimes().third); }

void AAlarmDetectorBase::ExpirePendingEventsAt(int64_t now) {
  // Older than the limit: signalled < now - limit, without overflowing.
  int64_t oldest = 0;
  // If the subtraction leaves the int64 range, no event can be older than the limit, so there is
  // nothing to expire.
  if (__builtin_sub_overflow(now, kPendingExpiryMs, &oldest)) return;
  for (auto it = pending_.begin(); it != pending_.end();) {
    const int code = (*it)->eventCode.Value();
    int64_t signalled = 0;
    // Event times use the Windows epoch and are brought back to the frame clock before comparing.
    // One that falls out of range here counts as expired; one exactly as old as the limit stays.
    const bool beforeRange =
        __builtin_sub_overflow((*it)->eventTime.Value(), kWindowsToUnixEpochMs, &signalled);
    ++it;
    if (beforeRange || signalled < oldest) Restore(code, CData());
  }
}

}  // namespace zqlib
