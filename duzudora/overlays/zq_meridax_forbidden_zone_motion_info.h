#pragma once
// The traffic detector's overlay for a forbidden zone, filled with the traffic stripes.
#include <string>

#include "duzudora/overlays/zq_meridax_thin_info.h"
#include "duzudora/overlays/zq_torvik_entry_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxForbiddenZoneInfoData : public TZQTorvikIMInfoData {
 public:
  using TZQTorvikIMInfoData::TZQTorvikIMInfoData;
};

class IZQMeridaxForbiddenZoneInfo : public virtual IZQTorvikIMInfo {};

class TZQMeridaxForbiddenZoneInfo
    : public TZQMeridaxThinInfo<TZQTorvikIMInfo, TZQMeridaxForbiddenZoneInfoData>,
      public virtual IZQMeridaxForbiddenZoneInfo {
 public:
  using TInterface = IZQMeridaxForbiddenZoneInfo;
  TZQMeridaxForbiddenZoneInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorForbiddenZonev20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
