/*
 * Implements a float rectangle that stores its four edges together with a cached size, centre and
 * area. Methods that move an edge finish by recomputing that cache, so the edges are the real
 * state and the rest follows from them. Sums and products are formed in double and rounded to
 * float when stored. The arithmetic operators leave their operands alone and build a new rectangle
 * through one shared helper. Edges are not sorted, so a rectangle may be inverted and have a
 * negative width or height.
 */
#include "duzudora/video/zq_rect.h"

#include <algorithm>
#include <cmath>

#include "duzudora/core/zq_rounding.h"

namespace duzudora {

namespace {

// Every setter recomputes the cache from all four edges, so size, centre and area are right only
// after the last one.
TZQDXRect FromEdges(double ALeft, double ATop, double ARight, double ABottom) {
  TZQDXRect r;
  r.Clear();
  r.SetLeft(float(ALeft));
  r.SetTop(float(ATop));
  r.SetRight(float(ARight));
  r.SetBottom(float(ABottom));
  return r;
}

bool IsZeroSize(const TZQDXRect& R) { return std::fabs(R.FDims.x) <= 1e-4f && std::fabs(R.FDims.y) <= 1e-4f; }

}  // namespace

// Integer edges above 2^24 may be rounded: 16777217 becomes 16777216.
TZQDXRect::TZQDXRect(const TRect& ARect) {
  Init(float(ARect.Left), float(ARect.Top), float(ARect.Right), float(ARect.Bottom));
}

void TZQDXRect::Init(float ALeft, float ATop, float ARight, float ABottom) {
  FLeft = ALeft;
  FTop = ATop;
  FRight = ARight;
  FBottom = ABottom;
  UpdateCache();
}

void TZQDXRect::Init(float ALeft, float ATop, const D3DXVECTOR2& ASize) {
  Init(ALeft, ATop, float(double(ALeft) + ASize.x), float(double(ATop) + ASize.y));
}

// Edges 0, 0, 10, 4 give size (10, 4), centre (5, 2) and area 40. The area uses the unrounded
// sides, and it comes out positive when both sides are inverted.
void TZQDXRect::UpdateCache() {
  const double width = double(FRight) - FLeft;
  const double height = double(FBottom) - FTop;
  FDims = {float(width), float(height)};
  FCenter = {float((double(FLeft) + FRight) / 2), float((double(FTop) + FBottom) / 2)};
  FArea = float(width * height);
}

void TZQDXRect::SetLeft(float AValue) {
  FLeft = AValue;
  UpdateCache();
}
void TZQDXRect::SetTop(float AValue) {
  FTop = AValue;
  UpdateCache();
}
void TZQDXRect::SetRight(float AValue) {
  FRight = AValue;
  UpdateCache();
}
void TZQDXRect::SetBottom(float AValue) {
  FBottom = AValue;
  UpdateCache();
}
// The left edge stays and the right one moves. UpdateCache then replaces the width with the
// distance between the stored edges, which can differ from W after rounding: at left 16777216 a
// width of 1 becomes 0.
void TZQDXRect::SetWidth(float W) {
  FDims.x = W;
  FRight = float(double(FLeft) + W);
  UpdateCache();
}
void TZQDXRect::SetHeight(float H) {
  FDims.y = H;
  FBottom = float(double(FTop) + H);
  UpdateCache();
}

// Edges beyond the integer range (a bound of no points) saturate.
TZQDXRect::operator TRect() const {
  // Rounds outwards so that the integer rectangle covers the float one: 1.2 to 3.1 becomes 1 to 4,
  // and a left edge of -0.5 becomes -1.
  return TRect{Trunc(std::floor(FLeft)), Trunc(std::floor(FTop)), Trunc(std::ceil(FRight)),
               Trunc(std::ceil(FBottom))};
}

// Does not test for overlap. Cropping 0..10 to 20..30 leaves left 20 and right 10, a width of -10,
// so callers that may pass disjoint rectangles must check the size.
void TZQDXRect::Crop(const TZQDXRect& ABoundRect) {
  if (ABoundRect.FLeft > FLeft) FLeft = ABoundRect.FLeft;
  if (ABoundRect.FTop > FTop) FTop = ABoundRect.FTop;
  if (ABoundRect.FRight < FRight) FRight = ABoundRect.FRight;
  if (ABoundRect.FBottom < FBottom) FBottom = ABoundRect.FBottom;
  UpdateCache();
}

TZQDXRect TZQDXRect::GetCropped(const TZQDXRect& ABoundRect) const {
  TZQDXRect r = *this;
  r.Crop(ABoundRect);
  return r;
}

// A positive W moves all four edges inwards, the opposite of the two-argument overload: 0..10 with
// W = 2 becomes 2..8, while (2, 2) there gives -2..12.
void TZQDXRect::ChangeSize(float W) {
  Init(float(double(FLeft) + W), float(double(FTop) + W), float(double(FRight) - W),
       float(double(FBottom) - W));
}

void TZQDXRect::ChangeSize(float W, float H) {
  Init(float(double(FLeft) - W), float(double(FTop) - H), float(double(FRight) + W),
       float(double(FBottom) + H));
}

// Grows this rectangle to include another. Zero-sized ones are skipped on either side, so a
// collection that starts from an empty rectangle at the origin is not stretched to include the
// origin.
void TZQDXRect::Melt(const TZQDXRect& ARect) {
  if (IsZeroSize(ARect)) return;
  if (IsZeroSize(*this)) {
    *this = ARect;
    return;
  }
  *this = *this + ARect;
}

void TZQDXRect::Scale(double AScale, TZQRectAligns AAlign) {
  // The old edges are saved because Init overwrites them and the shifts are measured against them.
  const float l = FLeft, t = FTop, r = FRight, b = FBottom;
  const float dx0 = float(double(FDims.x) / 2 * (AScale - 1));
  const float dy0 = float(double(FDims.y) / 2 * (AScale - 1));
  Init(float(double(l) - dx0), float(double(t) - dy0), float(double(r) + dx0), float(double(b) + dy0));
  double shiftX = 0;
  double shiftY = 0;
  // If both flags of an axis are set, left wins over right and top over bottom. With neither, the
  // shift is 0 and the centre stays.
  if (AAlign.Contains(TZQRectAlign::raLeft)) {
    shiftX = double(l) - FLeft;
  } else if (AAlign.Contains(TZQRectAlign::raRight)) {
    shiftX = double(r) - FRight;
  }
  if (AAlign.Contains(TZQRectAlign::raTop)) {
    shiftY = double(t) - FTop;
  } else if (AAlign.Contains(TZQRectAlign::raBottom)) {
    shiftY = double(b) - FBottom;
  }
  Init(float(FLeft + shiftX), float(FTop + shiftY), float(FRight + shiftX), float(FBottom + shiftY));
}

// True when R lies within this rectangle, shared edges included. Each edge of R is tested against
// both limits, so an inverted R is judged correctly as well.
bool TZQDXRect::IsBoundRect(const TZQDXRect& R) const {
  return R.FLeft >= FLeft && R.FLeft <= FRight && R.FRight >= FLeft && R.FRight <= FRight && R.FTop >= FTop &&
         R.FTop <= FBottom && R.FBottom >= FTop && R.FBottom <= FBottom;
}

// Touching counts as a collision here: 0..10 and 10..20 collide, whereas IsCollideRigid needs a
// real overlap and says no.
bool TZQDXRect::IsCollide(const TZQDXRect& R) const {
  return !(FLeft > R.FRight || R.FLeft > FRight || FTop > R.FBottom || R.FTop > FBottom);
}

bool TZQDXRect::IsCollideRigid(const TZQDXRect& R) const {
  return !(FLeft >= R.FRight || R.FLeft >= FRight || FTop >= R.FBottom || R.FTop >= FBottom);
}

bool TZQDXRect::IsPointInside(const TPoint& P) const {
  return IsPointInside(D3DXVECTOR2{float(P.X), float(P.Y)});
}

bool TZQDXRect::IsPointInside(const D3DXVECTOR2& P) const {
  return FLeft <= P.x && P.x <= FRight && FTop <= P.y && P.y <= FBottom;
}

// Tolerates differences below 1e-4 per edge, so it accepts rounding noise that operator== does
// not.
bool TZQDXRect::CompareRect(const TZQDXRect& R) const {
  return std::fabs(double(FLeft) - R.FLeft) < 1e-4 && std::fabs(double(FTop) - R.FTop) < 1e-4 &&
         std::fabs(double(FRight) - R.FRight) < 1e-4 && std::fabs(double(FBottom) - R.FBottom) < 1e-4;
}

IZQDataPtr TZQDXRect::SaveToZQData() const {
  IZQDataPtr data = CreateZQData();
  data->WriteDouble("Left", FLeft);
  data->WriteDouble("Right", FRight);
  data->WriteDouble("Top", FTop);
  data->WriteDouble("Bottom", FBottom);
  return data;
}

// Missing edges fall back to the unit square 0, 0, 1, 1. AData is dereferenced without a check, so
// it must not be null.
void TZQDXRect::LoadFromZQData(const IZQDataPtr& AData) {
  Init(float(AData->ReadDouble("Left", 0)), float(AData->ReadDouble("Top", 0)),
       float(AData->ReadDouble("Right", 1)), float(AData->ReadDouble("Bottom", 1)));
}

// The smallest rectangle around both, including any gap between them. Unlike Melt, it lets a
// zero-sized operand extend the result.
TZQDXRect operator+(const TZQDXRect& A, const TZQDXRect& B) {
  return FromEdges(std::min(A.FLeft, B.FLeft), std::min(A.FTop, B.FTop), std::max(A.FRight, B.FRight),
                   std::max(A.FBottom, B.FBottom));
}

TZQDXRect operator+(const TZQDXRect& R, const D3DXVECTOR2& V) {
  return FromEdges(double(R.FLeft) + V.x, double(R.FTop) + V.y, double(R.FRight) + V.x,
                   double(R.FBottom) + V.y);
}

TZQDXRect operator-(const TZQDXRect& R, const D3DXVECTOR2& V) {
  return FromEdges(double(R.FLeft) - V.x, double(R.FTop) - V.y, double(R.FRight) - V.x,
                   double(R.FBottom) - V.y);
}

// Scales about the origin, so the position changes along with the size. A negative factor swaps
// the order of the edges.
TZQDXRect operator*(const TZQDXRect& R, const D3DXVECTOR2& V) {
  return FromEdges(double(R.FLeft) * V.x, double(R.FTop) * V.y, double(R.FRight) * V.x,
                   double(R.FBottom) * V.y);
}

// Can turn relative coordinates into pixels: 0.25..0.5 across a width of 1920 becomes 480..960.
TZQDXRect operator*(const TZQDXRect& R, const TSize& S) {
  return FromEdges(double(R.FLeft) * S.cx, double(R.FTop) * S.cy, double(R.FRight) * S.cx,
                   double(R.FBottom) * S.cy);
}

TZQDXRect operator*(const TZQDXRect& R, float s) {
  return FromEdges(double(R.FLeft) * s, double(R.FTop) * s, double(R.FRight) * s, double(R.FBottom) * s);
}

// 1e-30 is far below the spacing of floats of ordinary size, so this is practically exact
// equality. Equal infinite edges do not match, because their difference is NaN.
bool operator==(const TZQDXRect& A, const TZQDXRect& B) {
  return std::fabs(double(A.FLeft) - B.FLeft) <= 1e-30 && std::fabs(double(A.FTop) - B.FTop) <= 1e-30 &&
         std::fabs(double(A.FRight) - B.FRight) <= 1e-30 && std::fabs(double(A.FBottom) - B.FBottom) <= 1e-30;
}

}  // namespace duzudora
