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

  CFairySimpleItem<int32_t> x0{this, TokenId("X0Virtual"), 563};
  CFairySimpleItem<int32_t> y0{this, TokenId("Y0Virtual"), 8755};
  CFairySimpleItem<int32_t> x1{this, TokenId("X1Virtual"), 8090};
  CFairySimpleItem<int32_t> y1{this, TokenId("Y1Virtual"), 9421};
  CFairySimpleItem<int32_t> x2{this, TokenId("X2Virtual"), 10342};
  CFairySimpleItem<int32_t> y2{this, TokenId("Y2Virtual"), 4864};
  CFairySimpleItem<int32_t> x3{this, TokenId("X3Virtual"), 5734};
  CFairySimpleItem<int32_t> y3{this, TokenId("Y3Virtual"), 4659};
  CFairySimpleItem<double> distance01{this, TokenId("Distance01"), 7.0};
  CFairySimpleItem<double> distance03{this, TokenId("Distance03"), 17.0};
  CMarkableItem<CFairyCData> fixPointHelper{this, TokenId("FixPointHelper"), CData()};
};

// A line segment: a bar's foot (0) and head (1), or a grid line.
class CCalibrator3DLineConfig : public CDataFairy<CCalibrator3DLineConfig> {
 public:
  CCalibrator3DLineConfig() = default;
  CFairySimpleItem<int32_t> x0{this, TokenId("X0Virtual"), 0};
  CFairySimpleItem<int32_t> y0{this, TokenId("Y0Virtual"), 0};
  CFairySimpleItem<int32_t> x1{this, TokenId("X1Virtual"), 0};
  CFairySimpleItem<int32_t> y1{this, TokenId("Y1Virtual"), 0};
};

class CCalibrator3DLinePoint : public CDataFairy<CCalibrator3DLinePoint> {
 public:
  CCalibrator3DLinePoint() = default;
  CFairySimpleItem<int32_t> x{this, TokenId("X"), 0};
  CFairySimpleItem<int32_t> y{this, TokenId("Y"), 0};
};

// The 2-D configuration with vertical bars of one known height.
class CCalibrator3DConfig : public CCalibrator2DConfig {
 public:
  CCalibrator3DConfig() = default;
  CFairyNestedArray<CCalibrator3DLineConfig> highs{this, TokenId("Highs")};
  CMarkableItem<CFairySimpleItem<double>> highInMeter{this, TokenId("HighInMeter"), 2.0};
};

class CCalibrator3DInfoHorizon : public CDataFairy<CCalibrator3DInfoHorizon> {
 public:
  CCalibrator3DInfoHorizon(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairySimpleItem<int32_t> x{this, TokenId("XVirtual"), 0};
  CFairySimpleItem<int32_t> y{this, TokenId("YVirtual"), 0};
  CFairySimpleItem<double> directionX{this, TokenId("DirectionXVirtual"), 0.0};
  CFairySimpleItem<double> directionY{this, TokenId("DirectionYVirtual"), 0.0};
};

class CCalibrator3DInfoAdditionalPoints : public CDataFairy<CCalibrator3DInfoAdditionalPoints> {
 public:
  CCalibrator3DInfoAdditionalPoints(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairyNestedArray<CCalibrator3DLinePoint> points{this, TokenId("Points")};
};

class CCalibrator3DInfoPlane : public CDataFairy<CCalibrator3DInfoPlane> {
 public:
  CCalibrator3DInfoPlane(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CFairyNestedArray<CCalibrator3DLineConfig> xLines{this, TokenId("XLines")};
  CFairyNestedArray<CCalibrator3DLineConfig> yLines{this, TokenId("YLines")};
  CCalibrator3DInfoAdditionalPoints additionalPoints{this, TokenId("AdditionalPoints")};
};

class CCalibrator3DInfoGrid : public CDataFairy<CCalibrator3DInfoGrid> {
 public:
  CCalibrator3DInfoGrid(ACDataFairy* owner, Token token) : CDataFairy(owner, token) {}
  CCalibrator3DInfoPlane plane0{this, TokenId("Plane0")};
  CCalibrator3DInfoPlane plane1{this, TokenId("Plane1")};
  CFairySimpleItem<double> distanceXMeter{this, TokenId("DistanceXMeter"), 0.0};
  CFairySimpleItem<double> distanceYMeter{this, TokenId("DistanceYMeter"), 0.0};
};

// The calibration result: success, the valid area, the horizon and the grid.
class CCalibrator3DInfo : public CDataFairy<CCalibrator3DInfo> {
 public:
  CCalibrator3DInfo() = default;
  CFairySimpleItem<bool> success{this, TokenId("Success"), false};
  CMaskArray validAreas{this, TokenId("ValidAreas")};
  CCalibrator3DInfoHorizon horizon{this, TokenId("Horizon")};
  CCalibrator3DInfoGrid grid{this, TokenId("Grid")};
};

}  // namespace zqlib
