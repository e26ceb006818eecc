// Outside bytes as a device display layer's command buffer, parsed into
// shapes; the layer's totals must match its shapes and a second parse must
// change nothing.
#include <cstdint>
#include <cstdlib>

#include "duzudora/overlays/zq_torvik_osd_stream.h"

using namespace duzudora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  IZQMemPtr buffer = GetDefaultZQMem();
  WriteToZQMem(buffer, data, int32_t(size));
  TZQTorvikOSDLayer layer("L", "L*", true, 640, buffer, nullptr);
  layer.Parse();
  if (!layer.Parsed()) std::abort();

  TZQLayerObjectList& shapes = layer.LayerObjects();
  const int32_t count = shapes.GetCount();
  int64_t lines = 0;
  int64_t polygons = 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto* shape = static_cast<const TZQLayerObject*>(shapes.GetObject(i));
    if (shape->CommandType() != shapes.GetItem(i)) std::abort();
    lines += shape->GetLineCount();
    polygons += shape->GetPolygonCount();
  }
  if (lines != layer.LineCount() || polygons != layer.PolygonCount()) std::abort();
  // Every shape takes at least its type word.
  if (int64_t(count) * 2 > int64_t(size)) std::abort();

  layer.Parse();
  if (shapes.GetCount() != count || layer.LineCount() != lines) std::abort();
  return 0;
}
