#pragma once
// The pattern of the traffic overlays that reuse a second-generation overlay
// whole and differ only in registry key, interface and data class: the base
// is built without a result (so it parses nothing and embeds no device
// display), then the overlay's own data is read from the result's "Data".
#include <memory>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_motion_info.h"

namespace duzudora {

template <class TBase, class TData>
class TZQMeridaxThinInfo : public TBase {
 public:
  // Without Data no data object is made, as with the bases.
  TZQMeridaxThinInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
      : TBase(nullptr, nullptr) {
    if (Data) this->FData = std::make_unique<TData>(ResultData(Data), ASourceVideoFrame);
  }
};

}  // namespace duzudora
