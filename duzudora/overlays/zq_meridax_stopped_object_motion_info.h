#pragma once
// The traffic stopped-object detector's overlay: its zones in the result's
// alarm colours and the tracker figures it names.
#include <memory>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

class TZQMeridaxStoppedObjectInfoData : public TZQTorvikTrackerBaseMotionInfoData {
 public:
  // Data: the result's "Data" subtree.
  TZQMeridaxStoppedObjectInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionDetectorClassName() { return "AlarmDetectorStoppedObjectv20"; }
  const TZQMask& Mask() const { return FMask; }

 private:
  TZQMask FMask;
};

class IZQMeridaxStoppedObjectInfo : public virtual IZQTorvikTrackerBaseMotionInfo {};

class TZQMeridaxStoppedObjectInfo : public TZQTorvikTrackerBaseMotionInfo,
                                    public virtual IZQMeridaxStoppedObjectInfo {
 public:
  using TInterface = IZQMeridaxStoppedObjectInfo;
  // Without Data no data object is made.
  TZQMeridaxStoppedObjectInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQMeridaxStoppedObjectInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorStoppedObjectv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  // The zone (when shown), then the figures unless only the mask is asked
  // for. A painted zone leaves alpha blending off, a hidden one leaves it on.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  TZQDXRect GetMaskBound() override;
  TZQMeridaxStoppedObjectInfoData* GetData() override { return FData.get(); }

 private:
  std::unique_ptr<TZQMeridaxStoppedObjectInfoData> FData;
};

}  // namespace duzudora
