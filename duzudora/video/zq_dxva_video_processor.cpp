#include "duzudora/video/zq_dxva_video_processor.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace duzudora {

void TZQDXVAColorSpaceData::SetDefaults() { *this = TZQDXVAColorSpaceData{0, 0, 2, 0}; }

void TZQDXVAColorSpaceData::FillFromImage(const IZQImagePtr& AImage) {
  if (!AImage) return;
  const AVFrame* frame = AImage->GetFrame();
  if (!frame) return;
  InputRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 2;
  switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
      InputTransferMatrix = 1;
      break;
    case AVCOL_SPC_SMPTE240M:
      InputTransferMatrix = 3;
      break;
    default:
      InputTransferMatrix = 2;
  }
  OutputRange = 2;
  OutputTransferMatrix = InputTransferMatrix;
}

}  // namespace duzudora
