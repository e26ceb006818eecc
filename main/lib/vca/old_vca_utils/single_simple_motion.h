#pragma once
// One zone of the simple motion detector: measures the changed part of the
// frame inside the zone's mask, from its own background model or from a
// supplied 1-bit motion image, and turns the percentage into an alarm signal
// with a hold time before the alarm and a fixed delay before the restore.
#include <cstdint>
#include <memory>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/frame_times.h"
#include "main/lib/imgproc/mask.h"
#include "main/lib/vca/old_vca_utils/simple_motion_core.h"

namespace zqlib {

enum ZoneState : int32_t { NotConfigured = 1, WarmingUp = 2, Running = 3 };

// The "Motion" value: a BOOL8 image block, one bit per pixel of the view,
// rows without gaps, least significant bit first; 48 + height x stride / 8
// bytes with a zero tail.
std::shared_ptr<CBinData> PackMotionImage(const TByteView& view);

class CSingleSimpleMotion {
 public:
  static constexpr int64_t kRestoreDelayMs = 3000;

  CSingleSimpleMotion();

  // Always true; warns when the thresholds cannot be reached in the frame.
  bool Configure(const CData& config, int64_t width, int64_t height);
  bool Detect(CData& output, const TGreyPlane& plane, const CFrameTimes& times);
  bool VirtualDetect(CData& output, const CData& input, const CFrameTimes& times);
  float Process(CData& output, const TGreyPlane& plane, const CFrameTimes& times);
  float VirtualProcess(CData& output, const CData& input);
  int32_t CountChangedPixels(const TGreyPlane& plane, const CFrameTimes& times);
  // "Masks", "Sensitivity", "MotionPercent".
  CData ConfigToCData() const;
  // ConfigToCData and "ViolationTimeMs".
  CData ToCData() const;

  bool IsConfigured() const { return state_ != NotConfigured; }
  void SetUseMask(bool on) { useMask_ = on; }
  bool GetUseMask() const { return useMask_; }
  ZoneState GetState() const { return state_; }
  const CSimpleMotionCore& GetCore() const { return core_; }
  const CMask& GetMask() const { return mask_; }
  int32_t GetFullArea() const { return fullArea_; }
  float GetAlarmPercent() const { return alarmPercent_; }
  float GetRestorePercent() const { return restorePercent_; }
  int64_t GetViolationTimeMs() const { return violationTimeMs_; }
  bool GetGenerateMetadata() const { return generateMetadata_; }
  float GetAlarmProgress() const { return alarmProgress_; }
  bool GetAlarm() const { return alarm_; }

 private:
  bool RunTimer(float percentage, int64_t now);
  float ProgressOf(int64_t now) const;
  // The stored configuration's "Masks" node, or an empty node.
  const CData& MasksNode() const;

  CSimpleMotionCore core_;
  int64_t violationTimeMs_ = 0;
  float alarmPercent_ = 0;
  float restorePercent_ = 0;
  int64_t restoreDelayMs_ = 0;
  bool generateMetadata_ = false;
  int64_t warmupUnitMs_ = 1000;
  bool useMask_ = true;
  CFrameTimes firstFrameTimes_;
  ZoneState state_ = NotConfigured;
  CData config_;
  TByteView emptyMotionImage_;
  CMask mask_;
  int32_t fullArea_ = 0;
  float alarmProgress_ = 0;
  int64_t violationStart_ = -1;
  int64_t restoreStart_ = -1;
  int64_t activeViolationTimeMs_ = 0;
  int64_t activeRestoreDelayMs_ = 0;
  float activeAlarmPercent_ = 0;
  float activeRestorePercent_ = 0;
  bool alarm_ = false;
  int32_t direction_ = 1;
};

}  // namespace zqlib
