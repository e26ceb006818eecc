#pragma once
// The second-generation direction detector: its zone in the colours of the
// detector's alarm, the alarm direction as an arrow with its tolerance, and
// the tracker figures the detector names.
#include <memory>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

class TZQTorvikDirectionInfoData : public TZQTorvikTrackerBaseMotionInfoData {
 public:
  // Data: the result's "Data" subtree (null reads as empty).
  TZQTorvikDirectionInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionDetectorClassName() { return "AlarmDetectorDirectionv20"; }

  // Virtual coordinates.
  const TZQMask& Mask() const { return FMask; }
  // The arrow's place in virtual coordinates; -1 in either: the panel's centre.
  const TPoint& Center() const { return FCenter; }
  // -1 when not sent, as is AlarmDirectionDeg: no arrow then.
  double DeltaDeg() const { return FDeltaDeg; }
  double AlarmDirectionDeg() const { return FAlarmDirectionDeg; }

 protected:
  TZQMask FMask;
  TPoint FCenter{-1, -1};
  double FDeltaDeg = -1;
  double FAlarmDirectionDeg = -1;
};

class IZQTorvikDirectionInfo : public virtual IZQTorvikTrackerBaseMotionInfo {};

class TZQTorvikDirectionInfo : public TZQTorvikTrackerBaseMotionInfo, public virtual IZQTorvikDirectionInfo {
 public:
  using TInterface = IZQTorvikDirectionInfo;
  // Data: the whole result item; null makes no data object (descendants make
  // their own), and such an overlay draws nothing but has an all-zero bound.
  TZQTorvikDirectionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQTorvikDirectionInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorDirectionv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  TZQTorvikDirectionInfoData* GetData() override { return FData.get(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  TZQDXRect GetMaskBound() override;

  bool ShowThreshold() const { return FShowThreshold; }
  bool ShowDirection() const { return FShowDirection; }

 protected:
  std::unique_ptr<TZQTorvikDirectionInfoData> FData;
  bool FShowThreshold = true;
  bool FShowDirection = true;
};

}  // namespace duzudora
