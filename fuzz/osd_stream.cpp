// Outside bytes as a device display layer's command buffer, parsed into
// shapes; the layer's totals must match its shapes and a second parse must
// change nothing. Then the same buffer as a visible layer of a device display
// overlay, drawn once on a 64 x 48 software device.
#include <cstdint>
#include <cstdlib>

#include "duzudora/overlays/zq_torvik_osd_info.h"
#include "duzudora/overlays/zq_torvik_osd_stream.h"
#include "fuzz/overlay_input.h"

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

  test::TOverlayTestDevice& device = duzfuzz::OverlayDevice();
  IZQDataPtr result = CreateZQData();
  IZQDataPtr node = result->WriteZQData("Data")->WriteZQData("FrameInfo")->WriteZQData("Osd");
  node->WriteString("Name", "L");
  IZQDataPtr d = node->WriteZQData("D");
  d->WriteInteger("Dx", 64);
  d->WriteZQMem("Buf", buffer);
  d->WriteString("Str", "text");
  TZQTorvikOSDInfo info(result, nullptr);
  if (info.Data().LayerCount() != 1) std::abort();
  info.Data().GetLayerByIndex(0)->SetVisible(true);
  device.Clear(0xFF000000u);
  info.Draw(device.DirectX(), device.RenderData());
  if (info.Data().GetLayerByIndex(0)->LayerObjects().GetCount() != count) std::abort();
  return 0;
}
