#pragma once
// The bases of the second-generation detectors that name figures only by
// the ID of a figure of the frame's tracker: their data joins each listed ID
// with the tracker's figure into a figure of its own (coloured by how far it
// is into the alarm), and their overlay draws, counts and bounds those
// figures.
#include <cstdint>
#include <memory>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_torvik_motion_info.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

class TZQTorvikTrackerBaseMotionInfoData : public TZQTorvikMotionInfoData {
 public:
  // The tracker's figure joined with this detector's item for it.
  class TZQTorvikFigure : public TZQFigure {
   public:
    // A copy of ABase with "ObjectType", "AlarmPercent" and "SpeedVector2d"
    // of AData; its ID key is "Figure_Id".
    TZQTorvikFigure(const TZQFigure& ABase, const IZQDataPtr& AData);

    // Then the tracker's direction as an arrow from the box's centre.
    void RenderFigure(TZQDirectX& ADirectX, const TRect& AScreenRect) override;

    double AlarmPercent() const { return FAlarmPercent; }
    // "SpeedVector2d" in pixels of a picture 320 wide.
    const TPoint& Dir() const { return FDir; }
    bool HasDir() const { return FHasDir; }

   private:
    TPoint FDir;
    bool FHasDir = false;
    double FAlarmPercent = 0;
  };

  // Data: the result's "Data" subtree. The figures come from the tracker
  // result of ASourceVideoFrame; none without a frame or a second-generation
  // tracker there.
  TZQTorvikTrackerBaseMotionInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQTorvikTrackerBaseMotionInfoData() override;

  // Owning, keyed by the low 32 bits of the figure ID, in result order.
  TZQObjectList<int32_t, TObject*>& Figures() { return *FFigures; }
  const IZQMotionInfoPtr& TrackerInfo() const { return FTrackerInfo; }

 private:
  std::shared_ptr<TZQObjectList<int32_t, TObject*>> FFigures;
  IZQMotionInfoPtr FTrackerInfo;
};

// The shape of the host's display settings that the tracker-based overlays
// read.
class TZQTrackerBasedDisplayDetectorSettings : public TZQBaseDisplayDetectorSettings {
 public:
  bool ShowMask = false;
  bool ShowFigures = false;
};

class IZQTorvikTrackerBaseMotionInfo : public virtual IZQTorvikMotionInfo {
 public:
  // The union of the boxes (virtual coordinates) of the figures at or below
  // 100 % into the alarm; false when there is none.
  virtual bool GetAlarmedFiguresBound(TZQDXRect& ABound) = 0;
};

class TZQTorvikTrackerBaseMotionInfo : public TZQTorvikMotionInfo,
                                       public virtual IZQTorvikTrackerBaseMotionInfo {
 public:
  TZQTorvikTrackerBaseMotionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static bool SupportIntelliZoom() { return true; }

  // Each descendant's own data object; null while it has none.
  virtual TZQTorvikTrackerBaseMotionInfoData* GetData() = 0;
  // Every figure, untracked ones too, with the overlay's render options.
  virtual void DrawFigures(TZQDirectX& ADirectX, const TZQMotionInfoRenderingData& ARenderData);

  uint32_t GetIntelliFigureCount() override;
  // Raises EListError outside 0 .. count - 1.
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override;
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override;
  bool GetAlarmedFiguresBound(TZQDXRect& ABound) override;

  bool ShowMask() const { return FShowMask; }
  bool ShowFigures() const { return FShowFigures; }

 protected:
  bool FShowMask = true;
  bool FShowFigures = true;
};

}  // namespace duzudora
