/*
 * Keeps parsing apart from drawing: a data object reads the detector's result in its constructor
 * and has no setters, and the overlay owns that object and draws from it. The overlay hands the
 * data out by const reference only.
 */
#pragma once
// The crowd detector's overlay: every watched area filled and bordered in
// the colour of the degree of alarm.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_motion_info.h"

namespace duzudora {

class TZQCrowdInfoData : public TZQMotionInfoData {
 public:
  // Data must not be null, as the initialiser list reads from it at once.
  explicit TZQCrowdInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorCrowd"; }

  const TZQMask& Areas() const { return FAreas; }
  // LerpAlarmColor of the degree, NaN included.
  uint32_t Color() const { return FColor; }
  bool Detected() const { return FDetected; }
  int32_t AreaPercent() const { return FAreaPercent; }
  double AlarmPercent() const { return FAlarmPercent; }

 private:
  // Still in virtual coordinates; they are mapped to the screen at each draw.
  TZQMask FAreas;
  // Set in the constructor's body: FAlarmPercent is declared later and so is initialised after
  // this field.
  uint32_t FColor = 0;
  bool FDetected = false;
  int32_t FAreaPercent = 0;
  double FAlarmPercent = 0;
};

class IZQCrowdInfo : public virtual IZQMotionInfo {};

class TZQCrowdInfo : public TZQMotionInfo, public virtual IZQCrowdInfo {
 public:
  using TInterface = IZQCrowdInfo;
  TZQCrowdInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorCrowd"; }
  static TGUID GetInterfaceID() {
    return {0xCD401E8Du, 0x3998u, 0x4086u, {0xB0, 0x85, 0x34, 0x72, 0xF5, 0x6A, 0x68, 0x5F}};
  }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;

  const TZQCrowdInfoData& Data() const { return *FData; }

 private:
  // Made in the constructor and not replaced later, so Draw uses it without a test.
  std::unique_ptr<TZQCrowdInfoData> FData;
};

}  // namespace duzudora
