#pragma once
// The second-generation tripwire: a polyline whose crossed segments show
// red, its forbidden crossing direction, extra rectangles of descendants and
// the tracker figures the detector names.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"
#include "duzudora/paper/zq_paper_tripwire.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_directx_types.h"

namespace duzudora {

class TZQTorvikTripwireInfoData : public TZQTorvikTrackerBaseMotionInfoData {
 public:
  // Data: the result's "Data" subtree (null reads as empty).
  TZQTorvikTripwireInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionDetectorClassName() { return "AlarmDetectorTripwirev20"; }

  // The polyline in virtual coordinates: "Lines" items give one point more.
  const std::vector<TPoint>& Mask() const { return FMask; }
  std::vector<TRect> GetRects() const { return FRects; }
  // One per point of the polyline.
  const TZQColorArray& LineColors() const { return FLineColors; }
  int32_t TripCountLeft() const { return FTripCountLeft; }
  int32_t TripCountRight() const { return FTripCountRight; }
  TZQTripWireForbieddenDirection ForbiddenDirection() const { return FForbiddenDirection; }

 protected:
  std::vector<TPoint> FMask;
  std::vector<TRect> FRects;
  TZQColorArray FLineColors;
  int32_t FTripCountLeft = 0;
  int32_t FTripCountRight = 0;
  TZQTripWireForbieddenDirection FForbiddenDirection = TZQTripWireForbieddenDirection::twfBoth;
};

// The shape of the host's tripwire display settings: the tracker-based
// flags, then whether the forbidden directions show.
class TZQTorvikTripwireDisplayDetectorSettings : public TZQTrackerBasedDisplayDetectorSettings {
 public:
  bool ShowForbiddenDirections = false;
};

class IZQTorvikTripwireInfo : public virtual IZQTorvikTrackerBaseMotionInfo {
 public:
  // The polyline's bound in virtual coordinates; false, ABound untouched,
  // below two points.
  virtual bool GetLineBound(TZQDXRect& ABound) = 0;
};

class TZQTorvikTripwireInfo : public TZQTorvikTrackerBaseMotionInfo, public virtual IZQTorvikTripwireInfo {
 public:
  using TInterface = IZQTorvikTripwireInfo;
  // Data: the whole result item; null makes no data object (descendants make
  // their own), and such an overlay draws nothing but has an all-zero bound.
  TZQTorvikTripwireInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQTorvikTripwireInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorTripwirev20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  TZQTorvikTripwireInfoData* GetData() override { return FData.get(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  TZQDXRect GetMaskBound() override;
  bool GetLineBound(TZQDXRect& ABound) override;
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override;

  bool ShowForbiddenDirections() const { return FShowForbiddenDirections; }
  bool ShowCounters() const { return FShowCounters; }

 protected:
  std::string FRTLName;
  std::string FLTRName;
  bool FShowCounters = false;
  std::unique_ptr<TZQTorvikTripwireInfoData> FData;
  bool FShowForbiddenDirections = true;
};

}  // namespace duzudora
