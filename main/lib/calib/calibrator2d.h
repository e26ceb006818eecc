// Image <-> ground mapping from the image of a flat ground rectangle with
// known side lengths: two 1-D calibrators measure across and along it, their
// vanishing points give the horizon and the part of the image where the
// mapping holds. A stored or precomputed grid can answer instead.
//
// The object is its own recursive main lock; every query takes it, so a
// caller may hold it across several calls (the grid's sliced computation
// expects its caller to).
#pragma once

#include <atomic>
#include <cstdint>

#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/geometry/polygon.h"
#include "main/lib/base/synchron_pthread.h"
#include "main/lib/calib/calibrator1d.h"
#include "main/lib/calib/calibrator_config.h"
#include "main/lib/calib/fix_point_helper.h"

namespace zqlib {

class CCalibrator2D : public CMutex {
 public:
  CCalibrator2D();
  // The derived calibrator passes its own configuration record.
  explicit CCalibrator2D(CCalibrator2DConfig* config);
  ~CCalibrator2D() override = default;

  virtual void Configure(const CData& data, float minStep);
  virtual CData GetConfiguration() const { return CData(16); }

  bool IsConfigured() const;
  void SetConfigured(bool configured);
  void SetUseFixPoints(bool use);
  bool UseFixPoints() const { return useFixPoints_; }
  void Reset();

  // Raw ground position in metres (across, along), no valid-area test.
  void GroundPosition(CPointF& out, const CPoint& p) const;
  bool ImageToWorld(CPointF& out, const CPoint& p) const;
  // In 1/16 m.
  bool ImageToWorldFixed(CPoint& out, const CPoint& p) const;
  // A pixel point of an image `size` wide (one size for both axes); false for size 0.
  bool ImageToWorldPixels(CPointF& out, const CPoint& pixel, int32_t size) const;
  void WorldToImageLines(CLine& acrossLine, CLine& alongLine, CPointF& acrossPoint, CPointF& alongPoint,
                         CPointF& out, const CPointF& world) const;
  void WorldToImage(CPointF& out, const CPointF& world) const;
  void WorldToImage(CPoint& out, const CPointF& world) const;
  // Squared ground distances (m², 1/16 m²); 0 and false when not configured.
  bool SquaredDistance(float& out, const CPoint& p1, const CPoint& p2) const;
  bool SquaredDistancePixels(float& out, const CPoint& p1, const CPoint& p2, int32_t size) const;
  bool SquaredDistanceFixed(int32_t& out, const CPoint& p1, const CPoint& p2) const;
  bool HorizonParallelThrough(CLine& out, const CPoint& p) const;
  // The image line through p that is parallel on the ground to seg.
  void GroundParallelThrough(CLine& out, const CIntSegment& seg, const CPoint& p) const;
  bool IsInValidArea(const CPoint& p) const;
  // p turned about center on the ground by +angle and -angle (radians).
  void RotateAround(CPoint& out1, CPoint& out2, const CPoint& center, const CPoint& p,
                    const float& angle) const;

  bool ComputeHorizon();
  void ComputeValidArea(int32_t x0, int32_t y0);
  void ClipValidArea(const CLine& line, int32_t x0, int32_t y0);

  bool HorizonValid() const;
  CLine Horizon() const;
  CPolygon ValidArea() const;
  const C1DCalibrator& AcrossCalibrator() const { return acrossCalibrator_; }
  const C1DCalibrator& AlongCalibrator() const { return alongCalibrator_; }
  // Hold the calibrator's lock while driving or reading the grid.
  CCalibratorFixPointHelper& FixPointHelper() { return fixPointHelper_; }
  const CCalibratorFixPointHelper& FixPointHelper() const { return fixPointHelper_; }
  const CCalibrator2DConfig& Config() const { return *config_; }

 private:
  bool ConfiguredLocked() const { return configured_.load(std::memory_order_acquire); }
  void GroundPositionLocked(CPointF& out, const CPoint& p) const;
  bool ImageToWorldLocked(CPointF& out, const CPoint& p) const;
  bool ImageToWorldFixedLocked(CPoint& out, const CPoint& p) const;
  bool WorldToImageLocked(CPointF& out, const CPointF& world) const;

  bool useFixPoints_ = false;
  // Written under stateMutex_; queries, which hold the main lock, read it
  // without taking stateMutex_ again.
  std::atomic<bool> configured_{false};
  CMutex stateMutex_;
  C1DCalibrator acrossCalibrator_;
  C1DCalibrator alongCalibrator_;
  CLine horizon_{0, 0, 0, 1e-6f};
  bool horizonValid_ = false;
  CPolygon validArea_;
  CCalibrator2DConfig ownConfig_;
  CCalibrator2DConfig* config_;
  CCalibratorFixPointHelper fixPointHelper_;
};

}  // namespace zqlib
