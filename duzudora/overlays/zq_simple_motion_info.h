#pragma once
// The second-generation motion detector's result: its zones, each with a
// motion image of the detector's resolution and its detection percentages.
// The overlay shows the zones (or everything outside them) and renders the
// zones' motion into a texture.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_torvik_motion_info.h"
#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_image.h"

namespace duzudora {

class TZQSimpleMotionInfoData : public TZQTorvikMotionInfoData {
 public:
  struct TMaskData {
    TZQMask FMask;
    IZQImagePtr FImage;  // one byte per pixel, 1 marks motion; null without "Motion"
    double FAlarmPercent = 0;
    double FDetectPercent = 0;
  };

  // Data: the result's "Data" subtree (null reads as empty). With a frame,
  // the zones are turned as the frame is.
  TZQSimpleMotionInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionDetectorClassName() { return "AlarmDetectorMotionv20"; }

  int32_t GetMaskCount() const { return int32_t(FData.size()); }
  int32_t GetMaskWidth() const { return FMaskWidth; }
  int32_t GetMaskHeight() const { return FMaskHeight; }
  // 0 outside 0 .. count - 1.
  float GetDetectRatio(int32_t AMaskIndex) const;
  // Every zone's motion, clipped to the zone, into the render-target
  // texture ATarget, always in $AAFF0000; AMotionInfoColor is not used.
  void DrawToTexture(TZQDirectX& ADirectX, int32_t ATarget, uint32_t AMotionInfoColor) const;

  const std::vector<TMaskData>& Masks() const { return FData; }
  TZQRotationType RotateType() const { return FRotateType; }

 private:
  // The pooled texture with the zone's motion, or -1 when there is no
  // image, pool or texture, or the texture cannot be locked.
  int32_t MotionTexture(TZQDirectX& ADirectX, const TMaskData& AEntry) const;

  std::vector<TMaskData> FData;
  int32_t FMaskWidth = 0;
  int32_t FMaskHeight = 0;
  std::array<TPoint, 4> FScreenPoly{};
  TZQRotationType FRotateType = TZQRotationType::rt0;
  static constexpr std::array<D3DXVECTOR2, 4> FLeftRotatedTextCoords{{{1, 0}, {1, 1}, {0, 1}, {0, 0}}};
  static constexpr std::array<D3DXVECTOR2, 4> FRightRotatedTextCoords{{{0, 1}, {0, 0}, {1, 0}, {1, 1}}};
};

// The shape of the host's display settings of the zone detectors (motion,
// cover, stolen object): only the first flag is read.
class TZQMaskDisplayDetectorSettings : public TZQBaseDisplayDetectorSettings {
 public:
  bool ShowMask = false;

  // AShowMask := ShowMask of ASettings when it has this shape; settings of
  // another shape (or none) carry no mask flag and change nothing.
  static void ReadShowMask(TZQBaseDisplayDetectorSettings* ASettings, bool& AShowMask) {
    if (const auto* settings = dynamic_cast<const TZQMaskDisplayDetectorSettings*>(ASettings))
      AShowMask = settings->ShowMask;
  }
};

class IZQSimpleMotionInfo : public virtual IZQTorvikMotionInfo {
 public:
  virtual int32_t GetMaskCount() = 0;
  virtual int32_t GetMaskWidth() = 0;
  virtual int32_t GetMaskHeight() = 0;
  virtual float GetDetectRatio(int32_t AMaskIndex) = 0;
  // Shows everything outside the zones.
  virtual void ShowInvertedMask() = 0;
  virtual void DrawToTexture(TZQDirectX& ADirectX, int32_t ATarget, uint32_t AMotionInfoColor) = 0;
};

class TZQSimpleMotionInfo : public TZQTorvikMotionInfo, public virtual IZQSimpleMotionInfo {
 public:
  using TInterface = IZQSimpleMotionInfo;

  // Data: the whole result item (null gives empty data).
  TZQSimpleMotionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQSimpleMotionInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorMotionv20"; }
  static TGUID GetInterfaceID();
  // Bit 5 of DisplayFeatures.
  static bool CanShow();
  static bool SupportRotation() { return true; }

  std::string GetClassName() override { return GetMotionInfoClassName(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override;

  int32_t GetMaskCount() override { return FData->GetMaskCount(); }
  int32_t GetMaskWidth() override { return FData->GetMaskWidth(); }
  int32_t GetMaskHeight() override { return FData->GetMaskHeight(); }
  float GetDetectRatio(int32_t AMaskIndex) override { return FData->GetDetectRatio(AMaskIndex); }
  void ShowInvertedMask() override;
  void DrawToTexture(TZQDirectX& ADirectX, int32_t ATarget, uint32_t AMotionInfoColor) override;

  TZQSimpleMotionInfoData& Data() { return *FData; }
  bool ShowMask() const { return FShowMask; }
  bool InvertMode() const { return FInvertMode; }

 private:
  std::unique_ptr<TZQSimpleMotionInfoData> FData;
  bool FShowMask = false;
  bool FInvertMode = false;
};

}  // namespace duzudora
