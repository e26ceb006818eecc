#pragma once
// Point-like detector figures: the marked dot, the straight line, the
// line drawn as an arrow and the arrow turned in degrees with its two
// threshold arrows.
#include <cstdint>
#include <string>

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

enum class TZQSelectedDir : uint8_t { sdNone, sdMain, sdTreshA, sdTreshB };

// A whole number of degrees followed by the degree sign.
std::string DegreesLabel(double ADegrees);

class TZQPaperThresholdDirection : public TZQPaperLine {
 public:
  // Pixels; the arrow starts pointing down, then takes the angles.
  TZQPaperThresholdDirection(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY,
                             int32_t ALength, double ADirInDigree, double ATresholdInDegree,
                             bool AShowTreshold);

  // The threshold arrows first, then the main one; remembers the part hit.
  bool IsSelected(int32_t AX, int32_t AY) override;
  void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) override;
  // A press on the start point moves the whole; elsewhere the left button
  // turns the part hit.
  void OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) override;
  void OnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  TZQVirtualPaperMode ObjectType() const override { return TZQVirtualPaperMode::pmThresholdedDirection; }

  // 0 points right, 90 up; 0 up to 360.
  double DirectionInDegress() const;
  void SetDirectionInDegress(double AValue);
  // Between the main arrow and threshold A, 0 .. 180.
  double DirectionTresholdInDegress() const;
  void SetDirectionTresholdInDegress(double AValue);
  // Stored only; used from the next turn on.
  void SetLength(int32_t ALength) { FLength = ALength; }
  // Turns the part picked by the last hit test towards (AX, AY).
  void SetDirByCoord(int32_t AX, int32_t AY);

  const D3DXVECTOR2& Dir() const { return FDir; }
  const D3DXVECTOR2& TresholdDirA() const { return FTresholdDirA; }
  const D3DXVECTOR2& TresholdDirB() const { return FTresholdDirB; }
  float MainWidth() const { return FMainWidth; }
  float TresholdWidth() const { return FTresholdWidth; }
  bool ShowTreshold() const { return FShowTreshold; }
  TZQSelectedDir SelectedDir() const { return FSelectedDir; }

 private:
  // Shortens ASource to 0.8 of its length and makes AOther its mirror image
  // across the main line.
  void Mirror(D3DXVECTOR2& ASource, D3DXVECTOR2& AOther) const;

  D3DXVECTOR2 FDir;
  int32_t FLength;
  float FMainWidth;
  bool FShowTreshold;
  TZQSelectedDir FSelectedDir = TZQSelectedDir::sdMain;
  D3DXVECTOR2 FTresholdDirA;
  D3DXVECTOR2 FTresholdDirB;
  float FTresholdWidth;
};

}  // namespace duzudora
