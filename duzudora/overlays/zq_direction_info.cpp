/*
 * Turns a direction detector's result into a zone, an arrow for the configured direction and a
 * marked box for each matched object. The constructor reads the result into FData, which owns the
 * figures, and Draw works from that alone. Zone and configured arrow are collected on a
 * short-lived paper and painted together, then the figures are rendered straight to the device.
 * The unstopping variant shares this path and differs in a single flag.
 */
#include "duzudora/overlays/zq_direction_info.h"

#include <cmath>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/d3d9/d3dx9_math.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {

constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kArrowColor = 0xFFFFFF00u;
constexpr uint32_t kArrowBorderColor = 0xFFFF0000u;
constexpr float kArrowWidth = 2.0f;
// In screen pixels: the vector is added to points that are already mapped, so zooming moves a
// movement arrow but does not change its length.
constexpr float kMovementLength = 25.0f;

D3DXVECTOR2 Centre(const TZQDXRect& ARect) { return ARect.FCenter; }

void RenderMovement(TZQDirectX& ADirectX, const D3DXVECTOR2& AStart, const D3DXVECTOR2& ADirection) {
  ADirectX.RenderDirection(AStart, {AStart.x + ADirection.x, AStart.y + ADirection.y}, kArrowColor,
                           kArrowBorderColor, kArrowWidth);
}

}  // namespace

// Each half is stretched to the full 0 to 1 range: 0.25 becomes 0.5, halfway from green to yellow,
// and 0.75 becomes 0.5 again, halfway from yellow to red. Both branches meet at yellow, so there
// is no jump at 0.5.
uint32_t GreenYellowRedColor(double APercent) {
  if (APercent <= 0.5) return LerpColor(DetectorColorNormal, kYellow, float(2 * APercent));
  return LerpColor(kYellow, DetectorColorAlarm, float((APercent - 0.5) * 2));
}

TZQDirectionArrowPlace DirectionArrowPlace(const TPoint& ACenter,
                                           const TZQMotionInfoRenderingData& ARenderData) {
  const TZQDXRect& panel = ARenderData.FPanel;
  TZQDirectionArrowPlace place;
  // The -1 test has to come before the mapping, which would treat -1 as an ordinary coordinate.
  // For a panel 640 wide with its left edge at 100, the fallback x is 320 + 100 = 420 and the
  // length is Round(106.67) = 107.
  place.Origin = ACenter.X == -1 || ACenter.Y == -1 ? TPoint(Round(panel.GetWidth() / 2.0 + panel.FLeft),
                                                             Round(panel.GetHeight() / 2.0 + panel.FTop))
                                                    : VirtualPointToScreen(ACenter, ARenderData);
  place.Length = Round(panel.GetWidth() / 6.0);
  return place;
}

// ---- figure ------------------------------------------------------------------------

std::unique_ptr<TZQDirectionFigure> TZQDirectionFigure::Create(const IZQDataPtr& AData,
                                                               const std::string& AIDName) {
  std::unique_ptr<TZQDirectionFigure> figure(new TZQDirectionFigure(AIDName));
  figure->LoadFromZQData(AData);
  return figure;
}

void TZQDirectionFigure::LoadFromZQData(const IZQDataPtr& AData) {
  TZQFigure::LoadFromZQData(AData);
  // Null data leaves the direction figure's own defaults in place, with the degree of alarm at
  // 1.0.
  if (!AData) return;
  const D3DXVECTOR2 degrees{float(AData->ReadInteger("Deg_X", 0)), float(AData->ReadInteger("Deg_Y", 0))};
  FAlarmPercent = AData->ReadDouble("AlarmPercent", 1.0);
  // A NaN would fail the comparison with 0.75 and blend to colour 0, so it is replaced before
  // either use.
  if (std::isnan(FAlarmPercent)) FAlarmPercent = 1.0;
  // Only the direction of the stored pair counts, not its size: (3, 4) becomes (0.6, 0.8) and then
  // (15, 20). A pair of zeros stays zero and gives an arrow without length.
  D3DXVec2Normalize(&FDirection, &degrees);
  FDirection.x *= kMovementLength;
  FDirection.y *= kMovementLength;
  FRect = ReadFigureRect(AData);
  FTracked = FAlarmPercent > 0.75;
  FColor = LerpAlarmColor(FAlarmPercent);
}

void TZQDirectionFigure::Draw(TZQDirectX& ADirectX, const TZQDXRect& AOverridePlace) {
  RenderCornerBrackets(ADirectX, AOverridePlace, FColor, 1);
  RenderMovement(ADirectX, Centre(AOverridePlace), FDirection);
}

void TZQDirectionFigure::Draw(TZQDirectX& ADirectX, const TZQMotionInfoRenderingData& ARenderData) {
  const uint32_t color = GreenYellowRedColor(FAlarmPercent);
  const TZQDXRect box(VirtualRectToScreen(FRect, ARenderData));
  RenderCornerBrackets(ADirectX, box.GetCropped(ARenderData.FPanel), color, 1);
  // Taken from the whole box, so the arrow stays at the object's centre when the box reaches past
  // the panel and its brackets are cropped.
  RenderMovement(ADirectX, Centre(box), FDirection);
}

// ---- data --------------------------------------------------------------------------

TZQDirectionInfoData::TZQDirectionInfoData(const IZQDataPtr& Data)
    : FArea(ReadPointList(Data->ReadZQData("Area"), false, 0)),
      FCenter(Data->ReadInteger("LocationX", -1), Data->ReadInteger("LocationY", -1)),
      FTargetDeg(Data->ReadDouble("Target_deg", 0.0)),
      FMaxDeltaDeg(Data->ReadDouble("Max_delta_deg", 0.0)) {
  const IZQDataPtr figures = Data->ReadZQData("Figures");
  const int32_t count = figures->GetCount();
  for (int32_t i = 0; i < count; ++i)
    FFigures.Add(TZQDirectionFigure::Create(figures->ReadZQData(i), "Figure_Id").release());
}

// ---- overlays ----------------------------------------------------------------------

TZQDirectionInfo::TZQDirectionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQDirectionInfoData>(Data ? Data->ReadZQData("Data") : CreateZQData())) {}

void TZQDirectionInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  TZQOverlayPaint paint(DirectX, ARenderData);
  DrawVirtualPolygon(FData->Area(), ARenderData, DirectX, &paint.Paper());
  if (FShowDirection) {
    const TZQDirectionArrowPlace place = DirectionArrowPlace(FData->Center(), ARenderData);
    paint.Paper().AddThresholdedDirection(place.Origin.X, place.Origin.Y, place.Length, FData->TargetDeg(),
                                          FData->MaxDeltaDeg(), FShowThreshold);
  }
  // The zone and the configured arrow reach the screen only here. Figures are drawn afterwards so
  // that they lie on top of the zone.
  paint.PaintPaper();
  if (!ARenderData.FMaskOnly) DrawMatchedFigures(DirectX, ARenderData);
}

void TZQDirectionInfo::DrawMatchedFigures(TZQDirectX& DirectX,
                                          const TZQMotionInfoRenderingData& ARenderData) {
  RenderFigureList(FigureItems(FData->Figures()), DirectX, ARenderData, FFigureRenderOptions, true);
}

uint32_t TZQDirectionInfo::GetIntelliFigureCount() { return uint32_t(FData->Figures().GetCount()); }

TZQFigure* TZQDirectionInfo::GetIntelliFigureByIndex(int32_t Index) {
  return dynamic_cast<TZQFigure*>(FData->Figures().GetItem(Index));
}

TZQUnStoppingInfo::TZQUnStoppingInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQDirectionInfo(Data, ASourceVideoFrame) {
  // Set once the base constructor has given the flag its default of true; Draw passes it on with
  // the configured arrow at each call.
  FShowThreshold = false;
}

}  // namespace duzudora
