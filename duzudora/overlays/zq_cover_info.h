#pragma once
// The second-generation cover and stolen-object detectors' results: one
// zone each, drawn in the colours of how far the detector is into its alarm.
// The stolen-object overlay is also the base of overlays that bring data of
// their own.
#include <memory>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_simple_motion_info.h"
#include "duzudora/overlays/zq_torvik_motion_info.h"

namespace duzudora {

// The zone of "Masks" (Int16 arrays of x, y pairs, virtual coordinates).
class TZQTorvikZoneInfoData : public TZQTorvikMotionInfoData {
 public:
  TZQTorvikZoneInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  const TZQMask& Mask() const { return FMask; }

 private:
  TZQMask FMask;
};

class TZQCoverInfoData : public TZQTorvikZoneInfoData {
 public:
  using TZQTorvikZoneInfoData::TZQTorvikZoneInfoData;
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorCoverv20"; }
};

class TZQStolenObjectInfoData : public TZQTorvikZoneInfoData {
 public:
  using TZQTorvikZoneInfoData::TZQTorvikZoneInfoData;
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorStolenObjectv20"; }
};

class IZQCoverInfo : public virtual IZQTorvikMotionInfo {};
class IZQStolenObjectInfo : public virtual IZQTorvikMotionInfo {};

class TZQCoverInfo : public TZQTorvikMotionInfo, public virtual IZQCoverInfo {
 public:
  using TInterface = IZQCoverInfo;

  // Data: the whole result item (null gives empty data).
  TZQCoverInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQCoverInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorCoverv20"; }
  static TGUID GetInterfaceID();

  std::string GetClassName() override { return GetMotionInfoClassName(); }
  // The zone in the alarm colours.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  TZQDXRect GetMaskBound() override { return MaskBoundRect(FData->Mask()); }
  // Reads TZQMaskDisplayDetectorSettings.
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override;

  TZQCoverInfoData& Data() { return *FData; }
  bool ShowMask() const { return FShowMask; }

 private:
  std::unique_ptr<TZQCoverInfoData> FData;
  bool FShowMask = false;
};

class TZQStolenObjectInfo : public TZQTorvikMotionInfo, public virtual IZQStolenObjectInfo {
 public:
  using TInterface = IZQStolenObjectInfo;

  // Data: the whole result item. Null makes no data object: a descendant
  // brings its own; until then the overlay draws nothing and has no bound.
  TZQStolenObjectInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQStolenObjectInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorStolenObjectv20"; }
  static TGUID GetInterfaceID();

  std::string GetClassName() override { return GetMotionInfoClassName(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  TZQDXRect GetMaskBound() override;
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override;

  // Null while there is no data object.
  TZQStolenObjectInfoData* Data() { return FData.get(); }
  bool ShowMask() const { return FShowMask; }

 protected:
  std::unique_ptr<TZQStolenObjectInfoData> FData;
  bool FShowMask = false;
};

}  // namespace duzudora
