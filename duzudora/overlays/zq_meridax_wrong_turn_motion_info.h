#pragma once
// The traffic detector's overlay for a wrong turn, drawn as the line groups of the multi-tripwire.
#include <string>

#include "duzudora/overlays/zq_meridax_multi_tripwire_motion_info.h"
#include "duzudora/overlays/zq_meridax_thin_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxWrongTurnInfoData : public TZQMeridaxMultiTripwireInfoData {
 public:
  using TZQMeridaxMultiTripwireInfoData::TZQMeridaxMultiTripwireInfoData;
};

class IZQMeridaxWrongTurnInfo : public virtual IZQMeridaxMultiTripwireInfo {};

class TZQMeridaxWrongTurnInfo
    : public TZQMeridaxThinInfo<TZQMeridaxMultiTripwireInfo, TZQMeridaxWrongTurnInfoData>,
      public virtual IZQMeridaxWrongTurnInfo {
 public:
  using TInterface = IZQMeridaxWrongTurnInfo;
  TZQMeridaxWrongTurnInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorWrongTurnv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
