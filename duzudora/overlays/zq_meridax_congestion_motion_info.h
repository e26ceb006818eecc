#pragma once
// The traffic detector's overlay for a congestion zone, drawn as the stolen-object zone.
#include <string>

#include "duzudora/overlays/zq_cover_info.h"
#include "duzudora/overlays/zq_meridax_thin_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxCongestionInfoData : public TZQStolenObjectInfoData {
 public:
  using TZQStolenObjectInfoData::TZQStolenObjectInfoData;
};

class IZQMeridaxCongestionInfo : public virtual IZQStolenObjectInfo {};

class TZQMeridaxCongestionInfo : public TZQMeridaxThinInfo<TZQStolenObjectInfo, TZQMeridaxCongestionInfoData>,
                                 public virtual IZQMeridaxCongestionInfo {
 public:
  using TInterface = IZQMeridaxCongestionInfo;
  TZQMeridaxCongestionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorCongestionv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
