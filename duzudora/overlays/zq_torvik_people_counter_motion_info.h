#pragma once
// The second-generation people counter's overlay: the tripwire overlay fed
// with the two crossing counts, a counting line in place of the polyline and
// up to three rectangles.
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_torvik_tripwire_info.h"

namespace duzudora {

class TZQTorvikPeopleCounterInfoData : public TZQTorvikTripwireInfoData {
 public:
  // Data: the result's "Data" subtree (null reads as empty). The tripwire's
  // keys first, then the counter's.
  TZQTorvikPeopleCounterInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
};

class IZQTorvikPeopleCounterInfo : public virtual IZQTorvikTripwireInfo {};

class TZQTorvikPeopleCounterInfo : public TZQTorvikTripwireInfo, public virtual IZQTorvikPeopleCounterInfo {
 public:
  using TInterface = IZQTorvikPeopleCounterInfo;
  // As the tripwire is made (its device display too), with the counter's
  // data in place of the tripwire's.
  TZQTorvikPeopleCounterInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorPeopleCounterv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
