/*
 * Parses the "TrackInfo" part of a result into status, areas, figures and selective HD content,
 * and draws it over the video. The data object is filled once, in its constructor, and the
 * overlay's lookups and drawing read from it. Detectors of the same frame that know figures only
 * by ID get them through BorrowTrackerFigures, which finds the tracker overlay on the frame and
 * calls its GetFigureByID.
 */
#include "duzudora/overlays/zq_tracker_info.h"

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

// AData is used without a test and must not be null. Absent numbers read as 0, and the whole
// subtree is kept in HDData beside the parsed values.
TZQSelectiveHDContent ReadSelectiveHD(const IZQDataPtr& AData) {
  TZQSelectiveHDContent content;
  content.HDData = AData;
  const IZQDataPtr rects = AData->ReadZQData("HDRectList");
  const int32_t count = rects->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr r = rects->ReadZQData(i);
    content.HDRectList.push_back(
        {r->ReadInteger("x1", 0), r->ReadInteger("y1", 0), r->ReadInteger("x2", 0), r->ReadInteger("y2", 0)});
  }
  const IZQDataPtr resolution = AData->ReadZQData("HDInfo")->ReadZQData("Resolution");
  content.HDResolution = {resolution->ReadInteger("Width", 0), resolution->ReadInteger("Height", 0)};
  content.HDContent = AData->ReadZQData("HDContent");
  return content;
}

// ---- data ---------------------------------------------------------------------------

TZQTrackerInfoData::TZQTrackerInfoData(const IZQDataPtr& Data)
    : FFigures(std::make_shared<TZQFigureIDList>(otOwner)) {
  // Data must not be null, as it is read without a test.
  const IZQDataPtr info = Data->ReadZQData("TrackInfo");
  FOSD = info->ReadString("OSD", "");
  FStatus = info->ReadString("Status", "Disabled");
  const IZQDataPtr figures = info->ReadZQData("Figures");
  const int32_t count = figures->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    // The figure class is fixed here, with no virtual factory, so the figures can be loaded inside
    // the constructor.
    std::unique_ptr<TZQFigure> figure = TZQFigure::Create(figures->ReadZQData(i), "ID");
    // Keeps the low 32 bits of the ID, the same cut that BorrowTrackerFigures applies to the IDs
    // it looks up; the two must stay alike or large IDs would no longer match.
    const auto key = int32_t(uint32_t(uint64_t(figure->ID())));
    FFigures->AddObject(key, figure.get());
    // The list owns the figure once AddObject has returned; until then the unique_ptr frees it on
    // an exception.
    figure.release();
  }
  FHDContent = ReadSelectiveHD(info->ReadZQData("SelectiveHD"));
  FAreas = ReadMask(info->ReadZQData("Areas"));
  FDebugImages = info->ReadZQData("DebugImages");
}

// ---- overlay ------------------------------------------------------------------------

TZQTrackerInfo::TZQTrackerInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame), FData(std::make_unique<TZQTrackerInfoData>(ResultData(Data))) {}

uint32_t TZQTrackerInfo::GetIntelliFigureCount() { return uint32_t(FData->Figures().GetCount()); }

TZQFigure* TZQTrackerInfo::GetIntelliFigureByIndex(int32_t Index) { return GetFigure(Index); }

std::vector<TPoint> TZQTrackerInfo::GetAreaPoints(int32_t AWidth, int32_t AHeight) {
  // Without an area the whole picture is the outline. Otherwise only the first area counts, and
  // the width scales both axes, leaving AHeight unused.
  if (FData->Areas().empty()) return {{0, 0}, {AWidth, 0}, {AWidth, AHeight}, {0, AHeight}};
  std::vector<TPoint> points;
  for (const TPoint& p : FData->Areas().front()) points.push_back(VirtualToPixel(p, AWidth));
  return points;
}

int32_t TZQTrackerInfo::GetFigureCount() { return FData->Figures().GetCount(); }

TZQFigure* TZQTrackerInfo::GetFigureByID(int32_t AID) {
  // The figure stays owned by the list, so callers may use it only while this overlay's data
  // lives.
  return static_cast<TZQFigure*>(FData->Figures().GetObjectByItem(AID));
}

TZQFigure* TZQTrackerInfo::GetFigure(int32_t AIndex) {
  return static_cast<TZQFigure*>(FData->Figures().GetObject(AIndex));
}

int32_t TZQTrackerInfo::IndexOfFigure(int32_t AID) { return FData->Figures().IndexOf(AID); }

void TZQTrackerInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  TZQOverlayPaint paint(DirectX, ARenderData);
  if (FShowMask) {
    DrawVirtualMask(FData->Areas(), ARenderData, DirectX, &paint.Paper());
    // The mask goes out before the text and the figures, which are drawn after it.
    paint.PaintPaper();
  }
  if (FShowOSD)
    DirectX.RenderText(Utf8ToUtf16(FData->OSD()), TRect(ARenderData.FPanel), DT_LEFT | DT_TOP, true, false);
  if (!ARenderData.FMaskOnly) DrawMatchedFigures(DirectX, ARenderData);
}

void TZQTrackerInfo::DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  const std::vector<TObject*> figures = FData->Figures().GetObjects();
  // The last argument is fixed to true, so untracked figures are included; this tracker has no
  // setting for them.
  RenderFigureList(figures, DirectX, ARenderData, FFigureRenderOptions, true);
}

// ---- borrowing ----------------------------------------------------------------------

void BorrowTrackerFigures(const IZQVideoFramePtr& ASourceVideoFrame, const IZQDataPtr& AData,
                          const std::string& AListName, const std::string& AIDName, TZQFigureList& AFigures,
                          TZQBorrowedFigureMaker AMake) {
  // Without a frame, or without a tracker of this interface on it, AFigures is left as it was.
  if (!ASourceVideoFrame) return;
  TZQVideoFrameMotionInfos infos = ASourceVideoFrame->GetMotionInfos();
  // The shared pointer keeps the tracker, and with it the borrowed figures, alive until the loop
  // is done.
  const auto tracker = std::dynamic_pointer_cast<IZQTrackerInfo>(infos.GetMotionInfo(TrackerDetectorID));
  if (!tracker) return;
  const IZQDataPtr items = AData->ReadZQData(AListName);
  const int32_t count = items->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr item = items->ReadZQData(i);
    // The cut to 32 bits matches the keys of the tracker's list. An item without an ID looks up
    // key 0.
    const TZQFigure* base = tracker->GetFigureByID(int32_t(uint64_t(item->ReadInt64(AIDName, 0))));
    // Unknown IDs are skipped and repeated ones are not merged: for items 7, 9, 7 and a tracker
    // that holds only 7, AMake runs twice. It gets the tracker's figure as const and returns a
    // separate one, which is released to AFigures.
    if (base) AFigures.Add(AMake(*base, item).release());
  }
}

}  // namespace duzudora
