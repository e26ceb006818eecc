// The paper's polygons and arrows: adding them from code and their sets in
// ZQData.
#include <memory>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/video/zq_virtual_rotation.h"

namespace duzudora {

// An empty span gives nullptr and leaves the paper unchanged, so callers must test the result
// before using it.
TZQPaperPolygon* TZQVirtualPaper::AddPolygon(std::span<const TPoint> APoints, bool AVirtual) {
  // No point, no polygon: there would be nothing to select or draw.
  if (APoints.empty()) return nullptr;
  return AddKind(std::make_unique<TZQPaperPolygon>(FOwner, this, APoints, AVirtual));
}

TZQPaperPolygon* TZQVirtualPaper::AddPolygon(std::span<const int16_t> APoints, bool AVirtual) {
  // This span holds single numbers, not points. One point takes two of them, so the smallest
  // accepted size is 2 here, where the TPoint overload accepts 1.
  if (APoints.size() < 2) return nullptr;
  return AddKind(std::make_unique<TZQPaperPolygon>(FOwner, this, APoints, AVirtual));
}

TZQPaperPolygon* TZQVirtualPaper::AddPolygon(std::span<const TPoint> APoints, bool AVirtual, uint32_t AColor,
                                             uint32_t ABorderColor) {
  if (APoints.empty()) return nullptr;
  // Both colours are set while the polygon still belongs to this local pointer, so AddKind already
  // receives it with its final colours.
  auto polygon = std::make_unique<TZQPaperPolygon>(FOwner, this, APoints, AVirtual);
  polygon->SetColor(AColor);
  polygon->SetBorderColor(ABorderColor);
  return AddKind(std::move(polygon));
}

TZQPaperPolygon* TZQVirtualPaper::AddPolygon(const IZQDataPtr& AData, bool AVirtual) {
  // The null test must come first, as GetCount is called on the pointer. Data with 0, 1 or 2
  // entries is refused; 3 is the smallest count that makes a polygon.
  if (!AData || AData->GetCount() <= 2) return nullptr;
  return AddKind(std::make_unique<TZQPaperPolygon>(FOwner, this, AData, AVirtual));
}

TZQPaperArrow* TZQVirtualPaper::AddArrow(std::span<const TPoint> AMask, bool AVirtual) {
  if (AMask.size() < 3) return nullptr;
  return AddKind(std::make_unique<TZQPaperArrow>(FOwner, this, AMask, AVirtual));
}

TZQPaperPolygon* TZQVirtualPaper::GetPolygon(int32_t Index) const {
  // The cast is unchecked, so it relies on GetObjectByClass returning only objects of the class it
  // was asked for.
  return static_cast<TZQPaperPolygon*>(GetObjectByClass(Index, PaperClassOf<TZQPaperPolygon>()));
}

namespace {

// Shared walk behind the three save methods, which differ only in what ASave writes. A layer of -1
// takes the polygons of all layers, while 2 takes those whose Layer() is 2. Items keep the order
// of Objects(), and with no match the result is an empty container, not null.
template <class Save>
IZQDataPtr SavePolys(std::span<TZQPaperPoints* const> AObjects, int32_t ALayer, Save ASave) {
  IZQDataPtr data = CreateZQData();
  for (TZQPaperPoints* o : AObjects) {
    auto* polygon = dynamic_cast<TZQPaperPolygon*>(o);
    if (polygon && (ALayer == -1 || polygon->Layer() == ALayer)) ASave(*data, *polygon);
  }
  return data;
}

}  // namespace

IZQDataPtr TZQVirtualPaper::SavePolysToZQData(int32_t ALayer) const {
  return SavePolys(Objects(), ALayer, [](IZQData& AData, TZQPaperPolygon& APolygon) {
    AData.AddZQData(APolygon.SaveToZQData(true));
  });
}

IZQDataPtr TZQVirtualPaper::SavePolysToArrayZQData(int32_t ALayer) const {
  return SavePolys(Objects(), ALayer, [](IZQData& AData, TZQPaperPolygon& APolygon) {
    AData.AddInt16Array(APolygon.SaveToArray(true));
  });
}

IZQDataPtr TZQVirtualPaper::SavePolysToArrayZQData(int32_t ALayer, TZQRotationType ARotateType,
                                                   int32_t AFrameWidth, int32_t AFrameHeight) const {
  return SavePolys(Objects(), ALayer, [&](IZQData& AData, TZQPaperPolygon& APolygon) {
    // The rotation is applied to the saved array just before it is stored; no setter of the
    // polygon is called.
    TInt16Array points = APolygon.SaveToArray(true);
    RotateVirtualPoints(points, ARotateType, AFrameHeight, AFrameWidth);
    AData.AddInt16Array(points);
  });
}

void TZQVirtualPaper::LoadPolysFromZQData(const IZQDataPtr& AData) {
  if (!AData) return;
  const int32_t count = AData->GetCount();
  // Loading adds to the paper and removes nothing first. An entry that is null or too short is
  // skipped, because AddPolygon returns nullptr for it. Loaded polygons are created with the
  // virtual flag set.
  for (int32_t i = 0; i < count; ++i) AddPolygon(AData->ReadZQData(i), true);
}

void TZQVirtualPaper::LoadPolysFromArrayZQData(const IZQDataPtr& AData) {
  if (!AData) return;
  const int32_t count = AData->GetCount();
  // An array returned by value lives until the end of this statement, so the span over it is good
  // for the AddPolygon call but must not be kept beyond it.
  for (int32_t i = 0; i < count; ++i) AddPolygon(std::span<const int16_t>(AData->ReadInt16Array(i)), true);
}

}  // namespace duzudora
