#pragma once
// The alarm detector whose analysis is a video content analysis algorithm:
// algorithm and detector are configured together from one node, and their
// configurations are written into the same child node.
#include "main/lib/alarm_mgr/a_alarm_detector_base.h"
#include "main/lib/vca/vca_base.h"

namespace zqlib {

class AAlarmDetectorVideo : public AAlarmDetectorBase {
 public:
  // Only stores the pointers (not owned; they must outlive the detector).
  AAlarmDetectorVideo(IAlarmNotifyReceiver* receiver, CImageDataCache* imageCache,
                      AAlarmDetectorVideoConfiguration* configuration, const int& detectorIndex,
                      AVCABase* algorithm);

  // The algorithm first; once it accepted config, the detector items. A
  // failing algorithm falls back once to the configuration saved before.
  CDetectorResult Configure(const CData& config, bool isFallback) override;
  // The detector's items, then the algorithm's, in the same child of key.
  void ConfigToCData(CData& out, Token key, bool withOptions,
                     const AFairyAccessFilter& filter) const override;
  CDetectorResult CheckConfiguration() override;
  // The algorithm's step.
  CDetectorResult Process(CData& data, bool& alarm) override;

  AVCABase* GetAlgorithm() const { return algorithm_; }
  CImageDataCache* GetImageCache() const { return imageCache_; }
  AAlarmDetectorVideoConfiguration* GetVideoConfiguration() const { return videoConfiguration_; }

 private:
  CImageDataCache* imageCache_;
  AAlarmDetectorVideoConfiguration* videoConfiguration_;
  AVCABase* algorithm_;
};

}  // namespace zqlib
