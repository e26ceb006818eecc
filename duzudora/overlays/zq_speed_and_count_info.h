#pragma once
// The speed-and-count detector's overlay: a text of counts and speeds at the
// top of the panel, the detector's two calibration lines as a perspective
// direction, and up to two bar graphs of recent values in the panel's
// bottom-right corner with the result's hills marked on them.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

class TZQSpeedAndCountInfoData : public TZQMotionInfoData {
 public:
  // Start and end, in the graph's time unit.
  struct THill {
    int64_t FTimeStamp0 = 0;
    int64_t FTimeStamp1 = 0;
  };
  struct TSpeedAdditionalInfo {
    std::vector<THill> FHillTimeStamps;
    int64_t FDifferenceTimeMsec = 0;
  };
  struct TGraph {
    std::vector<uint8_t> FValues;  // one per time step
    double FAspect = 0;            // 100 over the number of values; 0 without values
    int64_t FEndTime = 0;
    int64_t FStartTime = 0;
  };
  struct TLine {
    TPoint FStart, FEnd;  // virtual
    int32_t FThicknessVirtual = 0;
  };

  explicit TZQSpeedAndCountInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorSpeedAndCount"; }

  // The text shown at the top of the panel.
  std::string InfoText() const;

  int32_t FCount = 0;
  std::vector<TLine> FLines;
  std::vector<TGraph> FGraphs;
  std::string FObjectType = "?";
  double FObjectLength = 0;
  double FSpeedKmPerH = -1;
  double FVehicleLength = 0;
  double FSynSpeedKmPerH = 0;
  int32_t FTimeWindowInSec = 0;
  bool FShowAdvancedInfo = false;
  std::string FSpeedDetectorStatus;
  TSpeedAdditionalInfo FSpeedAdditionalInfo;
  TSpeedAdditionalInfo FSynSpeedAdditionalInfo;
  int32_t FObjectCountPerTimeWindow = 0;
  double FAvgSpeedPerTimeWindowKmPerH = 0;
  std::string FObjectCounterDetectorStatus;
};

// "DifferenceTimeMsec" first, then the hills' start and end by position.
void ReadSpeedAdditionalInfo(TZQSpeedAndCountInfoData::TSpeedAdditionalInfo& AInfo, const IZQDataPtr& AData);
// "ValuesByTime": the values from "Data", which must be its first item.
void ReadGraph(TZQSpeedAndCountInfoData::TGraph& AGraph, const IZQDataPtr& AData);
// The graph's bars on a texture of its own stretched over ARect, the hills
// as lines near its top (the first red, the others blue) and a grey frame.
// Nothing for a graph without values or when its texture cannot be made;
// no hills when its start and end times are equal.
void DrawGraph(const TZQSpeedAndCountInfoData::TGraph& AGraph, TZQDirectX& DirectX, const TZQDXRect& ARect,
               std::span<const TZQSpeedAndCountInfoData::THill> AHills);

class IZQSpeedAndCountInfo : public virtual IZQMotionInfo {
 public:
  virtual void DrawCalibrationData(bool ADraw) = 0;
};

class TZQSpeedAndCountInfo : public TZQMotionInfo, public IZQSpeedAndCountInfo {
 public:
  using TInterface = IZQSpeedAndCountInfo;
  TZQSpeedAndCountInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorSpeedAndCount"; }
  static TGUID GetInterfaceID() {
    return {0x7F4DA1C2u, 0xFABFu, 0x49D2u, {0xA0, 0x65, 0x0F, 0x0A, 0x12, 0xBA, 0x65, 0xD1}};
  }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  // False leaves out only the calibration lines.
  void DrawCalibrationData(bool ADraw) override { FDrawCalibrationData = ADraw; }

 private:
  std::unique_ptr<TZQSpeedAndCountInfoData> FData;
  bool FDrawCalibrationData = true;
};

}  // namespace duzudora
