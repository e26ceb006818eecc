#pragma once
// Point-like detector figures: the marked dot, the straight line and the
// line drawn as an arrow.
#include <cstdint>

#include "duzudora/core/zq_data.h"
#include "duzudora/paper/zq_paint_paper.h"

namespace duzudora {

class TZQPaperDot : public TZQPaperPoints {
 public:
  TZQPaperDot(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY, bool AVirtual);

  // Within 5 pixels of the dot.
  bool IsSelected(int32_t AX, int32_t AY) override;
  void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) override;
  TZQVirtualPaperMode ObjectType() const override { return TZQVirtualPaperMode::pmDot; }
  TPoint Point() const { return FPoint->Point(); }

 private:
  TZQPaperPoint* FPoint;
};

class TZQPaperLine : public TZQPaperPoints {
 public:
  TZQPaperLine(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY, int32_t AX1, int32_t AY1,
               bool AVirtual);
  // Point items 0 and 1; with fewer items the line has no points.
  TZQPaperLine(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& AData, bool AVirtual);

  // Within the band of half width 3 around the segment.
  bool IsSelected(int32_t AX, int32_t AY) override;
  void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) override;
  TZQVirtualPaperMode ObjectType() const override { return TZQVirtualPaperMode::pmLine; }

  void SetStartPoint(int32_t AX, int32_t AY);
  void SetEndPoint(int32_t AX, int32_t AY);
  void SetColors(uint32_t AColor, uint32_t ABorderColor);
  uint32_t Color() const { return FColor; }
  void SetColor(uint32_t AValue) { FColor = AValue; }
  uint32_t BorderColor() const { return FBorderColor; }
  void SetBorderColor(uint32_t AValue) { FBorderColor = AValue; }
  // 0 for a line without points.
  float Length() const;
  // Start then end as point items.
  IZQDataPtr SaveToZQData(bool AVirtual) const;
  void LoadFromZQData(const IZQDataPtr& AData, bool AVirtual);

 protected:
  // Both ends, or none for a line loaded from a short list.
  bool HasEnds() const { return FStart && FEnd; }
  // The paper's renderer with the device prepared for a translucent figure.
  TZQDirectXObjectRenderer* BeginDraw(TZQDirectX* ADirectX) const;

  TZQPaperPoint* FEnd = nullptr;
  uint32_t FColor = 0x8000FF00u;
  TZQPaperPoint* FStart = nullptr;
  uint32_t FBorderColor = 0xFF00C800u;
};

class TZQPaperDirection : public TZQPaperLine {
 public:
  using TZQPaperLine::TZQPaperLine;

  void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) override;
  // The end follows the mouse in the direction mode; no move may bring the
  // ends closer than 20 pixels.
  void OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) override;
  TZQVirtualPaperMode ObjectType() const override { return TZQVirtualPaperMode::pmDirection; }
  // End minus start.
  D3DXVECTOR2 Direction() const;

 private:
  D3DXVECTOR2 FDir;
};

}  // namespace duzudora
