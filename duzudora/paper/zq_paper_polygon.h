#pragma once
// Detector zones: the closed polygon, filled through the paper's polygon
// mask and outlined here, and the arrow, a four-cornered polygon drawn as a
// broad arrow from the middle of its tail edge to the middle of its head.
#include <cstdint>
#include <span>

#include "duzudora/core/zq_data.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/vcl/sets.h"

namespace duzudora {

class TZQPaperPolygon : public TZQPaperPoints {
 public:
  // One vertex; the rubber band starts at the arguments as given.
  TZQPaperPolygon(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY, bool AVirtual);
  TZQPaperPolygon(TWinControl* AOwner, TZQVirtualPaper* APaper, std::span<const TPoint> APoints,
                  bool AVirtual);
  // x, y pairs; an odd last value is no point.
  TZQPaperPolygon(TWinControl* AOwner, TZQVirtualPaper* APaper, std::span<const int16_t> APoints,
                  bool AVirtual);
  TZQPaperPolygon(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& AData, bool AVirtual);

  bool IsSelected(int32_t AX, int32_t AY) override;
  void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) override;
  TZQVirtualPaperMode ObjectType() const override { return TZQVirtualPaperMode::pmPolygon; }
  // The polygon while the mouse places its vertices: closed through the
  // rubber band's end.
  virtual void DrawCreating(TZQDirectX* ADirectX, const TRect& ATargetRect);
  // One triangle fan from vertex 0 in the fill colour of its layer: the
  // stencil pass of the polygon mask.
  virtual void DrawToTexture(TZQDirectX* ADirectX, bool Selected);
  // Filled and outlined on the bitmap's canvas, moved by -ATopLeft; another
  // layer's polygon in grey.
  virtual void DrawToBitmap(TZQDirectX* ADirectX, TBitmap* ABitmap, bool Selected, const TPoint& ATopLeft);

  void SetNewPoint(int32_t X, int32_t Y) { FNewPoint = {float(X), float(Y)}; }
  const D3DXVECTOR2& NewPoint() const { return FNewPoint; }
  void DrawWire(TZQDirectX* ADirectX, bool Selected);
  // x0, y0, x1, y1, ... each cut to 16 bits.
  TInt16Array SaveToArray(bool AVirtual) const;
  // One unnamed item per vertex with the integers "X" and "Y".
  IZQDataPtr SaveToZQData(bool AVirtual) const;
  // Appends a vertex per item; a missing "X" or "Y" reads 0.
  void LoadFromZQData(const IZQDataPtr& AData, bool AVirtual);

  uint32_t Color() const { return FColor; }
  void SetColor(uint32_t AValue) { FColor = AValue; }
  uint32_t BorderColor() const { return FBorderColor; }
  void SetBorderColor(uint32_t AValue) { FBorderColor = AValue; }
  uint32_t InactiveColor() const { return FInactiveColor; }
  void SetInactiveColor(uint32_t AValue) { FInactiveColor = AValue; }
  uint32_t InactiveBorderColor() const { return FInactiveBorderColor; }
  void SetInactiveBorderColor(uint32_t AValue) { FInactiveBorderColor = AValue; }
  // On the paper's current layer, or on no paper.
  bool OnCurrentLayer() const;

 protected:
  // Without the default colours: they stay 0 (the arrow's).
  TZQPaperPolygon(TWinControl* AOwner, TZQVirtualPaper* APaper);
  int32_t RightClickEditMinPoints() const override { return 3; }
  // The paper's renderer on ADirectX's device; null without a paper.
  TZQDirectXObjectRenderer* Renderer() const;

  uint32_t FColor = 0;
  D3DXVECTOR2 FNewPoint;
  uint32_t FBorderColor = 0;
  uint32_t FInactiveColor = 0;
  uint32_t FInactiveBorderColor = 0;

 private:
  void SetDefaultColors();
};

enum class TZQArrowRenderMode : uint8_t { rmLive, rmConfigure, rmSource };
using TZQArrowRenderModes = TSet<TZQArrowRenderMode>;

class TZQPaperArrow : public TZQPaperPolygon {
 public:
  // The corners (AX, AY), (AX1, AY), (AX1, AY1), (AX, AY1).
  TZQPaperArrow(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY, int32_t AX1,
                int32_t AY1, bool AVirtual);
  // Head corners 0 and 1, tail corners 2 and 3.
  TZQPaperArrow(TWinControl* AOwner, TZQVirtualPaper* APaper, std::span<const TPoint> AMask, bool AVirtual);

  bool IsSelected(int32_t AX, int32_t AY) override;
  void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) override;
  TZQVirtualPaperMode ObjectType() const override { return TZQVirtualPaperMode::pmArrow; }
  void DrawCreating(TZQDirectX* ADirectX, const TRect& ATargetRect) override;

  // Moves the head to (AX, AY), 100 pixels wide, the tail centre kept.
  void SetEndPoint(int32_t AX, int32_t AY);
  float GetLength() const;
  const D3DXVECTOR2& Dir() const { return FDir; }
  TZQArrowRenderModes RenderMode() const { return FRenderMode; }
  void SetRenderMode(TZQArrowRenderModes AMode) { FRenderMode = AMode; }
  const TZQVectorArray& ArrowPoints() const { return FArrowPoints; }

 private:
  void CalcArrow();

  D3DXVECTOR2 FDir;
  TZQArrowRenderModes FRenderMode{TZQArrowRenderMode::rmLive};
  TZQVectorArray FArrowPoints;
};

}  // namespace duzudora
