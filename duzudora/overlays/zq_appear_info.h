#pragma once
// The appear detector's overlay: the watched areas and the objects that
// appeared in them, each with how long it has been there.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_motion_info.h"

namespace duzudora {

// Whole hours and minutes only when not 0, seconds always, each with its
// unit and a blank: 3725 gives "1h 2m 5s ". ASeconds >= 0.
std::string AppearDurationText(int64_t ASeconds);

class TZQAppearFigure : public TZQFigure {
 public:
  static std::unique_ptr<TZQAppearFigure> Create(const IZQDataPtr& AData, const std::string& AIDName);

  // The base's items, then "Detected" (tracked, red; else green), "Time" in
  // milliseconds kept as whole seconds, the box from "X1".."Y2".
  void LoadFromZQData(const IZQDataPtr& AData) override;
  // The base's drawing, then the duration under the box when a time was given.
  void RenderFigure(TZQDirectX& ADirectX, const TRect& AScreenRect) override;

  bool Detected() const { return FDetected; }
  // -1 when the result gives no time.
  TUTCTime AlarmedTimeInSec() const { return FAlarmedTimeInSec; }

 protected:
  explicit TZQAppearFigure(const std::string& AIDName) : TZQFigure(AIDName) {}

  bool FDetected = false;
  TUTCTime FAlarmedTimeInSec = -1;
};

class TZQAppearInfoData : public TZQMotionInfoData {
 public:
  explicit TZQAppearInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorAppear"; }

  // From "Area", unlike the polygons.
  TZQFigureList FAppears{otOwner};
  // From "Areas".
  TZQMask FAreas;
};

class IZQAppearInfo : public virtual IZQMotionInfo {
 public:
  virtual void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) = 0;
};

class TZQAppearInfo : public TZQMotionInfo, public virtual IZQAppearInfo {
 public:
  using TInterface = IZQAppearInfo;
  TZQAppearInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorAppear"; }
  static TGUID GetInterfaceID() {
    return {0x4842047Du, 0x1AB6u, 0x4C41u, {0x92, 0xC8, 0x5F, 0x36, 0xA7, 0xC1, 0x18, 0x63}};
  }
  static bool SupportIntelliZoom() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  // The areas in the paper's colours, then unless only the mask is asked for
  // the figures.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  uint32_t GetIntelliFigureCount() override;
  // Raises the list's index error outside the figures.
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override;

  TZQAppearInfoData& Data() { return *FData; }

 private:
  std::unique_ptr<TZQAppearInfoData> FData;
};

}  // namespace duzudora
