#pragma once
// The traffic detector's overlay for a traffic line, drawn as the tripwire.
#include <string>

#include "duzudora/overlays/zq_meridax_thin_info.h"
#include "duzudora/overlays/zq_torvik_tripwire_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxTrafficLineInfoData : public TZQTorvikTripwireInfoData {
 public:
  using TZQTorvikTripwireInfoData::TZQTorvikTripwireInfoData;
};

class IZQMeridaxTrafficLineInfo : public virtual IZQTorvikTripwireInfo {};

class TZQMeridaxTrafficLineInfo
    : public TZQMeridaxThinInfo<TZQTorvikTripwireInfo, TZQMeridaxTrafficLineInfoData>,
      public virtual IZQMeridaxTrafficLineInfo {
 public:
  using TInterface = IZQMeridaxTrafficLineInfo;
  TZQMeridaxTrafficLineInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorTrafficLinev20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
