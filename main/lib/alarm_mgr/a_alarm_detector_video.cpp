/*
 * Couples an alarm detector to an algorithm so that both take their settings from one node and
 * fill one result tree. Configure copies the settings in force, offers the new ones to the
 * algorithm and passes them to the base class only on code 0. Process goes the other way round,
 * base class first.
 */
#include "main/lib/alarm_mgr/a_alarm_detector_video.h"

#include "main/lib/base/logger.h"

namespace zqlib {

namespace {
constexpr const char* kSource = "main/lib/alarm_mgr/a_alarm_detector_video";
constexpr Token kTokenConfig = TokenId("Config");
}  // namespace

AAlarmDetectorVideo::AAlarmDetectorVideo(IAlarmNotifyReceiver* receiver, CImageDataCache* imageCache,
                                         AAlarmDetectorVideoConfiguration* configuration,
                                         const int& detectorIndex, AVCABase* algorithm)
    : AAlarmDetectorBase(receiver, imageCache, configuration, detectorIndex),
      imageCache_(imageCache),
      videoConfiguration_(configuration),
      algorithm_(algorithm) {}

CDetectorResult AAlarmDetectorVideo::Configure(const CData& config, bool isFallback) {
  CData saved(16);
  if (!isFallback) {
    const AFairyAccessFilter all{0xFFFFFFFFu, 0};
    // Both writers append to the same child, which the fallback below reads back as one node. They
    // run before the algorithm's Configure, since that call may replace the settings to be saved.
    AAlarmDetectorBase::ConfigToCData(saved, kTokenConfig, false, all);
    algorithm_->ConfigToCData(saved, kTokenConfig, false, all);
  }
  CDetectorResult result = algorithm_->Configure(config);
  if (result.code == 0) return AAlarmDetectorBase::Configure(config, false);
  if (isFallback) return result;
  // Passing true ends the recursion: a second rejection returns at the check above. Even when the
  // old settings are accepted again, the caller still gets the first failure.
  const CDetectorResult fallback = AAlarmDetectorVideo::Configure(saved.GetNode(kTokenConfig), true);
  if (fallback.code != 0) {
    SetState(DetectorState::dsNotConfigured);
    GetLogger()->Log(2, kSource, __LINE__, "Configuration failed and fallback config invalid! %s",
                     videoConfiguration_->displayName.Value().c_str());
  }
  return result;
}

void AAlarmDetectorVideo::ConfigToCData(CData& out, Token key, bool withOptions,
                                        const AFairyAccessFilter& filter) const {
  AAlarmDetectorBase::ConfigToCData(out, key, withOptions, filter);
  algorithm_->ConfigToCData(out, key, withOptions, filter);
}

CDetectorResult AAlarmDetectorVideo::CheckConfiguration() { return CDetectorResult{}; }

CDetectorResult AAlarmDetectorVideo::Process(CData& data, bool& alarm) {
  CDetectorResult result = AAlarmDetectorBase::Process(data, alarm);
  // A non-zero code skips the algorithm, so data and alarm stay as the base class left them.
  if (result.code != 0) return result;
  return algorithm_->Process(data, &alarm);
}

}  // namespace zqlib
