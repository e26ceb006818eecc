/*
 * Serves overlays of detectors whose results refer to figures found by the tracker. For each
 * reported figure the data object looks up the tracker's figure with the same identifier on the
 * same video frame and stores a copy extended with alarm percentage, type and colour. The overlay
 * reaches these copies through GetData(), draws them, hands them out by index and computes a
 * rectangle around a selection of them. Every such access allows for GetData() returning null.
 */
#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"

#include <algorithm>
#include <vector>

#include "duzudora/core/zq_base_list.h"
#include "duzudora/core/zq_color_value.h"
#include "duzudora/overlays/zq_torvik_tracker_motion_info.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_video_monitoring.h"

namespace duzudora {

using TZQTorvikFigure = TZQTorvikTrackerBaseMotionInfoData::TZQTorvikFigure;

// ---- figure ----------------------------------------------------------------------------

TZQTorvikFigure::TZQTorvikFigure(const TZQFigure& ABase, const IZQDataPtr& AData)
    : TZQFigure(ABase, "Figure_Id") {
  // Null data reads as an empty set: an empty type, 0 percent and no speed vector.
  const IZQDataPtr data = AData ? AData : CreateZQData();
  FType = data->ReadString("ObjectType", "");
  FAlarmPercent = data->ReadDouble("AlarmPercent", 0);
  FOldAlarmPercent = float(FAlarmPercent);
  FHasDir = data->Exists("SpeedVector2d");
  if (FHasDir) {
    const IZQDataPtr vector = data->ReadZQData("SpeedVector2d");
    FDir = VirtualToPixel({vector->ReadInteger("X", 0), vector->ReadInteger("Y", 0)}, 320);
  }
  const D3DCOLORVALUE color = AlarmPercentColor(FAlarmPercent, DXVectorGreen, DXVectorRed);
  FColor = ColorValueToARGB(color.r, color.g, color.b, color.a);
}

void TZQTorvikFigure::RenderFigure(TZQDirectX& ADirectX, const TRect& AScreenRect) {
  TZQFigure::RenderFigure(ADirectX, AScreenRect);
  if (!FHasDirection) return;
  // Dividing as float keeps half pixels: Left 100 and Right 201 give 150.5. The arrow runs from
  // this middle of the screen rectangle to the middle plus FDirection.
  const D3DXVECTOR2 centre{float(AScreenRect.Left + AScreenRect.Right) / 2,
                           float(AScreenRect.Top + AScreenRect.Bottom) / 2};
  ADirectX.RenderDirection(centre, {centre.x + FDirection.x, centre.y + FDirection.y}, 0xFFFFFF00u,
                           0xFFFF0000u, 2.0f);
}

// ---- data ------------------------------------------------------------------------------

TZQTorvikTrackerBaseMotionInfoData::TZQTorvikTrackerBaseMotionInfoData(
    const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfoData(Data, ASourceVideoFrame),
      FFigures(std::make_shared<TZQObjectList<int32_t, TObject*>>(otOwner)) {
  // The tracker's result is taken from the same frame, so its identifiers match those in this
  // result. Without a frame, or when the entry found is not a tracker result, the figure list
  // stays empty.
  if (ASourceVideoFrame) FTrackerInfo = ASourceVideoFrame->GetMotionInfos().GetMotionInfo(TrackerDetectorID);
  const auto tracker = std::dynamic_pointer_cast<IZQTorvikTrackerInfo>(FTrackerInfo);
  if (!tracker || !Data) return;
  const IZQDataPtr figures = Data->ReadZQData("Figures");
  const int32_t count = figures->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr item = figures->ReadZQData(i);
    // The list is keyed by 32-bit identifiers, so the 64-bit value is narrowed before both the
    // lookup and the insertion.
    const auto id = static_cast<int32_t>(item->ReadInt64("Id", 0));
    const TZQFigure* base = tracker->GetFigureByID(id);
    // An item the tracker does not know has no rectangle to show and is dropped, so the list can
    // be shorter than "Figures" and its indexes need not match that array.
    if (!base) continue;
    auto figure = std::make_unique<TZQTorvikFigure>(*base, item);
    // The list owns its objects. Releasing only after AddObject has returned means an exception
    // there still frees the figure, and a successful add does not free it twice.
    FFigures->AddObject(id, figure.get());
    figure.release();
  }
}

TZQTorvikTrackerBaseMotionInfoData::~TZQTorvikTrackerBaseMotionInfoData() = default;

// ---- overlay ---------------------------------------------------------------------------

TZQTorvikTrackerBaseMotionInfo::TZQTorvikTrackerBaseMotionInfo(const IZQDataPtr& Data,
                                                               const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfo(Data, ASourceVideoFrame) {}

void TZQTorvikTrackerBaseMotionInfo::DrawFigures(TZQDirectX& ADirectX,
                                                 const TZQMotionInfoRenderingData& ARenderData) {
  TZQTorvikTrackerBaseMotionInfoData* data = GetData();
  if (!data) return;
  // Only pointers are collected here; the figures stay owned by the data object, which has to
  // outlive the drawing.
  const std::vector<TObject*> figures = data->Figures().GetObjects();
  RenderFigureList(figures, ADirectX, ARenderData, FFigureRenderOptions, true);
}

uint32_t TZQTorvikTrackerBaseMotionInfo::GetIntelliFigureCount() {
  TZQTorvikTrackerBaseMotionInfoData* data = GetData();
  return data ? uint32_t(data->Figures().GetCount()) : 0;
}

TZQFigure* TZQTorvikTrackerBaseMotionInfo::GetIntelliFigureByIndex(int32_t Index) {
  TZQTorvikTrackerBaseMotionInfoData* data = GetData();
  // With no data every index is out of range, so this raises the list error instead of returning
  // null.
  if (!data) RaiseListIndexError(Index);
  // The cast relies on the data constructor, which adds nothing but TZQTorvikFigure objects.
  return static_cast<TZQFigure*>(data->Figures().GetObject(Index));
}

void TZQTorvikTrackerBaseMotionInfo::UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) {
  // Settings of another shape carry none of these flags.
  const auto* settings = dynamic_cast<const TZQTrackerBasedDisplayDetectorSettings*>(ASettings);
  if (!settings) return;
  FShowMask = settings->ShowMask;
  FShowFigures = settings->ShowFigures;
}

bool TZQTorvikTrackerBaseMotionInfo::GetAlarmedFiguresBound(TZQDXRect& ABound) {
  // The starting edges lie at the opposite extremes, so the first counted figure replaces all
  // four. Rectangles (10, 20, 50, 60) and (30, 5, 80, 40) give (10, 5, 80, 60).
  float left = 2147483648.0f;
  float top = 2147483648.0f;
  float right = -2147483648.0f;
  float bottom = -2147483648.0f;
  bool found = false;
  const uint32_t count = GetIntelliFigureCount();
  for (uint32_t i = 0; i < count; ++i) {
    const auto* figure = dynamic_cast<const TZQTorvikFigure*>(GetIntelliFigureByIndex(int32_t(i)));
    if (!figure) continue;
    // A signed difference: everything at or below 100 % counts.
    if (!(figure->AlarmPercent() - 100 < 0.0001)) continue;
    const TRect& r = figure->Rect();
    left = std::min(left, float(r.Left));
    top = std::min(top, float(r.Top));
    right = std::max(right, float(r.Right));
    bottom = std::max(bottom, float(r.Bottom));
    found = true;
  }
  // When no figure counted, the rectangle is still written, with left beyond right and top beyond
  // bottom, so callers must test the result before using it.
  ABound.Init(left, top, right, bottom);
  return found;
}

}  // namespace duzudora
