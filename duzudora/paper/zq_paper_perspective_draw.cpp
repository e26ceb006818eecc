// Drawing the perspective direction, its bands and the calibrator.
#include "duzudora/paper/zq_paper_perspective.h"

#include <span>
#include <vector>

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/paper/zq_paper_perspective_internal.h"
#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

// The renderer unit's alarm colours as ARGB.
constexpr uint32_t kAlarmColorNone = 0x6000C800u;
constexpr uint32_t kAlarmColorFull = 0x80FF0000u;
constexpr uint32_t kOutlineColor = 0xFF00C800u;
// Enabled bands are translucent, while the other ones below are opaque.
constexpr uint32_t kBandEnabledFill = 0x64C80000u;
constexpr uint32_t kBandEnabledBorder = 0x64FF0000u;
constexpr uint32_t kBandFill = 0xFF00C800u;
constexpr uint32_t kBandBorder = 0xFF00FF00u;
constexpr uint32_t kAlarmBorderColorNone = 0x8000C800u;
// Alpha is zero here because DrawShape ORs it in, depending on whether the arrows are visible.
constexpr uint32_t kHeightColor = 0x00FFFF00u;
constexpr uint32_t kHeightBorder = 0xFF808000u;
constexpr uint32_t kAxisColor = 0xFF00C800u;
constexpr uint32_t kAxisBorder = 0xFF00FF00u;
constexpr uint32_t kTipColor = 0xFF0000FFu;
// The area between the two strips as triangles of the ring of eight points.
constexpr uint16_t kRingIndices[18] = {1, 7, 0, 1, 6, 7, 1, 2, 6, 2, 5, 6, 2, 3, 4, 2, 4, 5};

std::vector<TPoint> Rounded(std::span<const D3DXVECTOR2> APoints) {
  std::vector<TPoint> out;
  for (const D3DXVECTOR2& p : APoints) out.push_back(VectorToPoint(p));
  return out;
}

// An outline in ABorder; the vertices' own colour is transparent so the
// fan under it changes nothing.
void RenderOutline(TZQDirectXObjectRenderer* ARenderer, std::span<const TPoint> APoints, uint32_t ABorder) {
  std::vector<TZQScreenVertex> v(APoints.size());
  for (size_t i = 0; i < v.size(); ++i) v[i].Position = {float(APoints[i].X), float(APoints[i].Y), 0, 1};
  ARenderer->RenderPolygon(std::span<const TZQScreenVertex>(v), ABorder, true);
}

}  // namespace

void TZQCalibrationObject::Draw(TZQDirectX* ADirectX) {
  // An enabled band is drawn even when it is not visible; only a band that is neither is skipped.
  if (!FVisible && !FEnabled) return;
  TZQVirtualPaper* paper = FDirection->Paper();
  TZQDirectXObjectRenderer* renderer = paper ? paper->DirectXRenderer() : nullptr;
  D3DXVECTOR2 ca, cb;
  // The centre line's ends have no starting value, so they may be read only once the band is known
  // not to be empty.
  const TCounterPolygonDouble band = GetPolygon(&ca, &cb);
  if (!ADirectX || !renderer || band.empty()) return;
  const std::vector<TPoint> corners = Rounded(band);
  renderer->RenderFilledPolygon(corners, FEnabled ? kBandEnabledFill : kBandFill);
  renderer->RenderPolygon(std::span<const TPoint>(corners), FEnabled ? kBandEnabledBorder : kBandBorder);
  if (FShowName) {
    ADirectX->RenderText(Utf8ToUtf16(FName),
                         TRect(paper->GetTransformedTextRect(MidPoint(ca, cb), {100, 100, 100, 100})), 5,
                         false, false);
    // Text goes through ADirectX and not the renderer, so the renderer's vertex format is set
    // again before further bands and fills are drawn.
    renderer->SetFVF();
  }
}

// ---- drawing -----------------------------------------------------------------------

void TZQPaperPerspctivedDirection::DrawArea(TZQDirectX* ADirectX, TZQDirectXObjectRenderer* ARenderer,
                                            uint32_t AFill) {
  // Both strips must have four points, as they are indexed without a check; Draw makes sure of the
  // start and end lines first.
  const TCounterPolygon bottom = GetBottomCounterPolygon(), top = GetTopCounterPolygon();
  const TPoint ring[8] = {bottom[0], bottom[3], bottom[2], bottom[1], top[3], top[2], top[1], top[0]};
  const auto drawBands = [&] {
    for (int32_t i = 0; i < CalibrationCount(); ++i) Calibration(i)->Draw(ADirectX);
  };
  IDirect3DDevice9* device = ADirectX->D3DDevice();
  if (!VideoFeatures.StencilSupported || !device) {
    // Without a stencil the whole area is filled and the bands go on top, so the fill shows
    // through the translucent ones.
    ARenderer->RenderIndexedFilledPolygon(ring, kRingIndices, AFill);
    drawBands();
    return;
  }
  // The bands cut holes in the stencil so the fill leaves them alone; they
  // are shown also when the fill fails.
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device->SetRenderState(D3DRS_STENCILENABLE, 1);
  // Colour writes are off for the marking passes: the area and the bands touch only the stencil
  // here.
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  // Inverting turns a zero stencil into a non-zero one wherever the area is drawn. This relies on
  // the ring's triangles not overlapping, since a pixel covered twice would flip back to zero.
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INVERT);
  ARenderer->RenderIndexedFilledPolygon(ring, kRingIndices, AFill);
  // The bands now write zero over the marked area, which makes the holes.
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
  drawBands();
  // Depth writes come back on and the stencil goes off before the bands are drawn for real;
  // otherwise the last stencil test would still apply to them.
  const auto showBands = [&] {
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_STENCILENABLE, 0);
    drawBands();
  };
  try {
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_STENCILENABLE, 1);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x0F);
    // The test passes where the reference is less than the stored value. With Direct3D's default
    // reference of 0 that means marked pixels only, so the holes stay unfilled.
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESS);
    // Each filled pixel is zeroed again, so it is not blended twice and leaves no mark behind for
    // the next object's inverting pass.
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
    ARenderer->RenderIndexedFilledPolygon(ring, kRingIndices, AFill);
  } catch (...) {
    showBands();
    throw;
  }
  showBands();
}

void TZQPaperPerspctivedDirection::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool Selected) {
  TZQDirectXObjectRenderer* renderer = FPaper ? FPaper->DirectXRenderer() : nullptr;
  // The corners are dereferenced below and in DrawArea, so an object without an end line has to
  // leave here.
  if (!FEnabled || !HasStartLine() || !HasEndLine() || !ADirectX || !renderer) return;
  const uint32_t fill = Valid() ? kAlarmColorNone : kAlarmColorFull;
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(true);
  TZQBlendOffGuard blendOff{ADirectX};
  // The strips are red whether or not the shape is valid; only the area and the peak triangle
  // change colour with Valid.
  renderer->RenderFilledPolygon(GetBottomCounterPolygon(), kAlarmColorFull);
  renderer->RenderFilledPolygon(GetTopCounterPolygon(), kAlarmColorFull);
  DrawArea(ADirectX, renderer, fill);
  const TPoint peak = VectorToPoint(FPeakPoint);
  // DrawArea covers just the part between the strips, so the piece from the end line to the peak
  // is filled separately.
  const TPoint triangle[3] = {FEndLineB->Point(), FEndLineA->Point(), peak};
  renderer->RenderFilledPolygon(triangle, fill);
  // The corners go round the shape in order, with the peak between the two end corners.
  const TPoint outline[5] = {FStartLineB->Point(), FStartLineA->Point(), FEndLineA->Point(), peak,
                             FEndLineB->Point()};
  RenderOutline(renderer, outline, kOutlineColor);
  if (Selected) DrawPoints(ADirectX);
}

// Needs all four corners, which Draw checks. Unlike the base class it draws no strips, peak or
// bands, only the quadrilateral, the height arrows and the axes.
void TZQPaperPerspctiveCalibrator::DrawShape(TZQDirectX* ADirectX, TZQDirectXObjectRenderer* ARenderer,
                                             bool ASelected) {
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(true);
  TZQBlendOffGuard blendOff{ADirectX};
  const TPoint quad[4] = {FStartLineA->Point(), FStartLineB->Point(), FEndLineB->Point(), FEndLineA->Point()};
  const bool valid = Valid();
  ARenderer->RenderFilledPolygon(quad, valid ? kAlarmColorNone : kAlarmColorFull);
  RenderOutline(ARenderer, quad, valid ? kAlarmBorderColorNone : kAlarmColorFull);
  // Dividing by the zoom makes the arrows thinner as it grows: 4 at zoom 1, 2 at zoom 2.
  const float width = 4.0f / ZoomFactor();
  // Hidden arrows are not dropped but drawn faintly, with alpha 0x20 instead of 0xFF, so the
  // heights can still be made out.
  const uint32_t heightColor = (FArrowVisible ? 0xFF000000u : 0x20000000u) | kHeightColor;
  ARenderer->RenderDirection(BaseA(), HeightVecAEnd(), heightColor, kHeightBorder, width);
  ARenderer->RenderDirection(BaseB(), HeightVecBEnd(), heightColor, kHeightBorder, width);
  if (FArrowVisible) {
    const D3DXVECTOR2 origin = StartB();
    // The axes start at StartLineB and stop at 98% of the side, just short of the next corner: a
    // side from (0,0) to (100,0) gives an arrow ending at (98,0).
    ARenderer->RenderDirection(origin, Add(origin, Scale(Sub(StartA(), origin), 0.98)), kAxisColor,
                               kAxisBorder, width);
    ARenderer->RenderDirection(origin, Add(origin, Scale(Sub(EndB(), origin), 0.98)), kAxisColor, kAxisBorder,
                               width);
  }
  // Half the side of the tip squares, so they measure 6 by 6 at zoom 1. They come after the arrows
  // to lie on top of them, and are drawn even when the arrows are faint.
  const float h = 3.0f / ZoomFactor();
  for (const D3DXVECTOR2& tip : {HeightVecAEnd(), HeightVecBEnd()})
    ARenderer->RenderTexturedRect(TZQDXRect(tip.x - h, tip.y - h, tip.x + h, tip.y + h), kTipColor);
  if (ASelected) DrawPoints(ADirectX);
}

void TZQPaperPerspctiveCalibrator::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool Selected) {
  TZQDirectXObjectRenderer* renderer = FPaper ? FPaper->DirectXRenderer() : nullptr;
  if (!FEnabled || !HasStartLine() || !HasEndLine() || !ADirectX || !renderer) return;
  // Sent only after the checks above, so a draw that is skipped sends neither notification.
  if (OnStartRender) OnStartRender(this);
  try {
    DrawShape(ADirectX, renderer, Selected);
  } catch (...) {
    // The end notification goes out before the exception travels on, so a handler that set
    // something up at the start can undo it.
    if (OnEndRender) OnEndRender(this);
    throw;
  }
  // Outside the try block, so an exception thrown by this handler does not call it a second time.
  if (OnEndRender) OnEndRender(this);
}

}  // namespace duzudora
