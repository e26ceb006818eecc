#pragma once
// One simple motion detector over one stream of grey images: a video alarm
// detector that owns its frame cache, its algorithm and its configuration and
// is its own (silent) notification receiver. Behind the simple-motion
// exports; results come only from the detect step.
#include <cstdint>
#include <memory>

#include "main/lib/alarm_mgr/a_alarm_detector_video.h"
#include "main/lib/alarm_mgr/detector_configuration.h"
#include "main/lib/imgproc/image_cache.h"
#include "main/lib/vca/old_vca_utils/simple_motion.h"
#include "main/target/windll/image/zqimage.h"
#include "zqlib.h"

namespace zqlib {

class CSimpleMotionContext : public AAlarmDetectorVideo, public IAlarmNotifyReceiver {
 public:
  static constexpr int kDetectorIndex = 1;

  CSimpleMotionContext();
  ~CSimpleMotionContext() override;

  // Makes image the cache's current frame (capture time in ms since 1601).
  // Only GRAY images are taken; rows that do not lie align4(width) bytes
  // apart are copied into such a buffer, kept with the frame.
  void SetImage(const CZQImage& image, uint64_t captureTime);

  void OnDetectorData(const CGuid&, const CData&) override {}
  void OnAlarmEvent(const std::shared_ptr<CAlarmEvent>&) override {}
  void OnTrackerEvent(const std::shared_ptr<CTrackerAlarmEvent>&) override {}
  void OnStateChanged() override {}

  CImageDataCache& Cache() { return cache_; }
  CVCASimpleMotion& Algorithm() { return algorithm_; }
  AAlarmDetectorVideoConfiguration& Configuration() { return configuration_; }

 private:
  CImageDataCache cache_;
  CVCASimpleMotion algorithm_;
  AAlarmDetectorVideoConfiguration configuration_;
};

// The configure step: settings (tagged CData) read, a GRAY image of the size
// handed to the context at capture time 0, detector and algorithm configured
// with fallback; the outcome is not reported. Nulls give "Using null-pointer",
// a size below 1 "Invalid range".
void ConfigureSimpleMotion(CSimpleMotionContext* context, const zqlib_buffer* settings, int32_t width,
                           int32_t height);
// The detect step: one frame through the algorithm, the result tree written
// once through write; returns the alarm flag.
bool DetectSimpleMotion(CSimpleMotionContext* context, void* ctx, zqlib_write_fn write, const CZQImage* image,
                        uint64_t captureTime);

}  // namespace zqlib
