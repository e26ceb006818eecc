// The ground calibrator with heights: two vertical bars of one known height
// standing on corners P0 and P2 give the image's vertical direction; a
// reference edge of the ground rectangle lifted by that height configures a
// third 1-D calibrator that measures heights in metres.
#pragma once

#include <cstdint>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/geometry/geometry.h"
#include "main/lib/calib/calibrator1d.h"
#include "main/lib/calib/calibrator2d.h"
#include "main/lib/calib/calibrator_config.h"

namespace zqlib {

// One corner of the ground rectangle with the edge leaving it and the
// vanishing point of the two edges beside that one.
struct CCornerReference {
  CCornerReference(const CPoint& a, const CPoint& b, const CPoint& c, const CPoint& d);

  CPoint corner;
  CPoint nextCorner;
  CIntSegment edge;
  CPointF vanishingPoint;
  CLine edgeLine{0, 0, 0, 1e-6f};
  bool vanishingPointFound = false;
  CPoint direction;
};

class CCalibrator3D : public CCalibrator2D {
 public:
  static constexpr float kMinStep = 88.7f;

  CCalibrator3D();
  ~CCalibrator3D() override = default;

  using CCalibrator2D::Configure;
  void Configure(const CData& data);
  CData GetConfiguration() const override;
  bool IsSameConfiguration(const CData& data) const;
  // Appends the calibration result to out; out untouched when not configured.
  void GetCalibrationInfo(CData& out);

  void WorldToImage3D(CPoint& out, const float& x, const float& y, const float& z) const;
  float Height(const CPoint& bottom, const CPoint& top) const;
  // Boxes in pixels of an image `size` wide; 0 for size 0.
  float ObjectWidth(const CIntRect& box, int32_t size) const;
  float ObjectHeight(const CIntRect& box, int32_t size) const;
  CLine VerticalLineThrough(const CPointF& p) const;
  CLine ReferenceLineThrough(const CPointF& p) const;

  bool HeightCalibrated() const { return heightCalibrated_; }
  const std::vector<CIntSegment>& HeightSegments() const { return heightSegments_; }
  const CIntSegment& ReferenceSegment() const { return referenceSegment_; }
  const C1DCalibrator& HeightCalibrator() const { return heightCalibrator_; }
  const CCalibrator3DConfig& Configuration() const { return configuration_; }
  const CCalibrator3DInfo& Info() const { return info_; }

 private:
  bool CalibrateHeight(float minStep);
  bool ReadHeightSegments();
  bool FindReference();
  void ComputeVerticalVanishingPoint();
  bool CalibrateZ(float minStep);
  // (xa, ya) and (xb, yb): the box corners paired by the signs of k and m.
  static void PairCorners(const CIntRect& box, int32_t k, int32_t m, CPoint& a, CPoint& b);

  bool heightCalibrated_ = false;
  CData lastConfigData_;
  CCalibrator3DConfig configuration_;
  CCalibrator3DInfo info_;
  std::vector<CIntSegment> heightSegments_;
  CPointF heightReference_[4];
  CLine referenceLine_{0, 0, 0, 1e-6f};
  CIntSegment referenceSegment_;
  CPointF verticalVanishingPoint_;
  CPointF referenceVanishingPoint_;
  bool verticalFinite_ = false;
  bool heightBarsDegenerate_ = false;
  bool referenceFinite_ = false;
  C1DCalibrator heightCalibrator_;
  CPoint verticalDirection_;
  CPoint referenceDirection_;
};

}  // namespace zqlib
