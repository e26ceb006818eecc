#pragma once
// The traffic detector's overlay for a U-turn, drawn as the tripwire.
#include <string>

#include "duzudora/overlays/zq_meridax_thin_info.h"
#include "duzudora/overlays/zq_torvik_tripwire_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxUTurnInfoData : public TZQTorvikTripwireInfoData {
 public:
  using TZQTorvikTripwireInfoData::TZQTorvikTripwireInfoData;
};

class IZQMeridaxUTurnInfo : public virtual IZQTorvikTripwireInfo {};

class TZQMeridaxUTurnInfo : public TZQMeridaxThinInfo<TZQTorvikTripwireInfo, TZQMeridaxUTurnInfoData>,
                            public virtual IZQMeridaxUTurnInfo {
 public:
  using TInterface = IZQMeridaxUTurnInfo;
  TZQMeridaxUTurnInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorUTurnv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
