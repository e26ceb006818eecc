#pragma once
// The traffic detector's overlay for a stop violation, drawn as the tripwire.
#include <string>

#include "duzudora/overlays/zq_meridax_thin_info.h"
#include "duzudora/overlays/zq_torvik_tripwire_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxStopPlateInfoData : public TZQTorvikTripwireInfoData {
 public:
  using TZQTorvikTripwireInfoData::TZQTorvikTripwireInfoData;
};

class IZQMeridaxStopPlateInfo : public virtual IZQTorvikTripwireInfo {};

class TZQMeridaxStopPlateInfo : public TZQMeridaxThinInfo<TZQTorvikTripwireInfo, TZQMeridaxStopPlateInfoData>,
                                public virtual IZQMeridaxStopPlateInfo {
 public:
  using TInterface = IZQMeridaxStopPlateInfo;
  TZQMeridaxStopPlateInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorStopViolationv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
