#pragma once
// The second-generation abandoned-object detector's overlay: its zones in the
// result's alarm colours and every abandoned object in brackets coloured by
// how far it is into the alarm.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_torvik_motion_info.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

class TZQAbandonedObjectData : public TObject {
 public:
  // One item of "AbandonedObjects".
  explicit TZQAbandonedObjectData(const IZQDataPtr& AData);

  int64_t ID() const { return FID; }
  const TRect& Rect() const { return FRect; }  // virtual coordinates
  uint32_t Color() const { return FColor; }
  double AlarmPercent() const { return FAlarmPercent; }

 private:
  int64_t FID = 0;
  TRect FRect;
  uint32_t FColor = 0;
  double FAlarmPercent = 0;
};

class TZQAbandonedObjectInfoData : public TZQTorvikMotionInfoData {
 public:
  // Data: the result's "Data" subtree (null reads as empty).
  TZQAbandonedObjectInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQAbandonedObjectInfoData() override;

  static std::string GetMotionDetectorClassName() { return "AlarmDetectorAbandonedObjectv20"; }
  const TZQMask& Mask() const { return FMask; }
  double DetectPercent() const { return FDetectPercent; }
  int32_t AbandonedObjectCount() const { return FAbandonedObjects->GetCount(); }
  // Raises the list's index error outside 0 .. count - 1.
  TZQAbandonedObjectData* GetAbandonedObjectByIndex(int32_t AIndex) const;

 private:
  TZQMask FMask;
  double FDetectPercent = 0;
  // Keyed by ID, in result order; several may share one.
  std::unique_ptr<TZQObjectList<int64_t, TObject*>> FAbandonedObjects;
};

class IZQTorvikAbandonedObjectInfo : public virtual IZQTorvikMotionInfo {};

class TZQTorvikAbandonedObjectInfo : public TZQTorvikMotionInfo, public virtual IZQTorvikAbandonedObjectInfo {
 public:
  using TInterface = IZQTorvikAbandonedObjectInfo;
  TZQTorvikAbandonedObjectInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQTorvikAbandonedObjectInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorAbandonedObjectv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  // Nothing until the settings switch the mask on.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  TZQDXRect GetMaskBound() override { return MaskBoundRect(FData->Mask()); }
  // Reads the show-mask flag of the tracker-based overlays' settings.
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override;

  TZQAbandonedObjectInfoData& Data() { return *FData; }
  bool ShowMask() const { return FShowMask; }

 private:
  std::unique_ptr<TZQAbandonedObjectInfoData> FData;
  bool FShowMask = false;
};

}  // namespace duzudora
