#pragma once
// Geometry drawn in perspective: the direction quadrilateral with its peak
// and its two counter strips, the named calibration bands that lie across
// it towards the vanishing point, and the calibrator with its two height
// vectors. Corners are owner pixels; an object made from the start line
// alone, or loaded from a short list, has fewer than four corners and is
// drawn and hit by none of the missing ones.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/vcl/forms.h"

namespace duzudora {

class TZQPaperPerspctivedDirection;

enum class TZQPersDirSelectedPart : uint8_t {
  spNone,
  spBottomCounter,
  spTopCounter,
  spCalibLine,
  spStartPointA,
  spStartPointB,
  spEndPointA,
  spEndPointB
};
using TCounterPolygon = std::vector<TPoint>;
using TCounterPolygonDouble = std::vector<D3DXVECTOR2>;

enum class TCalibrationMode : uint8_t { cbNone, cbMove, cbTop, cbBottom };

// A band across the direction between side A (StartLineA..EndLineA) and
// side B (StartLineB..EndLineB) whose edges run to the vanishing point.
class TZQCalibrationObject : public TObject {
 public:
  TZQCalibrationObject(TZQPaperPerspctivedDirection* ADirection, const std::string& AName, bool ACanResize,
                       bool AShowName);

  // Corners 0 and 3 make the top edge, 1 and 2 the bottom one; empty while
  // the direction has no end line. The centre line's ends go to the
  // pointers that are given.
  TCounterPolygonDouble GetPolygon(D3DXVECTOR2* ACenterStart = nullptr,
                                   D3DXVECTOR2* ACenterEnd = nullptr) const;
  bool SetMouseCursor(int32_t AX, int32_t AY, TCursor& ACursor) const;
  bool OnMouseDown(int32_t AX, int32_t AY);
  bool OnMouseMove(int32_t AX, int32_t AY);
  // The band follows a move drag.
  void UpDate(int32_t AX, int32_t AY);
  // The side fraction set again from the other side's, after a corner moved.
  void UpDateA();
  void UpDateB();
  // True when all four corners lie strictly inside their sides; otherwise
  // the fractions or the half width are pulled back.
  bool CheckBand();
  void Draw(TZQDirectX* ADirectX);
  // Taken only strictly between 0 and 1 and when the band stays inside.
  void SetPercentA(double ANewPercentA);
  void SetPercentB(double ANewPercentB);

  IZQDataPtr SaveTopLine() const;
  IZQDataPtr SaveCenterLine() const;
  IZQDataPtr SaveBottomLine() const;
  void LoadAsCenterLine(const IZQDataPtr& AData);
  void LoadAsPoly(const IZQDataPtr& ATopLine, const IZQDataPtr& ABottomLine);

  const std::string& Name() const { return FName; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue) { FVisible = AValue; }
  double PercentA() const { return FPercentA; }
  double PercentB() const { return FPercentB; }
  double DistanceTop() const { return FDistanceTop; }
  TCalibrationMode Mode() const { return FMode; }
  bool ShowName() const { return FShowName; }
  bool CanResize() const { return FCanResize; }

 private:
  // The centre line's ends on sides A and B.
  bool CenterLine(D3DXVECTOR2& ACA, D3DXVECTOR2& ACB) const;
  // The fraction along side A (or B) where the line through AP and the
  // vanishing point meets it, as UpDate takes it.
  void SetPercentThrough(const D3DXVECTOR2& AP, bool ASideA);
  // APercent (A's or B's) takes AValue when the band check passes with it.
  void TrySetPercent(double& APercent, double AValue);
  IZQDataPtr SaveLine(const D3DXVECTOR2& AStart, const D3DXVECTOR2& AEnd) const;
  // The two points of a saved line in owner pixels.
  void LoadLine(const IZQDataPtr& AData, D3DXVECTOR2& AStart, D3DXVECTOR2& AEnd) const;

  std::string FName;
  TCalibrationMode FMode = TCalibrationMode::cbNone;
  D3DXVECTOR2 FMovePos{0, 0};
  bool FEnabled = false;
  bool FVisible = true;
  double FPercentA = 0.5;
  double FPercentB = 0.5;
  bool FShowName;
  bool FCanResize;
  TZQPaperPerspctivedDirection* FDirection;
  double FDistanceTop = 2.0;
};

class TZQPaperPerspctivedDirection : public TZQPaperPoints {
 public:
  // The start line only: the end line comes with SetFirstEndPoint.
  TZQPaperPerspctivedDirection(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AStartX, int32_t AStartY,
                               int32_t AStartX1, int32_t AStartY1, bool AVirtual);
  // The thicknesses are virtual with AVirtual: the start one belongs to the
  // bottom strip, the end one to the top strip.
  TZQPaperPerspctivedDirection(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AStartX, int32_t AStartY,
                               int32_t AStartX1, int32_t AStartY1, int32_t AEndX, int32_t AEndY,
                               int32_t AEndX1, int32_t AEndY1, int32_t AStartThickness, int32_t AEndThickness,
                               bool AVirtual);
  // Virtual point items StartLineA, StartLineB, EndLineB, EndLineA; a
  // shorter list gives no corners.
  TZQPaperPerspctivedDirection(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& AData);
  ~TZQPaperPerspctivedDirection() override;

  bool IsSelected(int32_t AX, int32_t AY) override;
  void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) override;
  void OnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) override;
  TZQVirtualPaperMode ObjectType() const override { return TZQVirtualPaperMode::pmPersDirection; }

  // Start line B to (AX, AY) and a new end line one and a half times as
  // deep as the start line is long, along its normal.
  void SetFirstEndPoint(int32_t AX, int32_t AY);
  bool Valid() const;
  TCounterPolygon GetTopCounterPolygon() const;
  TCounterPolygon GetBottomCounterPolygon() const;

  TZQCalibrationObject* GetCalibrationObject(const std::string& AName) const;
  // The object already stored under AName is returned as it is.
  TZQCalibrationObject* AddCalibration(const std::string& AName, bool ACanResize, bool AShowName);
  void SetCalibrationState(const std::string& AName, bool AEnable);
  void SetCalibrationVisible(const std::string& AName, bool AVisble);
  int32_t CalibrationCount() const { return FCalibrationLines->GetCount(); }
  TZQCalibrationObject* Calibration(int32_t AIndex) const { return FCalibrationLines->GetObject(AIndex); }

  // Virtual point items in the order StartLineA, StartLineB, EndLineB,
  // EndLineA.
  IZQDataPtr SaveToZQData() const;
  void LoadFromZQData(const IZQDataPtr& AData);

  // Virtual corners; (0, 0) for a missing one.
  TPoint EndLineA() const { return VirtualOf(FEndLineA); }
  TPoint EndLineB() const { return VirtualOf(FEndLineB); }
  TPoint StartLineA() const { return VirtualOf(FStartLineA); }
  TPoint StartLineB() const { return VirtualOf(FStartLineB); }
  bool HasStartLine() const { return FStartLineA && FStartLineB; }
  bool HasEndLine() const { return FEndLineA && FEndLineB; }
  // Pixel corners; callers check HasStartLine / HasEndLine first.
  D3DXVECTOR2 StartA() const { return FStartLineA->Vector(); }
  D3DXVECTOR2 StartB() const { return FStartLineB->Vector(); }
  D3DXVECTOR2 EndA() const { return FEndLineA->Vector(); }
  D3DXVECTOR2 EndB() const { return FEndLineB->Vector(); }
  // Where the start and the end line meet; false when they are parallel
  // or the end line is missing.
  bool VanishingPoint(D3DXVECTOR2& AV) const;

  // Pixels; writing takes a virtual value.
  int32_t TopLineWidth() const { return FTopLineWidth; }
  void SetTopLineWidth(int32_t AValue);
  int32_t BottomLineWidth() const { return FBottomLineWidth; }
  void SetBottomLineWidth(int32_t AValue);
  const D3DXVECTOR2& Dir() const { return FDir; }
  const D3DXVECTOR2& PeakPoint() const { return FPeakPoint; }
  TZQPersDirSelectedPart SelectedPart() const { return FSelectedPart; }

 protected:
  // Direction vector and peak after the corners changed.
  void UpdateDirection(bool AFromStart);
  // Strictly inside the ±10 box of a corner.
  static bool InCornerBox(const TZQPaperPoint* ACorner, int32_t X, int32_t Y);

  D3DXVECTOR2 FDir{0, 0};
  TZQPaperPoint* FEndLineA = nullptr;
  TZQPaperPoint* FEndLineB = nullptr;
  TPoint FStartDrag;
  D3DXVECTOR2 FPeakPoint{0, 0};
  TZQPaperPoint* FStartLineA = nullptr;
  TZQPaperPoint* FStartLineB = nullptr;
  int32_t FTopLineWidth = 2;
  TZQPersDirSelectedPart FSelectedPart = TZQPersDirSelectedPart::spNone;
  int32_t FBottomLineWidth = 2;
  std::shared_ptr<TZQObjectList<std::string, TZQCalibrationObject*>> FCalibrationLines;

 private:
  TPoint VirtualOf(const TZQPaperPoint* ACorner) const {
    return ACorner ? ACorner->VirtualPoint() : TPoint{};
  }
  int32_t PixelWidth(int32_t AVirtual) const;
  // The direction's own calibration bands and the stencil passes.
  void DrawArea(TZQDirectX* ADirectX, TZQDirectXObjectRenderer* ARenderer, uint32_t AFill);
};

enum class TCalibSelectType : uint8_t { cstNone, cstHeightA, cstHeightB };

// The direction's quadrilateral with two height vectors: one on StartLineA
// and one on EndLineA when the corners are all near right angles (up
// calibration), else on EndLineB. The user drags their tips.
class TZQPaperPerspctiveCalibrator : public TZQPaperPerspctivedDirection {
 public:
  TZQPaperPerspctiveCalibrator(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AStartX, int32_t AStartY,
                               int32_t AStartX1, int32_t AStartY1, bool AVirtual);
  // AHeightA and AHeightB are the tips, virtual with AVirtual.
  TZQPaperPerspctiveCalibrator(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AStartX, int32_t AStartY,
                               int32_t AStartX1, int32_t AStartY1, int32_t AEndX, int32_t AEndY,
                               int32_t AEndX1, int32_t AEndY1, const TPoint& AHeightA, const TPoint& AHeightB,
                               bool AVirtual);

  bool IsSelected(int32_t AX, int32_t AY) override;
  void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) override;
  void OnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) override;
  void DoImageAspectChange() override;
  TZQVirtualPaperMode ObjectType() const override { return TZQVirtualPaperMode::pmCalibrator; }

  bool ArrowVisible() const { return FArrowVisible; }
  void SetArrowVisible(bool AValue) { FArrowVisible = AValue; }
  bool IsUpCalibration() const { return FIsUpCalibration; }
  TCalibSelectType SelectedHeight() const { return FSelectedHeight; }
  const D3DXVECTOR2& HeightVecA() const { return FHeightVecA; }
  const D3DXVECTOR2& HeightVecB() const { return FHeightVecB; }
  // The tips in pixels.
  D3DXVECTOR2 HeightVecAEnd() const;
  D3DXVECTOR2 HeightVecBEnd() const;
  // The tips and their bases, rounded and virtual.
  TPoint HeightVecAEndVirtual() const { return ToVirtual(HeightVecAEnd()); }
  TPoint HeightVecBEndVirtual() const { return ToVirtual(HeightVecBEnd()); }
  TPoint HeightVecAStartVirtual() const { return ToVirtual(BaseA()); }
  TPoint HeightVecBStartVirtual() const { return ToVirtual(BaseB()); }

  TZQPaperNotifyEvent OnStartRender;
  // Also when drawing fails.
  TZQPaperNotifyEvent OnEndRender;

 private:
  // Every corner between 85 and 95 degrees, measured one way round.
  bool ComputeUpCalibration() const;
  D3DXVECTOR2 BaseA() const;
  D3DXVECTOR2 BaseB() const;
  TPoint ToVirtual(const D3DXVECTOR2& P) const;
  // The hit box of a tip.
  TRect TipBox(const D3DXVECTOR2& ATip) const;
  void DrawShape(TZQDirectX* ADirectX, TZQDirectXObjectRenderer* ARenderer, bool ASelected);

  D3DXVECTOR2 FHeightVecA{0, -100};
  D3DXVECTOR2 FHeightVecB{0, -100};
  bool FArrowVisible = true;
  TCalibSelectType FSelectedHeight = TCalibSelectType::cstNone;
  bool FIsUpCalibration = false;
};

}  // namespace duzudora
