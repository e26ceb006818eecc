#pragma once
// The disappear detector's overlay: the watched areas, the first in the
// colour of the degree of alarm, and a note when the picture is too dark for
// the detector.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_motion_info.h"

namespace duzudora {

class TZQDisappearInfoData : public TZQMotionInfoData {
 public:
  explicit TZQDisappearInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorDisappear"; }

  const TZQMask& Areas() const { return FAreas; }
  // LerpAlarmColor of the degree, NaN included.
  uint32_t Color() const { return FColor; }
  bool Detected() const { return FDetected; }
  bool LowLight() const { return FLowLight; }
  int32_t ObjLight() const { return FObjLight; }
  double DetectPrecent() const { return FAlarmPrecent; }

 private:
  TZQMask FAreas;
  uint32_t FColor = 0;
  bool FDetected = false;
  bool FLowLight = false;
  int32_t FObjLight = 0;
  double FAlarmPrecent = 0;
};

// The low-light note of a received light level, in two lines.
std::string LowLightText(int32_t AObjLight);

class IZQDisappearInfo : public virtual IZQMotionInfo {};

class TZQDisappearInfo : public TZQMotionInfo, public virtual IZQDisappearInfo {
 public:
  using TInterface = IZQDisappearInfo;
  TZQDisappearInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorDisappear"; }
  static TGUID GetInterfaceID() {
    return {0x1F560AB1u, 0xF2A1u, 0x4A69u, {0xA0, 0x8B, 0xA9, 0xB7, 0x0B, 0xD0, 0x80, 0xA0}};
  }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  // The low-light note is centred on the first area's bound, on the point
  // (0, 0) when there is no area.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;

  const TZQDisappearInfoData& Data() const { return *FData; }

 private:
  std::unique_ptr<TZQDisappearInfoData> FData;
};

}  // namespace duzudora
