#pragma once
// The first-generation tripwire detector's overlay: the line coloured by
// which segments were crossed, its forbidden direction, the two crossing
// counts beside the line and the figures involved, which are copies of the
// frame tracker's figures with this detector's alarm state.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/paper/zq_paper_tripwire.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

inline constexpr uint32_t TripWireColorCrossed = 0x80FF0000u;
inline constexpr uint32_t TripWireColorNotCrossed = 0x8000FF00u;

class TZQTripWireInfoData : public TZQMotionInfoData {
 public:
  class TZQTripWireFigure : public TZQFigure {
   public:
    // A copy of ABase with this detector's state read from AData.
    static std::unique_ptr<TZQTripWireFigure> Create(const TZQFigure& ABase, const IZQDataPtr& AData,
                                                     const std::string& AIDName);
    // "Figure_Id", "Detected", "AlarmPercent" (1 when missing or NaN) and the
    // colour of that degree of alarm; the rest stays the tracker's.
    void LoadFromZQData(const IZQDataPtr& AData) override;

    bool Detected() const { return FDetected; }
    double AlarmPercent() const { return FAlarmPercent; }

   protected:
    TZQTripWireFigure(const TZQFigure& ABase, const std::string& AIDName) : TZQFigure(ABase, AIDName) {}

    bool FDetected = false;
    double FAlarmPercent = 1.0;
  };

  // The data of class T (this class or a descendant) from a result's
  // "Data": its LoadCrossings reads the counts. The counts are read under
  // ARTLParamName and ALTRParamName, else under "RTL" and "LTR". The figures
  // are borrowed from the tracker of ASourceVideoFrame.
  template <class T = TZQTripWireInfoData>
  static std::unique_ptr<T> Create(const IZQDataPtr& AData, const IZQVideoFramePtr& ASourceVideoFrame,
                                   const std::string& ARTLParamName, const std::string& ALTRParamName) {
    std::unique_ptr<T> data(new T(ARTLParamName, ALTRParamName));
    data->Load(AData, ASourceVideoFrame);
    return data;
  }
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorTripwire"; }

  // The two counts from AData's "Crossings".
  virtual void LoadCrossings(const IZQDataPtr& AData);

  const std::vector<TPoint>& Points() const { return FPoints; }
  TZQFigureList& Figures() { return FFigures; }
  const std::vector<bool>& Crossed() const { return FCrossed; }
  // One per segment; never empty.
  TZQColorArray& LineColors() { return FLineColors; }
  int32_t TripCountLeft() const { return FTripCountLeft; }
  int32_t TripCountRigth() const { return FTripCountRigth; }
  // Counts wrap as 32-bit values.
  void AddToCounts(int32_t ALeft, int32_t ARight);
  TZQTripWireForbieddenDirection ForbiddenDirection() const { return FForbiddenDirection; }

 protected:
  TZQTripWireInfoData(const std::string& ARTLParamName, const std::string& ALTRParamName);

  std::vector<TPoint> FPoints;
  TZQFigureList FFigures{otOwner};
  std::vector<bool> FCrossed;
  TZQColorArray FLineColors;
  std::string FRTLParamName;
  std::string FLTRParamName;
  int32_t FTripCountLeft = 0;
  int32_t FTripCountRigth = 0;
  TZQTripWireForbieddenDirection FForbiddenDirection = TZQTripWireForbieddenDirection::twfBoth;

 private:
  void Load(const IZQDataPtr& AData, const IZQVideoFramePtr& ASourceVideoFrame);
};
using TZQTripWireFigure = TZQTripWireInfoData::TZQTripWireFigure;

class IZQTripWireInfo : public virtual IZQMotionInfo {
 public:
  virtual void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) = 0;
  virtual TZQColorArray* GetLineColors() = 0;
  // Adds AOutCorrect to the right-to-left count and AInCorrect to the
  // left-to-right one, on every call.
  virtual void SetCorrection(int32_t AInCorrect, int32_t AOutCorrect) = 0;
  virtual void SetShowTripCounts(bool AShow) = 0;
  virtual void SetShowForbiddenDirectionState(bool AShow) = 0;
  // The line's bound in virtual coordinates; false (ABound untouched) for
  // fewer than two points.
  virtual bool GetLineBound(TZQDXRect& ABound) = 0;
};

class TZQTripWireInfo : public TZQMotionInfo, public virtual IZQTripWireInfo {
 public:
  using TInterface = IZQTripWireInfo;
  TZQTripWireInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorTripwire"; }
  static TGUID GetInterfaceID() {
    return {0x80DC9CB2u, 0x2825u, 0x4B3Bu, {0x92, 0x0D, 0xD4, 0xCE, 0xF2, 0x5E, 0xF0, 0xA1}};
  }
  static bool SupportIntelliZoom() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  uint32_t GetIntelliFigureCount() override;
  // Raises the list's index error outside the figures.
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override;
  TZQColorArray* GetLineColors() override { return &FData->LineColors(); }
  void SetCorrection(int32_t AInCorrect, int32_t AOutCorrect) override;
  void SetShowTripCounts(bool AShow) override { FShowTripCounts = AShow; }
  void SetShowForbiddenDirectionState(bool AShow) override { FShowForbidenDirections = AShow; }
  bool GetLineBound(TZQDXRect& ABound) override;

  // The two count texts beside the first segment, from AVecStart to AVecEnd
  // on the screen; nothing when the two coincide.
  virtual void ShowCounters(TZQDirectX& ADirectX, const TPoint& AVecStart, const TPoint& AVecEnd);
  // The right-to-left label ("RTL:3"), or the left-to-right one; the name
  // alone for a count of 0.
  std::string CountLabel(bool ARightToLeft) const;

  TZQTripWireInfoData& Data() { return *FData; }

 protected:
  struct TEmpty {};
  // The base's construction alone, for a descendant that makes its own
  // data.
  TZQTripWireInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame, TEmpty AEmpty);

  // The text centred in a 200-pixel square around ACentre, on the
  // renderer's background.
  static void RenderCountLabel(TZQDirectX& ADirectX, const std::string& AText, const D3DXVECTOR2& ACentre);

  std::unique_ptr<TZQTripWireInfoData> FData;
  std::string FRTLName;
  std::string FLTRName;
  int32_t FInCorrect = 0;
  int32_t FOutCorrect = 0;
  bool FShowTripCounts = false;
  bool FShowForbidenDirections = false;
};

}  // namespace duzudora
