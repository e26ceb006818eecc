#pragma once
// Privacy masks: zones of polygons that hide parts of the picture, covered
// with the renderer's pattern over the video, in black on a bitmap, and in
// black spans in 32-bit RGB images and YUV 4:2:0 frames.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/vcl/graphics.h"
#include "duzudora/video/zq_image.h"

struct AVFrame;

namespace duzudora {

class TZQPrivacyMasksInfoData : public TZQMotionInfoData {
 public:
  // "Zones", each zone's polygons under "Masks"; the frame's rotation is the
  // one still to apply.
  TZQPrivacyMasksInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorPrivacyMask"; }

  void UpdateRotationData(TZQRotationType ARotateType, int32_t ARotatedWidth, int32_t ARotatedHeight);
  // The zones turned by the rotation in force: that of ARenderData (may be
  // null) when it names one, else the recorded one. The zones kept stay as
  // received, so every drawing turns them once.
  std::vector<TZQMask> RotatedZones(const TZQMotionInfoRenderingData* ARenderData) const;

  std::vector<TZQMask> FZones;
  TZQRotationType FRotateType = TZQRotationType::rt0;
  int32_t FRotatedWidth = 0;
  int32_t FRotatedHeight = 0;
};

class IZQPrivacyMasksInfo : public virtual IZQMotionInfo {
 public:
  virtual int32_t ZoneCount() = 0;
  virtual void DrawGDI(TBitmap* ABitmap, const TZQMotionInfoRenderingData& ARenderData) = 0;
  virtual void DrawToRGBZQImage(const IZQImagePtr& AImage, const TZQMotionInfoRenderingData& ARenderData) = 0;
  virtual void DrawToYUV420Frame(AVFrame* AFrame) = 0;
};

class TZQPrivacyMasksInfo : public TZQMotionInfo, public IZQPrivacyMasksInfo {
 public:
  using TInterface = IZQPrivacyMasksInfo;
  TZQPrivacyMasksInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorPrivacyMask"; }
  static TGUID GetInterfaceID() {
    return {0xC3F2171Cu, 0x146Fu, 0x475Bu, {0xA0, 0xC2, 0x8C, 0x19, 0x69, 0x62, 0x00, 0x61}};
  }
  static bool SupportRotation() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  bool Checkable() override { return false; }
  bool ContainDataToDraw() override { return !FData->FZones.empty(); }

  int32_t ZoneCount() override { return int32_t(FData->FZones.size()); }
  // The pattern texture through the zones' polygons at the overlay's alpha.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  // Black polygons on the bitmap's canvas.
  void DrawGDI(TBitmap* ABitmap, const TZQMotionInfoRenderingData& ARenderData) override;
  // Black, alpha 0, in an image of 32 bits per pixel; others stay as they are.
  void DrawToRGBZQImage(const IZQImagePtr& AImage, const TZQMotionInfoRenderingData& ARenderData) override;
  // Only the recorded rotation applies; points at the frame's width.
  void DrawToYUV420Frame(AVFrame* AFrame) override;

 private:
  // The zones a display shows: turned only where it allows rotation.
  std::vector<TZQMask> DisplayZones(const TZQMotionInfoRenderingData& ARenderData) const;
  // The zones' polygons of more than 2 points, in pixels of the panel.
  std::vector<std::vector<TPoint>> PanelPolygons(const TZQMotionInfoRenderingData& ARenderData) const;
  std::unique_ptr<TZQPrivacyMasksInfoData> FData;
};

}  // namespace duzudora
