/*
 * Parses a tracker result into areas, status, splits and figures, and draws them over the video.
 * Create builds the data object in two steps: the constructor reads the plain values, then
 * LoadFigures fills the figure list through DoCreateFigure. The overlay holds that object in
 * FData, and its drawing, lookup and split methods all read from it. Draw runs under a scope
 * object that restores the blending state, and hands the figures to DrawMatchedFigures.
 */
#include "duzudora/overlays/zq_torvik_tracker_motion_info.h"

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

// ---- data ------------------------------------------------------------------------------

TZQTorvikTrackerInfoData::TZQTorvikTrackerInfoData(const IZQDataPtr& Data,
                                                   const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfoData(Data, ASourceVideoFrame),
      FFigures(std::make_shared<TZQObjectList<int32_t, TObject*>>(otOwner)) {
  // A null subtree leaves the defaults: no areas, no splits, an empty figure list and the status
  // "Disabled".
  if (!Data) return;
  // Both fields come from the same word and differ only when it is missing: the text to draw is
  // then empty, while the status reads "Disabled".
  FOSD = Data->ReadString("Status", "");
  FStatus = Data->ReadString("Status", "Disabled");
  const IZQDataPtr splits = Data->ReadZQData("Splits");
  const int32_t splitCount = splits->GetCount();
  for (int32_t i = 0; i < splitCount; ++i) {
    const IZQDataPtr split = splits->ReadZQData(i);
    FSplits.emplace_back(split->ReadInt64("From", 0), split->ReadInt64("To", 0));
  }
  FAreas = ReadMaskFromInt16Arrays(Data->ReadZQData("Masks"));
  FDebugImages = Data->ReadZQData("DebugImages");
  const IZQDataPtr features = Data->ReadZQData("Features");
  const int32_t featureCount = features->GetCount();
  for (int32_t i = 0; i < featureCount; ++i) {
    // One match settles the flag, so the search stops there; other feature names are ignored.
    if (features->ReadString(i) == "DeleteUntrackedFiguresAfterDisappear") {
      FDeleteUntrackedFiguresAfterDisapper = true;
      break;
    }
  }
}

TZQTorvikTrackerInfoData::~TZQTorvikTrackerInfoData() = default;

// Kept out of the constructor because DoCreateFigure is virtual: while a base constructor runs, a
// call would reach this class's version and not the descendant's. Create calls it once the whole
// object exists.
void TZQTorvikTrackerInfoData::LoadFigures(const IZQDataPtr& Data) {
  if (!Data) return;
  const IZQDataPtr figures = Data->ReadZQData("Figures");
  const int32_t count = figures->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TZQFigure> figure = DoCreateFigure(figures->ReadZQData(i), "ID");
    // Only the low 32 bits of the ID survive, so an ID of 4294967301 is filed under 5. Lookups by
    // ID must use the same cut value.
    const auto key = static_cast<int32_t>(figure->ID());
    FFigures->AddObject(key, figure.get());
    // Released only after AddObject has returned: if that call throws, the unique_ptr still frees
    // the figure. From here the owning list frees it.
    figure.release();
  }
}

std::unique_ptr<TZQFigure> TZQTorvikTrackerInfoData::DoCreateFigure(const IZQDataPtr& AData,
                                                                    const std::string& AIDName) {
  return TZQFigure::Create(AData, AIDName);
}

// ---- overlay ---------------------------------------------------------------------------

TZQTorvikTrackerInfo::TZQTorvikTrackerInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfo(Data, ASourceVideoFrame),
      FData(TZQTorvikTrackerInfoData::Create(Data ? Data->ReadZQData("Data") : nullptr, ASourceVideoFrame)) {}

// AData must not be null, since the other methods use FData without a test. The base gets a null
// result item because the data has already been parsed by the descendant.
TZQTorvikTrackerInfo::TZQTorvikTrackerInfo(std::unique_ptr<TZQTorvikTrackerInfoData> AData,
                                           const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfo(nullptr, ASourceVideoFrame), FData(std::move(AData)) {}

TZQTorvikTrackerInfo::~TZQTorvikTrackerInfo() = default;

namespace {

// Alpha blending off and the paper freed when drawing ends, also by an
// exception.
class TTrackerDrawScope {
 public:
  explicit TTrackerDrawScope(TZQDirectX& ADirectX) : FDirectX(ADirectX) {}
  ~TTrackerDrawScope() {
    // Members are destroyed only after this body ends, so the paper is freed by hand to have it
    // gone before blending is switched off.
    Paper.reset();
    FDirectX.SetAlphaBlend(false);
  }
  // A copy would switch blending off at its own end while the first scope is still drawing.
  TTrackerDrawScope(const TTrackerDrawScope&) = delete;
  TTrackerDrawScope& operator=(const TTrackerDrawScope&) = delete;

  std::unique_ptr<TZQVirtualPaper> Paper;

 private:
  TZQDirectX& FDirectX;
};

}  // namespace

void TZQTorvikTrackerInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  DirectX.SetTexture(-1);
  DirectX.SetAlphaTest(false);
  DirectX.SetAlphaBlend(true);
  // Stands after blending is switched on and before the paper is made, so blending is switched off
  // again even if making the paper throws.
  TTrackerDrawScope scope(DirectX);
  const TRect panel = ARenderData.FPanel;
  scope.Paper =
      std::make_unique<TZQVirtualPaper>(DirectX.Owner(), panel, TZQVirtualPaperMode::pmPolygon, false);
  if (FShowMask) {
    DrawVirtualMask(FData->Areas(), ARenderData, DirectX, scope.Paper.get());
    // Painted before the text and the figures are drawn, so the mask comes first in the drawing
    // order.
    scope.Paper->Paint(&DirectX, ARenderData.FPanel);
  }
  if (FShowOSD) DirectX.RenderText(Utf8ToUtf16(FData->OSD()), panel, 0, true, false);
  // A mask-only pass leaves out the figures, but the status text above still depends on FShowOSD
  // alone.
  if (!ARenderData.FMaskOnly) DrawMatchedFigures(DirectX, ARenderData, FShowUntrackedFigures);
}

void TZQTorvikTrackerInfo::DrawMatchedFigures(TZQDirectX& DirectX,
                                              const TZQMotionInfoRenderingData& ARenderData,
                                              bool AShowUntrackedFigures) {
  // The untracked flag comes from the caller and not from FShowUntrackedFigures, so other code can
  // draw the same figures with its own choice.
  const std::vector<TObject*> figures = FData->Figures().GetObjects();
  RenderFigureList(figures, DirectX, ARenderData, FFigureRenderOptions, AShowUntrackedFigures);
}

uint32_t TZQTorvikTrackerInfo::GetIntelliFigureCount() { return uint32_t(GetFigureCount()); }

TZQFigure* TZQTorvikTrackerInfo::GetIntelliFigureByIndex(int32_t Index) { return GetFigure(Index); }

void TZQTorvikTrackerInfo::UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) {
  // Settings of another shape carry none of the tracker's flags.
  const auto* settings = dynamic_cast<const TZQTrackerDisplayDetectorSettings*>(ASettings);
  if (!settings) return;
  FShowOSD = settings->ShowOSD;
  FShowMask = settings->ShowMask;
  FShowUntrackedFigures = settings->ShowUntrackedFigures;
  SetRenderFigureOption(TZQRenderFigureOption::rfoObjectType, settings->ShowObjectType);
  SetRenderFigureOption(TZQRenderFigureOption::rfoConfidence, settings->ShowConfidence);
  SetRenderFigureOption(TZQRenderFigureOption::rfoColors, settings->ShowColors);
}

std::vector<TPoint> TZQTorvikTrackerInfo::GetAreaPoints(int32_t AWidth, int32_t AHeight) {
  const TZQMask& areas = FData->Areas();
  // With no area the outline is the picture's four corners, clockwise from the top left; AHeight
  // is used only in this case.
  if (areas.empty()) return {{0, 0}, {AWidth, 0}, {AWidth, AHeight}, {0, AHeight}};
  std::vector<TPoint> points;
  points.reserve(areas.front().size());
  // The width scales both axes.
  for (const TPoint& p : areas.front()) points.push_back(VirtualToPixel(p, AWidth));
  return points;
}

int32_t TZQTorvikTrackerInfo::GetFigureCount() { return FData->Figures().GetCount(); }

TZQFigure* TZQTorvikTrackerInfo::GetFigureByID(int32_t AID) {
  // The list stores TObject pointers, but LoadFigures puts in only TZQFigure objects, so a static
  // cast is enough. The caller must not delete the result.
  return static_cast<TZQFigure*>(FData->Figures().GetObjectByItem(AID));
}

TZQFigure* TZQTorvikTrackerInfo::GetFigure(int32_t AIndex) {
  return static_cast<TZQFigure*>(FData->Figures().GetObject(AIndex));
}

int32_t TZQTorvikTrackerInfo::IndexOfFigure(int32_t AID) { return FData->Figures().IndexOf(AID); }

std::unique_ptr<TZQFigure> TZQTorvikTrackerInfo::CreateFigure(const IZQDataPtr& AData) {
  // Detector items carry the ID under "Figure_Id", while the tracker's own list uses "ID". Going
  // through DoCreateFigure gives the figure the tracker's own class. The new figure belongs to the
  // caller and is not added to the list.
  return FData->DoCreateFigure(AData, "Figure_Id");
}

int32_t TZQTorvikTrackerInfo::GetSplitCount() { return int32_t(FData->Splits().size()); }

void TZQTorvikTrackerInfo::GetSplit(int32_t AIndex, int32_t& AFrom, int32_t& ATo) {
  const auto& splits = FData->Splits();
  // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295, which is beyond
  // the count. The throw comes before AFrom and ATo are written.
  if (uint32_t(AIndex) >= splits.size()) throw EArgumentOutOfRangeException(kArgumentOutOfRangeText);
  // The stored values have 64 bits and the results 32, so 4294967298 comes out as 2.
  AFrom = static_cast<int32_t>(splits[size_t(AIndex)].first);
  ATo = static_cast<int32_t>(splits[size_t(AIndex)].second);
}

}  // namespace duzudora
