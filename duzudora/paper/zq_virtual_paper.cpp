// The paper: its objects, layers, selection, deletion and coordinates.
#include <algorithm>
#include <cmath>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_line.h"
#include "duzudora/paper/zq_paper_rectangle.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_image.h"

namespace duzudora {

namespace {

// Keeps the paper's drawn objects, the one selected object, the current layer and the mapping
// between virtual, pixel and normalised coordinates. The object list is created as owner, while
// the selection list and FSelected only borrow pointers, so whatever deletes an object must also
// drop it from both borrowers. Selecting an object through SetSelected also moves the current
// layer to that object's layer. The conversions take their size from GetOwnerWidth and
// GetOwnerHeight, where a client area takes precedence over the owner control.
constexpr double kDefaultImageAspect = 0.75;

}  // namespace

// ---- TZQSelectionList ------------------------------------------------------------

TZQSelectionList::TZQSelectionList(TZQVirtualPaper* AVirtualPaper)
    : FSelections(std::make_shared<TZQObjectList<TZQPaperPoints*>>(otNotOwner)),
      FVirtualPaper(AVirtualPaper) {}

// Collects the objects under the point and returns true when the caller has to choose a selection
// anew. False means that the position or the set of candidates is the same as before, so the
// present selection may stay.
bool TZQSelectionList::Build(int32_t AX, int32_t AY) {
  if (FPrevBuildCoord == TPoint{AX, AY}) return false;
  FPrevBuildCoord = {AX, AY};
  std::vector<TZQPaperPoints*> candidates;
  for (int32_t i = 0; i < FVirtualPaper->GetObjectCount(); ++i) {
    TZQPaperPoints* o = FVirtualPaper->GetObject(i);
    if (!o) continue;
    if (FVirtualPaper->JustSameSelection() && o->ObjectType() != FVirtualPaper->Mode()) continue;
    if (o->IsSelected(AX, AY)) candidates.push_back(o);
  }
  const auto entries = std::span(FSelections->GetList().data(), size_t(Count()));
  // An empty result is not treated as unchanged, so a press on bare paper still returns true and
  // lets SelectionStep deselect.
  if (!candidates.empty() && std::ranges::equal(candidates, entries)) return false;
  FSelections->SetItems(candidates);
  FActiveIndex = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    if (candidates[size_t(i)]->Layer() == FVirtualPaper->CurrentLayer()) {
      FActiveIndex = i;
      break;
    }
  }
  // The selected object takes precedence over the first candidate of the current layer. With
  // neither among the candidates the index stays -1.
  const int32_t selected = FSelections->IndexOf(FVirtualPaper->Selected());
  if (FVirtualPaper->Selected() && selected >= 0) FActiveIndex = selected;
  return true;
}

// Steps forward with wrap-around and passes over the selected object, so repeated calls reach
// objects lying underneath. With three entries and index 2 it goes on at 0. A single entry is
// returned even if it is selected; an empty list gives null.
TZQPaperPoints* TZQSelectionList::Next() {
  const int32_t count = Count();
  for (int32_t step = 0; step < count; ++step) {
    FActiveIndex = FActiveIndex + 1 >= count ? 0 : FActiveIndex + 1;
    TZQPaperPoints* entry = FSelections->GetItem(FActiveIndex);
    if (entry != FVirtualPaper->Selected() || count == 1) return entry;
  }
  return nullptr;
}

TZQPaperPoints* TZQSelectionList::Prev() {
  const int32_t count = Count();
  if (count == 0) return nullptr;
  // Both 0 and -1 wrap to the last entry. Unlike Next, this may return the selected object.
  FActiveIndex = FActiveIndex - 1 < 0 ? count - 1 : FActiveIndex - 1;
  return FSelections->GetItem(FActiveIndex);
}

void TZQSelectionList::Clear() {
  FSelections->Clear();
  FActiveIndex = -1;
  // Resetting the position lets the next Build search again at the place where the last one did.
  FPrevBuildCoord = {-1, -1};
}

void TZQSelectionList::Remove(TZQPaperPoints* AObject) {
  const int32_t i = FSelections->IndexOf(AObject);
  if (i < 0) return;
  FSelections->Delete(i);
  // Keeps the index on the same entry or pulls it back into range. With index 2, removing entry 0
  // gives 1; removing the only entry at index 0 gives -1.
  if (FActiveIndex > i || FActiveIndex >= Count()) --FActiveIndex;
}

TZQPaperPoints* TZQSelectionList::GetObjectByIndex(int32_t Index) const {
  return FSelections->GetItem(Index);
}

int32_t TZQSelectionList::Count() const { return FSelections->GetCount(); }

// ---- TZQVirtualPaper: life --------------------------------------------------------

TZQVirtualPaper::TZQVirtualPaper(TWinControl* AOwner, TZQVirtualPaperMode AMode, bool ATransformMode)
    : FMode(AMode),
      FOwner(AOwner),
      FObjects(std::make_shared<TZQObjectList<TZQPaperPoints*>>(otOwner)),
      FSelectionList(std::make_unique<TZQSelectionList>(this)),
      FTransformMode(ATransformMode) {
  // The largest int32_t means no practical limit until SetMaxObjectCount sets one.
  FMaxObjects.fill(2147483647);
  if (ATransformMode)
    FDirectXRenderer = std::make_unique<TZQDirectXTransformedRenderer>(nullptr);
  else
    FDirectXRenderer = std::make_unique<TZQDirectXObjectRenderer>(nullptr);
  SetSelected(nullptr);
}

TZQVirtualPaper::TZQVirtualPaper(TWinControl* AOwner, const TRect& AClientArea, TZQVirtualPaperMode AMode,
                                 bool /*ATransformMode*/)
    : TZQVirtualPaper(AOwner, AMode, false) {
  // There are no objects yet, so this only stores the area and rescales nothing.
  SetClientArea(AClientArea);
}

TZQVirtualPaper::~TZQVirtualPaper() {
  // A negative id means that no mask texture is held. After it, the borrowed pointers go before
  // the object list, and the renderer goes last.
  if (FMaskTextureID >= 0) DirectXResources().ReleaseTexture(FMaskTextureID);
  FCreatingObject.reset();
  FSelectionList.reset();
  FSelected = nullptr;
  FObjects.reset();
  FDirectXRenderer.reset();
}

TZQPaperPoints* TZQVirtualPaper::AddCreatedObject(std::unique_ptr<TZQPaperPoints> AObject) {
  if (!AObject) return nullptr;
  // Ownership passes from the unique_ptr to the list. FSelected is then set directly, so the
  // current layer does not follow the new object, and both handlers find it already in the list.
  TZQPaperPoints* object = AObject.release();
  FObjects->Add(object);
  FSelected = object;
  if (OnCreateObject) OnCreateObject(object);
  if (OnSelectionChange) OnSelectionChange(object);
  return object;
}

// ---- look-ups ------------------------------------------------------------------------

TZQPaperPoints* TZQVirtualPaper::GetObject(int32_t Index) const {
  if (Index < 0 || Index >= GetObjectCount()) return nullptr;
  return FObjects->GetItem(Index);
}

int32_t TZQVirtualPaper::GetObjectCount() const { return FObjects->GetCount(); }

TZQPaperPoints* TZQVirtualPaper::GetObjectByClass(int32_t Index, TZQPaperClass AClass) const {
  if (Index < 0) return nullptr;
  for (TZQPaperPoints* o : Objects()) {
    // Index goes down only on a match, because && skips the decrement otherwise. For line, dot,
    // line and Index 1, the first line lowers it to 0, the dot is passed over and the second line
    // is returned.
    if (AClass.IsInstance(o) && Index-- == 0) return o;
  }
  return nullptr;
}

TZQPaperLine* TZQVirtualPaper::GetLine(int32_t Index) const {
  // The static cast holds because GetObjectByClass returns only instances of the class asked for,
  // or null.
  return static_cast<TZQPaperLine*>(GetObjectByClass(Index, PaperClassOf<TZQPaperLine>()));
}

TZQPaperThresholdDirection* TZQVirtualPaper::GetDirection(int32_t Index) const {
  return static_cast<TZQPaperThresholdDirection*>(
      GetObjectByClass(Index, PaperClassOf<TZQPaperThresholdDirection>()));
}

TZQPaperRectangle* TZQVirtualPaper::GetRectangle(int32_t Index) const {
  return static_cast<TZQPaperRectangle*>(GetObjectByClass(Index, PaperClassOf<TZQPaperRectangle>()));
}

TZQPaperLine* TZQVirtualPaper::GetLineByVirtualCoords(const TPoint& AStart, const TPoint& AEnd) const {
  // The owner control's width even with a client area: the lines were stored so.
  const int32_t width = FOwner ? FOwner->Width() : 0;
  const TPoint start = VirtualToPixel(AStart, width);
  const TPoint end = VirtualToPixel(AEnd, width);
  for (TZQPaperPoints* o : Objects()) {
    auto* line = dynamic_cast<TZQPaperLine*>(o);
    if (!line || line->PointCount() < 2) continue;
    // Both ends must match to the pixel and in this order; a line running from AEnd to AStart is
    // not found.
    if (line->GetIntPointByIndex(0) == start && line->GetIntPointByIndex(1) == end) return line;
  }
  return nullptr;
}

int32_t TZQVirtualPaper::GetObjectCountByClass(TZQPaperClass AClass) const {
  const auto list = Objects();
  return int32_t(std::count_if(list.begin(), list.end(), AClass.IsInstance));
}

int32_t TZQVirtualPaper::GetObjectCountByLayer(int32_t ALayer) const {
  const auto list = Objects();
  return int32_t(std::count_if(list.begin(), list.end(), [ALayer](auto* o) { return o->Layer() == ALayer; }));
}

// The span looks straight into the list, so it must not be used after objects are added or
// deleted. Loops that call handlers copy it first.
std::span<TZQPaperPoints* const> TZQVirtualPaper::Objects() const {
  return {FObjects->GetList().data(), size_t(FObjects->GetCount())};
}

int32_t TZQVirtualPaper::IndexOfObject(const TZQPaperPoints* AObject) const {
  return FObjects->IndexOf(const_cast<TZQPaperPoints*>(AObject));
}

// ---- layers, selection, deletion -------------------------------------------------

void TZQVirtualPaper::AddLayer() {
  // Layers count from 0, so the old count is the new index: with three layers the new one is 3 and
  // the count becomes 4.
  FCurrentLayer = FLayerCount;
  ++FLayerCount;
  SetSelected(nullptr);
}

void TZQVirtualPaper::SetCurrentLayer(int32_t ACurrentLayer, bool ASelectFirst) {
  if (ACurrentLayer >= FLayerCount) return;
  const int32_t old = FCurrentLayer;
  FCurrentLayer = ACurrentLayer;
  if (ASelectFirst) {
    FSelectionList->Clear();
    // FSelected is set directly here, since SetSelected would call this method again.
    FSelected = nullptr;
    for (TZQPaperPoints* o : Objects()) {
      if (o->Layer() == FCurrentLayer) {
        o->SetSelected(true);
        FSelected = o;
        break;
      }
      o->SetSelected(false);
    }
    if (OnSelectionChange) OnSelectionChange(FSelected);
  }
  if (old != FCurrentLayer && OnLayerChange) OnLayerChange(FCurrentLayer);
}

bool TZQVirtualPaper::RemoveObjectsOfLayer(int32_t ALayer, bool AShiftHigher) {
  bool selectedGone = false;
  // Runs backwards because deleting entry i moves only the entries after it, which have already
  // been visited. With AShiftHigher, removing layer 1 turns layer 2 into 1 and layer 3 into 2.
  for (int32_t i = GetObjectCount() - 1; i >= 0; --i) {
    TZQPaperPoints* o = FObjects->GetItem(i);
    const int32_t layer = o->Layer();
    if (layer != ALayer) {
      if (AShiftHigher && layer > ALayer) o->SetLayer(layer - 1);
      continue;
    }
    if (o == FSelected) selectedGone = true;
    FSelectionList->Remove(o);
    FObjects->Delete(i);
  }
  // No reference to a freed object survives until the caller selects anew.
  if (selectedGone) FSelected = nullptr;
  return selectedGone;
}

void TZQVirtualPaper::DeleteCurrentLayer() {
  // At least one layer has to remain.
  if (FLayerCount == 1) return;
  RemoveObjectsOfLayer(FCurrentLayer, true);
  // Deleting layer 2 of three selects layer 1. Deleting layer 0 stays at 0, now holding the former
  // layer 1, and OnLayerChange is not called because the index is the same.
  SetCurrentLayer(std::max(FCurrentLayer - 1, 0), true);
  --FLayerCount;
}

void TZQVirtualPaper::DeleteObjectsInCurrentLayer() {
  const bool selectedGone = RemoveObjectsOfLayer(FCurrentLayer, false);
  FSelectionList->Clear();
  if (selectedGone) SetSelected(nullptr);
}

void TZQVirtualPaper::SetSelected(TZQPaperPoints* ASelected) {
  FSelected = ASelected;
  if (FSelected) {
    FSelected->SetSelected(true);
    // The layer changes before the selection is reported, so an OnLayerChange handler that selects
    // something else alters what is reported below.
    SetCurrentLayer(FSelected->Layer(), false);
  }
  if (OnSelectionChange) OnSelectionChange(FSelected);
}

void TZQVirtualPaper::Delete(TZQPaperPoints* AObject, bool ARepaint) {
  if (!AObject) return;
  // The handler runs while the object is still in the list and intact.
  if (OnBeforeDeleteObject) OnBeforeDeleteObject(AObject);
  FSelectionList->Remove(AObject);
  if (AObject == FSelected) FSelected = nullptr;
  FObjects->Remove(AObject);
  // Deleting an object ends the selection even if another object was selected.
  SetSelected(nullptr);
  if (ARepaint && FOwner) FOwner->Repaint();
}

void TZQVirtualPaper::DeleteSelected() { Delete(FSelected, true); }

void TZQVirtualPaper::Clear() {
  // Deselecting comes first, so that the selection handler runs before the objects go. The layer
  // count is left as it is.
  SetSelected(nullptr);
  FSelectionList->Clear();
  FObjects->Clear();
  FImageAspect = kDefaultImageAspect;
}

void TZQVirtualPaper::ClearSelectionList() { FSelectionList->Clear(); }

// ---- limits ----------------------------------------------------------------------------

void TZQVirtualPaper::SetMaxObjectCount(TZQVirtualPaperMode AType, int32_t AMax) {
  FMaxObjects[size_t(AType)] = AMax;
}

int32_t TZQVirtualPaper::MaxObjectCount(TZQVirtualPaperMode AType) const {
  return FMaxObjects[size_t(AType)];
}

// ---- coordinates -----------------------------------------------------------------------

int32_t TZQVirtualPaper::GetOwnerWidth() const {
  if (FHasClientArea) return FClientArea.Width();
  return FOwner ? FOwner->Width() : 0;
}

int32_t TZQVirtualPaper::GetOwnerHeight() const {
  if (FHasClientArea) return FClientArea.Height();
  return FOwner ? FOwner->Height() : 0;
}

TPoint TZQVirtualPaper::GetPixelPoint(int32_t AX, int32_t AY) const {
  const TZQLibImports& lib = ZQLibImports();
  const int32_t w = GetOwnerWidth();
  const double h = GetOwnerHeight();
  // The library scales Y by width alone, as for an image w * FImageAspect high, and the factor
  // stretches that to the real height. With width 400, aspect 0.75 and height 600 the image height
  // is 300, so a Y of 100 becomes 200. The area needs a size above zero.
  return {lib.getPixelXByVirtualX(AX, w), Round(lib.getPixelYByVirtualY(AY, w) * (h / (w * FImageAspect)))};
}

TPoint TZQVirtualPaper::GetVirtualPoint(int32_t AScreenX, int32_t AScreenY) const {
  const TZQLibImports& lib = ZQLibImports();
  const int32_t w = GetOwnerWidth();
  const double h = GetOwnerHeight();
  // The inverse of GetPixelPoint: in the same example a screen Y of 200 goes back to 100 before
  // the library converts it.
  return {lib.getVirtualXByPixelX(AScreenX, w),
          lib.getVirtualYByPixelY(Round(AScreenY / h * (w * FImageAspect)), w)};
}

float TZQVirtualPaper::GetCorrectedPointY(float AY) const {
  const double w = GetOwnerWidth();
  const double h = GetOwnerHeight();
  return float(Round(AY * (h / (w * FImageAspect))));
}

void TZQVirtualPaper::SetClientArea(const TRect& AClientArea) {
  // An empty old area gives no proportions to keep: a first paint on a
  // control of no size stores one, and rescaling from it would move every
  // vertex to nowhere.
  const bool oldUsable = FClientArea.Width() > 0 && FClientArea.Height() > 0;
  if (FHasClientArea && oldUsable && !TZQDXRect(FClientArea).CompareRect(TZQDXRect(AClientArea))) {
    // Objects are rescaled while FClientArea still holds the old area.
    for (TZQPaperPoints* o : Objects()) o->ReScaleObject(TZQDXRect(AClientArea));
  }
  FClientArea = AClientArea;
  FOwnerArea = AClientArea;
  FHasClientArea = true;
}

void TZQVirtualPaper::SetImageAspect(double AAspect) {
  if (std::fabs(FImageAspect - AAspect) <= 0.0001) return;
  // The new aspect is stored before the objects are told, so conversions they ask for already use
  // it.
  FImageAspect = AAspect;
  for (TZQPaperPoints* o : Objects()) o->DoImageAspectChange();
}

void TZQVirtualPaper::ChangeImageAspectWithoutReScale(double AAspect) { FImageAspect = AAspect; }

void TZQVirtualPaper::SetPointCorrection(int32_t ASourceWidth, int32_t ADestWidth) {
  FCorrectSourceWidth = ASourceWidth;
  FCorrectDestWidth = ADestWidth;
}

std::vector<TPoint> TZQVirtualPaper::PointsFromNormalizedRange(std::span<const D3DXVECTOR2> APoints) const {
  // Points map 0..1 onto the first to the last pixel: with width 101, 1.0 gives 100 and 0.5 gives
  // 50.
  const double w = GetOwnerWidth() - 1, h = GetOwnerHeight() - 1;
  std::vector<TPoint> out;
  for (const D3DXVECTOR2& p : APoints) out.push_back({Round(p.x * w), Round(p.y * h)});
  return out;
}

TZQVectorArray TZQVirtualPaper::PointsToNormalizedRange(std::span<const TPoint> APoints) const {
  // Dividing by size minus one needs a width and height of at least 2.
  const double w = GetOwnerWidth() - 1, h = GetOwnerHeight() - 1;
  TZQVectorArray out;
  for (const TPoint& p : APoints) out.push_back({float(p.X / w), float(p.Y / h)});
  return out;
}

TZQDXRect TZQVirtualPaper::RectFromNormalizedRange(const TZQDXRect& ARect) const {
  // Rectangles scale by the full size, not size minus one as points do, so a right edge of 1.0 on
  // width 101 gives 101.
  return ARect * D3DXVECTOR2{float(GetOwnerWidth()), float(GetOwnerHeight())};
}

TZQDXRect TZQVirtualPaper::RectToNormalizedRange(const TZQDXRect& ARect) const {
  return ARect * D3DXVECTOR2{float(1.0 / GetOwnerWidth()), float(1.0 / GetOwnerHeight())};
}

}  // namespace duzudora
