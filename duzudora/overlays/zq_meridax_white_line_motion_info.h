#pragma once
// The traffic detector's overlay for a white-line violation, drawn as the tripwire.
#include <string>

#include "duzudora/overlays/zq_meridax_thin_info.h"
#include "duzudora/overlays/zq_torvik_tripwire_info.h"

namespace duzudora {

// Read as its base reads; answers the base's detector key.
class TZQMeridaxWhiteLineInfoData : public TZQTorvikTripwireInfoData {
 public:
  using TZQTorvikTripwireInfoData::TZQTorvikTripwireInfoData;
};

class IZQMeridaxWhiteLineInfo : public virtual IZQTorvikTripwireInfo {};

class TZQMeridaxWhiteLineInfo : public TZQMeridaxThinInfo<TZQTorvikTripwireInfo, TZQMeridaxWhiteLineInfoData>,
                                public virtual IZQMeridaxWhiteLineInfo {
 public:
  using TInterface = IZQMeridaxWhiteLineInfo;
  TZQMeridaxWhiteLineInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorWhiteLineViolationv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
