#pragma once
// The multi-tripwire detector's result: several tripwire polylines, each
// with its segments coloured by whether they were crossed and, on request,
// its sequence number, and the tracked figures.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_directx_types.h"

namespace duzudora {

class TZQMeridaxMultiTripwireInfoData : public TZQTorvikTrackerBaseMotionInfoData {
 public:
  // One line group.
  struct TTripwire {
    std::vector<TPoint> FLines;  // virtual coordinates
    TZQColorArray FLineColors;   // one per point
    int32_t FSequenceNumber = 0;
  };

  // Data: the result's "Data" subtree; null reads as empty.
  TZQMeridaxMultiTripwireInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionDetectorClassName() { return "AlarmDetectorMultiTripwirev20"; }

  const std::vector<TTripwire>& LineGroup() const { return FLineGroup; }

 private:
  std::vector<TTripwire> FLineGroup;
};

// The shape of the host's multi-tripwire display settings: the tracker-based
// flags, then this one.
class TZQMultiTripwireDisplayDetectorSettings : public TZQTrackerBasedDisplayDetectorSettings {
 public:
  bool ShowSequenceNumbers = false;
};

class IZQMeridaxMultiTripwireInfo : public virtual IZQTorvikTrackerBaseMotionInfo {};

class TZQMeridaxMultiTripwireInfo : public TZQTorvikTrackerBaseMotionInfo,
                                    public virtual IZQMeridaxMultiTripwireInfo {
 public:
  using TInterface = IZQMeridaxMultiTripwireInfo;

  // Data: the whole result item; null makes no data object.
  TZQMeridaxMultiTripwireInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQMeridaxMultiTripwireInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorMultiTripwirev20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  // Painted lines leave alpha blending off; hidden ones leave it on.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override;
  TZQTorvikTrackerBaseMotionInfoData* GetData() override { return FData.get(); }

  bool ShowSequenceNumbers() const { return FShowSequenceNumbers; }

 protected:
  // For descendant overlays: their own data object in place of one parsed
  // here, and no embedded on-screen display.
  explicit TZQMeridaxMultiTripwireInfo(std::unique_ptr<TZQMeridaxMultiTripwireInfoData> AData);

  std::unique_ptr<TZQMeridaxMultiTripwireInfoData> FData;
  bool FShowSequenceNumbers = false;
};

}  // namespace duzudora
