#pragma once
// The traffic detector's overlay for a traffic-flow lane, in plain alarm colours.
#include <string>

#include "duzudora/overlays/zq_meridax_lane_motion_info.h"
#include "duzudora/overlays/zq_meridax_thin_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxTrafficFlowInfoData : public TZQMeridaxLaneInfoData {
 public:
  using TZQMeridaxLaneInfoData::TZQMeridaxLaneInfoData;
};

class IZQMeridaxTrafficFlowInfo : public virtual IZQMeridaxLaneInfo {};

class TZQMeridaxTrafficFlowInfo
    : public TZQMeridaxThinInfo<TZQMeridaxLaneInfo, TZQMeridaxTrafficFlowInfoData>,
      public virtual IZQMeridaxTrafficFlowInfo {
 public:
  using TInterface = IZQMeridaxTrafficFlowInfo;
  TZQMeridaxTrafficFlowInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorTrafficFlowv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
