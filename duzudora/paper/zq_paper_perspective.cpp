// The perspective direction, its calibration bands and the calibrator: shapes and their geometry.
#include "duzudora/paper/zq_paper_perspective.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/paper/zq_paper_perspective_internal.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

constexpr double kRadian = 57.29577951308232;
// Shared limit in pixels: Valid() wants its line lengths and its line distance above it, and
// UpdateDirection keeps the peak at least this far past the end line.
constexpr double kMinLineDistance = 15.0;

// A zero vector stays zero, so callers can test the result for a missing direction and need not
// guard the division.
D3DXVECTOR2 WithLength(const D3DXVECTOR2& V, double ALength) {
  const double l = Length(V);
  return l > 0 ? Scale(V, ALength / l) : D3DXVECTOR2{0, 0};
}
// T is not clamped: values below 0 or above 1 give points beyond P or Q. The sums are made in
// double and narrowed once at the end.
D3DXVECTOR2 Lerp(const D3DXVECTOR2& P, const D3DXVECTOR2& Q, double T) {
  return {float(P.x + (double(Q.x) - P.x) * T), float(P.y + (double(Q.y) - P.y) * T)};
}
// The midpoint from the integer corner sum.
D3DXVECTOR2 Mid(const TZQPaperPoint* A, const TZQPaperPoint* B) {
  // Half pixels are kept: X values 3 and 4 give 3.5.
  return {float((double(A->X()) + B->X()) / 2.0), float((double(A->Y()) + B->Y()) / 2.0)};
}

// The corner of a strip at distance a from its line along R's side.
TPoint ThicknessPoint(const D3DXVECTOR2& Q, const D3DXVECTOR2& R, const D3DXVECTOR2& S, const D3DXVECTOR2& W0,
                      int32_t A) {
  const D3DXVECTOR2 u = Sub(Q, R), s = Sub(S, R);
  const double phi = AngleBetweenVectors(u, s, false);
  // Going A / sin(phi) along the slanted side moves exactly A away from the strip's own line. For
  // A 10 and a side at 30 degrees, that is 20 pixels along the side.
  if (std::fabs(phi) > 0.0001) return VectorToPoint(Add(R, Scale(s, A / std::sin(phi) / Length(s))));
  const D3DXVECTOR2 n{W0.y, -W0.x};
  // With the side lying along the strip's line there is no slant to follow, so the corner is set
  // off at right angles to W0, by at least one pixel so that the strip does not collapse here.
  if (Length(n) > 0.0001) return VectorToPoint(Add(R, Scale(n, std::max(A, 1) / Length(n))));
  return {0, 0};
}

}  // namespace

// ---- TZQCalibrationObject ---------------------------------------------------------

TZQCalibrationObject::TZQCalibrationObject(TZQPaperPerspctivedDirection* ADirection, const std::string& AName,
                                           bool ACanResize, bool AShowName)
    : FName(AName), FShowName(AShowName), FCanResize(ACanResize), FDirection(ADirection) {}

// Each fraction runs along its own side, from 0 on the start line to 1 on the end line. Without
// both lines the outputs are left untouched.
bool TZQCalibrationObject::CenterLine(D3DXVECTOR2& ACA, D3DXVECTOR2& ACB) const {
  if (!FDirection->HasStartLine() || !FDirection->HasEndLine()) return false;
  ACA = Lerp(FDirection->StartA(), FDirection->EndA(), FPercentA);
  ACB = Lerp(FDirection->StartB(), FDirection->EndB(), FPercentB);
  return true;
}

// Corners 0 and 3 belong to one edge of the band and 1 and 2 to the other; 0 and 1 lie on side A,
// 2 and 3 on side B. CheckBand relies on this order. The result is empty and the optional outputs
// are not written when the start or end line is missing.
TCounterPolygonDouble TZQCalibrationObject::GetPolygon(D3DXVECTOR2* ACenterStart,
                                                       D3DXVECTOR2* ACenterEnd) const {
  D3DXVECTOR2 ca, cb;
  if (!CenterLine(ca, cb)) return {};
  if (ACenterStart) *ACenterStart = ca;
  if (ACenterEnd) *ACenterEnd = cb;
  const D3DXVECTOR2 sa = FDirection->StartA(), sb = FDirection->StartB();
  const D3DXVECTOR2 ea = FDirection->EndA(), eb = FDirection->EndB();
  const D3DXVECTOR2 m = MidPoint(ca, cb);
  const D3DXVECTOR2 c = Sub(cb, ca);
  // Half the band's width, at right angles to the centre line and turned the same way as the FDir
  // that UpdateDirection takes from the start line. With start A (100,100), start B (0,100), end A
  // (100,0), end B (0,0), both fractions 0.5 and FDistanceTop 10, this is (0,-10), so the edges
  // lie at y 40 and y 60.
  const D3DXVECTOR2 n = WithLength({-c.y, c.x}, FDistanceTop);
  D3DXVECTOR2 vanishing;
  const bool hasVanishing = FDirection->VanishingPoint(vanishing);
  // A side parallel to the edge line has no corner there: the centre
  // line's end stands in for it.
  const auto edge = [&](const D3DXVECTOR2& T, D3DXVECTOR2& AOnA, D3DXVECTOR2& AOnB) {
    // Aiming both edges at the vanishing point makes the band narrow in step with the start and
    // end lines. When those two are parallel there is no such point, and the edge runs parallel to
    // the start line instead.
    const D3DXVECTOR2 v = hasVanishing ? vanishing : Add(T, Sub(sa, sb));
    if (!LineIntersection(sa, ea, T, v, AOnA)) AOnA = ca;
    if (!LineIntersection(sb, eb, T, v, AOnB)) AOnB = cb;
  };
  TCounterPolygonDouble out(4);
  edge(Add(m, n), out[0], out[3]);
  edge(Sub(m, n), out[1], out[2]);
  return out;
}

// Draws a line through AP to the vanishing point, finds where it cuts the chosen side, and offers
// that position as the new fraction. Nothing changes if the line misses the side's line or the
// side has no length, and the setter may still refuse the value.
void TZQCalibrationObject::SetPercentThrough(const D3DXVECTOR2& AP, bool ASideA) {
  const D3DXVECTOR2 s = ASideA ? FDirection->StartA() : FDirection->StartB();
  const D3DXVECTOR2 e = ASideA ? FDirection->EndA() : FDirection->EndB();
  D3DXVECTOR2 v;
  if (!FDirection->VanishingPoint(v)) v = Add(AP, Sub(FDirection->StartA(), FDirection->StartB()));
  D3DXVECTOR2 x;
  if (!LineIntersection(s, e, AP, v, x)) return;
  const double side = VectorDistance(s, e);
  if (side == 0) return;
  const double percent = VectorDistance(x, s) / side;
  if (ASideA)
    SetPercentA(percent);
  else
    SetPercentB(percent);
}

void TZQCalibrationObject::UpDateA() {
  if (!FDirection->HasStartLine() || !FDirection->HasEndLine()) return;
  // The point on side B stays put and A is moved to match, so that the centre line heads for the
  // vanishing point. UpDateB does the same the other way round.
  SetPercentThrough(Lerp(FDirection->StartB(), FDirection->EndB(), FPercentB), true);
}

void TZQCalibrationObject::UpDateB() {
  if (!FDirection->HasStartLine() || !FDirection->HasEndLine()) return;
  SetPercentThrough(Lerp(FDirection->StartA(), FDirection->EndA(), FPercentA), false);
}

// Returns true only if all four corners lie strictly between the start and end lines. Otherwise it
// adjusts the fractions or the half width and returns false, so a false result can also mean that
// the band has been changed.
bool TZQCalibrationObject::CheckBand() {
  D3DXVECTOR2 ca, cb;
  const TCounterPolygonDouble band = GetPolygon(&ca, &cb);
  if (band.empty()) return false;
  const D3DXVECTOR2 sa = FDirection->StartA(), sb = FDirection->StartB();
  const D3DXVECTOR2 ea = FDirection->EndA(), eb = FDirection->EndB();
  // Corner positions along their sides, 0 at the start line and 1 at the end line, negative before
  // the start. In the example at GetPolygon, corner 0 gives 0.6 and corner 1 gives 0.4.
  const double t[4] = {PositionOnSegment(sa, ea, band[0]), PositionOnSegment(sa, ea, band[1]),
                       PositionOnSegment(sb, eb, band[2]), PositionOnSegment(sb, eb, band[3])};
  int32_t out = 0, last = -1;
  for (int32_t i = 0; i < 4; ++i) {
    // A corner exactly on the start or end line counts as outside. The highest index found outside
    // decides below which edge is corrected.
    if (t[i] <= 0 || t[i] >= 1) ++out, last = i;
  }
  if (out == 0) return true;
  if (out == 4) {
    const D3DXVECTOR2 m = MidPoint(ca, cb);
    const D3DXVECTOR2 c = Sub(cb, ca);
    D3DXVECTOR2 x;
    // With every corner outside, shifting cannot help, so the half width is set to the distance
    // from the band's middle to the start line, measured at right angles to the centre line.
    if (LineIntersection(sa, sb, m, Add(m, D3DXVECTOR2{-c.y, c.x}), x)) FDistanceTop = VectorDistance(x, m);
    return false;
  }
  if (last == 0 || last == 3) {
    // Shifts both fractions by the amount that takes corners 0 and 3 to 1. A fraction of 0.95 with
    // corner 0 at 1.05 becomes 0.95 - 1.05 + 1 = 0.90.
    FPercentA = FPercentA - t[0] + 1;
    FPercentB = FPercentB - t[3] + 1;
  } else {
    // The same shift for the other edge, taking corners 1 and 2 to 0. A fraction of 0.04 with
    // corner 1 at -0.06 becomes 0.10.
    FPercentA -= t[1];
    FPercentB -= t[2];
  }
  return false;
}

void TZQCalibrationObject::TrySetPercent(double& APercent, double AValue) {
  // The trial's corrections to the other fraction and the half width stay.
  const double previous = APercent;
  // APercent refers to the member itself, so CheckBand sees the trial value through FPercentA or
  // FPercentB.
  APercent = AValue;
  const bool inside = CheckBand();
  // CheckBand may have shifted this fraction as well, so the old value is put back before
  // deciding. The new one is taken only if the whole band fits; without a start or end line it is
  // refused.
  APercent = previous;
  if (inside && AValue > 0 && AValue < 1) APercent = AValue;
}

void TZQCalibrationObject::SetPercentA(double ANewPercentA) { TrySetPercent(FPercentA, ANewPercentA); }

void TZQCalibrationObject::SetPercentB(double ANewPercentB) { TrySetPercent(FPercentB, ANewPercentB); }

// ---- TZQPaperPerspctivedDirection: life and shape --------------------------------

TZQPaperPerspctivedDirection::TZQPaperPerspctivedDirection(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                                           int32_t AStartX, int32_t AStartY, int32_t AStartX1,
                                                           int32_t AStartY1, bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, false, true, false, false),
      FCalibrationLines(std::make_shared<TZQObjectList<std::string, TZQCalibrationObject*>>(otOwner)) {
  FStartLineA = AddPoint(AStartX, AStartY, AVirtual);
  FStartLineB = AddPoint(AStartX1, AStartY1, AVirtual);
  // With no end line yet, UpdateDirection returns before it reaches the peak, so the peak is set
  // to the middle of the start line here.
  FPeakPoint = Mid(FStartLineA, FStartLineB);
  UpdateDirection(true);
}

TZQPaperPerspctivedDirection::TZQPaperPerspctivedDirection(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                                           int32_t AStartX, int32_t AStartY, int32_t AStartX1,
                                                           int32_t AStartY1, int32_t AEndX, int32_t AEndY,
                                                           int32_t AEndX1, int32_t AEndY1,
                                                           int32_t AStartThickness, int32_t AEndThickness,
                                                           bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, false, true, false, false),
      FCalibrationLines(std::make_shared<TZQObjectList<std::string, TZQCalibrationObject*>>(otOwner)) {
  FStartLineA = AddPoint(AStartX, AStartY, AVirtual);
  FStartLineB = AddPoint(AStartX1, AStartY1, AVirtual);
  // End B comes before end A so that the points run round the figure and neighbours in the list
  // are neighbouring corners. SetFirstEndPoint keeps the same order.
  FEndLineB = AddPoint(AEndX1, AEndY1, AVirtual);
  FEndLineA = AddPoint(AEndX, AEndY, AVirtual);
  // The top strip lies along the end line in both spaces.
  FTopLineWidth = AVirtual ? PixelWidth(AEndThickness) : AEndThickness;
  FBottomLineWidth = AVirtual ? PixelWidth(AStartThickness) : AStartThickness;
  UpdateDirection(false);
  CalculateBound();
}

TZQPaperPerspctivedDirection::TZQPaperPerspctivedDirection(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                                           const IZQDataPtr& AData)
    : TZQPaperPoints(AOwner, APaper, false, true, false, false),
      FCalibrationLines(std::make_shared<TZQObjectList<std::string, TZQCalibrationObject*>>(otOwner)) {
  LoadFromZQData(AData);
  // The data may yield no start line; the midpoint needs both points, and UpdateDirection then
  // returns at once.
  if (HasStartLine()) FPeakPoint = Mid(FStartLineA, FStartLineB);
  UpdateDirection(true);
}

TZQPaperPerspctivedDirection::~TZQPaperPerspctivedDirection() { FCalibrationLines.reset(); }

int32_t TZQPaperPerspctivedDirection::PixelWidth(int32_t AVirtual) const {
  return ZQLibImports().getPixelXByVirtualX(AVirtual, FOwner ? FOwner->Width() : 0);
}

// The width is given in virtual units and stored in pixels. The constructor with thicknesses
// converts only when AVirtual is set.
void TZQPaperPerspctivedDirection::SetTopLineWidth(int32_t AValue) { FTopLineWidth = PixelWidth(AValue); }

void TZQPaperPerspctivedDirection::SetBottomLineWidth(int32_t AValue) {
  FBottomLineWidth = PixelWidth(AValue);
}

// Refreshes FDir and, once there is an end line, the peak. FDir is a unit normal of the start line
// when taken from the start, but half the vector between the line middles otherwise, so its length
// depends on the path taken.
void TZQPaperPerspctivedDirection::UpdateDirection(bool AFromStart) {
  if (!HasStartLine()) return;
  const D3DXVECTOR2 startMid = Mid(FStartLineA, FStartLineB);
  if (AFromStart || !HasEndLine()) {
    const D3DXVECTOR2 v = WithLength(Sub(StartA(), StartB()), 1.0);
    // A quarter turn of the vector from B to A. With A to the right of B this gives (0,-1), up on
    // the screen. If both points coincide it is zero.
    FDir = {v.y, -v.x};
  } else {
    FDir = Scale(Sub(Mid(FEndLineA, FEndLineB), startMid), 0.5);
  }
  if (!HasEndLine()) return;
  const D3DXVECTOR2 endMid = Mid(FEndLineA, FEndLineB);
  // The peak lies an eighth of the line distance beyond the end line, but at least 15 pixels. A
  // distance of 200 puts it 25 further on; a distance of 80 would give 10 and is raised to 15. If
  // both middles coincide, the vector stays zero and the peak sits on the end line.
  D3DXVECTOR2 w = Scale(Sub(endMid, startMid), 0.125);
  if (Length(w) < kMinLineDistance) w = WithLength(w, kMinLineDistance);
  FPeakPoint = Add(endMid, w);
}

// Places start point B and builds the end line as a copy of the start line, moved along its normal
// by 1.5 times its length. With A (100,200) and B (0,200) the end points are (100,50) and (0,50).
void TZQPaperPerspctivedDirection::SetFirstEndPoint(int32_t AX, int32_t AY) {
  if (!HasStartLine()) return;
  FStartLineB->SetPoint(AX, AY);
  UpdateDirection(true);
  // B on top of A gives no normal, so the figure keeps its points until the mouse has moved away.
  if (Length(FDir) < 0.001) return;
  // Positions are copied by value because all four point pointers are made anew after Clear().
  const TPoint a = FStartLineA->Point(), b = FStartLineB->Point();
  const D3DXVECTOR2 g = WithLength(FDir, 1.5 * PointDistance(a, b));
  Clear();
  FEndLineA = FEndLineB = nullptr;
  FStartLineA = AddPoint(a.X, a.Y, false);
  FStartLineB = AddPoint(b.X, b.Y, false);
  const TPoint eb = VectorToPoint(Add(PointToVector(b), g)), ea = VectorToPoint(Add(PointToVector(a), g));
  FEndLineB = AddPoint(eb.X, eb.Y, false);
  FEndLineA = AddPoint(ea.X, ea.Y, false);
  // The peak follows the new end line at once, not one move later.
  UpdateDirection(true);
}

// The limits are strict, so a line or a distance of exactly 15 pixels is not valid. The distance
// is taken between the middles of the two lines.
bool TZQPaperPerspctivedDirection::Valid() const {
  if (!HasStartLine() || !HasEndLine()) return false;
  return PointDistance(FStartLineA->Point(), FStartLineB->Point()) > kMinLineDistance &&
         PointDistance(FEndLineA->Point(), FEndLineB->Point()) > kMinLineDistance &&
         VectorDistance(Mid(FStartLineA, FStartLineB), Mid(FEndLineA, FEndLineB)) > kMinLineDistance &&
         !IsConcave();
}

// The point where the start and end lines meet when extended. False means a line is missing or
// LineIntersection found no crossing; the callers then fall back to a direction parallel to the
// start line.
bool TZQPaperPerspctivedDirection::VanishingPoint(D3DXVECTOR2& AV) const {
  if (!HasStartLine() || !HasEndLine()) return false;
  return LineIntersection(StartA(), StartB(), EndA(), EndB(), AV);
}

TCounterPolygon TZQPaperPerspctivedDirection::GetTopCounterPolygon() const {
  if (!HasStartLine() || !HasEndLine()) return {};
  // Both inner corners are measured along the sides towards the start line, so the strip lies
  // inside the figure and follows its slant.
  const D3DXVECTOR2 w0 = Sub(EndB(), EndA());
  return {FEndLineB->Point(), ThicknessPoint(EndA(), EndB(), StartB(), w0, FTopLineWidth),
          ThicknessPoint(EndB(), EndA(), StartA(), w0, FTopLineWidth), FEndLineA->Point()};
}

TCounterPolygon TZQPaperPerspctivedDirection::GetBottomCounterPolygon() const {
  if (!HasStartLine() || !HasEndLine()) return {};
  // Taken from B to A, the reverse of the top strip, so that the fallback normal in ThicknessPoint
  // points towards the end line here and towards the start line there.
  const D3DXVECTOR2 w0 = Sub(StartA(), StartB());
  return {FStartLineB->Point(), FStartLineA->Point(),
          ThicknessPoint(StartB(), StartA(), EndA(), w0, FBottomLineWidth),
          ThicknessPoint(StartA(), StartB(), EndB(), w0, FBottomLineWidth)};
}

// ---- calibration objects -----------------------------------------------------------

TZQCalibrationObject* TZQPaperPerspctivedDirection::GetCalibrationObject(const std::string& AName) const {
  TZQCalibrationObject* object = nullptr;
  return FCalibrationLines->TryGetObject(AName, object) ? object : nullptr;
}

TZQCalibrationObject* TZQPaperPerspctivedDirection::AddCalibration(const std::string& AName, bool ACanResize,
                                                                   bool AShowName) {
  // A known name returns the existing object as it is; the resize and name flags of this call are
  // then ignored.
  if (TZQCalibrationObject* existing = GetCalibrationObject(AName)) return existing;
  // The unique pointer holds the object until the list has taken it, so it is not leaked if
  // AddObject throws. After that the returned pointer is only borrowed and must not be deleted by
  // the caller.
  auto object = std::make_unique<TZQCalibrationObject>(this, AName, ACanResize, AShowName);
  FCalibrationLines->AddObject(AName, object.get());
  return object.release();
}

void TZQPaperPerspctivedDirection::SetCalibrationState(const std::string& AName, bool AEnable) {
  if (TZQCalibrationObject* object = GetCalibrationObject(AName)) object->SetEnabled(AEnable);
}

void TZQPaperPerspctivedDirection::SetCalibrationVisible(const std::string& AName, bool AVisble) {
  if (TZQCalibrationObject* object = GetCalibrationObject(AName)) object->SetVisible(AVisble);
}

// ---- TZQPaperPerspctiveCalibrator --------------------------------------------------

TZQPaperPerspctiveCalibrator::TZQPaperPerspctiveCalibrator(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                                           int32_t AStartX, int32_t AStartY, int32_t AStartX1,
                                                           int32_t AStartY1, bool AVirtual)
    : TZQPaperPerspctivedDirection(AOwner, APaper, AStartX, AStartY, AStartX1, AStartY1, AVirtual) {
  // There is no end line at this point, so the result is false and BaseB() looks to end point B.
  FIsUpCalibration = ComputeUpCalibration();
}

TZQPaperPerspctiveCalibrator::TZQPaperPerspctiveCalibrator(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                                           int32_t AStartX, int32_t AStartY, int32_t AStartX1,
                                                           int32_t AStartY1, int32_t AEndX, int32_t AEndY,
                                                           int32_t AEndX1, int32_t AEndY1,
                                                           const TPoint& AHeightA, const TPoint& AHeightB,
                                                           bool AVirtual)
    : TZQPaperPerspctivedDirection(AOwner, APaper, AStartX, AStartY, AStartX1, AStartY1, AEndX, AEndY, AEndX1,
                                   AEndY1, 0, 0, AVirtual) {
  const TPoint a = AVirtual && FPaper ? FPaper->GetPixelPoint(AHeightA.X, AHeightA.Y) : AHeightA;
  const TPoint b = AVirtual && FPaper ? FPaper->GetPixelPoint(AHeightB.X, AHeightB.Y) : AHeightB;
  // Vector B is kept against the base it stands on, which the shape decides.
  FIsUpCalibration = ComputeUpCalibration();
  // Heights are stored relative to their base points, so the tips follow when the bases move.
  FHeightVecA = Sub(PointToVector(a), BaseA());
  FHeightVecB = Sub(PointToVector(b), BaseB());
}

// True when the figure is nearly a rectangle, with each corner from 85 to 95 degrees inclusive,
// and its corners run in the expected direction.
bool TZQPaperPerspctiveCalibrator::ComputeUpCalibration() const {
  if (!HasStartLine() || !HasEndLine()) return false;
  const D3DXVECTOR2 c[4] = {StartB(), StartA(), EndA(), EndB()};
  for (int32_t i = 0; i < 4; ++i) {
    const D3DXVECTOR2& p = c[i];
    // The angle is directed, from 0 to 360, and goes from the previous corner to the next. A
    // rectangle with sides A and B swapped therefore measures about 270 at its corners and is
    // refused.
    const double angle = AngleBetweenVectors(Sub(c[(i + 1) % 4], p), Sub(c[(i + 3) % 4], p), true) * kRadian;
    if (angle < 85 || angle > 95) return false;
  }
  return true;
}

D3DXVECTOR2 TZQPaperPerspctiveCalibrator::BaseA() const { return FStartLineA ? StartA() : D3DXVECTOR2{0, 0}; }

D3DXVECTOR2 TZQPaperPerspctiveCalibrator::BaseB() const {
  // The second height stands on end A for a near rectangle and on end B otherwise, so
  // FIsUpCalibration must be known before FHeightVecB is computed or used.
  const TZQPaperPoint* base = FIsUpCalibration ? FEndLineA : FEndLineB;
  return base ? base->Vector() : D3DXVECTOR2{0, 0};
}

D3DXVECTOR2 TZQPaperPerspctiveCalibrator::HeightVecAEnd() const { return Add(BaseA(), FHeightVecA); }

D3DXVECTOR2 TZQPaperPerspctiveCalibrator::HeightVecBEnd() const { return Add(BaseB(), FHeightVecB); }

TPoint TZQPaperPerspctiveCalibrator::ToVirtual(const D3DXVECTOR2& P) const {
  // Rounded to whole pixels before the conversion. Without a paper the pixel point itself is
  // returned.
  const TPoint p = VectorToPoint(P);
  return FPaper ? FPaper->GetVirtualPoint(p.X, p.Y) : p;
}

void TZQPaperPerspctiveCalibrator::DoImageAspectChange() {
  // The tips are taken before the base class corrects the points, because they are sums of base
  // and vector and would otherwise mix new bases with old vectors.
  const D3DXVECTOR2 tipA = HeightVecAEnd(), tipB = HeightVecBEnd();
  const float tipAY = FPaper ? FPaper->GetCorrectedPointY(tipA.y) : tipA.y;
  const float tipBY = FPaper ? FPaper->GetCorrectedPointY(tipB.y) : tipB.y;
  TZQPaperPerspctivedDirection::DoImageAspectChange();
  // Only Y is rebuilt, against the moved base. If the base goes from 100 to 80 and the tip from 40
  // to 32, the vector's Y changes from -60 to -48.
  FHeightVecA.y = tipAY - BaseA().y;
  FHeightVecB.y = tipBY - BaseB().y;
}

}  // namespace duzudora
