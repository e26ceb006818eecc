#pragma once
// The colour-space description that travels with each video picture to the
// DXVA2 video processor: DXVA2 nominal-range and transfer-matrix codes.
#include <cstdint>

#include "duzudora/video/zq_image.h"

namespace duzudora {

struct TZQDXVAColorSpaceData {
  // Nominal range: 0 unknown, 1 0..255, 2 16..235. Transfer matrix:
  // 0 unknown, 1 BT.709, 2 BT.601, 3 SMPTE 240M.
  uint32_t InputRange = 0;
  uint32_t InputTransferMatrix = 0;
  uint32_t OutputRange = 2;
  uint32_t OutputTransferMatrix = 0;

  void SetDefaults();
  // Nothing for a null image or one without a frame.
  void FillFromImage(const IZQImagePtr& AImage);
  friend bool operator==(const TZQDXVAColorSpaceData&, const TZQDXVAColorSpaceData&) = default;
};
static_assert(sizeof(TZQDXVAColorSpaceData) == 16);
using PZQDXVAColorSpaceData = TZQDXVAColorSpaceData*;

}  // namespace duzudora
