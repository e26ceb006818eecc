/*
 * Turns one detection result's data tree into a zone and a list of matched objects, and paints
 * both over the video. Construction has two phases: the constructors only store their input or
 * read the zone, and the virtual factories CreateInfoData and CreateFigure run afterwards, so that
 * overrides in derived classes take effect. AfterConstruction must therefore run before drawing or
 * figure access, which go through FData. The list inside FData owns the figures; callers get plain
 * pointers.
 */
#include "duzudora/overlays/zq_entry_info.h"

#include <cmath>

#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/paper/zq_paint_paper.h"

namespace duzudora {

// ---- figure ------------------------------------------------------------------------

std::unique_ptr<TZQEntryFigure> TZQEntryFigure::Create(const IZQDataPtr& AData, const std::string& AIDName) {
  std::unique_ptr<TZQEntryFigure> figure(new TZQEntryFigure(AIDName));
  figure->LoadFromZQData(AData);
  return figure;
}

// The base load runs even for null data; the fields set below then keep the values they had.
void TZQEntryFigure::LoadFromZQData(const IZQDataPtr& AData) {
  TZQFigure::LoadFromZQData(AData);
  if (!AData) return;
  FType = AData->ReadString("ObjectType", "");
  FDetected = AData->ReadBoolean("Detected", false);
  FAlarmPercent = AData->ReadDouble("AlarmPercent", 1.0);
  // NaN compares false with everything, so GetAlarmedFiguresBound would drop such a figure; it
  // gets the default of a missing value instead.
  if (std::isnan(FAlarmPercent)) FAlarmPercent = 1.0;
  FRect = ReadFigureRect(AData);
  FTracked = FDetected;
  FColor = LerpAlarmColor(FAlarmPercent);
}

// ---- data --------------------------------------------------------------------------

TZQEntryInfoData::TZQEntryInfoData(const IZQDataPtr& Data)
    : FArea(ReadPointList(Data->ReadZQData("Area"), false, 0)) {}

std::unique_ptr<TZQEntryInfoData> TZQEntryInfoData::Create(const IZQDataPtr& Data) {
  // Called from the constructor, CreateFigure would resolve to this class's version and not to an
  // override. A derived Create has to repeat both steps with its own type.
  std::unique_ptr<TZQEntryInfoData> data(new TZQEntryInfoData(Data));
  data->ReadFigures(Data);
  return data;
}

void TZQEntryInfoData::ReadFigures(const IZQDataPtr& Data) {
  const IZQDataPtr figures = Data->ReadZQData("Figures");
  const int32_t count = figures->GetCount();
  for (int32_t i = 0; i < count; ++i) FFigures.Add(CreateFigure(figures->ReadZQData(i)).release());
}

std::unique_ptr<TZQFigure> TZQEntryInfoData::CreateFigure(const IZQDataPtr& AData) {
  return TZQEntryFigure::Create(AData, "Figure_Id");
}

bool TZQEntryInfoData::GetAlarmedFiguresBound(TZQDXRect& ABound) {
  // Starts inside out, so that the first figure sets the four edges and later ones only widen
  // them: left and right of 10 and 50, then 30 and 80, give 10 and 80.
  ABound.Init(2147483648.0f, 2147483648.0f, -2147483648.0f, -2147483648.0f);
  bool result = false;
  for (TObject* object : FigureItems(FFigures)) {
    const auto* figure = dynamic_cast<const TZQEntryFigure*>(object);
    // No absolute value: every degree below 100.0001 counts.
    if (!figure || !(figure->AlarmPercent() - 100 < 0.0001)) continue;
    const TRect& r = figure->Rect();
    if (ABound.FLeft > float(r.Left)) ABound.SetLeft(float(r.Left));
    if (ABound.FTop > float(r.Top)) ABound.SetTop(float(r.Top));
    if (ABound.FRight < float(r.Right)) ABound.SetRight(float(r.Right));
    if (ABound.FBottom < float(r.Bottom)) ABound.SetBottom(float(r.Bottom));
    result = true;
  }
  return result;
}

// ---- overlay -----------------------------------------------------------------------

TZQEntryInfo::TZQEntryInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FConstructionData(Data ? Data->ReadZQData("Data") : CreateZQData()),
      FConstructionFrame(ASourceVideoFrame) {}

void TZQEntryInfo::AfterConstruction() {
  TZQMotionInfo::AfterConstruction();
  // The locals take the input over for this call only; FData is null until the last line has run.
  const IZQDataPtr data = std::move(FConstructionData);
  const IZQVideoFramePtr frame = std::move(FConstructionFrame);
  FData = CreateInfoData(data, frame);
}

std::unique_ptr<TZQEntryInfoData> TZQEntryInfo::CreateInfoData(const IZQDataPtr& AData,
                                                               const IZQVideoFramePtr&) {
  return TZQEntryInfoData::Create(AData);
}

void TZQEntryInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  TZQOverlayPaint paint(DirectX, ARenderData);
  // The zone goes onto the paper and the paper is painted before the figures, which therefore lie
  // on top of it.
  DrawVirtualPolygon(FData->Area(), ARenderData, DirectX, &paint.Paper());
  paint.PaintPaper();
  if (!ARenderData.FMaskOnly) DrawMatchedFigures(DirectX, ARenderData);
}

void TZQEntryInfo::DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  RenderFigureList(FigureItems(FData->Figures()), DirectX, ARenderData, FFigureRenderOptions, true);
}

uint32_t TZQEntryInfo::GetIntelliFigureCount() { return uint32_t(FData->Figures().GetCount()); }

TZQFigure* TZQEntryInfo::GetIntelliFigureByIndex(int32_t Index) {
  return dynamic_cast<TZQFigure*>(FData->Figures().GetItem(Index));
}

}  // namespace duzudora
