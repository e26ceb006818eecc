// Outside bytes to zone masks: two bytes give the mask's width and height
// (1 to 128 each), the rest is a tagged CData shape list. The list goes
// through both shape readers; every mask built is complemented, counted and
// painted into a view wider than the mask, and the painted pixels must match
// the count.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/exception.h"
#include "main/lib/base/pixel_types.h"
#include "main/lib/imgproc/mask.h"

namespace {

using namespace zqlib;
using Gray = TTGray<unsigned char>;

void Check(const CMask& mask) {
  const int32_t w = mask.GetWidth(), h = mask.GetRowCount();
  if (h == 0) return;
  CMask inverse;
  inverse.Invert(mask);
  if (uint64_t(mask.CountPixels()) + inverse.CountPixels() != uint64_t(w) * h) std::abort();

  const int32_t stride = w + 3;
  std::vector<Gray> pixels(size_t(stride) * h);
  TZQImageData<Gray> view;
  view.data = pixels.data();
  view.dx = w;
  view.dy = h;
  view.stride = stride;
  mask.Overlay(view, 1);
  uint32_t painted = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < stride; ++x) {
      const uint8_t v = pixels[size_t(y) * stride + x].y;
      if (v != 0 && x >= w) std::abort();
      painted += v;
    }
  }
  if (painted != mask.CountPixels()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t w = 1 + data[0] % 128, h = 1 + data[1] % 128;
  CData node;
  node.ReadTagged(data + 2, size - 2);

  CMask fromShapes;
  try {
    fromShapes.FromCData(w, h, node);
  } catch (const CException&) {
    if (fromShapes.CountPixels() != 0 || fromShapes.GetRowCount() != h) std::abort();
  }
  Check(fromShapes);

  CMask zone;
  try {
    MaskFromCData(zone, node, {w, h});
  } catch (const CException&) {
    if (zone.CountPixels() != 0) std::abort();
  }
  Check(zone);
  return 0;
}
