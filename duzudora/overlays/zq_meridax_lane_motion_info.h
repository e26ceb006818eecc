#pragma once
// The traffic detector's overlay for a lane, striped like the emergency lane.
#include <string>

#include "duzudora/overlays/zq_meridax_emergency_lane_motion_info.h"
#include "duzudora/overlays/zq_meridax_thin_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxLaneInfoData : public TZQMeridaxEmergencyLaneInfoData {
 public:
  using TZQMeridaxEmergencyLaneInfoData::TZQMeridaxEmergencyLaneInfoData;
};

class IZQMeridaxLaneInfo : public virtual IZQMeridaxEmergencyLaneInfo {};

class TZQMeridaxLaneInfo : public TZQMeridaxThinInfo<TZQMeridaxEmergencyLaneInfo, TZQMeridaxLaneInfoData>,
                           public virtual IZQMeridaxLaneInfo {
 public:
  using TInterface = IZQMeridaxLaneInfo;
  TZQMeridaxLaneInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorLanev20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
