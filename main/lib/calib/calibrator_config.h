// Configuration and result records of the calibrators, read and written as
// CData through the fairy adaptor.
#pragma once

#include "main/lib/base/fairy/fairy_array.h"
#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_node.h"
#include "main/lib/base/fairy/fairy_simple.h"

namespace zqlib {

// An item whose changed flag the code that owns the record sets by hand.
template <typename Item>
class CMarkableItem : public Item {
 public:
  using Item::Item;
  void MarkChanged() { this->SetChanged(); }
};

// The ground rectangle P0..P3 (virtual coordinates) with the lengths of its
// edges P0-P1 and P0-P3, and the stored fix-point grid (empty: none).
class CCalibrator2DConfig : public CDataFairy<CCalibrator2DConfig> {
 public:
  CCalibrator2DConfig() = default;

  // The generic forms, without an empty top-level "FixPointHelper".
  CData ToCData(const AFairyAccessFilter& filter) const override;
  CData ToCDataWithOptions(const AFairyAccessFilter& filter) const override;
  using CDataFairyBase::ToCData;

  CFairySimpleItem<int32_t> x0{this, 784, 563};                   // "X0Virtual"
  CFairySimpleItem<int32_t> y0{this, 794, 8755};                  // "Y0Virtual"
  CFairySimpleItem<int32_t> x1{this, 786, 8090};                  // "X1Virtual"
  CFairySimpleItem<int32_t> y1{this, 796, 9421};                  // "Y1Virtual"
  CFairySimpleItem<int32_t> x2{this, 788, 10342};                 // "X2Virtual"
  CFairySimpleItem<int32_t> y2{this, 798, 4864};                  // "Y2Virtual"
  CFairySimpleItem<int32_t> x3{this, 789, 5734};                  // "X3Virtual"
  CFairySimpleItem<int32_t> y3{this, 799, 4659};                  // "Y3Virtual"
  CFairySimpleItem<double> distance01{this, 139, 7.0};            // "Distance01"
  CFairySimpleItem<double> distance03{this, 140, 17.0};           // "Distance03"
  CMarkableItem<CFairyCData> fixPointHelper{this, 226, CData()};  // "FixPointHelper"
};

// A line segment: a bar's foot (0) and head (1), or a grid line.
class CCalibrator3DLineConfig : public CDataFairy<CCalibrator3DLineConfig> {
 public:
  CCalibrator3DLineConfig() = default;
  CFairySimpleItem<int32_t> x0{this, 784, 0};  // "X0Virtual"
  CFairySimpleItem<int32_t> y0{this, 794, 0};  // "Y0Virtual"
  CFairySimpleItem<int32_t> x1{this, 786, 0};  // "X1Virtual"
  CFairySimpleItem<int32_t> y1{this, 796, 0};  // "Y1Virtual"
};

class CCalibrator3DLinePoint : public CDataFairy<CCalibrator3DLinePoint> {
 public:
  CCalibrator3DLinePoint() = default;
  CFairySimpleItem<int32_t> x{this, 782, 0};  // "X"
  CFairySimpleItem<int32_t> y{this, 792, 0};  // "Y"
};

// The 2-D configuration with vertical bars of one known height.
class CCalibrator3DConfig : public CCalibrator2DConfig {
 public:
  CCalibrator3DConfig() = default;
  CFairyNestedArray<CCalibrator3DLineConfig> highs{this, 287};  // "Highs"
  CFairySimpleItem<double> highInMeter{this, 286, 2.0};         // "HighInMeter"
};

class CCalibrator3DInfoHorizon : public CDataFairy<CCalibrator3DInfoHorizon> {
 public:
  CCalibrator3DInfoHorizon(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairySimpleItem<int32_t> x{this, 791, 0};            // "XVirtual"
  CFairySimpleItem<int32_t> y{this, 801, 0};            // "YVirtual"
  CFairySimpleItem<double> directionX{this, 134, 0.0};  // "DirectionXVirtual"
  CFairySimpleItem<double> directionY{this, 135, 0.0};  // "DirectionYVirtual"
};

class CCalibrator3DInfoAdditionalPoints : public CDataFairy<CCalibrator3DInfoAdditionalPoints> {
 public:
  CCalibrator3DInfoAdditionalPoints(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairyNestedArray<CCalibrator3DLinePoint> points{this, 530};  // "Points"
};

class CCalibrator3DInfoPlane : public CDataFairy<CCalibrator3DInfoPlane> {
 public:
  CCalibrator3DInfoPlane(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairyNestedArray<CCalibrator3DLineConfig> xLines{this, 790};  // "XLines"
  CFairyNestedArray<CCalibrator3DLineConfig> yLines{this, 800};  // "YLines"
  CCalibrator3DInfoAdditionalPoints additionalPoints{this, 9};   // "AdditionalPoints"
};

class CCalibrator3DInfoGrid : public CDataFairy<CCalibrator3DInfoGrid> {
 public:
  CCalibrator3DInfoGrid(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CCalibrator3DInfoPlane plane0{this, 526};                 // "Plane0"
  CCalibrator3DInfoPlane plane1{this, 527};                 // "Plane1"
  CFairySimpleItem<double> distanceXMeter{this, 141, 0.0};  // "DistanceXMeter"
  CFairySimpleItem<double> distanceYMeter{this, 142, 0.0};  // "DistanceYMeter"
};

// The calibration result: success, the valid area, the horizon and the grid.
class CCalibrator3DInfo : public CDataFairy<CCalibrator3DInfo> {
 public:
  CCalibrator3DInfo() = default;
  CFairySimpleItem<bool> success{this, 684, false};  // "Success"
  CMaskArray validAreas{this, 745};                  // "ValidAreas"
  CCalibrator3DInfoHorizon horizon{this, 294};       // "Horizon"
  CCalibrator3DInfoGrid grid{this, 274};             // "Grid"
};

}  // namespace zqlib
