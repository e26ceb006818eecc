/*
 * Keeps privacy zones as polygons in virtual coordinates and covers them in a DirectX panel, a GDI
 * bitmap, a 32-bit image or a YUV 4:2:0 frame. The stored zones stay as received; any rotation is
 * applied to a copy made for each drawing. The first three outputs choose their zones through
 * DisplayZones, and the bitmap and the image also share PanelPolygons for the conversion to
 * pixels. The frame output has no rendering data and relies on the rotation recorded from the
 * source video frame or set by UpdateRotationData.
 */
#include "duzudora/overlays/zq_privacy_masks_info.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

#include "duzudora/core/zq_rounding.h"
#include "duzudora/overlays/zq_polygon_fill.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

// ---- data -----------------------------------------------------------------------

TZQPrivacyMasksInfoData::TZQPrivacyMasksInfoData(const IZQDataPtr& Data,
                                                 const IZQVideoFramePtr& ASourceVideoFrame) {
  // Comes before the null check on Data so that the rotation is recorded even when there are no
  // zones.
  if (ASourceVideoFrame)
    UpdateRotationData(ASourceVideoFrame->GetRotateType(), ASourceVideoFrame->GetRotatedWidth(),
                       ASourceVideoFrame->GetRotatedHeight());
  if (!Data) return;
  const IZQDataPtr zones = Data->ReadZQData("Zones");
  for (int32_t i = 0; i < zones->GetCount(); ++i)
    FZones.push_back(ReadMask(zones->ReadZQData(i)->ReadZQData("Masks")));
}

void TZQPrivacyMasksInfoData::UpdateRotationData(TZQRotationType ARotateType, int32_t ARotatedWidth,
                                                 int32_t ARotatedHeight) {
  FRotateType = ARotateType;
  FRotatedWidth = ARotatedWidth;
  FRotatedHeight = ARotatedHeight;
}

std::vector<TZQMask> TZQPrivacyMasksInfoData::RotatedZones(
    const TZQMotionInfoRenderingData* ARenderData) const {
  TZQRotationType rotation = FRotateType;
  int32_t width = FRotatedWidth, height = FRotatedHeight;
  // A display rotation replaces the recorded one together with its size; the two are not added up.
  // With rt0 on the display the recorded rotation applies.
  if (ARenderData && ARenderData->FRotationType != TZQRotationType::rt0) {
    rotation = ARenderData->FRotationType;
    const TPoint& size = ARenderData->FImageSize;
    // Width and height come from the same source: if either image side is unknown, the panel
    // supplies both, so the proportions are not mixed.
    const bool known = size.X > 0 && size.Y > 0;
    width = known ? size.X : Round(ARenderData->FPanel.GetWidth());
    height = known ? size.Y : Round(ARenderData->FPanel.GetHeight());
  }
  // Rotating a copy keeps FZones unturned; otherwise each drawing would turn the zones further.
  std::vector<TZQMask> zones = FZones;
  if (rotation != TZQRotationType::rt0)
    for (TZQMask& zone : zones) RotateMask(zone, rotation, width, height);
  return zones;
}

// ---- overlay ----------------------------------------------------------------------

TZQPrivacyMasksInfo::TZQPrivacyMasksInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQPrivacyMasksInfoData>(Data ? Data->ReadZQData("Data") : nullptr,
                                                      ASourceVideoFrame)) {}

void TZQPrivacyMasksInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  DirectX.SetTexture(DirectX.PrivacyZoneTextureID());
  DirectX.SetAlphaTest(false);
  DirectX.SetAlphaBlend(false);
  DirectX.SetTextureAddressMode(D3DTADDRESS_WRAP);
  TZQVirtualPaper paper(DirectX.Owner(), TRect(ARenderData.FPanel), TZQVirtualPaperMode::pmPolygon, false);
  // The paper paints with the texture bound above, so that texture has to stay set until Paint.
  paper.SetUseCurrentTexture(true);
  // A tile is a quarter of the panel's height: 180 pixels on a panel 720 high, repeated through
  // the wrap mode.
  SetStencilTextureTileSize(Round(ARenderData.FPanel.GetHeight() / 4));
  for (const TZQMask& zone : DisplayZones(ARenderData)) DrawVirtualMask(zone, ARenderData, DirectX, &paper);
  // The alpha byte is held to 0 .. 255: shifted as it is, an alpha just
  // above 1 (256) would wrap to a transparent mask, a negative one to a
  // visible one.
  const uint32_t alpha = uint32_t(std::clamp(Round(float(FAlpha) * 255.0), 0, 255)) << 24;
  // Runs after all zones are on the paper, since it colours what is already there. An FAlpha of 1
  // gives 255 in the top byte, so the fill is 0xFFFFFFFF and the border 0xFF333333.
  for (TZQPaperPoints* object : paper.Objects()) {
    if (auto* polygon = dynamic_cast<TZQPaperPolygon*>(object)) {
      polygon->SetColor(alpha | 0xFFFFFFu);
      polygon->SetBorderColor(alpha | 0x333333u);
    }
  }
  paper.Paint(&DirectX, ARenderData.FPanel);
}

std::vector<TZQMask> TZQPrivacyMasksInfo::DisplayZones(const TZQMotionInfoRenderingData& ARenderData) const {
  // A display that does not rotate shows the zones as received, the recorded
  // rotation included.
  return ARenderData.FCanRotate ? FData->RotatedZones(&ARenderData) : FData->FZones;
}

std::vector<std::vector<TPoint>> TZQPrivacyMasksInfo::PanelPolygons(
    const TZQMotionInfoRenderingData& ARenderData) const {
  const int32_t width = Round(ARenderData.FPanel.GetWidth());
  const int32_t imageWidth = ARenderData.FImageSize.X;
  // Without an image width there is no aspect to correct, and the points below are converted as
  // they are.
  const int32_t displayWidth = imageWidth > 0 ? ARenderData.GetDisplayWidth() : 0;
  std::vector<std::vector<TPoint>> polygons;
  for (const TZQMask& zone : DisplayZones(ARenderData)) {
    for (const auto& polygon : zone) {
      // Fewer than three points enclose no area.
      if (polygon.size() <= 2) continue;
      std::vector<TPoint>& points = polygons.emplace_back();
      for (const TPoint& p : polygon)
        points.push_back(VirtualToPixel(
            imageWidth > 0 ? AspectCorrectVirtualPoint(p, imageWidth, displayWidth) : p, width));
    }
  }
  return polygons;
}

void TZQPrivacyMasksInfo::DrawGDI(TBitmap* ABitmap, const TZQMotionInfoRenderingData& ARenderData) {
  if (!ABitmap) return;
  TCanvas& canvas = *ABitmap->Canvas();
  for (const auto& points : PanelPolygons(ARenderData)) {
    // Polygon outlines with the pen and fills with the brush, so both must be black or the edge
    // would show in another colour.
    canvas.Pen.Color = clBlack;
    canvas.Brush.Color = clBlack;
    canvas.Polygon(points);
  }
}

void TZQPrivacyMasksInfo::DrawToRGBZQImage(const IZQImagePtr& AImage,
                                           const TZQMotionInfoRenderingData& ARenderData) {
  // The fill itself ignores a null image and one that is not 32 bits per pixel.
  for (const auto& points : PanelPolygons(ARenderData)) FillPolygonRGB32(AImage, points);
}

void TZQPrivacyMasksInfo::DrawToYUV420Frame(AVFrame* AFrame) {
  if (!AFrame) return;
  // Null selects the recorded rotation, so that must match the orientation of the frame passed in.
  for (const TZQMask& zone : FData->RotatedZones(nullptr)) {
    for (const auto& polygon : zone) {
      if (polygon.size() <= 2) continue;
      std::vector<TPoint> points;
      // The frame's width scales both axes, as virtual coordinates are relative to the width; the
      // height serves only for clipping in the fill.
      for (const TPoint& p : polygon) points.push_back(VirtualToPixel(p, AFrame->width));
      FillPolygonYUV420(AFrame, points);
    }
  }
}

}  // namespace duzudora
