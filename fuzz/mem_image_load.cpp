// Fuzz target: ZQData stream bytes into TZQMemImage.LoadFromZQData, then
// reads and arithmetic over whatever loaded. A loaded map has whole layers.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "duzudora/core/zq_data.h"
#include "duzudora/video/zq_mem_image.h"

using namespace duzudora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  IZQDataPtr form = CreateZQData();
  try {
    form->LoadFromBytes(std::span<const uint8_t>(data, size));
  } catch (const EZQDataException&) {
    return 0;
  }
  TZQMemImage map;
  map.LoadFromZQData(form);
  // Widened before multiplying, so a large scan line and height cannot overflow 32 bits.
  const int64_t layerBytes = int64_t(map.FScanLine) * map.FHeight;
  for (const auto& layer : map.FBits) {
    if (int64_t(layer.size()) != layerBytes) std::abort();
  }
  // The range runs one past both ends: with 2 layers, l takes -1, 0, 1 and 2, and only 0 and 1
  // name a layer.
  for (int32_t l = -1; l <= map.LayerCount(); ++l) {
    map.GetMaxValue(l);
    map.GetValue(0, 0, l);
    // With zero width and height this asks for pixel (-1, -1).
    map.GetValue(map.FWidth - 1, map.FHeight - 1, l);
    map.GetValue(map.FWidth, 0, l);
  }
  // The arithmetic changes a copy, because map itself is compared with its reloaded form below.
  TZQMemImage sum = map;
  sum.Add(map);
  sum.AddBinary(map);
  sum.DownScale(2, 0);
  if (map.LayerCount() > 0) {
    TZQMemImage again;
    again.LoadFromZQData(map.SaveToZQData());
    if (again.FBits != map.FBits) std::abort();
  }
  return 0;
}
