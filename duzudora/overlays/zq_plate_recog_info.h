#pragma once
// The licence-plate recognition overlay: one plate result with its timing,
// colours, groups, frame and vehicle data offered to whoever lists plates;
// it draws only the plate mask and the two pre-filter masks, and can cut the
// plate out of the frame's source surface into a surface of its own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_event_info_parser.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/overlays/zq_plate_recog_common.h"
#include "duzudora/overlays/zq_torvik_motion_info.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

// The plate bound APlateFrameBound (virtual, both axes at the picture's
// width) cut out of the stored surface ASourceSurface, widened by 15 % on
// each side, clipped to the picture, made even and heightened by 25 %, into a
// new surface of the store that the caller releases: a render target for
// X8R8G8B8, else a plain surface of the source's format. AImageAspect is its
// height over its width. -1 (aspect 1.0) for every failure, also for a bound
// that leaves no width or height.
int32_t CreatePlateSurface(TZQDirectX& ADirectX, int32_t ASourceSurface, const TRect& APlateFrameBound,
                           double& AImageAspect);

// What the plate overlay shows; all off after construction.
class TZQLPRDisplayDetectorSettings : public TZQBaseDisplayDetectorSettings {
 public:
  // "ShowMask", "ShowAdvancedInfo", "ShowPreFilterMask" in this order.
  IZQDataPtr SaveToZQData() override;
  // Each of the three, false when absent.
  void LoadFromZQData(const IZQDataPtr& AData) override;

  bool FShowMask = false;
  bool FShowAdvancedInfo = false;  // not used by the overlay
  bool FShowPreFilterMask = false;
};

// Places are in virtual coordinates; an enumeration text
// that names no member leaves the value 255, which is none of them.
class TZQPlateRecogInfoData : public TZQMotionInfoData {
 public:
  // Data is the result's "Data" tree; null reads as empty.
  explicit TZQPlateRecogInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorLicensePlateRecognition"; }

  std::string FPlate;
  bool FValid = false;
  int32_t FDelay = 0;  // never below FProcTime
  int32_t FCharSize = 0;
  int32_t FProcTime = 0;
  uint32_t FRecogTime = 0;
  TRect FPlateMask{};
  TZQPlateLanguage FPlateType = TZQPlateLanguage::plUnknow;
  TZQPlateMovingDirection FDirection = TZQPlateMovingDirection::lmdUndefined;
  IZQDataPtr FCustomData;
  std::vector<TPoint> FPlateFrame;
  int32_t FConfidence = 0;
  bool FHasPlateMask = false;
  bool FHasColorData = false;
  TRect FPreFilterMask{};
  int32_t FPlateTextColor = 0;
  int32_t FPlateBackColor = 0;
  // Of the frame's points; the inverted extreme rectangle for a frame of
  // none, all zero without a frame.
  TRect FPlateFrameBound{};
  bool FValidFrameBound = false;
  TRect FPreFilterMMRMask{};
  TZQLPRGroupDatas FGroupDatas;
  TPoint FOriginalImageSize{};
  TZQLPREventInfoData::TMMRInfoData FMMRData;
  bool FHasPreFiltereMask = false;
  bool FHasPreFiltereMMRMask = false;
};

class IZQPlateRecogInfo : public virtual IZQMotionInfo {
 public:
  virtual bool Valid() = 0;
  virtual int32_t GetDelay() = 0;
  virtual int32_t GetCharSize() = 0;
  virtual int32_t GetProcTime() = 0;
  virtual std::string GetPlateMsg() = 0;
  virtual std::string GetStandardPlateFormat() = 0;
  virtual int32_t GetConfidence() = 0;
  virtual std::vector<TPoint> GetPlateFrame() = 0;
  virtual TZQDXRect GetPlateFrameBound() = 0;
  virtual bool GetPlateFrameBoundValid() = 0;
  virtual TPoint GetOriginalImageSize() = 0;
  virtual TZQLPRGroupDatas GetGroupDatas() = 0;
  virtual bool HasColorData() = 0;
  virtual uint32_t GetPlateBackColor() = 0;
  virtual uint32_t GetPlateTextColor() = 0;
  virtual int32_t CreatePlateSurface(TZQDirectX& ADirectX, double& AImageAspect) = 0;
  virtual TZQPlateMovingDirection GetDirection() = 0;
  virtual TZQLPREventInfoData::TMMRInfoData GetMMRData() = 0;
  virtual void UpdateDrawStates(const TZQLPRDisplayDetectorSettings* ASettings) = 0;
};

class TZQPlateRecogInfo : public TZQMotionInfo, public virtual IZQPlateRecogInfo {
 public:
  using TInterface = IZQPlateRecogInfo;
  TZQPlateRecogInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQPlateRecogInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorLicensePlateRecognition"; }
  static TGUID GetInterfaceID() {
    return {0x65BDA014u, 0xA3ACu, 0x4ADBu, {0x81, 0x23, 0x6F, 0xDE, 0x37, 0x29, 0xF3, 0xDC}};
  }
  static bool SupportIntelliZoom() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  bool Valid() override { return FData->FValid; }
  int32_t GetDelay() override { return FData->FDelay; }
  int32_t GetCharSize() override { return FData->FCharSize; }
  int32_t GetProcTime() override { return FData->FProcTime; }
  std::string GetPlateMsg() override { return FData->FPlate; }
  // "(" format ")" of an Arabic plate's standard format; empty otherwise.
  std::string GetStandardPlateFormat() override;
  int32_t GetConfidence() override { return FData->FConfidence; }
  std::vector<TPoint> GetPlateFrame() override { return FData->FPlateFrame; }
  TZQDXRect GetPlateFrameBound() override { return TZQDXRect(FData->FPlateFrameBound); }
  bool GetPlateFrameBoundValid() override { return FData->FValidFrameBound; }
  TPoint GetOriginalImageSize() override { return FData->FOriginalImageSize; }
  TZQLPRGroupDatas GetGroupDatas() override { return FData->FGroupDatas; }
  bool HasColorData() override { return FData->FHasColorData; }
  uint32_t GetPlateBackColor() override { return uint32_t(FData->FPlateBackColor); }
  uint32_t GetPlateTextColor() override { return uint32_t(FData->FPlateTextColor); }
  // The plate frame's bound cut out of the source surface.
  int32_t CreatePlateSurface(TZQDirectX& ADirectX, double& AImageAspect) override {
    return duzudora::CreatePlateSurface(ADirectX, FSourceSurface, FData->FPlateFrameBound, AImageAspect);
  }
  TZQPlateMovingDirection GetDirection() override { return FData->FDirection; }
  TZQLPREventInfoData::TMMRInfoData GetMMRData() override { return FData->FMMRData; }
  // Null switches both masks off.
  void UpdateDrawStates(const TZQLPRDisplayDetectorSettings* ASettings) override;

  // The masks that the settings switch on, on a display-only paper.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  uint32_t GetIntelliFigureCount() override { return 1; }
  // Any index: the plate frame's bound, still owned by the overlay.
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override;

  TZQPlateRecogInfoData& Data() { return *FData; }

 private:
  std::unique_ptr<TZQPlateRecogInfoData> FData;
  std::unique_ptr<TZQFigure> FIntelliFigure;
  bool FShowMask = false;
  bool FShowPreFilterMask = false;
};

}  // namespace duzudora
