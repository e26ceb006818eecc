#pragma once
// The plate-reader overlay: every plate read in a frame with its text,
// direction, corners and colours, offered to a host that lists them, cuts
// each out of the frame's source surface and zooms to it; of its own it draws
// only the detector's mask polygons, and only when asked to.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/overlays/zq_plate_recog_common.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

// One plate; places in virtual coordinates.
struct TZQPlateData {
  std::string FPlate;
  // 255 (none of the members) for a direction text that names none.
  TZQPlateMovingDirection FDirection = TZQPlateMovingDirection::lmdUndefined;
  std::vector<TPoint> FPlateFrame;
  bool FHasColorData = false;
  int32_t FPlateTextColor = 0;  // 24-bit RGB as reported
  int32_t FPlateBackColor = 0;
  // All zero without a frame, the inverted extreme rectangle for a frame of
  // no points.
  TRect FPlateFrameBound{};
  bool FValidFrameBound = false;
};
using TZQPlateDataArray = std::vector<TZQPlateData>;

class TZQLPReaderInfoData : public TZQMotionInfoData {
 public:
  // Data is the result's "Data" tree; null reads as empty. A "PlateFrame"
  // without an item raises the list's index error.
  explicit TZQLPReaderInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorANPRv20"; }

  bool FValid = false;  // the result carried "PlateData"
  TZQPlateDataArray FPlates;
  TZQMask FPlateMask;
};

class IZQLPReaderInfo : public virtual IZQMotionInfo {
 public:
  virtual bool Valid() = 0;
  // The overlay's own array, valid while the overlay lives.
  virtual const TZQPlateDataArray& GetPlates() = 0;
  virtual int32_t CreatePlateSurface(TZQDirectX& ADirectX, const TZQPlateData& APlate,
                                     double& AImageAspect) = 0;
  virtual void SetDrawMask(bool ADrawMask) = 0;
};

class TZQLPReaderInfo : public TZQMotionInfo, public virtual IZQLPReaderInfo {
 public:
  using TInterface = IZQLPReaderInfo;
  TZQLPReaderInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQLPReaderInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorANPRv20"; }
  static TGUID GetInterfaceID() {
    return {0x17854B79u, 0x2313u, 0x4BFAu, {0x80, 0xD1, 0x5C, 0x12, 0x58, 0x98, 0xCF, 0x57}};
  }
  static bool SupportIntelliZoom() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  bool Valid() override { return FData->FValid; }
  const TZQPlateDataArray& GetPlates() override { return FData->FPlates; }
  // APlate's frame bound cut out of the source surface.
  int32_t CreatePlateSurface(TZQDirectX& ADirectX, const TZQPlateData& APlate, double& AImageAspect) override;
  void SetDrawMask(bool ADrawMask) override { FDrawMasks = ADrawMask; }

  // The mask polygons on a display-only paper; with masks off nothing at all.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  TZQDXRect GetMaskBound() override { return MaskBoundRect(FData->FPlateMask); }
  uint32_t GetIntelliFigureCount() override { return uint32_t(FData->FPlates.size()); }
  // One figure for every index, carrying that plate's frame bound; null for
  // an index that names no plate.
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override;

  TZQLPReaderInfoData& Data() { return *FData; }

 private:
  std::unique_ptr<TZQLPReaderInfoData> FData;
  bool FDrawMasks = false;
  std::unique_ptr<TZQFigure> FIntelliFigure;
};

}  // namespace duzudora
