#include "duzudora/paper/zq_paper_perspective.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

// The renderer unit's alarm colours as ARGB.
constexpr uint32_t kAlarmColorNone = 0x6000C800u;
constexpr uint32_t kAlarmColorFull = 0x80FF0000u;
constexpr uint32_t kOutlineColor = 0xFF00C800u;
constexpr uint32_t kBandEnabledFill = 0x64C80000u;
constexpr uint32_t kBandEnabledBorder = 0x64FF0000u;
constexpr uint32_t kBandFill = 0xFF00C800u;
constexpr uint32_t kBandBorder = 0xFF00FF00u;
constexpr uint32_t kAlarmBorderColorNone = 0x8000C800u;
constexpr uint32_t kHeightColor = 0x00FFFF00u;
constexpr uint32_t kHeightBorder = 0xFF808000u;
constexpr uint32_t kAxisColor = 0xFF00C800u;
constexpr uint32_t kAxisBorder = 0xFF00FF00u;
constexpr uint32_t kTipColor = 0xFF0000FFu;
constexpr double kRadian = 57.29577951308232;
constexpr double kMinHeight = 5.0;
constexpr double kMinLineDistance = 15.0;
constexpr double kMinHalfWidth = 2.0;
constexpr double kEdgeHalfWidth = 3.0;
// The area between the two strips as triangles of the ring of eight points.
constexpr uint16_t kRingIndices[18] = {1, 7, 0, 1, 6, 7, 1, 2, 6, 2, 5, 6, 2, 3, 4, 2, 4, 5};

D3DXVECTOR2 Add(const D3DXVECTOR2& A, const D3DXVECTOR2& B) { return {A.x + B.x, A.y + B.y}; }
D3DXVECTOR2 Sub(const D3DXVECTOR2& A, const D3DXVECTOR2& B) { return {A.x - B.x, A.y - B.y}; }
D3DXVECTOR2 Scale(const D3DXVECTOR2& V, double F) { return {float(V.x * F), float(V.y * F)}; }
double Length(const D3DXVECTOR2& V) { return std::hypot(double(V.x), double(V.y)); }
D3DXVECTOR2 WithLength(const D3DXVECTOR2& V, double ALength) {
  const double l = Length(V);
  return l > 0 ? Scale(V, ALength / l) : D3DXVECTOR2{0, 0};
}
D3DXVECTOR2 Lerp(const D3DXVECTOR2& P, const D3DXVECTOR2& Q, double T) {
  return {float(P.x + (double(Q.x) - P.x) * T), float(P.y + (double(Q.y) - P.y) * T)};
}
// The midpoint from the integer corner sum.
D3DXVECTOR2 Mid(const TZQPaperPoint* A, const TZQPaperPoint* B) {
  return {float((double(A->X()) + B->X()) / 2.0), float((double(A->Y()) + B->Y()) / 2.0)};
}

// The corner of a strip at distance a from its line along R's side.
TPoint ThicknessPoint(const D3DXVECTOR2& Q, const D3DXVECTOR2& R, const D3DXVECTOR2& S, const D3DXVECTOR2& W0,
                      int32_t A) {
  const D3DXVECTOR2 u = Sub(Q, R), s = Sub(S, R);
  const double phi = AngleBetweenVectors(u, s, false);
  if (std::fabs(phi) > 0.0001) return VectorToPoint(Add(R, Scale(s, A / std::sin(phi) / Length(s))));
  const D3DXVECTOR2 n{W0.y, -W0.x};
  if (Length(n) > 0.0001) return VectorToPoint(Add(R, Scale(n, std::max(A, 1) / Length(n))));
  return {0, 0};
}

std::vector<TPoint> Rounded(std::span<const D3DXVECTOR2> APoints) {
  std::vector<TPoint> out;
  for (const D3DXVECTOR2& p : APoints) out.push_back(VectorToPoint(p));
  return out;
}

bool InPolygon(std::span<const TPoint> APolygon, int32_t X, int32_t Y) {
  return !APolygon.empty() && IsPointInPolygon(APolygon, int32_t(APolygon.size()) - 1, X, Y);
}

// An outline in ABorder; the vertices' own colour is transparent so the
// fan under it changes nothing.
void RenderOutline(TZQDirectXObjectRenderer* ARenderer, std::span<const TPoint> APoints, uint32_t ABorder) {
  std::vector<TZQScreenVertex> v(APoints.size());
  for (size_t i = 0; i < v.size(); ++i) v[i].Position = {float(APoints[i].X), float(APoints[i].Y), 0, 1};
  ARenderer->RenderPolygon(std::span<const TZQScreenVertex>(v), ABorder, true);
}

}  // namespace

// ---- TZQCalibrationObject ---------------------------------------------------------

TZQCalibrationObject::TZQCalibrationObject(TZQPaperPerspctivedDirection* ADirection, const std::string& AName,
                                           bool ACanResize, bool AShowName)
    : FName(AName), FShowName(AShowName), FCanResize(ACanResize), FDirection(ADirection) {}

bool TZQCalibrationObject::CenterLine(D3DXVECTOR2& ACA, D3DXVECTOR2& ACB) const {
  if (!FDirection->HasStartLine() || !FDirection->HasEndLine()) return false;
  ACA = Lerp(FDirection->StartA(), FDirection->EndA(), FPercentA);
  ACB = Lerp(FDirection->StartB(), FDirection->EndB(), FPercentB);
  return true;
}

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
  const D3DXVECTOR2 n = WithLength({-c.y, c.x}, FDistanceTop);
  D3DXVECTOR2 vanishing;
  const bool hasVanishing = FDirection->VanishingPoint(vanishing);
  // A side parallel to the edge line has no corner there: the centre
  // line's end stands in for it.
  const auto edge = [&](const D3DXVECTOR2& T, D3DXVECTOR2& AOnA, D3DXVECTOR2& AOnB) {
    const D3DXVECTOR2 v = hasVanishing ? vanishing : Add(T, Sub(sa, sb));
    if (!LineIntersection(sa, ea, T, v, AOnA)) AOnA = ca;
    if (!LineIntersection(sb, eb, T, v, AOnB)) AOnB = cb;
  };
  TCounterPolygonDouble out(4);
  edge(Add(m, n), out[0], out[3]);
  edge(Sub(m, n), out[1], out[2]);
  return out;
}

bool TZQCalibrationObject::SetMouseCursor(int32_t AX, int32_t AY, TCursor& ACursor) const {
  if (!FEnabled) return false;
  const TCounterPolygonDouble band = GetPolygon();
  if (band.empty()) return false;
  if (IsPointInConvexPolygon(band, 3, float(AX), float(AY))) {
    ACursor = crDrag;
    return true;
  }
  if (FCanResize && (IsPointNearLine(band[3], band[0], kEdgeHalfWidth, float(AX), float(AY)) ||
                     IsPointNearLine(band[1], band[2], kEdgeHalfWidth, float(AX), float(AY)))) {
    ACursor = crHSplit;
    return true;
  }
  return false;
}

bool TZQCalibrationObject::OnMouseDown(int32_t AX, int32_t AY) {
  if (!FEnabled) return false;
  FMode = TCalibrationMode::cbNone;
  const TCounterPolygonDouble band = GetPolygon();
  if (band.empty()) return false;
  if (IsPointInConvexPolygon(band, 3, float(AX), float(AY))) {
    FMode = TCalibrationMode::cbMove;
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

bool TZQCalibrationObject::OnMouseMove(int32_t AX, int32_t AY) {
  if (!FEnabled || !FCanResize) return false;
  D3DXVECTOR2 ca, cb;
  if (!CenterLine(ca, cb)) return true;
  const D3DXVECTOR2 mouse{float(AX), float(AY)};
  const D3DXVECTOR2 m = MidPoint(ca, cb);
  const D3DXVECTOR2 c = Sub(cb, ca);
  const D3DXVECTOR2 n{-c.y, c.x};
  D3DXVECTOR2 v;
  if (!FDirection->VanishingPoint(v)) v = Add(mouse, Sub(FDirection->StartA(), FDirection->StartB()));
  D3DXVECTOR2 x;
  if (!LineIntersection(mouse, v, m, Add(m, n), x)) return true;
  const D3DXVECTOR2 ab = Sub(ca, cb);
  const double side = (double(AX) - m.x) * ab.y - (double(AY) - m.y) * ab.x;
  if ((FMode == TCalibrationMode::cbTop && side > 0) || (FMode == TCalibrationMode::cbBottom && side < 0))
    FDistanceTop = std::max(VectorDistance(x, m), kMinHalfWidth);
  return true;
}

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

void TZQCalibrationObject::UpDate(int32_t AX, int32_t AY) {
  if (!FEnabled || FMode != TCalibrationMode::cbMove) return;
  D3DXVECTOR2 ca, cb;
  if (!CenterLine(ca, cb)) return;
  const D3DXVECTOR2 mouse{float(AX), float(AY)};
  const D3DXVECTOR2 d = Sub(mouse, FMovePos);
  const D3DXVECTOR2 p = Add(ProjectPointOnLine(ca, cb, mouse), d);
  FMovePos = Add(FMovePos, d);
  SetPercentThrough(p, true);
  SetPercentThrough(p, false);
}

void TZQCalibrationObject::UpDateA() {
  if (!FDirection->HasStartLine() || !FDirection->HasEndLine()) return;
  SetPercentThrough(Lerp(FDirection->StartB(), FDirection->EndB(), FPercentB), true);
}

void TZQCalibrationObject::UpDateB() {
  if (!FDirection->HasStartLine() || !FDirection->HasEndLine()) return;
  SetPercentThrough(Lerp(FDirection->StartA(), FDirection->EndA(), FPercentA), false);
}

bool TZQCalibrationObject::CheckBand() {
  D3DXVECTOR2 ca, cb;
  const TCounterPolygonDouble band = GetPolygon(&ca, &cb);
  if (band.empty()) return false;
  const D3DXVECTOR2 sa = FDirection->StartA(), sb = FDirection->StartB();
  const D3DXVECTOR2 ea = FDirection->EndA(), eb = FDirection->EndB();
  const double t[4] = {PositionOnSegment(sa, ea, band[0]), PositionOnSegment(sa, ea, band[1]),
                       PositionOnSegment(sb, eb, band[2]), PositionOnSegment(sb, eb, band[3])};
  int32_t out = 0, last = -1;
  for (int32_t i = 0; i < 4; ++i) {
    if (t[i] <= 0 || t[i] >= 1) ++out, last = i;
  }
  if (out == 0) return true;
  if (out == 4) {
    const D3DXVECTOR2 m = MidPoint(ca, cb);
    const D3DXVECTOR2 c = Sub(cb, ca);
    D3DXVECTOR2 x;
    if (LineIntersection(sa, sb, m, Add(m, D3DXVECTOR2{-c.y, c.x}), x)) FDistanceTop = VectorDistance(x, m);
    return false;
  }
  if (last == 0 || last == 3) {
    FPercentA = FPercentA - t[0] + 1;
    FPercentB = FPercentB - t[3] + 1;
  } else {
    FPercentA -= t[1];
    FPercentB -= t[2];
  }
  return false;
}

void TZQCalibrationObject::TrySetPercent(double& APercent, double AValue) {
  // The trial's corrections to the other fraction and the half width stay.
  const double previous = APercent;
  APercent = AValue;
  const bool inside = CheckBand();
  APercent = previous;
  if (inside && AValue > 0 && AValue < 1) APercent = AValue;
}

void TZQCalibrationObject::SetPercentA(double ANewPercentA) { TrySetPercent(FPercentA, ANewPercentA); }

void TZQCalibrationObject::SetPercentB(double ANewPercentB) { TrySetPercent(FPercentB, ANewPercentB); }

void TZQCalibrationObject::Draw(TZQDirectX* ADirectX) {
  if (!FVisible && !FEnabled) return;
  TZQVirtualPaper* paper = FDirection->Paper();
  TZQDirectXObjectRenderer* renderer = paper ? paper->DirectXRenderer() : nullptr;
  D3DXVECTOR2 ca, cb;
  const TCounterPolygonDouble band = GetPolygon(&ca, &cb);
  if (!ADirectX || !renderer || band.empty()) return;
  const std::vector<TPoint> corners = Rounded(band);
  renderer->RenderFilledPolygon(corners, FEnabled ? kBandEnabledFill : kBandFill);
  renderer->RenderPolygon(std::span<const TPoint>(corners), FEnabled ? kBandEnabledBorder : kBandBorder);
  if (FShowName) {
    ADirectX->RenderText(Utf8ToUtf16(FName),
                         TRect(paper->GetTransformedTextRect(MidPoint(ca, cb), {100, 100, 100, 100})), 5,
                         false, false);
    renderer->SetFVF();
  }
}

IZQDataPtr TZQCalibrationObject::SaveLine(const D3DXVECTOR2& AStart, const D3DXVECTOR2& AEnd) const {
  IZQDataPtr data = CreateZQData();
  const TWinControl* owner = FDirection->Owner();
  const int32_t width = owner ? owner->Width() : 0;
  const TPoint s = PixelToVirtual(VectorToPoint(AStart), width);
  const TPoint e = PixelToVirtual(VectorToPoint(AEnd), width);
  data->WriteInteger("X0Virtual", s.X);
  data->WriteInteger("Y0Virtual", s.Y);
  data->WriteInteger("X1Virtual", e.X);
  data->WriteInteger("Y1Virtual", e.Y);
  return data;
}

void TZQCalibrationObject::LoadLine(const IZQDataPtr& AData, D3DXVECTOR2& AStart, D3DXVECTOR2& AEnd) const {
  const TWinControl* owner = FDirection->Owner();
  const int32_t width = owner ? owner->Width() : 0;
  AStart = PointToVector(
      VirtualToPixel({AData->ReadInteger("X0Virtual", 0), AData->ReadInteger("Y0Virtual", 0)}, width));
  AEnd = PointToVector(
      VirtualToPixel({AData->ReadInteger("X1Virtual", 0), AData->ReadInteger("Y1Virtual", 0)}, width));
}

IZQDataPtr TZQCalibrationObject::SaveTopLine() const {
  const TCounterPolygonDouble band = GetPolygon();
  return band.empty() ? SaveLine({0, 0}, {0, 0}) : SaveLine(band[0], band[3]);
}

IZQDataPtr TZQCalibrationObject::SaveCenterLine() const {
  D3DXVECTOR2 ca{0, 0}, cb{0, 0};
  CenterLine(ca, cb);
  return SaveLine(ca, cb);
}

IZQDataPtr TZQCalibrationObject::SaveBottomLine() const {
  const TCounterPolygonDouble band = GetPolygon();
  return band.empty() ? SaveLine({0, 0}, {0, 0}) : SaveLine(band[1], band[2]);
}

void TZQCalibrationObject::LoadAsCenterLine(const IZQDataPtr& AData) {
  if (!AData || !FDirection->HasStartLine() || !FDirection->HasEndLine()) return;
  D3DXVECTOR2 s, e;
  LoadLine(AData, s, e);
  FPercentA = PositionOnSegment(FDirection->StartA(), FDirection->EndA(), s);
  FPercentB = PositionOnSegment(FDirection->StartB(), FDirection->EndB(), e);
}

void TZQCalibrationObject::LoadAsPoly(const IZQDataPtr& ATopLine, const IZQDataPtr& ABottomLine) {
  if (!ATopLine || !ABottomLine || !FDirection->HasStartLine() || !FDirection->HasEndLine()) return;
  D3DXVECTOR2 ts, te, bs, be;
  LoadLine(ATopLine, ts, te);
  LoadLine(ABottomLine, bs, be);
  const D3DXVECTOR2 c0 = MidPoint(ts, bs), c1 = MidPoint(te, be);
  FPercentA = PositionOnSegment(FDirection->StartA(), FDirection->EndA(), c0);
  FPercentB = PositionOnSegment(FDirection->StartB(), FDirection->EndB(), c1);
  const D3DXVECTOR2 m = MidPoint(c0, c1);
  const D3DXVECTOR2 c = Sub(c1, c0);
  D3DXVECTOR2 x;
  if (LineIntersection(ts, te, m, Add(m, D3DXVECTOR2{-c.y, c.x}), x)) FDistanceTop = VectorDistance(x, m);
}

// ---- TZQPaperPerspctivedDirection: life and shape --------------------------------

TZQPaperPerspctivedDirection::TZQPaperPerspctivedDirection(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                                           int32_t AStartX, int32_t AStartY, int32_t AStartX1,
                                                           int32_t AStartY1, bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, false, true, false, false),
      FCalibrationLines(std::make_shared<TZQObjectList<std::string, TZQCalibrationObject*>>(otOwner)) {
  FStartLineA = AddPoint(AStartX, AStartY, AVirtual);
  FStartLineB = AddPoint(AStartX1, AStartY1, AVirtual);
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
  if (HasStartLine()) FPeakPoint = Mid(FStartLineA, FStartLineB);
  UpdateDirection(true);
}

TZQPaperPerspctivedDirection::~TZQPaperPerspctivedDirection() { FCalibrationLines.reset(); }

int32_t TZQPaperPerspctivedDirection::PixelWidth(int32_t AVirtual) const {
  return ZQLibImports().getPixelXByVirtualX(AVirtual, FOwner ? FOwner->Width() : 0);
}

void TZQPaperPerspctivedDirection::SetTopLineWidth(int32_t AValue) { FTopLineWidth = PixelWidth(AValue); }

void TZQPaperPerspctivedDirection::SetBottomLineWidth(int32_t AValue) {
  FBottomLineWidth = PixelWidth(AValue);
}

void TZQPaperPerspctivedDirection::UpdateDirection(bool AFromStart) {
  if (!HasStartLine()) return;
  const D3DXVECTOR2 startMid = Mid(FStartLineA, FStartLineB);
  if (AFromStart || !HasEndLine()) {
    const D3DXVECTOR2 v = WithLength(Sub(StartA(), StartB()), 1.0);
    FDir = {v.y, -v.x};
  } else {
    FDir = Scale(Sub(Mid(FEndLineA, FEndLineB), startMid), 0.5);
  }
  if (!HasEndLine()) return;
  const D3DXVECTOR2 endMid = Mid(FEndLineA, FEndLineB);
  D3DXVECTOR2 w = Scale(Sub(endMid, startMid), 0.125);
  if (Length(w) < kMinLineDistance) w = WithLength(w, kMinLineDistance);
  FPeakPoint = Add(endMid, w);
}

void TZQPaperPerspctivedDirection::SetFirstEndPoint(int32_t AX, int32_t AY) {
  if (!HasStartLine()) return;
  FStartLineB->SetPoint(AX, AY);
  UpdateDirection(true);
  if (Length(FDir) < 0.001) return;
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

bool TZQPaperPerspctivedDirection::Valid() const {
  if (!HasStartLine() || !HasEndLine()) return false;
  return PointDistance(FStartLineA->Point(), FStartLineB->Point()) > kMinLineDistance &&
         PointDistance(FEndLineA->Point(), FEndLineB->Point()) > kMinLineDistance &&
         VectorDistance(Mid(FStartLineA, FStartLineB), Mid(FEndLineA, FEndLineB)) > kMinLineDistance &&
         !IsConcave();
}

bool TZQPaperPerspctivedDirection::VanishingPoint(D3DXVECTOR2& AV) const {
  if (!HasStartLine() || !HasEndLine()) return false;
  return LineIntersection(StartA(), StartB(), EndA(), EndB(), AV);
}

TCounterPolygon TZQPaperPerspctivedDirection::GetTopCounterPolygon() const {
  if (!HasStartLine() || !HasEndLine()) return {};
  const D3DXVECTOR2 w0 = Sub(EndB(), EndA());
  return {FEndLineB->Point(), ThicknessPoint(EndA(), EndB(), StartB(), w0, FTopLineWidth),
          ThicknessPoint(EndB(), EndA(), StartA(), w0, FTopLineWidth), FEndLineA->Point()};
}

TCounterPolygon TZQPaperPerspctivedDirection::GetBottomCounterPolygon() const {
  if (!HasStartLine() || !HasEndLine()) return {};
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
  if (TZQCalibrationObject* existing = GetCalibrationObject(AName)) return existing;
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

// ---- layout ------------------------------------------------------------------------

IZQDataPtr TZQPaperPerspctivedDirection::SaveToZQData() const { return SavePointListToZQData(true); }

void TZQPaperPerspctivedDirection::LoadFromZQData(const IZQDataPtr& AData) {
  if (!AData || AData->GetCount() < 4) return;
  TZQPaperPoint* corners[4] = {};
  for (int32_t i = 0; i < 4; ++i) {
    const IZQDataPtr item = AData->ReadZQData(i);
    corners[i] = AddPoint(item->ReadInteger("X", 0), item->ReadInteger("Y", 0), true);
  }
  FStartLineA = corners[0];
  FStartLineB = corners[1];
  FEndLineB = corners[2];
  FEndLineA = corners[3];
}

// ---- hit tests and the mouse ------------------------------------------------------

bool TZQPaperPerspctivedDirection::InCornerBox(const TZQPaperPoint* ACorner, int32_t X, int32_t Y) {
  return ACorner && IsPointInRect(ACorner->BoundRect(), X, Y);
}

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
    const TPoint pentagon[5] = {FStartLineB->Point(), FStartLineA->Point(), FEndLineA->Point(),
                                VectorToPoint(FPeakPoint), FEndLineB->Point()};
    if (InPolygon(pentagon, AX, AY)) return true;
  }
  FSelectedPart = TZQPersDirSelectedPart::spNone;
  return false;
}

void TZQPaperPerspctivedDirection::OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                               int32_t X, int32_t Y) {
  if (Button != TMouseButton::mbLeft) return TZQPaperPoints::OnMouseDown(Sender, Button, Shift, X, Y);
  using enum TZQPersDirSelectedPart;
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
    if (FMouseMode == kPaperModeIdle) FSelectedPart = spNone;
  }
}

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
    const bool sideALonger =
        HasStartLine() && HasEndLine() && VectorDistance(StartA(), EndA()) > VectorDistance(StartB(), EndB());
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
  TZQPaperPoints::OnMouseUp(Sender, Button, Shift, X, Y);
  FMouseMode = kPaperModeIdle;
  FSelectedPart = TZQPersDirSelectedPart::spNone;
}

// ---- drawing -----------------------------------------------------------------------

void TZQPaperPerspctivedDirection::DrawArea(TZQDirectX* ADirectX, TZQDirectXObjectRenderer* ARenderer,
                                            uint32_t AFill) {
  const TCounterPolygon bottom = GetBottomCounterPolygon(), top = GetTopCounterPolygon();
  const TPoint ring[8] = {bottom[0], bottom[3], bottom[2], bottom[1], top[3], top[2], top[1], top[0]};
  const auto drawBands = [&] {
    for (int32_t i = 0; i < CalibrationCount(); ++i) Calibration(i)->Draw(ADirectX);
  };
  IDirect3DDevice9* device = ADirectX->D3DDevice();
  if (!VideoFeatures.StencilSupported || !device) {
    ARenderer->RenderIndexedFilledPolygon(ring, kRingIndices, AFill);
    drawBands();
    return;
  }
  // The bands cut holes in the stencil so the fill leaves them alone; they
  // are shown also when the fill fails.
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device->SetRenderState(D3DRS_STENCILENABLE, 1);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INVERT);
  ARenderer->RenderIndexedFilledPolygon(ring, kRingIndices, AFill);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
  drawBands();
  const auto showBands = [&] {
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_STENCILENABLE, 0);
    drawBands();
  };
  try {
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_STENCILENABLE, 1);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x0F);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
    ARenderer->RenderIndexedFilledPolygon(ring, kRingIndices, AFill);
  } catch (...) {
    showBands();
    throw;
  }
  showBands();
}

void TZQPaperPerspctivedDirection::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool Selected) {
  TZQDirectXObjectRenderer* renderer = FPaper ? FPaper->DirectXRenderer() : nullptr;
  if (!FEnabled || !HasStartLine() || !HasEndLine() || !ADirectX || !renderer) return;
  const uint32_t fill = Valid() ? kAlarmColorNone : kAlarmColorFull;
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(true);
  TZQBlendOffGuard blendOff{ADirectX};
  renderer->RenderFilledPolygon(GetBottomCounterPolygon(), kAlarmColorFull);
  renderer->RenderFilledPolygon(GetTopCounterPolygon(), kAlarmColorFull);
  DrawArea(ADirectX, renderer, fill);
  const TPoint peak = VectorToPoint(FPeakPoint);
  const TPoint triangle[3] = {FEndLineB->Point(), FEndLineA->Point(), peak};
  renderer->RenderFilledPolygon(triangle, fill);
  const TPoint outline[5] = {FStartLineB->Point(), FStartLineA->Point(), FEndLineA->Point(), peak,
                             FEndLineB->Point()};
  RenderOutline(renderer, outline, kOutlineColor);
  if (Selected) DrawPoints(ADirectX);
}

// ---- TZQPaperPerspctiveCalibrator --------------------------------------------------

TZQPaperPerspctiveCalibrator::TZQPaperPerspctiveCalibrator(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                                           int32_t AStartX, int32_t AStartY, int32_t AStartX1,
                                                           int32_t AStartY1, bool AVirtual)
    : TZQPaperPerspctivedDirection(AOwner, APaper, AStartX, AStartY, AStartX1, AStartY1, AVirtual) {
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
  FHeightVecA = Sub(PointToVector(a), BaseA());
  FHeightVecB = Sub(PointToVector(b), BaseB());
}

bool TZQPaperPerspctiveCalibrator::ComputeUpCalibration() const {
  if (!HasStartLine() || !HasEndLine()) return false;
  const D3DXVECTOR2 c[4] = {StartB(), StartA(), EndA(), EndB()};
  for (int32_t i = 0; i < 4; ++i) {
    const D3DXVECTOR2& p = c[i];
    const double angle = AngleBetweenVectors(Sub(c[(i + 1) % 4], p), Sub(c[(i + 3) % 4], p), true) * kRadian;
    if (angle < 85 || angle > 95) return false;
  }
  return true;
}

D3DXVECTOR2 TZQPaperPerspctiveCalibrator::BaseA() const { return FStartLineA ? StartA() : D3DXVECTOR2{0, 0}; }

D3DXVECTOR2 TZQPaperPerspctiveCalibrator::BaseB() const {
  const TZQPaperPoint* base = FIsUpCalibration ? FEndLineA : FEndLineB;
  return base ? base->Vector() : D3DXVECTOR2{0, 0};
}

D3DXVECTOR2 TZQPaperPerspctiveCalibrator::HeightVecAEnd() const { return Add(BaseA(), FHeightVecA); }

D3DXVECTOR2 TZQPaperPerspctiveCalibrator::HeightVecBEnd() const { return Add(BaseB(), FHeightVecB); }

TPoint TZQPaperPerspctiveCalibrator::ToVirtual(const D3DXVECTOR2& P) const {
  const TPoint p = VectorToPoint(P);
  return FPaper ? FPaper->GetVirtualPoint(p.X, p.Y) : p;
}

TRect TZQPaperPerspctiveCalibrator::TipBox(const D3DXVECTOR2& ATip) const {
  const float h = 3.0f / ZoomFactor();
  return TRect(TZQDXRect(ATip.x - h, ATip.y - h, ATip.x + h, ATip.y + h));
}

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
      if (const D3DXVECTOR2 v = Sub(mouse, BaseA()); Length(v) > kMinHeight) FHeightVecA = v;
      break;
    case TCalibSelectType::cstHeightB:
      if (const D3DXVECTOR2 v = Sub(mouse, BaseB()); Length(v) > kMinHeight) FHeightVecB = v;
      break;
    case TCalibSelectType::cstNone:
      TZQPaperPerspctivedDirection::OnMouseMove(Sender, Shift, X, Y);
      FIsUpCalibration = ComputeUpCalibration();
      break;
  }
}

void TZQPaperPerspctiveCalibrator::OnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                             int32_t X, int32_t Y) {
  FSelectedHeight = TCalibSelectType::cstNone;
  TZQPaperPerspctivedDirection::OnMouseUp(Sender, Button, Shift, X, Y);
}

void TZQPaperPerspctiveCalibrator::DoImageAspectChange() {
  const D3DXVECTOR2 tipA = HeightVecAEnd(), tipB = HeightVecBEnd();
  const float tipAY = FPaper ? FPaper->GetCorrectedPointY(tipA.y) : tipA.y;
  const float tipBY = FPaper ? FPaper->GetCorrectedPointY(tipB.y) : tipB.y;
  TZQPaperPerspctivedDirection::DoImageAspectChange();
  FHeightVecA.y = tipAY - BaseA().y;
  FHeightVecB.y = tipBY - BaseB().y;
}

void TZQPaperPerspctiveCalibrator::DrawShape(TZQDirectX* ADirectX, TZQDirectXObjectRenderer* ARenderer,
                                             bool ASelected) {
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(true);
  TZQBlendOffGuard blendOff{ADirectX};
  const TPoint quad[4] = {FStartLineA->Point(), FStartLineB->Point(), FEndLineB->Point(), FEndLineA->Point()};
  const bool valid = Valid();
  ARenderer->RenderFilledPolygon(quad, valid ? kAlarmColorNone : kAlarmColorFull);
  RenderOutline(ARenderer, quad, valid ? kAlarmBorderColorNone : kAlarmColorFull);
  const float width = 4.0f / ZoomFactor();
  const uint32_t heightColor = (FArrowVisible ? 0xFF000000u : 0x20000000u) | kHeightColor;
  ARenderer->RenderDirection(BaseA(), HeightVecAEnd(), heightColor, kHeightBorder, width);
  ARenderer->RenderDirection(BaseB(), HeightVecBEnd(), heightColor, kHeightBorder, width);
  if (FArrowVisible) {
    const D3DXVECTOR2 origin = StartB();
    ARenderer->RenderDirection(origin, Add(origin, Scale(Sub(StartA(), origin), 0.98)), kAxisColor,
                               kAxisBorder, width);
    ARenderer->RenderDirection(origin, Add(origin, Scale(Sub(EndB(), origin), 0.98)), kAxisColor, kAxisBorder,
                               width);
  }
  const float h = 3.0f / ZoomFactor();
  for (const D3DXVECTOR2& tip : {HeightVecAEnd(), HeightVecBEnd()})
    ARenderer->RenderTexturedRect(TZQDXRect(tip.x - h, tip.y - h, tip.x + h, tip.y + h), kTipColor);
  if (ASelected) DrawPoints(ADirectX);
}

void TZQPaperPerspctiveCalibrator::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool Selected) {
  TZQDirectXObjectRenderer* renderer = FPaper ? FPaper->DirectXRenderer() : nullptr;
  if (!FEnabled || !HasStartLine() || !HasEndLine() || !ADirectX || !renderer) return;
  if (OnStartRender) OnStartRender(this);
  try {
    DrawShape(ADirectX, renderer, Selected);
  } catch (...) {
    if (OnEndRender) OnEndRender(this);
    throw;
  }
  if (OnEndRender) OnEndRender(this);
}

}  // namespace duzudora
