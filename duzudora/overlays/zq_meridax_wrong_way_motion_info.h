#pragma once
// The traffic detector's overlay for a wrong-way zone, drawn as the direction zone.
#include <string>

#include "duzudora/overlays/zq_meridax_thin_info.h"
#include "duzudora/overlays/zq_torvik_direction_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxWrongWayInfoData : public TZQTorvikDirectionInfoData {
 public:
  using TZQTorvikDirectionInfoData::TZQTorvikDirectionInfoData;
};

class IZQMeridaxWrongWayInfo : public virtual IZQTorvikDirectionInfo {};

class TZQMeridaxWrongWayInfo : public TZQMeridaxThinInfo<TZQTorvikDirectionInfo, TZQMeridaxWrongWayInfoData>,
                               public virtual IZQMeridaxWrongWayInfo {
 public:
  using TInterface = IZQMeridaxWrongWayInfo;
  TZQMeridaxWrongWayInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorWrongWayv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
