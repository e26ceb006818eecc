// Editing the perspective direction, its bands and the calibrator's heights with the mouse.
#include "duzudora/paper/zq_paper_perspective.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "duzudora/paper/zq_paper_perspective_internal.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

// A dragged height vector must be longer than this to be accepted, so a height cannot collapse
// onto its base point.
constexpr double kMinHeight = 5.0;
// Floor for the half-width a resize may set, which keeps a band from closing to nothing.
constexpr double kMinHalfWidth = 2.0;
constexpr double kEdgeHalfWidth = 3.0;

// The hit test takes the index of the last vertex, not the count, so an empty polygon is turned
// away before it could pass -1.
bool InPolygon(std::span<const TPoint> APolygon, int32_t X, int32_t Y) {
  return !APolygon.empty() && IsPointInPolygon(APolygon, int32_t(APolygon.size()) - 1, X, Y);
}

}  // namespace

// Hover counterpart of OnMouseDown: the same tests in the same order, so the cursor shown matches
// the drag a press would start. ACursor is written only on a hit.
bool TZQCalibrationObject::SetMouseCursor(int32_t AX, int32_t AY, TCursor& ACursor) const {
  if (!FEnabled) return false;
  const TCounterPolygonDouble band = GetPolygon();
  if (band.empty()) return false;
  if (IsPointInConvexPolygon(band, 3, float(AX), float(AY))) {
    ACursor = crDrag;
    return true;
  }
  // The interior was tested first, so these strips catch the pointer just outside the band; a
  // point inside near an edge still means a move. Sides 3-0 and 1-2 are the ones that resize.
  if (FCanResize && (IsPointNearLine(band[3], band[0], kEdgeHalfWidth, float(AX), float(AY)) ||
                     IsPointNearLine(band[1], band[2], kEdgeHalfWidth, float(AX), float(AY)))) {
    ACursor = crHSplit;
    return true;
  }
  return false;
}

// Picks the drag mode that OnMouseMove (resize) and UpDate (move) act on later. The mode is
// cleared before the tests, so a missed press on an enabled band leaves no old drag behind.
bool TZQCalibrationObject::OnMouseDown(int32_t AX, int32_t AY) {
  if (!FEnabled) return false;
  FMode = TCalibrationMode::cbNone;
  const TCounterPolygonDouble band = GetPolygon();
  if (band.empty()) return false;
  if (IsPointInConvexPolygon(band, 3, float(AX), float(AY))) {
    FMode = TCalibrationMode::cbMove;
    // UpDate measures its first step from here.
    FMovePos = {float(AX), float(AY)};
    return true;
  }
  if (!FCanResize) return false;
  if (IsPointNearLine(band[3], band[0], kEdgeHalfWidth, float(AX), float(AY))) {
    FMode = TCalibrationMode::cbTop;
    return true;
  }
  if (IsPointNearLine(band[1], band[2], kEdgeHalfWidth, float(AX), float(AY))) {
    FMode = TCalibrationMode::cbBottom;
    return true;
  }
  return false;
}

// Resizes the band. The mouse is carried along its line to the vanishing point until it meets the
// normal through the middle of the centre line, and the distance from that middle becomes the new
// half-width. A true result means the band is enabled and resizable, not that its width changed.
bool TZQCalibrationObject::OnMouseMove(int32_t AX, int32_t AY) {
  if (!FEnabled || !FCanResize) return false;
  D3DXVECTOR2 ca, cb;
  if (!CenterLine(ca, cb)) return true;
  const D3DXVECTOR2 mouse{float(AX), float(AY)};
  const D3DXVECTOR2 m = MidPoint(ca, cb);
  const D3DXVECTOR2 c = Sub(cb, ca);
  const D3DXVECTOR2 n{-c.y, c.x};
  D3DXVECTOR2 v;
  // Without a vanishing point the line through the mouse runs parallel to the start line instead.
  if (!FDirection->VanishingPoint(v)) v = Add(mouse, Sub(FDirection->StartA(), FDirection->StartB()));
  D3DXVECTOR2 x;
  if (!LineIntersection(mouse, v, m, Add(m, n), x)) return true;
  const D3DXVECTOR2 ab = Sub(ca, cb);
  // Cross product that tells which side of the centre line the mouse is on. With ca = (0,0) and cb
  // = (10,0), m is (5,0) and ab is (-10,0); a mouse at (5,4) gives 0*0 - 4*(-10) = 40, which
  // widens in cbTop, while (5,-4) gives -40 and counts for cbBottom. Dragging an edge across the
  // centre line therefore leaves the width alone.
  const double side = (double(AX) - m.x) * ab.y - (double(AY) - m.y) * ab.x;
  if ((FMode == TCalibrationMode::cbTop && side > 0) || (FMode == TCalibrationMode::cbBottom && side < 0))
    FDistanceTop = std::max(VectorDistance(x, m), kMinHalfWidth);
  return true;
}

// Moves the band by the mouse step while keeping the grip offset. With a level centre line at y =
// 100, a press at (50,103) and a move to (50,108) give d = (0,5), a projection of (50,100) and a
// target of (50,105).
void TZQCalibrationObject::UpDate(int32_t AX, int32_t AY) {
  if (!FEnabled || FMode != TCalibrationMode::cbMove) return;
  D3DXVECTOR2 ca, cb;
  if (!CenterLine(ca, cb)) return;
  const D3DXVECTOR2 mouse{float(AX), float(AY)};
  const D3DXVECTOR2 d = Sub(mouse, FMovePos);
  const D3DXVECTOR2 p = Add(ProjectPointOnLine(ca, cb, mouse), d);
  // Advances the reference to the current mouse, so the next call sees just the new step.
  FMovePos = Add(FMovePos, d);
  SetPercentThrough(p, true);
  SetPercentThrough(p, false);
}

// ---- hit tests and the mouse ------------------------------------------------------

bool TZQPaperPerspctivedDirection::InCornerBox(const TZQPaperPoint* ACorner, int32_t X, int32_t Y) {
  // A null corner counts as a miss, so callers can pass the four corners without checking which
  // lines exist.
  return ACorner && IsPointInRect(ACorner->BoundRect(), X, Y);
}

// Besides answering, this records a hit counter in FSelectedPart and resets it on a miss. A hit on
// the body returns true and leaves the part as it was.
bool TZQPaperPerspctivedDirection::IsSelected(int32_t AX, int32_t AY) {
  if (!FEnabled) return false;
  if (InPolygon(GetTopCounterPolygon(), AX, AY)) {
    FSelectedPart = TZQPersDirSelectedPart::spTopCounter;
    return true;
  }
  if (InPolygon(GetBottomCounterPolygon(), AX, AY)) {
    FSelectedPart = TZQPersDirSelectedPart::spBottomCounter;
    return true;
  }
  if (HasStartLine() && HasEndLine()) {
    // The outline runs round through the peak point between the two end corners, so the tip beyond
    // the end line counts as body too.
    const TPoint pentagon[5] = {FStartLineB->Point(), FStartLineA->Point(), FEndLineA->Point(),
                                VectorToPoint(FPeakPoint), FEndLineB->Point()};
    if (InPolygon(pentagon, AX, AY)) return true;
  }
  FSelectedPart = TZQPersDirSelectedPart::spNone;
  return false;
}

void TZQPaperPerspctivedDirection::OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                               int32_t X, int32_t Y) {
  // Other buttons go to the base, where the right button cancels a drag or edits vertices.
  if (Button != TMouseButton::mbLeft) return TZQPaperPoints::OnMouseDown(Sender, Button, Shift, X, Y);
  using enum TZQPersDirSelectedPart;
  // Reference for the counter drags; OnMouseMove advances it with each step.
  FStartDrag = {X, Y};
  const std::pair<TZQPaperPoint*, TZQPersDirSelectedPart> corners[] = {{FStartLineA, spStartPointA},
                                                                       {FStartLineB, spStartPointB},
                                                                       {FEndLineA, spEndPointA},
                                                                       {FEndLineB, spEndPointB}};
  for (const auto& [corner, part] : corners) {
    if (!InCornerBox(corner, X, Y)) continue;
    FSelectedPart = part;
    // The base starts the corner drag.
    return TZQPaperPoints::OnMouseDown(Sender, Button, Shift, X, Y);
  }
  // Corners come before bands and bands before counters, so the smaller target wins where they
  // overlap.
  for (int32_t i = 0; i < CalibrationCount(); ++i) {
    if (Calibration(i)->OnMouseDown(X, Y)) {
      FSelectedPart = spCalibLine;
      return;
    }
  }
  if (InPolygon(GetTopCounterPolygon(), X, Y)) {
    FSelectedPart = spTopCounter;
  } else if (InPolygon(GetBottomCounterPolygon(), X, Y)) {
    FSelectedPart = spBottomCounter;
  } else {
    TZQPaperPoints::OnMouseDown(Sender, Button, Shift, X, Y);
    // The base may have started a drag of its own; the part is cleared when it did not.
    if (FMouseMode == kPaperModeIdle) FSelectedPart = spNone;
  }
}

// With a part selected this is a drag: first the geometry moves, then the bands are brought in
// line with it, then the bounds. With none it is a hover that picks a cursor or falls through to
// the base.
void TZQPaperPerspctivedDirection::OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
  using enum TZQPersDirSelectedPart;
  if (FSelectedPart != spNone) {
    const TPoint delta{X - FStartDrag.X, Y - FStartDrag.Y};
    switch (FSelectedPart) {
      case spBottomCounter:
      case spTopCounter:
        for (TZQPaperPoint* corner : FSelectedPart == spBottomCounter ? std::array{FStartLineA, FStartLineB}
                                                                      : std::array{FEndLineA, FEndLineB}) {
          if (corner) corner->OffsetPoint(delta.X, delta.Y);
        }
        FStartDrag = {X, Y};
        break;
      case spCalibLine:
        for (int32_t i = 0; i < CalibrationCount(); ++i) {
          if (Calibration(i)->OnMouseMove(X, Y)) break;
        }
        break;
      default:
        TZQPaperPoints::OnMouseMove(Sender, Shift, X, Y);
        break;
    }
    // Taken after the corners have moved, so it compares the new side lengths. If a line is
    // missing it is false, and a counter drag then updates side A.
    const bool sideALonger =
        HasStartLine() && HasEndLine() && VectorDistance(StartA(), EndA()) > VectorDistance(StartB(), EndB());
    // The band follows the mouse only while the pointer is within the convex outline of the
    // vertices. IsBaseSelected is used because, unlike IsSelected, it leaves FSelectedPart alone.
    const bool inBody = FSelectedPart == spCalibLine && IsBaseSelected(X, Y);
    for (int32_t i = 0; i < CalibrationCount(); ++i) {
      TZQCalibrationObject* band = Calibration(i);
      band->CheckBand();
      switch (FSelectedPart) {
        case spBottomCounter:
        case spTopCounter:
          if (sideALonger)
            band->UpDateB();
          else
            band->UpDateA();
          break;
        case spStartPointA:
        case spEndPointA:
          band->UpDateA();
          break;
        case spStartPointB:
        case spEndPointB:
          band->UpDateB();
          break;
        case spCalibLine:
          if (inBody) band->UpDate(X, Y);
          break;
        default:
          break;
      }
    }
    // OffsetPoint does not touch the object's bounds, so a counter drag needs this.
    CalculateBound();
  } else {
    const bool onCorner = InCornerBox(FStartLineA, X, Y) || InCornerBox(FStartLineB, X, Y) ||
                          InCornerBox(FEndLineA, X, Y) || InCornerBox(FEndLineB, X, Y);
    TCursor cursor = crDefault;
    if (onCorner) {
      Screen().SetCursor(crHSplit);
    } else if (InPolygon(GetTopCounterPolygon(), X, Y) || InPolygon(GetBottomCounterPolygon(), X, Y)) {
      Screen().SetCursor(crDrag);
    } else {
      bool hit = false;
      // Stopping at the first hit keeps a later band from replacing the cursor.
      for (int32_t i = 0; i < CalibrationCount() && !hit; ++i)
        hit = Calibration(i)->SetMouseCursor(X, Y, cursor);
      if (hit)
        Screen().SetCursor(cursor);
      else
        TZQPaperPoints::OnMouseMove(Sender, Shift, X, Y);
    }
  }
  UpdateDirection(false);
}

void TZQPaperPerspctivedDirection::OnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                             int32_t X, int32_t Y) {
  // The base goes first because it reads FMouseMode to decide whether a rotation must be
  // committed. It returns early on a disabled object, so the mode is cleared again below.
  TZQPaperPoints::OnMouseUp(Sender, Button, Shift, X, Y);
  FMouseMode = kPaperModeIdle;
  FSelectedPart = TZQPersDirSelectedPart::spNone;
}

TRect TZQPaperPerspctiveCalibrator::TipBox(const D3DXVECTOR2& ATip) const {
  // Dividing by the zoom makes the box shrink as the zoom grows: the half-size is 3 at zoom 1 and
  // 1.5 at zoom 2.
  const float h = 3.0f / ZoomFactor();
  return TRect(TZQDXRect(ATip.x - h, ATip.y - h, ATip.x + h, ATip.y + h));
}

// The height tips may stick out of the body, so they are tested before the quad. The quad leaves
// out the peak point that the parent's outline includes.
bool TZQPaperPerspctiveCalibrator::IsSelected(int32_t AX, int32_t AY) {
  if (!FEnabled) return false;
  if (IsPointInRect(TipBox(HeightVecAEnd()), AX, AY) || IsPointInRect(TipBox(HeightVecBEnd()), AX, AY))
    return true;
  if (HasStartLine() && HasEndLine()) {
    const TPoint quad[4] = {FStartLineB->Point(), FStartLineA->Point(), FEndLineA->Point(),
                            FEndLineB->Point()};
    if (InPolygon(quad, AX, AY)) return true;
  }
  FSelectedPart = TZQPersDirSelectedPart::spNone;
  return false;
}

void TZQPaperPerspctiveCalibrator::OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                               int32_t X, int32_t Y) {
  if (IsSelected(X, Y)) {
    // A grabbed tip returns without calling the parent, so no corner, band or object drag starts
    // alongside it.
    if (IsPointInRect(TipBox(HeightVecAEnd()), X, Y)) {
      FSelectedHeight = TCalibSelectType::cstHeightA;
      return;
    }
    if (IsPointInRect(TipBox(HeightVecBEnd()), X, Y)) {
      FSelectedHeight = TCalibSelectType::cstHeightB;
      return;
    }
    FSelectedHeight = TCalibSelectType::cstNone;
  }
  TZQPaperPerspctivedDirection::OnMouseDown(Sender, Button, Shift, X, Y);
}

void TZQPaperPerspctiveCalibrator::OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
  const D3DXVECTOR2 mouse{float(X), float(Y)};
  switch (FSelectedHeight) {
    case TCalibSelectType::cstHeightA:
      // The height runs from its base point to the mouse. An offset of (3,4) has length exactly 5
      // and is refused; the last accepted vector then stays.
      if (const D3DXVECTOR2 v = Sub(mouse, BaseA()); Length(v) > kMinHeight) FHeightVecA = v;
      break;
    case TCalibSelectType::cstHeightB:
      if (const D3DXVECTOR2 v = Sub(mouse, BaseB()); Length(v) > kMinHeight) FHeightVecB = v;
      break;
    case TCalibSelectType::cstNone:
      TZQPaperPerspctivedDirection::OnMouseMove(Sender, Shift, X, Y);
      // Corners may have moved in the call above, so the flag is worked out again from the new
      // geometry.
      FIsUpCalibration = ComputeUpCalibration();
      break;
  }
}

void TZQPaperPerspctiveCalibrator::OnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                             int32_t X, int32_t Y) {
  FSelectedHeight = TCalibSelectType::cstNone;
  TZQPaperPerspctivedDirection::OnMouseUp(Sender, Button, Shift, X, Y);
}

}  // namespace duzudora
