#pragma once
// The second-generation overlays' common ground: the head every such result
// carries (version, prediction flag, resolution, alarm percentage and the
// alarm colours it gives), the overlay base that embeds the device's own
// on-screen display when the result carries one, and the display settings a
// host hands to an overlay.
#include <cstdint>
#include <memory>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

class IZQTorvikOSD;

// none + p x (full - none) per channel, p = AAlarmPercent / 100 as Single and
// the sum in Double; not clamped, so percentages outside 0..100 run past the
// two colours.
D3DCOLORVALUE AlarmPercentColor(double AAlarmPercent, const D3DXVECTOR4& ANone, const D3DXVECTOR4& AFull);
// ColorValueToARGB of the four channels.
uint32_t ColorValueToARGB(const D3DCOLORVALUE& AColor);

class TZQTorvikMotionInfoData : public TZQMotionInfoData {
 public:
  // Data: the result's "Data" subtree; null leaves every field zero.
  TZQTorvikMotionInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  int32_t Version() const { return FVersion; }
  bool Predicted() const { return FPredicted; }
  const TSize& Resolution() const { return FResolution; }
  double AlarmPercent() const { return FAlarmPercent; }
  const D3DCOLORVALUE& AlarmColor() const { return FAlarmColor; }
  const D3DCOLORVALUE& AlarmBorderColor() const { return FAlarmBorderColor; }

 protected:
  int32_t FVersion = 0;
  bool FPredicted = false;
  TSize FResolution;
  D3DCOLORVALUE FAlarmColor;
  double FAlarmPercent = 0;
  D3DCOLORVALUE FAlarmBorderColor;
};

// Per-detector display settings. A host passes its own descendant; the
// overlays read the flags of the descendant shapes their units declare.
class TZQBaseDisplayDetectorSettings : public TObject {
 public:
  // A new empty tree.
  virtual IZQDataPtr SaveToZQData();
  virtual void LoadFromZQData(const IZQDataPtr& AData);
};

class IZQTorvikMotionInfo : public virtual IZQMotionInfo {
 public:
  // The embedded device on-screen display; null when the result had none.
  virtual std::shared_ptr<IZQTorvikOSD> GetTorvikOSDInfo() = 0;
  // Null changes nothing.
  virtual void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) = 0;
};

class TZQTorvikMotionInfo : public TZQMotionInfo, public virtual IZQTorvikMotionInfo {
 public:
  // Data: the whole result item (null allowed).
  TZQTorvikMotionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQTorvikMotionInfo() override;

  std::shared_ptr<IZQTorvikOSD> GetTorvikOSDInfo() override { return FTorvikOSDInfo; }
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override = 0;

 protected:
  std::shared_ptr<IZQTorvikOSD> FTorvikOSDInfo;
};

}  // namespace duzudora
