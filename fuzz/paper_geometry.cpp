// Outside bytes as detector geometry: a ZQData tree through the paper's
// polygon, line, tripwire, rectangle and perspective loaders (the tree
// itself and its first item, for the forms that read items directly), and
// calibration lines on every perspective direction, then one paint on a
// small software device. Whatever loads is drawn and saved again; nothing
// outlives the device.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "duzudora/core/zq_data.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_line.h"
#include "duzudora/paper/zq_paper_perspective.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/paper/zq_paper_rectangle.h"
#include "duzudora/paper/zq_paper_tripwire.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/video/zq_directx.h"
#include "tests/support/fake_image_collection.h"

using namespace duzudora;

namespace {

class NoPresenter : public D3D9Presenter {
 public:
  void PresentPixels(const uint8_t*, int32_t, int32_t, int32_t, const RECT&) override {}
};

// Reading an item as the wrong type raises the container's error; what was
// added before it stays.
template <class F>
void Tolerant(F AStep) {
  try {
    AStep();
  } catch (const EZQDataException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  IZQDataPtr tree = CreateZQData();
  try {
    tree->LoadFromBytes({data, size});
  } catch (const EZQDataException&) {
    return 0;
  }
  static const bool probed = (ProbeVideoFeatures(), test::InstallFakeBasicImageCollection(), true);
  (void)probed;
  NoPresenter window;
  TWinControl owner(&window);
  owner.SetBounds(64, 48);
  {
    TZQDirectX device(&owner, 0, "Fuzz", false, 64, 48, true, false);
    if (!device.Valid()) std::abort();
    TZQVirtualPaper paper(&owner, TZQVirtualPaperMode::pmPolygon, false);
    Tolerant([&] { paper.LoadPolysFromZQData(tree); });
    Tolerant([&] { paper.LoadPolysFromArrayZQData(tree); });
    Tolerant([&] { paper.AddPolygon(tree, true); });
    Tolerant([&] { paper.AddLine(tree, true); });
    Tolerant([&] { paper.AddLine(tree, false); });
    Tolerant([&] { paper.AddTripWire(tree, true); });
    Tolerant([&] { paper.AddTripWireFromArrayZQData(tree, false); });
    Tolerant([&] { paper.AddRectangle(tree, true); });
    Tolerant([&] { paper.AddRectangleWireFromArrayZQData(tree); });
    Tolerant([&] { paper.AddPersDirection(tree); });
    IZQDataPtr first;
    Tolerant([&] { first = tree->GetCount() > 0 ? tree->ReadZQData(0) : nullptr; });
    if (first) {
      Tolerant([&] { paper.AddRectangle(first, false); });
      Tolerant([&] { paper.AddRectangleWireFromArrayZQData(first); });
    }
    // Calibration lines are read from the tree's own items, on the loaded
    // directions and on one of a known shape.
    paper.AddPersDirection(8, 8, 56, 8, 8, 40, 56, 40, 2, 2, false);
    for (TZQPaperPoints* o : paper.Objects()) {
      auto* direction = dynamic_cast<TZQPaperPerspctivedDirection*>(o);
      if (!direction) continue;
      if (direction->PointCount() != 0 && direction->PointCount() != 4) std::abort();
      if (direction->SaveToZQData()->GetCount() != direction->PointCount()) std::abort();
      TZQCalibrationObject* centre = direction->AddCalibration("Centre", true, true);
      TZQCalibrationObject* band = direction->AddCalibration("Band", true, true);
      Tolerant([&] { centre->LoadAsCenterLine(tree); });
      Tolerant([&] { band->LoadAsPoly(tree, first ? first : tree); });
      direction->SetCalibrationState("Band", true);
      for (TZQCalibrationObject* c : {centre, band}) {
        c->CheckBand();
        c->SetPercentA(c->PercentA());
        c->SaveTopLine();
        c->SaveCenterLine();
        c->SaveBottomLine();
      }
      direction->OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 32, 24);
      direction->OnMouseMove(nullptr, {}, 30, 20);
      direction->OnMouseUp(nullptr, TMouseButton::mbLeft, {}, 30, 20);
    }
    int32_t polygons = 0;
    for (TZQPaperPoints* o : paper.Objects()) {
      if (dynamic_cast<TZQPaperPolygon*>(o)) {
        if (o->PointCount() == 0) std::abort();
        ++polygons;
      } else if (auto* line = dynamic_cast<TZQPaperLine*>(o)) {
        if (line->PointCount() != 0 && line->PointCount() != 2) std::abort();
        // Pixel data reads back as the same line.
        TZQPaperLine back(&owner, &paper, line->SaveToZQData(false), false);
        if (back.GetPointList(false) != line->GetPointList(false)) std::abort();
      } else if (auto* wire = dynamic_cast<TZQPaperTripWire*>(o)) {
        int32_t count = -1;
        const IZQDataPtr segments = wire->SaveCoordsToArrayZQData(count);
        if (count != wire->PointCount() || segments->GetCount() != std::max(count - 1, 0)) std::abort();
        wire->SetShowForbiddenDirections(true);
        wire->SetRenderTag(true);
        wire->SetCounterNames(true, "", "");
      } else if (dynamic_cast<TZQPaperPerspctivedDirection*>(o)) {
        if (o->PointCount() != 0 && o->PointCount() != 4) std::abort();
      } else if (auto* rect = dynamic_cast<TZQPaperRectangle*>(o)) {
        if (rect->PointCount() != 0 && rect->PointCount() != 4) std::abort();
        if (!rect->HasCorners() && rect->SaveToZQData(false)->ReadInteger("Right", -1) != 0) std::abort();
      } else {
        std::abort();
      }
    }
    paper.Paint(&device);
    const IZQDataPtr saved = paper.SavePolysToZQData(-1);
    if (saved->GetCount() != polygons) std::abort();
  }
  if (D3D9LiveObjectCount() != 0) std::abort();
  return 0;
}
