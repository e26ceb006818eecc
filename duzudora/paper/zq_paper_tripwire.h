#pragma once
// The tripwire: an open polyline that objects cross, with per-segment
// crossing arrows, icons and colours, its tag and its two counters' names.
#include <cstdint>
#include <span>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/paper/zq_paint_paper.h"

namespace duzudora {

enum class TZQTripWireForbieddenDirection : uint8_t { twfBoth, twfLeftToRight, twfRightToLeft };

class TZQPaperTripWire : public TZQPaperPoints {
 public:
  TZQPaperTripWire(TWinControl* AOwner, TZQVirtualPaper* APaper, std::span<const TPoint> APoints,
                   bool AVirtual);
  // From a segment list with AArraySource, else from a point list.
  TZQPaperTripWire(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& ACoordsData, bool AVirtual,
                   bool AArraySource);

  bool IsSelected(int32_t AX, int32_t AY) override;
  void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) override;
  TZQVirtualPaperMode ObjectType() const override { return TZQVirtualPaperMode::pmTripWire; }
  // The tripwire with the rubber band to the free end while it is placed.
  void DrawCreating(TZQDirectX* ADirectX, const TRect& ATargetRect);

  // The first segment within 3 pixels of (AX, AY); -1 when none.
  int32_t GetSelectedSectionIndex(int32_t AX, int32_t AY) const;
  void SetNewPoint(int32_t AX, int32_t AY) { FNewPoint = {float(AX), float(AY)}; }
  const D3DXVECTOR2& NewPoint() const { return FNewPoint; }
  // An empty name keeps the one there is.
  void SetCounterNames(bool AShow, const std::string& ARTLName, const std::string& ALTRName);
  void SetCounterVisible(const std::string& AName, bool AVisible);
  void SetColors(uint32_t AColor, uint32_t ABorderColor);
  // Virtual point list; ANumCoords is the number of points.
  IZQDataPtr SaveCoordsToZQData(int32_t& ANumCoords) const;
  // Virtual segment list; ANumCoords is still the number of points.
  IZQDataPtr SaveCoordsToArrayZQData(int32_t& ANumCoords) const;

  bool RenderTag() const { return FRenderTag; }
  void SetRenderTag(bool AValue) { FRenderTag = AValue; }
  // Counts segments: one point more may be placed.
  int32_t MaxLength() const { return MaxPointCount(); }
  void SetMaxLength(int32_t AValue) { SetMaxPointCount(AValue + 1); }
  // One texture id per segment (-1: none); the array stays the caller's.
  void SetLineIcons(const TZQDirectXResourceIDArray* AValue) { FLineIcons = AValue; }
  // One colour per point, in place of the one colour; the array stays the
  // caller's.
  void SetLineColors(const TZQColorArray* AValue) { FLineColors = AValue; }
  bool LargeArrows() const { return FLargeArrows; }
  void SetLargeArrows(bool AValue) { FLargeArrows = AValue; }
  TZQTripWireForbieddenDirection ForbiddenDirection() const { return FForbieddenDirection; }
  void SetForbiddenDirection(TZQTripWireForbieddenDirection AValue) { FForbieddenDirection = AValue; }
  bool ShowForbiddenDirections() const { return FShowForbiddenDirections; }
  void SetShowForbiddenDirections(bool AValue) { FShowForbiddenDirections = AValue; }
  bool HideGrantedDirection() const { return FHideGrantedDirection; }
  void SetHideGrantedDirection(bool AValue) { FHideGrantedDirection = AValue; }
  int32_t LastSelectedSection() const { return FLastSelectedSection; }
  uint32_t Color() const { return FColor; }
  uint32_t BorderColor() const { return FBorderColor; }
  const std::string& RTLName() const { return FRTLName; }
  const std::string& LTRName() const { return FLTRName; }
  bool ShowCounterNames() const { return FShowCounterNames; }
  bool RTLVisible() const { return FRTLVisible; }
  bool LTRVisible() const { return FLTRVisible; }

 protected:
  int32_t RightClickEditMinPoints() const override { return 2; }

 private:
  void InitNewPoint();
  void DrawArrow(int32_t ASegment, int32_t ASide, bool AGranted, float AOffset);
  void DrawCounterNames(TZQDirectX* ADirectX, const std::string& ARTLName, const std::string& ALTRName);
  void RenderTagNumber(TZQDirectX* ADirectX);

  uint32_t FColor = 0x8000FF00u;
  std::string FRTLName = "RTL";
  std::string FLTRName = "LTR";
  bool FCreating = false;
  D3DXVECTOR2 FNewPoint;
  bool FRenderTag = false;
  const TZQDirectXResourceIDArray* FLineIcons = nullptr;
  bool FRTLVisible = true;
  bool FLTRVisible = true;
  const TZQColorArray* FLineColors = nullptr;
  bool FLargeArrows = false;
  uint32_t FBorderColor = 0xFF008000u;
  TZQTripWireForbieddenDirection FForbieddenDirection = TZQTripWireForbieddenDirection::twfBoth;
  bool FShowCounterNames = false;
  int32_t FLastSelectedSection = -1;
  bool FHideGrantedDirection = false;
  bool FShowForbiddenDirections = false;
};

}  // namespace duzudora
