#pragma once
// The direction detector's overlay (and, without the tolerance sector, the
// unstopping detector's): the zone, an arrow for the configured direction,
// and every matched object as corner brackets with an arrow along its own
// movement, coloured from green through yellow to red by its degree of
// alarm.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

// Green at 0, yellow at 0.5, red at 1, each half as LerpColor.
uint32_t GreenYellowRedColor(double APercent);

// Where the configured direction starts on the screen, and its length.
struct TZQDirectionArrowPlace {
  TPoint Origin;
  int32_t Length = 0;
};
// From ACenter (virtual), or from the panel's centre when either coordinate
// is -1; a sixth of the panel's width long.
TZQDirectionArrowPlace DirectionArrowPlace(const TPoint& ACenter,
                                           const TZQMotionInfoRenderingData& ARenderData);

class TZQDirectionFigure : public TZQFigure {
 public:
  static std::unique_ptr<TZQDirectionFigure> Create(const IZQDataPtr& AData, const std::string& AIDName);

  // The base's items, then "Deg_X", "Deg_Y" as a movement 25 pixels long,
  // "AlarmPercent" (1.0 when missing or NaN), the box from "X1".."Y2";
  // tracked above 0.75.
  void LoadFromZQData(const IZQDataPtr& AData) override;
  // Brackets in the plain alarm colour and the movement from the place's
  // centre; no labels or selection.
  void Draw(TZQDirectX& ADirectX, const TZQDXRect& AOverridePlace) override;
  // Brackets cropped to the panel in the green-yellow-red colour, the
  // movement from the centre of the uncropped box; keeps the display mode,
  // time and last display rectangle.
  void Draw(TZQDirectX& ADirectX, const TZQMotionInfoRenderingData& ARenderData) override;

  // The movement in screen pixels (the base's Direction is left as read).
  const D3DXVECTOR2& Direction() const { return FDirection; }
  double AlarmPercent() const { return FAlarmPercent; }

 protected:
  explicit TZQDirectionFigure(const std::string& AIDName) : TZQFigure(AIDName) {}

  D3DXVECTOR2 FDirection;
  double FAlarmPercent = 1.0;
};

class TZQDirectionInfoData : public TZQMotionInfoData {
 public:
  explicit TZQDirectionInfoData(const IZQDataPtr& Data);
  // Also the unstopping detector's.
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorDirection"; }

  const std::vector<TPoint>& Area() const { return FArea; }
  // Virtual; -1 in either coordinate: none.
  const TPoint& Center() const { return FCenter; }
  TZQFigureList& Figures() { return FFigures; }
  double TargetDeg() const { return FTargetDeg; }
  double MaxDeltaDeg() const { return FMaxDeltaDeg; }

 private:
  std::vector<TPoint> FArea;
  TPoint FCenter;
  TZQFigureList FFigures{otOwner};
  double FTargetDeg = 0;
  double FMaxDeltaDeg = 0;
};

class IZQDirectionInfo : public virtual IZQMotionInfo {
 public:
  virtual void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) = 0;
  virtual void SetShowDirectionState(bool AShowDirection) = 0;
};

class TZQDirectionInfo : public TZQMotionInfo, public virtual IZQDirectionInfo {
 public:
  using TInterface = IZQDirectionInfo;
  TZQDirectionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorDirection"; }
  static TGUID GetInterfaceID() {
    return {0xCCBFB8BDu, 0x3A2Bu, 0x40C4u, {0xB8, 0x7A, 0x3B, 0x42, 0xA8, 0xCE, 0x23, 0x7A}};
  }
  static bool SupportIntelliZoom() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  // The zone, the configured direction (from the panel's centre when the
  // result gives no origin, a sixth of the panel wide), then unless only the
  // mask is asked for the figures.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void SetShowDirectionState(bool AShowDirection) override { FShowDirection = AShowDirection; }
  uint32_t GetIntelliFigureCount() override;
  // Raises the list's index error outside the figures.
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override;

  TZQDirectionInfoData& Data() { return *FData; }
  bool ShowDirection() const { return FShowDirection; }
  bool ShowThreshold() const { return FShowThreshold; }

 protected:
  std::unique_ptr<TZQDirectionInfoData> FData;
  bool FShowDirection = true;
  bool FShowThreshold = true;
};

class IZQUnStoppingInfo : public virtual IZQDirectionInfo {};

// The direction overlay without the tolerance sector.
class TZQUnStoppingInfo : public TZQDirectionInfo, public virtual IZQUnStoppingInfo {
 public:
  using TInterface = IZQUnStoppingInfo;
  TZQUnStoppingInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorUnstopping"; }
  static TGUID GetInterfaceID() {
    return {0x0CD383F2u, 0x196Du, 0x49DBu, {0xB3, 0x69, 0xA8, 0xFF, 0x64, 0x32, 0x0A, 0xC6}};
  }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
