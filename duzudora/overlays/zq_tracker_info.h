#pragma once
// The first-generation object tracker's overlay ("Tracker"): its working
// areas, status and on-screen text, the figures it follows (served by ID to
// the other overlays of the same frame), the regions it sends in high
// definition and its debug images.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

struct TZQSelectiveHDContent {
  IZQDataPtr HDData;     // the "SelectiveHD" tree itself
  IZQDataPtr HDContent;  // its "HDContent"
  std::vector<TRect> HDRectList;
  TSize HDResolution;
};

// A "SelectiveHD" tree: its rectangles ("x1", "y1", "x2", "y2"), the
// "HDInfo"/"Resolution" size and its "HDContent".
TZQSelectiveHDContent ReadSelectiveHD(const IZQDataPtr& AData);

// Figures keyed by the low 32 bits of their ID, in result order; owning.
using TZQFigureIDList = TZQObjectList<int32_t, TObject*>;

class TZQTrackerInfoData : public TZQMotionInfoData {
 public:
  explicit TZQTrackerInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "Tracker"; }

  const std::string& OSD() const { return FOSD; }
  const TZQMask& Areas() const { return FAreas; }
  const std::string& Status() const { return FStatus; }
  TZQFigureIDList& Figures() const { return *FFigures; }
  const TZQSelectiveHDContent& HDContent() const { return FHDContent; }
  const IZQDataPtr& DebugImages() const { return FDebugImages; }

 private:
  std::string FOSD;
  TZQMask FAreas;
  std::string FStatus;
  std::shared_ptr<TZQFigureIDList> FFigures;
  TZQSelectiveHDContent FHDContent;
  IZQDataPtr FDebugImages;
};

class IZQTrackerInfo : public virtual IZQMotionInfo {
 public:
  virtual std::string GetOSD() = 0;
  // Without areas the corners of AWidth x AHeight; otherwise the first area,
  // x and y alike converted at AWidth.
  virtual std::vector<TPoint> GetAreaPoints(int32_t AWidth, int32_t AHeight) = 0;
  virtual std::string GetStatus() = 0;
  virtual TRect GetBoundingBox() = 0;
  virtual int32_t GetFigureCount() = 0;
  // Borrowed; the first under AID, null when none.
  virtual TZQFigure* GetFigureByID(int32_t AID) = 0;
  // Borrowed; an index outside the list raises the list's error.
  virtual TZQFigure* GetFigure(int32_t AIndex) = 0;
  virtual int32_t IndexOfFigure(int32_t AID) = 0;
  virtual IZQDataPtr GetDebugImages() = 0;
  virtual TZQSelectiveHDContent GetHDContent() = 0;
  virtual void SetShowOSDState(bool AShowOSD) = 0;
  virtual void SetShowMaskState(bool AShowMask) = 0;
  virtual void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) = 0;
};
using IZQTrackerInfoPtr = std::shared_ptr<IZQTrackerInfo>;

class TZQTrackerInfo : public TZQMotionInfo, public IZQTrackerInfo {
 public:
  using TInterface = IZQTrackerInfo;
  TZQTrackerInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "Tracker"; }
  static TGUID GetInterfaceID() {
    return {0x1B0746E4u, 0x93D6u, 0x422Fu, {0xB9, 0xA6, 0x50, 0x24, 0x1F, 0x61, 0x7C, 0xA3}};
  }
  static bool SupportIntelliZoom() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  uint32_t GetIntelliFigureCount() override;
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override;

  std::string GetOSD() override { return FData->OSD(); }
  std::vector<TPoint> GetAreaPoints(int32_t AWidth, int32_t AHeight) override;
  std::string GetStatus() override { return FData->Status(); }
  TRect GetBoundingBox() override { return FBoundingBox; }
  int32_t GetFigureCount() override;
  TZQFigure* GetFigureByID(int32_t AID) override;
  TZQFigure* GetFigure(int32_t AIndex) override;
  int32_t IndexOfFigure(int32_t AID) override;
  IZQDataPtr GetDebugImages() override { return FData->DebugImages(); }
  TZQSelectiveHDContent GetHDContent() override { return FData->HDContent(); }
  void SetShowOSDState(bool AShowOSD) override { FShowOSD = AShowOSD; }
  void SetShowMaskState(bool AShowMask) override { FShowMask = AShowMask; }
  void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;

  const TZQTrackerInfoData& Data() const { return *FData; }

 private:
  std::unique_ptr<TZQTrackerInfoData> FData;
  bool FShowOSD = false;
  bool FShowMask = true;
  TRect FBoundingBox{0, 0, 0, 0};
};

// How a borrowing overlay makes its figure: a copy of ABase with AItem read
// over it.
using TZQBorrowedFigureMaker = std::unique_ptr<TZQFigure> (*)(const TZQFigure& ABase,
                                                              const IZQDataPtr& AItem);
// For each item of AData's list AListName, in order, whose AIDName (Int64,
// its low 32 bits) names a figure of the first-generation tracker overlay of
// ASourceVideoFrame's tracker result (made on first use): AMake of that
// figure and the item, appended to AFigures. Nothing (the list not read)
// without a frame, without that result or when its overlay is of another
// generation.
void BorrowTrackerFigures(const IZQVideoFramePtr& ASourceVideoFrame, const IZQDataPtr& AData,
                          const std::string& AListName, const std::string& AIDName, TZQFigureList& AFigures,
                          TZQBorrowedFigureMaker AMake);

}  // namespace duzudora
