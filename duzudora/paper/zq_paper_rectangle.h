#pragma once
// The axis-aligned rectangle: a ring of four corners kept upright while
// corners and edges are dragged, optionally scaled about its centre and
// optionally placed along a tripwire's first segment.
#include <array>
#include <cstdint>
#include <limits>

#include "duzudora/core/zq_data.h"
#include "duzudora/paper/zq_paint_paper.h"

namespace duzudora {

class TZQPaperTripWire;

class TZQPaperRectangle : public TZQPaperPoints {
 public:
  // Corners (AX, AY), (AX1, AY), (AX1, AY1), (AX, AY1), not normalised.
  TZQPaperRectangle(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY, int32_t AX1,
                    int32_t AY1, bool AVirtual);
  // From the edges "Left", "Top", "Right", "Bottom".
  TZQPaperRectangle(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& AData, bool AVirtual);
  // From the virtual segment "X0", "Y0", "X1", "Y1".
  TZQPaperRectangle(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& AData);

  void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) override;
  void OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) override;
  TZQVirtualPaperMode ObjectType() const override { return TZQVirtualPaperMode::pmRectangle; }

  // A rectangle loaded without width or height has no corners: its edges
  // read 0 and the setters change nothing.
  bool HasCorners() const { return FCorners[0] != nullptr; }
  int32_t Left() const;
  int32_t Top() const;
  int32_t Right() const;
  int32_t Bottom() const;
  void SetLeft(int32_t AValue);
  void SetTop(int32_t AValue);
  void SetRight(int32_t AValue);
  void SetBottom(int32_t AValue);
  TZQDXRect Rectangle() const;
  void SetRectangle(const TZQDXRect& AValue);
  // The corner that is top-left (0), top-right, bottom-right, bottom-left.
  TZQPaperPoint* Corner(int32_t AIndex) const { return FCorners.at(size_t(AIndex)); }

  // Ties the rectangle to ALine (not owned; null unties it) and takes its
  // place along the line's first segment.
  void SetMovingLine(TZQPaperTripWire* ALine);
  TZQPaperTripWire* MovingLine() const { return FMovingLine; }
  double PosOnLine() const { return FPosOnLine; }
  void SetPosOnLine(double AValue) { FPosOnLine = AValue; }
  bool SymetricScale() const { return FSymetricScale; }
  void SetSymetricScale(bool AValue) { FSymetricScale = AValue; }
  void SetColors(uint32_t AColor, uint32_t ABorderColor);
  uint32_t Color() const { return FColor; }
  uint32_t BorderColor() const { return FBorderColor; }

  IZQDataPtr SaveToZQData(bool AVirtual) const;
  // Virtual, written "X0", "X1", "Y0", "Y1".
  IZQDataPtr SaveCoordsToArrayZQData() const;
  // No corners unless "Right" differs from "Left" and "Bottom" from "Top".
  void LoadFromZQData(const IZQDataPtr& AData, bool AVirtual);
  // Always four corners, coinciding ones too.
  void LoadCoordsFromArrayZQData(const IZQDataPtr& AData);

 private:
  // Corner AChanged takes AValue, AFollow moves with it and the opposite
  // two move the other way when the rectangle scales about its centre.
  void MoveEdge(bool AHorizontal, int32_t AValue, int32_t AChanged, int32_t AFollow, int32_t AOpposite1,
                int32_t AOpposite2);
  void AddCorners(int32_t AX, int32_t AY, int32_t AX1, int32_t AY1, bool AVirtual);
  D3DXVECTOR2 BoundCentre() const;
  // Where P falls along the moving line's first segment; NaN without one.
  double PositionOnLine(const D3DXVECTOR2& P) const;
  void UpdatePosOnLine();
  void OrderCorners();

  uint32_t FColor;
  std::array<TZQPaperPoint*, 4> FCorners{};
  double FPosOnLine = std::numeric_limits<double>::quiet_NaN();
  D3DXVECTOR2 FPrevCenter;
  TZQPaperTripWire* FMovingLine = nullptr;
  uint32_t FBorderColor;
  bool FSymetricScale = false;
};

}  // namespace duzudora
