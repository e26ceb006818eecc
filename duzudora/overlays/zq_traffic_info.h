#pragma once
// The traffic detector's overlay: its lane drawn as a perspective band, the
// detector's own text and the objects it reports, taken over from the
// tracker of the same frame with their speed and visible length.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

class TZQTrafficInfoData : public TZQMotionInfoData {
 public:
  class TZQTrafficFigure : public TZQFigure {
   public:
    // A copy of ABase with the traffic items of AData.
    static std::unique_ptr<TZQTrafficFigure> Create(const TZQFigure& ABase, const IZQDataPtr& AData,
                                                    const std::string& AIDName);
    // "ID" (Int64), "KmPerH" and "VisualLengthM"; drawn in the tracked
    // colour. The rest stays the tracker's.
    void LoadFromZQData(const IZQDataPtr& AData) override;

    int32_t KmPerH() const { return FKmPerH; }
    int32_t VisualLengthM() const { return FVisualLengthM; }

   protected:
    TZQTrafficFigure(const TZQFigure& ABase, const std::string& AIDName) : TZQFigure(ABase, AIDName) {}

    int32_t FKmPerH = 0;
    int32_t FVisualLengthM = 0;
  };

  // The lane, text and window values of a result's "Data"; the objects of
  // "Figues" that the tracker of ASourceVideoFrame knows.
  TZQTrafficInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorTraffic"; }

  const std::string& OSD() const { return FOSD; }
  // Four points or none, virtual coordinates as stored.
  const std::vector<TPoint>& Lane() const { return FLane; }
  TZQFigureList& Figures() { return FFigures; }
  int32_t ObjectCountPerTimeWindow() const { return FObjectCountPerTimeWindow; }
  double SpeedAvgKmPerHPerTimeWindow() const { return FSpeedAvgKmPerHPerTimeWindow; }

 private:
  std::string FOSD;
  std::vector<TPoint> FLane;
  TZQFigureList FFigures{otOwner};
  int32_t FObjectCountPerTimeWindow = 0;
  double FSpeedAvgKmPerHPerTimeWindow = 0;
};
using TZQTrafficFigure = TZQTrafficInfoData::TZQTrafficFigure;

class IZQTrafficInfo : public virtual IZQMotionInfo {
 public:
  virtual void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) = 0;
  virtual void SetShowOSDState(bool AShowOSD) = 0;
  virtual void SetShowLaneState(bool AShowLane) = 0;
};

class TZQTrafficInfo : public TZQMotionInfo, public virtual IZQTrafficInfo {
 public:
  using TInterface = IZQTrafficInfo;
  TZQTrafficInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorTraffic"; }
  static TGUID GetInterfaceID() {
    return {0x808954ACu, 0x0C6Au, 0x4348u, {0x95, 0xA3, 0xC6, 0x22, 0x88, 0xC7, 0x8C, 0xBD}};
  }
  static bool SupportIntelliZoom() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  // The lane (while shown), the text (while shown), then unless only the
  // mask is asked for the figures.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  uint32_t GetIntelliFigureCount() override;
  // Raises the list's index error outside the figures.
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override;
  void SetShowOSDState(bool AShowOSD) override { FShowOSD = AShowOSD; }
  void SetShowLaneState(bool AShowLane) override { FShowLane = AShowLane; }

  TZQTrafficInfoData& Data() { return *FData; }

 private:
  std::unique_ptr<TZQTrafficInfoData> FData;
  bool FShowOSD = false;
  bool FShowLane = true;
};

}  // namespace duzudora
