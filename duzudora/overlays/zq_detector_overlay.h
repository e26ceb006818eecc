#pragma once
// What the first-generation detector overlays share: the colour of a degree
// of alarm, their owning figure lists, and the frame of their Draw with the
// short-lived display-only paper their zones go on.
#include <cstdint>
#include <memory>
#include <span>

#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/rtl/tobject.h"

namespace duzudora {

class TZQVirtualPaper;

// Channel by channel (alpha, red, green, blue) from AFrom at 0 to ATo at 1,
// in Singles: each byte times the Single 1/255, v = n + At * (a - n). A
// channel above 1 gives 255, below 0 gives 0, otherwise Trunc(v * 255 + 0.5);
// a NaN channel (At NaN) gives 0.
uint32_t LerpColor(uint32_t AFrom, uint32_t ATo, float At);
// DetectorColorNormal at 0 to DetectorColorAlarm at 1.
uint32_t LerpAlarmColor(double APercent);

// Owns its figures (TZQFigure descendants), in result order.
using TZQFigureList = TZQObjectList<TObject*>;

// The figures as RenderFigureList takes them.
std::span<TObject* const> FigureItems(TZQFigureList& AList);

// The frame of a zone overlay's Draw: no texture, no alpha test, alpha
// blending on, and a display-only polygon paper over the panel (its edges
// rounded outwards to whole pixels). On leaving, also by an exception, the
// paper is freed and then alpha blending switched off.
class TZQOverlayPaint {
 public:
  TZQOverlayPaint(TZQDirectX& ADirectX, const TZQMotionInfoRenderingData& ARenderData);
  ~TZQOverlayPaint();
  TZQOverlayPaint(const TZQOverlayPaint&) = delete;
  TZQOverlayPaint& operator=(const TZQOverlayPaint&) = delete;

  TZQVirtualPaper& Paper() { return *FPaper; }
  // The paper's paint into the panel.
  void PaintPaper();

 private:
  TZQDirectX& FDirectX;
  const TZQMotionInfoRenderingData& FRenderData;
  std::unique_ptr<TZQVirtualPaper> FPaper;
};

}  // namespace duzudora
