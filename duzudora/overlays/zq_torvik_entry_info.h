#pragma once
// The second-generation entry and intelligent-motion detectors: a zone in
// the colours of the detector's alarm, the zone's crossed edges and the
// tracker figures the detector names. Also the zone drawing the direction
// overlay shares with them.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

class TZQVirtualPaper;

// ---- the zone drawing of the family ----------------------------------------------

// The zone's fill and border: the data's alarm colours as ARGB.
uint32_t TorvikZoneColor(const TZQTorvikMotionInfoData& AData);
uint32_t TorvikZoneBorderColor(const TZQTorvikMotionInfoData& AData);
// Every polygon of AMask onto APaper in the zone colours of AData; the
// polygons on the screen.
TZQMask AddTorvikZone(TZQVirtualPaper& APaper, const TZQMask& AMask, const TZQTorvikMotionInfoData& AData,
                      const TZQMotionInfoRenderingData& ARenderData, TZQDirectX& ADirectX);
// Edge k of the first screen polygon (point k to point k + 1, the last
// point's edge closing on point 0) in red for each listed k; indexes
// outside the polygon's points come from the camera unchecked and are
// skipped.
void AddCrossedEdges(TZQVirtualPaper& APaper, const TZQMask& AScreenMask, std::span<const int32_t> AIndexes);
// The frame of the family's Draw: when AInfo shows its mask, a display-only
// paper over the panel that AAddToPaper fills and that is then painted;
// then, unless only the mask is asked for, AInfo's figures. Texture none and
// alpha test off; a painted zone leaves alpha blending off, a hidden one
// leaves it on.
void DrawTorvikZoneOverlay(TZQTorvikTrackerBaseMotionInfo& AInfo, TZQDirectX& ADirectX,
                           const TZQMotionInfoRenderingData& ARenderData,
                           const std::function<void(TZQVirtualPaper&)>& AAddToPaper);

// ---- data ------------------------------------------------------------------------

class TZQTorvikEntryInfoData : public TZQTorvikTrackerBaseMotionInfoData {
 public:
  // Data: the result's "Data" subtree (null reads as empty).
  TZQTorvikEntryInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionDetectorClassName() { return "AlarmDetectorEntryv20"; }

  // Virtual coordinates.
  const TZQMask& Mask() const { return FMask; }
  // As sent: not checked against the mask.
  const std::vector<int32_t>& CrossedLines() const { return FCrossedLines; }

 protected:
  TZQMask FMask;
  std::vector<int32_t> FCrossedLines;
};

// Every Integer item of AList ("IndexesOfCrossedLines").
std::vector<int32_t> ReadCrossedLines(const IZQDataPtr& AList);

class TZQTorvikIMInfoData : public TZQTorvikEntryInfoData {
 public:
  using TZQTorvikEntryInfoData::TZQTorvikEntryInfoData;
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorIntelligentMotionv20"; }
};

// ---- overlays --------------------------------------------------------------------

class IZQTorvikEntryInfo : public virtual IZQTorvikTrackerBaseMotionInfo {};

class TZQTorvikEntryInfo : public TZQTorvikTrackerBaseMotionInfo, public virtual IZQTorvikEntryInfo {
 public:
  using TInterface = IZQTorvikEntryInfo;
  // Data: the whole result item.
  TZQTorvikEntryInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQTorvikEntryInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorEntryv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  TZQTorvikEntryInfoData* GetData() override { return FData.get(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  TZQDXRect GetMaskBound() override;

 protected:
  std::unique_ptr<TZQTorvikEntryInfoData> FData;
};

class IZQTorvikIMInfo : public virtual IZQTorvikTrackerBaseMotionInfo {};

class TZQTorvikIMInfo : public TZQTorvikTrackerBaseMotionInfo, public virtual IZQTorvikIMInfo {
 public:
  using TInterface = IZQTorvikIMInfo;
  // Data: the whole result item; null makes no data object (descendants make
  // their own), and such an overlay draws nothing but has an all-zero bound.
  TZQTorvikIMInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQTorvikIMInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorIntelligentMotionv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  TZQTorvikIMInfoData* GetData() override { return FData.get(); }
  // The zone filled through the device's stripe texture when UseStripTexture.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  TZQDXRect GetMaskBound() override;

  bool UseStripTexture() const { return FUseStripTexture; }

 protected:
  std::unique_ptr<TZQTorvikIMInfoData> FData;
  bool FUseStripTexture = false;
};

}  // namespace duzudora
