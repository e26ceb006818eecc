#pragma once
// The entry detector's overlay: its zone in the paper's polygon colours and
// the objects it matched, each coloured by its degree of alarm. The base of
// the intelligent-motion and speeding overlays, whose data and figures come
// from the virtual CreateInfoData and CreateFigure.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

class TZQEntryFigure : public TZQFigure {
 public:
  static std::unique_ptr<TZQEntryFigure> Create(const IZQDataPtr& AData, const std::string& AIDName);

  // The base's items, then "ObjectType" for the type, the box from "X1".."Y2",
  // "Detected" as tracked and the colour of "AlarmPercent" (1.0 when missing
  // or NaN).
  void LoadFromZQData(const IZQDataPtr& AData) override;

  bool Detected() const { return FDetected; }
  double AlarmPercent() const { return FAlarmPercent; }

 protected:
  explicit TZQEntryFigure(const std::string& AIDName) : TZQFigure(AIDName) {}

  bool FDetected = false;
  double FAlarmPercent = 1.0;
};

class TZQEntryInfoData : public TZQMotionInfoData {
 public:
  // The zone, then one figure per item of "Figures" through this class's
  // CreateFigure.
  static std::unique_ptr<TZQEntryInfoData> Create(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorEntry"; }

  // A TZQEntryFigure with the ID key "Figure_Id".
  virtual std::unique_ptr<TZQFigure> CreateFigure(const IZQDataPtr& AData);
  // The union of the stored rectangles of every figure whose degree of alarm
  // is below 100.0001, i.e. of every figure. False, with ABound at
  // (2^31, 2^31, -2^31, -2^31), when none counts.
  bool GetAlarmedFiguresBound(TZQDXRect& ABound);

  // Virtual coordinates as stored.
  const std::vector<TPoint>& Area() const { return FArea; }
  TZQFigureList& Figures() { return FFigures; }

 protected:
  // Reads the zone only: the figures need the finished object.
  explicit TZQEntryInfoData(const IZQDataPtr& Data);
  // Appends CreateFigure of each item of "Figures"; each class's Create runs
  // it once the object is whole.
  void ReadFigures(const IZQDataPtr& Data);

  std::vector<TPoint> FArea;
  TZQFigureList FFigures{otOwner};
};

class IZQEntryInfo : public virtual IZQMotionInfo {
 public:
  virtual void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) = 0;
  virtual bool GetAlarmedFiguresBound(TZQDXRect& ABound) = 0;
};

class TZQEntryInfo : public TZQMotionInfo, public virtual IZQEntryInfo {
 public:
  using TInterface = IZQEntryInfo;
  // The data is made by AfterConstruction, through the class's CreateInfoData.
  TZQEntryInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  void AfterConstruction() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorEntry"; }
  static TGUID GetInterfaceID() {
    return {0x0246DCB0u, 0x4DFFu, 0x4568u, {0xBB, 0xA1, 0xD4, 0xF0, 0xBB, 0xB6, 0x9A, 0x88}};
  }
  static bool SupportIntelliZoom() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  // The zone, then (unless only the mask is asked for) the figures.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  bool GetAlarmedFiguresBound(TZQDXRect& ABound) override { return FData->GetAlarmedFiguresBound(ABound); }
  uint32_t GetIntelliFigureCount() override;
  // Raises the list's index error outside the figures.
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override;

  // TZQEntryInfoData::Create of the result's "Data"; the frame is not used.
  virtual std::unique_ptr<TZQEntryInfoData> CreateInfoData(const IZQDataPtr& AData,
                                                           const IZQVideoFramePtr& ASourceVideoFrame);
  TZQEntryInfoData& Data() { return *FData; }

 protected:
  std::unique_ptr<TZQEntryInfoData> FData;

 private:
  // Kept from the constructor until AfterConstruction.
  IZQDataPtr FConstructionData;
  IZQVideoFramePtr FConstructionFrame;
};

}  // namespace duzudora
