// Outside bytes as detector geometry: a ZQData tree through the paper's
// polygon loaders and the data form of AddPolygon, then one paint on a small
// software device. Whatever loads is drawn; nothing outlives the device.
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "duzudora/core/zq_data.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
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
    for (TZQPaperPoints* o : paper.Objects())
      if (!dynamic_cast<TZQPaperPolygon*>(o) || o->PointCount() == 0) std::abort();
    paper.Paint(&device);
    // Every object is a polygon kind, so the set holds them all.
    const IZQDataPtr saved = paper.SavePolysToZQData(-1);
    if (saved->GetCount() != paper.ObjectCount()) std::abort();
  }
  if (D3D9LiveObjectCount() != 0) std::abort();
  return 0;
}
