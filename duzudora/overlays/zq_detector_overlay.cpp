/*
 * Blends alarm colours and sets up the drawing frame for zone overlays. TZQOverlayPaint prepares
 * the device as it is built, lends its paper to the overlay to fill, and paints it when PaintPaper
 * is called; its destructor ends the frame.
 */
#include "duzudora/overlays/zq_detector_overlay.h"

#include "duzudora/core/zq_color_value.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {

// The Single nearest 1/255, 0.003921568859368563.
constexpr float kByteToUnit = 1.0f / 255.0f;

float Channel(uint32_t AColor, int32_t AShift) { return float((AColor >> AShift) & 0xFFu) * kByteToUnit; }

}  // namespace

uint32_t LerpColor(uint32_t AFrom, uint32_t ATo, float At) {
  uint32_t result = 0;
  for (const int32_t shift : {24, 16, 8, 0}) {
    const float n = Channel(AFrom, shift);
    // From 0 to 1 at At = 0.5, v is 0.5 and the stored byte is Trunc(127.5 + 0.5) = 128.
    const float v = n + At * (Channel(ATo, shift) - n);
    result |= uint32_t(ColorChannelToByte(v)) << shift;
  }
  return result;
}

uint32_t LerpAlarmColor(double APercent) {
  return LerpColor(DetectorColorNormal, DetectorColorAlarm, float(APercent));
}

std::span<TObject* const> FigureItems(TZQFigureList& AList) { return AList.GetAsArray(); }

TZQOverlayPaint::TZQOverlayPaint(TZQDirectX& ADirectX, const TZQMotionInfoRenderingData& ARenderData)
    : FDirectX(ADirectX), FRenderData(ARenderData) {
  FDirectX.SetTexture(-1);
  FDirectX.SetAlphaTest(false);
  FDirectX.SetAlphaBlend(true);
  try {
    FPaper = std::make_unique<TZQVirtualPaper>(FDirectX.Owner(), TRect(ARenderData.FPanel),
                                               TZQVirtualPaperMode::pmPolygon, false);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so blending has to be
    // undone here.
    FDirectX.SetAlphaBlend(false);
    throw;
  }
}

TZQOverlayPaint::~TZQOverlayPaint() {
  // Members die only after this body, so the explicit reset frees the paper while blending is
  // still on.
  FPaper.reset();
  FDirectX.SetAlphaBlend(false);
}

void TZQOverlayPaint::PaintPaper() { FPaper->Paint(&FDirectX, FRenderData.FPanel); }

}  // namespace duzudora
