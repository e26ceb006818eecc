// The library's calibration component: holds the camera's current
// three-dimensional calibrator and answers measurements from it. A
// recalibration configures a whole new calibrator outside the lock and swaps
// it in, so readers see the old or the new calibration, never a half one.
#pragma once

#include <cstdint>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/synchron_pthread.h"
#include "main/lib/calib/calibrator3d.h"

namespace zqlib {

// The host's device configuration component, as far as calibration needs it.
// The library registers none; a host registers its own under this type.
class CDeviceConfiguration : public IComponent {
 public:
  // Set before the tree is read.
  std::atomic<bool> inUse{false};
  virtual CData Configuration() const = 0;
};

class CCalibration : public IComponent {
 public:
  CCalibration();
  ~CCalibration() override;
  CCalibration(const CCalibration&) = delete;
  CCalibration& operator=(const CCalibration&) = delete;

  // Exceptions from configuring propagate; the current calibrator then stays.
  void Calibrate(const CData& config);
  // From "Config"/"Calibration"/"Config" of the host's configuration tree.
  void CalibrateFromConfiguration();

  bool IsConfigured() const;
  CData GetConfig() const;
  float GetObjectWidth(const CIntRect& box, int32_t size) const;
  float GetObjectHeight(const CIntRect& box, int32_t size) const;
  void GetImagePoint(CPoint& out, const CPointF& world) const;
  bool GetWorldPoint(CPointF& out, const CPoint& pixel, int32_t size) const;
  void GetCalibrationInfo(CData& out) const;

 private:
  CMutex lock_;
  CCalibrator3D* calibrator_;
};

}  // namespace zqlib
