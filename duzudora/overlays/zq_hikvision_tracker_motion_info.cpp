/*
 * Turns a camera result into the shared tracker overlay with figures of its own class. The
 * constructor hands the result's "Data" subtree, or null, to the base's factory, so the data
 * object is built first and then passed to the base overlay. DoCreateFigure is the override that
 * yields this figure class.
 */
#include "duzudora/overlays/zq_hikvision_tracker_motion_info.h"

namespace duzudora {

std::unique_ptr<TZQFigure> TZQHikvisionTrackerInfoData::TZQHikvisionFigure::Create(
    const IZQDataPtr& AData, const std::string& AIDName) {
  std::unique_ptr<TZQFigure> figure(new TZQHikvisionFigure(AIDName));
  figure->LoadFromZQData(AData);
  return figure;
}

uint32_t TZQHikvisionTrackerInfoData::TZQHikvisionFigure::GetColor() const {
  // The tracked test comes first, so a selected but untracked figure keeps the untracked colour.
  if (!FTracked) return FigureColorUntracked;
  return FSelected ? FigureColorStopped : FigureColorTracked;
}

std::unique_ptr<TZQFigure> TZQHikvisionTrackerInfoData::DoCreateFigure(const IZQDataPtr& AData,
                                                                       const std::string& AIDName) {
  return TZQHikvisionFigure::Create(AData, AIDName);
}

TZQHikvisionTrackerInfo::TZQHikvisionTrackerInfo(const IZQDataPtr& Data,
                                                 const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerInfo(TZQTorvikTrackerInfoData::Create<TZQHikvisionTrackerInfoData>(
                               Data ? Data->ReadZQData("Data") : nullptr, ASourceVideoFrame),
                           ASourceVideoFrame) {}

}  // namespace duzudora
