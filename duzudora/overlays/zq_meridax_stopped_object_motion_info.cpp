/*
 * Draws the zone mask of a stopped-object result and, over it, the tracker figures. The
 * constructor turns "Masks" from the result's "Data" into a mask, which Draw then paints through
 * an overlay paper. Without a result there is no data object, so the code here tests FData before
 * it touches the mask.
 */
#include "duzudora/overlays/zq_meridax_stopped_object_motion_info.h"

#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {

const TGUID kStoppedObjectInterfaceID = {
    0xD4CEFCECu, 0xCE75u, 0x4EA3u, {0x89, 0xCA, 0x34, 0xEF, 0xC6, 0x85, 0x37, 0x58}};

// The zone's stencil pattern is coarser than the paper's; put back on leaving.
class TStencilTileScope {
 public:
  // The tile size is a setting outside this object, so the destructor restores it even when
  // drawing throws.
  TStencilTileScope() { SetStencilTextureTileSize(40); }
  ~TStencilTileScope() { ResetStencilTextureTileSize(); }
  TStencilTileScope(const TStencilTileScope&) = delete;
  TStencilTileScope& operator=(const TStencilTileScope&) = delete;
};

}  // namespace

// A null subtree is replaced by an empty one, so "Masks" can be read without a further test.
TZQMeridaxStoppedObjectInfoData::TZQMeridaxStoppedObjectInfoData(const IZQDataPtr& Data,
                                                                 const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfoData(Data, ASourceVideoFrame),
      FMask(ReadMaskFromInt16Arrays((Data ? Data : CreateZQData())->ReadZQData("Masks"))) {}

TZQMeridaxStoppedObjectInfo::TZQMeridaxStoppedObjectInfo(const IZQDataPtr& Data,
                                                         const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfo(Data, ASourceVideoFrame) {
  if (Data)
    FData = std::make_unique<TZQMeridaxStoppedObjectInfoData>(Data->ReadZQData("Data"), ASourceVideoFrame);
}

TZQMeridaxStoppedObjectInfo::~TZQMeridaxStoppedObjectInfo() = default;

TGUID TZQMeridaxStoppedObjectInfo::GetInterfaceID() { return kStoppedObjectInterfaceID; }

TZQDXRect TZQMeridaxStoppedObjectInfo::GetMaskBound() {
  // Without a result the bound is an empty rectangle at the origin.
  return FData ? MaskBoundRect(FData->Mask()) : TZQDXRect(0, 0, 0, 0);
}

void TZQMeridaxStoppedObjectInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  if (FShowMask && FData) {
    TZQOverlayPaint paint(DirectX, ARenderData);
    const TStencilTileScope tile;
    DirectX.SetTextureAddressMode(1);
    DrawVirtualMask(FData->Mask(), ARenderData, DirectX, &paint.Paper(),
                    ColorValueToARGB(FData->AlarmColor()), ColorValueToARGB(FData->AlarmBorderColor()));
    // Runs before tile leaves its scope, so the paper is painted while the tile size is still 40.
    paint.PaintPaper();
  } else {
    // Blending stays on: later overlays of the frame draw with it.
    DirectX.SetTexture(-1);
    DirectX.SetAlphaTest(false);
    DirectX.SetAlphaBlend(true);
  }
  // Comes after the zone, so the figures lie on top of it.
  if (!ARenderData.FMaskOnly && FShowFigures) DrawFigures(DirectX, ARenderData);
}

}  // namespace duzudora
