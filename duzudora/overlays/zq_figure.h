#pragma once
// One object a detector tracks (person, vehicle, small object): its box,
// type, state, confidence, direction, recent path and times, parsed from its
// ZQData item; drawn as corner brackets with labels under them, selectable
// with the mouse while it stands still.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

enum class TZQFigureState : uint8_t { fsActive, fsStopped, fsUnknown };

inline constexpr int32_t kFigurePathLength = 50;
// The recent path in virtual coordinates; FHistoryLength points are valid.
using TZQFigurePath = std::array<D3DXVECTOR2, kFigurePathLength>;

inline constexpr uint32_t FigureColorTracked = 0xFFFFFF00u;
inline constexpr uint32_t FigureColorUntracked = 0xFFC0C0C0u;
inline constexpr uint32_t DetectorColorAlarm = 0xFFFF0000u;
inline constexpr uint32_t DetectorColorNormal = 0xFF00FF00u;
inline constexpr uint32_t FigureColorStopped = 0xFFFF8000u;
inline constexpr uint32_t FigureColorStoppedTransparent = 0x80FF8000u;
// The whole picture as a zoom rectangle.
inline const TZQDXRect FullZoomRect{0, 0, 1, 1};

class TZQFigure : public TObject {
 public:
  // Made through Create, so that a descendant's LoadFromZQData runs.
  static std::unique_ptr<TZQFigure> Create(const IZQDataPtr& AData, const std::string& AIDName);
  // A copy of ABase (what Assign copies), then AData read over it.
  static std::unique_ptr<TZQFigure> Create(const TZQFigure& ABase, const IZQDataPtr& AData,
                                           const std::string& AIDName);

  virtual uint32_t GetColor() const { return FColor; }
  // Only a stopped figure can be selected.
  virtual bool IsStopped() const { return FState == TZQFigureState::fsStopped; }
  // Brackets, the selection fill and stop-time strip, and the labels.
  virtual void RenderFigure(TZQDirectX& ADirectX, const TRect& AScreenRect);
  // Nothing for null data.
  virtual void LoadFromZQData(const IZQDataPtr& AData);
  // At AOverridePlace (left and top rounded down, right and bottom up).
  virtual void Draw(TZQDirectX& ADirectX, const TZQDXRect& AOverridePlace);
  // At the figure's place on the screen; keeps the display mode and time.
  virtual void Draw(TZQDirectX& ADirectX, const TZQMotionInfoRenderingData& ARenderData);

  // Copies everything but the ID key, display mode, object colours, ground
  // position and alarm percentage.
  void Assign(const TZQFigure& AFigure);
  void SetRenderOptions(TZQRenderFigureOptions AOptions) { FRenderOptions = AOptions; }
  // Stopped, and the mouse inside the screen rectangle (edges inclusive).
  bool IsSelected(const TZQMotionInfoRenderingData& ARenderData) const;
  // True when the selection changed (redraw); always false while untracked.
  bool OnMouseMove(const TZQMotionInfoRenderingData& ARenderData);
  bool UpdateSelection(const TZQDXRect& AScreenRect, const TZQMotionInfoRenderingData& ARenderData);

  int64_t ID() const { return FID; }
  void SetID(int64_t AValue) { FID = AValue; }
  const TRect& Rect() const { return FRect; }
  void SetRect(const TRect& AValue) { FRect = AValue; }
  uint32_t Color() const { return GetColor(); }
  void SetColor(uint32_t AValue) { FColor = AValue; }
  bool Tracked() const { return FTracked; }
  void SetTracked(bool AValue) { FTracked = AValue; }
  const std::string& ObjectType() const { return FType; }
  void SetObjectType(const std::string& AValue) { FType = AValue; }
  const D3DXVECTOR2& Direction() const { return FDirection; }
  bool HasDirection() const { return FHasDirection; }
  const D3DXVECTOR2& PositionInMeter() const { return FPositionInMeter; }
  float OldAlarmPercent() const { return FOldAlarmPercent; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool AValue) { FSelected = AValue; }
  const TZQDXRect& LastDisplayRect() const { return FLastDisplayRect; }
  int32_t Confidence() const { return FConfidence; }
  TZQFigureState State() const { return FState; }
  const TZQFigurePath& History() const { return FHistory; }
  int32_t HistoryLength() const { return FHistoryLength; }
  TUTCTime StopTimestamp() const { return FStopTimestamp; }
  TUTCTime AppearanceTimestamp() const { return FAppearanceTimestamp; }
  const std::string& ObjectColors() const { return FObjectColors; }
  bool StoppedVisible() const { return FStoppedVisible; }
  TZQDisplayMode DisplayMode() const { return FDisplayMode; }
  TUTCTime CurrentTime() const { return FCurrentTime; }
  TZQRenderFigureOptions RenderOptions() const { return FRenderOptions; }

 protected:
  explicit TZQFigure(const std::string& AIDName);
  TZQFigure(const TZQFigure& ABase, const std::string& AIDName);

  // The mapped box cropped to the panel; a selected stopped figure grows to
  // at least 140 x 60 (80 x 60 without the object type) inside the panel.
  TZQDXRect GetScreenRect(const TZQMotionInfoRenderingData& ARenderData) const;
  // The labels in lines from the bottom of the last display rectangle down.
  void RenderTexts(TZQDirectX& ADirectX, bool AHighlighted);

  int64_t FID = -1;
  TRect FRect;
  std::string FType;
  uint32_t FColor = 0;
  std::string FIDName;
  bool FTracked = false;
  D3DXVECTOR2 FDirection;     // virtual units per second
  int32_t FConfidence = 127;  // per cent; 127: none
  TZQDisplayMode FDisplayMode = TZQDisplayMode::dmLive;
  std::string FObjectColors;
  bool FHasDirection = false;
  TZQRenderFigureOptions FRenderOptions;
  D3DXVECTOR2 FPositionInMeter;
  float FOldAlarmPercent = 0;
  TZQFigureState FState = TZQFigureState::fsUnknown;
  TZQFigurePath FHistory{};
  bool FSelected = false;
  TUTCTime FCurrentTime = 0;
  TUTCTime FStopTimestamp = 0;  // 0: not given
  int32_t FHistoryLength = 0;
  bool FStoppedVisible = false;
  TZQDXRect FLastDisplayRect;
  TUTCTime FAppearanceTimestamp = 0;  // 0: not given
};

// Every tracked figure of the list (every one with ADrawUntracked) drawn with
// AOptions; null entries and other objects are skipped.
void RenderFigureList(std::span<TObject* const> AFigures, TZQDirectX& ADirectX,
                      const TZQMotionInfoRenderingData& ARenderData, TZQRenderFigureOptions AOptions,
                      bool ADrawUntracked);

}  // namespace duzudora
