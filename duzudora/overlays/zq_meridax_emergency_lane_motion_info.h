#pragma once
// The traffic detector's overlay for an emergency lane, its zone filled with the traffic stripes.
#include <string>

#include "duzudora/overlays/zq_meridax_thin_info.h"
#include "duzudora/overlays/zq_torvik_entry_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxEmergencyLaneInfoData : public TZQTorvikIMInfoData {
 public:
  using TZQTorvikIMInfoData::TZQTorvikIMInfoData;
};

class IZQMeridaxEmergencyLaneInfo : public virtual IZQTorvikIMInfo {};

class TZQMeridaxEmergencyLaneInfo
    : public TZQMeridaxThinInfo<TZQTorvikIMInfo, TZQMeridaxEmergencyLaneInfoData>,
      public virtual IZQMeridaxEmergencyLaneInfo {
 public:
  using TInterface = IZQMeridaxEmergencyLaneInfo;
  TZQMeridaxEmergencyLaneInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorEmergencyLanev20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
