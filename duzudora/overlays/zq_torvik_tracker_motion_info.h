#pragma once
// The second-generation object tracker's result: its working areas, status
// word, time splits and figures, drawn over the video; and the figure source
// by ID for the detector overlays of the same frame that name figures only
// by their ID.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_torvik_motion_info.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

class TZQTorvikTrackerInfoData : public TZQTorvikMotionInfoData {
 public:
  using TSplit = std::pair<int64_t, int64_t>;  // "From", "To"

  // The parsed tracker data of the result's "Data" subtree (null reads as
  // empty). Made only here, so that the figures come from the class's own
  // DoCreateFigure.
  template <class T = TZQTorvikTrackerInfoData>
  static std::unique_ptr<T> Create(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame) {
    std::unique_ptr<T> data(new T(Data, ASourceVideoFrame));
    data->LoadFigures(Data);
    return data;
  }
  ~TZQTorvikTrackerInfoData() override;

  static std::string GetMotionDetectorClassName() { return "Trackerv20"; }
  // The figure factory; descendant trackers make figures of their own class.
  virtual std::unique_ptr<TZQFigure> DoCreateFigure(const IZQDataPtr& AData, const std::string& AIDName);

  const std::string& OSD() const { return FOSD; }
  const std::string& Status() const { return FStatus; }
  const TZQMask& Areas() const { return FAreas; }
  const std::vector<TSplit>& Splits() const { return FSplits; }
  // Owning, keyed by the low 32 bits of each figure's ID, in result order.
  TZQObjectList<int32_t, TObject*>& Figures() { return *FFigures; }
  const IZQDataPtr& DebugImages() const { return FDebugImages; }
  bool DeleteUntrackedFiguresAfterDisapper() const { return FDeleteUntrackedFiguresAfterDisapper; }

 protected:
  TZQTorvikTrackerInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

 private:
  void LoadFigures(const IZQDataPtr& Data);

  std::string FOSD;
  TZQMask FAreas;
  std::string FStatus = "Disabled";
  std::vector<TSplit> FSplits;
  std::shared_ptr<TZQObjectList<int32_t, TObject*>> FFigures;
  IZQDataPtr FDebugImages;
  bool FDeleteUntrackedFiguresAfterDisapper = false;
};

// The shape of the host's tracker display settings that UpdateSettings reads:
// seven flags in this order.
class TZQTrackerDisplayDetectorSettings : public TZQBaseDisplayDetectorSettings {
 public:
  bool ShowOSD = false;
  bool ShowMask = false;
  bool ShowReserved = false;  // not read by the tracker overlay
  bool ShowColors = false;
  bool ShowObjectType = false;
  bool ShowConfidence = false;
  bool ShowUntrackedFigures = false;
};

class IZQTorvikTrackerInfo : public virtual IZQTorvikMotionInfo {
 public:
  virtual std::string GetOSD() = 0;
  // The first area's outline in pixels at AWidth (both axes); the whole
  // AWidth x AHeight picture when there is no area.
  virtual std::vector<TPoint> GetAreaPoints(int32_t AWidth, int32_t AHeight) = 0;
  virtual std::string GetStatus() = 0;
  virtual TRect GetBoundingBox() = 0;
  virtual int32_t GetFigureCount() = 0;
  // Borrowed: the tracker owns its figures. Null for an unknown ID.
  virtual TZQFigure* GetFigureByID(int32_t AID) = 0;
  // Raises EListError outside 0 .. count - 1.
  virtual TZQFigure* GetFigure(int32_t AIndex) = 0;
  virtual int32_t IndexOfFigure(int32_t AID) = 0;
  virtual IZQDataPtr GetDebugImages() = 0;
  virtual bool GetDeleteUntrackedFiguresAfterDisapper() = 0;
  // A new figure of the tracker's figure class from AData ("Figure_Id").
  virtual std::unique_ptr<TZQFigure> CreateFigure(const IZQDataPtr& AData) = 0;
  virtual void SetShowOSDState(bool AShowOSD) = 0;
  virtual void SetShowMaskState(bool AShowMask) = 0;
  virtual void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData,
                                  bool AShowUntrackedFigures) = 0;
  virtual int32_t GetSplitCount() = 0;
  // Each value cut to its low 32 bits; raises EArgumentOutOfRangeException
  // outside 0 .. count - 1.
  virtual void GetSplit(int32_t AIndex, int32_t& AFrom, int32_t& ATo) = 0;
};

class TZQTorvikTrackerInfo : public TZQTorvikMotionInfo, public virtual IZQTorvikTrackerInfo {
 public:
  using TInterface = IZQTorvikTrackerInfo;

  // Data: the whole result item; null gives an overlay over empty data.
  TZQTorvikTrackerInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQTorvikTrackerInfo() override;

  static std::string GetMotionInfoClassName() { return "Trackerv20"; }
  static TGUID GetInterfaceID() {
    return {0x22442CA9u, 0x9910u, 0x465Du, {0x9D, 0xDD, 0xF3, 0x58, 0xE9, 0x9F, 0x73, 0x7D}};
  }
  static bool SupportIntelliZoom() { return true; }

  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  uint32_t GetIntelliFigureCount() override;
  // Raises EListError outside 0 .. count - 1.
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override;
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override;

  std::string GetOSD() override { return FData->OSD(); }
  std::vector<TPoint> GetAreaPoints(int32_t AWidth, int32_t AHeight) override;
  std::string GetStatus() override { return FData->Status(); }
  TRect GetBoundingBox() override { return FBoundingBox; }
  int32_t GetFigureCount() override;
  TZQFigure* GetFigureByID(int32_t AID) override;
  TZQFigure* GetFigure(int32_t AIndex) override;
  int32_t IndexOfFigure(int32_t AID) override;
  IZQDataPtr GetDebugImages() override { return FData->DebugImages(); }
  bool GetDeleteUntrackedFiguresAfterDisapper() override {
    return FData->DeleteUntrackedFiguresAfterDisapper();
  }
  std::unique_ptr<TZQFigure> CreateFigure(const IZQDataPtr& AData) override;
  void SetShowOSDState(bool AShowOSD) override { FShowOSD = AShowOSD; }
  void SetShowMaskState(bool AShowMask) override { FShowMask = AShowMask; }
  void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData,
                          bool AShowUntrackedFigures) override;
  int32_t GetSplitCount() override;
  void GetSplit(int32_t AIndex, int32_t& AFrom, int32_t& ATo) override;

  void SetShowUntrackedFiguresState(bool AShowUntrackedFigures) {
    FShowUntrackedFigures = AShowUntrackedFigures;
  }
  TZQTorvikTrackerInfoData& Data() { return *FData; }

 protected:
  // For descendant trackers: their own data object in place of one parsed
  // here, and no embedded on-screen display.
  TZQTorvikTrackerInfo(std::unique_ptr<TZQTorvikTrackerInfoData> AData,
                       const IZQVideoFramePtr& ASourceVideoFrame);

  std::unique_ptr<TZQTorvikTrackerInfoData> FData;
  bool FShowOSD = false;
  bool FShowMask = true;
  TRect FBoundingBox;
  bool FShowUntrackedFigures = false;
};

}  // namespace duzudora
