// Outside bytes as block-motion detector settings, converted from zone
// polygons to mask images. A conversion either refuses the settings or gives
// one mask per mask item, each a W x H picture of 0 and 1.
#include <cstdint>
#include <cstdlib>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_block_motion_info.h"
#include "duzudora/overlays/zq_motion_detector_common.h"
#include "fuzz/overlay_input.h"

using namespace duzudora;

namespace {

IZQDataPtr GridData(const IZQDataPtr& ASettings) {
  return ASettings->ReadZQData("Config")->ReadZQData("InnerCFG")->ReadZQData("Data");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const IZQDataPtr input = duzfuzz::LoadOverlayInput(data, size);
  if (!input) return 0;
  const IZQDataPtr grid = GridData(input->Clone());
  const int64_t w = grid->ReadInteger("Width", 0), h = grid->ReadInteger("Height", 0);
  const int32_t masks = grid->ReadZQData("Masks")->GetCount();
  // Every mask costs its whole grid: keep a run within a few million pixels.
  if (w > 0 && h > 0 && w * h * (masks + 1) > (int64_t(1) << 24)) return 0;

  IZQDataPtr converted;
  try {
    converted = ConvertBlockMotionSettings(input);
  } catch (const EZQSettingsConverterError&) {
    if (w >= 0 && w <= kMaxBlockGridSize && h >= 0 && h <= kMaxBlockGridSize) std::abort();
    return 0;
  } catch (const EZQDataException&) {
    return 0;
  }
  const IZQDataPtr out = GridData(converted)->ReadZQData("Masks");
  if (out->GetCount() != masks) std::abort();
  for (int32_t i = 0; i < masks && w > 0 && h > 0; ++i) {
    const IZQImagePtr image = CreateImageFromZQMem(out->ReadZQData(i)->ReadZQMem("Mask"));
    if (image->GetWidth() != w || image->GetHeight() != h) std::abort();
    for (int32_t y = 0; y < h; ++y) {
      const auto* row = static_cast<const uint8_t*>(image->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        if (row[x] > 1) std::abort();
    }
  }
  return 0;
}
