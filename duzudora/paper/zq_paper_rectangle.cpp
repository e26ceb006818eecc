/*
 * Builds an upright rectangle from four corner points, keeps it upright through edge setters and
 * mouse drags, draws it and turns it to and from stored data. FCorners names the points by their
 * place in the rectangle, while Vertices() lists them for the drag code; OrderCorners rearranges
 * only FCorners. OnMouseDown records the centre that OnMouseMove needs for scaling about it. A
 * tied tripwire adds a second path: SetMovingLine and dragging store a fraction of its first
 * segment, and the next Draw shifts the rectangle so that its centre lies there.
 */
#include "duzudora/paper/zq_paper_rectangle.h"

#include <cmath>
#include <utility>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/paper/zq_paper_tripwire.h"

namespace duzudora {

TZQPaperRectangle::TZQPaperRectangle(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY,
                                     int32_t AX1, int32_t AY1, bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, true, true, true, false),
      FColor(DefaultPolygonColor),
      FBorderColor(DefaultPolygonBorderColor) {
  AddCorners(AX, AY, AX1, AY1, AVirtual);
}

TZQPaperRectangle::TZQPaperRectangle(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& AData,
                                     bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, true, true, true, false),
      FColor(DefaultPolygonColor),
      FBorderColor(DefaultPolygonBorderColor) {
  LoadFromZQData(AData, AVirtual);
}

TZQPaperRectangle::TZQPaperRectangle(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& AData)
    : TZQPaperPoints(AOwner, APaper, true, true, true, false),
      FColor(DefaultPolygonColor),
      FBorderColor(DefaultPolygonBorderColor) {
  LoadCoordsFromArrayZQData(AData);
}

// Neighbours in the ring share one coordinate, and 0 and 2 are diagonal; the edge getters,
// MoveEdge and the parity test in OnMouseMove rely on this order. (10, 20) and (50, 40) give (10,
// 20), (50, 20), (50, 40), (10, 40).
void TZQPaperRectangle::AddCorners(int32_t AX, int32_t AY, int32_t AX1, int32_t AY1, bool AVirtual) {
  FCorners[0] = AddPoint(AX, AY, AVirtual);
  FCorners[1] = AddPoint(AX1, AY, AVirtual);
  FCorners[2] = AddPoint(AX1, AY1, AVirtual);
  FCorners[3] = AddPoint(AX, AY1, AVirtual);
}

// Corners 0 and 2 are diagonal, so these two give all four edges. Input given in reverse makes
// Left exceed Right until OrderCorners runs.
int32_t TZQPaperRectangle::Left() const { return HasCorners() ? FCorners[0]->X() : 0; }
int32_t TZQPaperRectangle::Top() const { return HasCorners() ? FCorners[0]->Y() : 0; }
int32_t TZQPaperRectangle::Right() const { return HasCorners() ? FCorners[2]->X() : 0; }
int32_t TZQPaperRectangle::Bottom() const { return HasCorners() ? FCorners[2]->Y() : 0; }

void TZQPaperRectangle::MoveEdge(bool AHorizontal, int32_t AValue, int32_t AChanged, int32_t AFollow,
                                 int32_t AOpposite1, int32_t AOpposite2) {
  if (!HasCorners()) return;
  auto get = [AHorizontal](const TZQPaperPoint* p) { return AHorizontal ? p->X() : p->Y(); };
  auto set = [AHorizontal](TZQPaperPoint* p, int32_t v) { AHorizontal ? p->SetX(v) : p->SetY(v); };
  // Taken before the corner is overwritten, since the other corners move by it. With edges at 20
  // and 50, SetLeft(10) gives -10: corners 0 and 3 go to 10, and with FSymetricScale corners 1 and
  // 2 go to 60, which keeps the centre at 35.
  const int32_t delta = AValue - get(FCorners[AChanged]);
  set(FCorners[AChanged], AValue);
  set(FCorners[AFollow], get(FCorners[AFollow]) + delta);
  if (FSymetricScale) {
    set(FCorners[AOpposite1], get(FCorners[AOpposite1]) - delta);
    set(FCorners[AOpposite2], get(FCorners[AOpposite2]) - delta);
  }
  CalculateBound();
}

void TZQPaperRectangle::SetLeft(int32_t AValue) { MoveEdge(true, AValue, 0, 3, 1, 2); }
void TZQPaperRectangle::SetTop(int32_t AValue) { MoveEdge(false, AValue, 0, 1, 2, 3); }
void TZQPaperRectangle::SetRight(int32_t AValue) { MoveEdge(true, AValue, 1, 2, 0, 3); }
void TZQPaperRectangle::SetBottom(int32_t AValue) { MoveEdge(false, AValue, 2, 3, 0, 1); }

TZQDXRect TZQPaperRectangle::Rectangle() const {
  TZQDXRect r;
  r.Init(float(Left()), float(Top()), float(Right()), float(Bottom()));
  return r;
}

void TZQPaperRectangle::SetRectangle(const TZQDXRect& AValue) {
  if (!HasCorners()) return;
  // Each edge is rounded once, so the two corners on it get the same integer and the sides stay
  // upright.
  const int32_t l = Round(AValue.FLeft), t = Round(AValue.FTop), r = Round(AValue.FRight),
                b = Round(AValue.FBottom);
  FCorners[0]->SetPoint(l, t);
  FCorners[1]->SetPoint(r, t);
  FCorners[2]->SetPoint(r, b);
  FCorners[3]->SetPoint(l, b);
  CalculateBound();
}

void TZQPaperRectangle::SetColors(uint32_t AColor, uint32_t ABorderColor) {
  FColor = AColor;
  FBorderColor = ABorderColor;
}

D3DXVECTOR2 TZQPaperRectangle::BoundCentre() const {
  // The first term is widened to double, so halves survive: edges 3 and 6 give 4.5.
  return {float((double(FBound.Left) + FBound.Right) / 2), float((double(FBound.Top) + FBound.Bottom) / 2)};
}

double TZQPaperRectangle::PositionOnLine(const D3DXVECTOR2& P) const {
  if (!FMovingLine || FMovingLine->PointCount() < 2) return std::numeric_limits<double>::quiet_NaN();
  const D3DXVECTOR2 p0 = FMovingLine->GetPointByIndex(0), p1 = FMovingLine->GetPointByIndex(1);
  const double dx = double(p1.x) - p0.x, dy = double(p1.y) - p0.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  // A segment without length gives no position.
  if (length == 0) return std::numeric_limits<double>::quiet_NaN();
  // Projects P onto the segment and divides by its length: 0 at the start, 1 at the end, not
  // clamped. From (0, 0) to (10, 0), the point (5, 3) gives 0.5 and (-5, 0) gives -0.5.
  return (dx / length * (P.x - p0.x) + dy / length * (P.y - p0.y)) / length;
}

void TZQPaperRectangle::UpdatePosOnLine() {
  if (!FMovingLine || !HasCorners()) return;
  const double t = PositionOnLine(BoundCentre());
  // NaN means that the line has no usable first segment; the earlier position then stays.
  if (!std::isnan(t)) FPosOnLine = t;
}

void TZQPaperRectangle::SetMovingLine(TZQPaperTripWire* ALine) {
  FMovingLine = ALine;
  UpdatePosOnLine();
}

void TZQPaperRectangle::OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                                    int32_t Y) {
  TZQPaperPoints::OnMouseDown(Sender, Button, Shift, X, Y);
  FPrevCenter = BoundCentre();
}

// Swaps pointers, not coordinates, and in pairs, so the ring stays a ring. With corners 0 and 3 at
// x 60 and corners 1 and 2 at x 50, the first test swaps 0 with 1 and 2 with 3, and Left reads 50.
// Callers check HasCorners first, as the pointers are used unchecked.
void TZQPaperRectangle::OrderCorners() {
  if (FCorners[1]->X() < FCorners[0]->X()) {
    std::swap(FCorners[0], FCorners[1]);
    std::swap(FCorners[2], FCorners[3]);
  }
  if (FCorners[3]->Y() < FCorners[0]->Y()) {
    std::swap(FCorners[0], FCorners[3]);
    std::swap(FCorners[1], FCorners[2]);
  }
}

void TZQPaperRectangle::OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
  TZQPaperPoints::OnMouseMove(Sender, Shift, X, Y);
  if (!HasCorners()) return;
  OrderCorners();
  const bool reshaping = FMouseMode == kPaperModeDragPoint || FMouseMode == kPaperModeDragEdge;
  if (reshaping && FSelectedPoint) {
    // The index comes from Vertices(), not FCorners: a swap in OrderCorners changes the parity of
    // a point's place in FCorners, and the wrong neighbours would then be aligned.
    int32_t index = -1;
    const auto vertices = Vertices();
    for (size_t i = 0; i < vertices.size(); ++i)
      if (vertices[i] == FSelectedPoint) index = int32_t(i);
    if (index != -1) {
      TZQPaperPoint* prev = GetPrevPoint(FSelectedPoint);
      TZQPaperPoint* next = GetNextPoint(FSelectedPoint);
      // An even vertex shares X with the one before it and Y with the one after; an odd vertex the
      // other way round. Dragging vertex 0 to (5, 7) gives vertex 3 the X 5 and vertex 1 the Y 7.
      if (index % 2 == 0) {
        prev->SetX(FSelectedPoint->X());
        next->SetY(FSelectedPoint->Y());
      } else {
        prev->SetY(FSelectedPoint->Y());
        next->SetX(FSelectedPoint->X());
      }
      CalculateBound();
      // The alignment may have carried a corner across: order again now
      // rather than on the next move, so the edges read right after a drag.
      OrderCorners();
    }
  }
  // Reshaping moves the centre, so the whole rectangle is shifted back to the one recorded at the
  // press. Edges 0 and 20 dragged to 0 and 30 move it from 10 to 15; the shift of -5 leaves -5 and
  // 25.
  if (FSymetricScale && reshaping) {
    const D3DXVECTOR2 c = BoundCentre();
    OffsetObject({Round(double(FPrevCenter.x) - c.x), Round(double(FPrevCenter.y) - c.y)});
  }
  // The mouse position sets the fraction here, not the rectangle's centre; Draw then pulls the
  // centre onto the line.
  if (FMovingLine && FMouseMode == kPaperModeDragObject) {
    const double t = PositionOnLine({float(X), float(Y)});
    if (!std::isnan(t)) FPosOnLine = t;
  }
}

void TZQPaperRectangle::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool Selected) {
  // Null without a paper as well, so the return below also covers the later use of FPaper for the
  // name.
  TZQDirectXObjectRenderer* renderer = FPaper ? FPaper->DirectXRenderer() : nullptr;
  if (!FVisible || !FEnabled || !HasCorners() || !ADirectX || !renderer) return;
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(true);
  if (FMovingLine && !std::isnan(FPosOnLine) && FMovingLine->PointCount() >= 2) {
    const D3DXVECTOR2 p0 = FMovingLine->GetPointByIndex(0), p1 = FMovingLine->GetPointByIndex(1);
    const D3DXVECTOR2 c = BoundCentre();
    // Drawing moves the object itself: at 0.25 on a line from (0, 0) to (100, 0) the centre goes
    // to (25, 0).
    const double tx = p0.x + (double(p1.x) - p0.x) * FPosOnLine;
    const double ty = p0.y + (double(p1.y) - p0.y) * FPosOnLine;
    OffsetObject({Round(tx - c.x), Round(ty - c.y)});
    // The shift was rounded to integers, so the fraction is read back from the bound's centre.
    UpdatePosOnLine();
  }
  // Read only after the shift, or the frame would show the old place.
  const TZQDXRect r = Rectangle();
  renderer->RenderTexturedRect(r, FColor);
  renderer->RenderRect(r, FBorderColor, true);
  if (Selected) DrawPoints(ADirectX);
  if (!FDisplayName.empty()) {
    const D3DXVECTOR2 centre{(r.FLeft + r.FRight) / 2, (r.FTop + r.FBottom) / 2};
    ADirectX->RenderText(Utf8ToUtf16(FDisplayName),
                         FPaper->GetTransformedTextRect(centre, {100, 100, 100, 100}), 5, false, false);
  }
  renderer->SetFVF();
}

IZQDataPtr TZQPaperRectangle::SaveToZQData(bool AVirtual) const {
  IZQDataPtr data = CreateZQData();
  TPoint topLeft{0, 0}, bottomRight{0, 0};
  // Without corners four zeros are written, which LoadFromZQData again loads as no corners.
  if (HasCorners()) {
    topLeft = AVirtual ? FCorners[0]->VirtualPoint() : FCorners[0]->Point();
    bottomRight = AVirtual ? FCorners[2]->VirtualPoint() : FCorners[2]->Point();
  }
  data->WriteInteger("Left", topLeft.X);
  data->WriteInteger("Top", topLeft.Y);
  data->WriteInteger("Right", bottomRight.X);
  data->WriteInteger("Bottom", bottomRight.Y);
  return data;
}

IZQDataPtr TZQPaperRectangle::SaveCoordsToArrayZQData() const {
  IZQDataPtr data = CreateZQData();
  const TPoint topLeft = HasCorners() ? FCorners[0]->VirtualPoint() : TPoint{0, 0};
  const TPoint bottomRight = HasCorners() ? FCorners[2]->VirtualPoint() : TPoint{0, 0};
  data->WriteInteger("X0", topLeft.X);
  data->WriteInteger("X1", bottomRight.X);
  data->WriteInteger("Y0", topLeft.Y);
  data->WriteInteger("Y1", bottomRight.Y);
  return data;
}

void TZQPaperRectangle::LoadFromZQData(const IZQDataPtr& AData, bool AVirtual) {
  if (!AData) return;
  const int32_t left = AData->ReadInteger("Left", 0), top = AData->ReadInteger("Top", 0);
  const int32_t right = AData->ReadInteger("Right", 0), bottom = AData->ReadInteger("Bottom", 0);
  // Only equal edges are refused, not reversed ones: Left 50 with Right 10 is accepted.
  if (right != left && bottom != top) AddCorners(left, top, right, bottom, AVirtual);
}

void TZQPaperRectangle::LoadCoordsFromArrayZQData(const IZQDataPtr& AData) {
  if (!AData) return;
  AddCorners(AData->ReadInteger("X0", 0), AData->ReadInteger("Y0", 0), AData->ReadInteger("X1", 0),
             AData->ReadInteger("Y1", 0), true);
}

}  // namespace duzudora
