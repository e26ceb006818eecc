// The unit's colours and its small 2-D geometry.
#include <cmath>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/paper/zq_paint_paper.h"

namespace duzudora {

uint32_t DefaultPolygonColor = 0x6000C800u;
uint32_t DefaultPolygonBorderColor = 0xFF00C800u;
uint32_t DefaultPolygonInactiveColor = 0x80808080u;
uint32_t DefaultPolygonInactiveBorderColor = 0x00808080u;
int32_t StencilTextureTileSize = 8;

namespace {

struct Vec {
  double x, y;
};

// Coordinates are widened to double before the subtraction, so the difference is not rounded to
// single precision first. The result points from B to A.
Vec Diff(const D3DXVECTOR2& A, const D3DXVECTOR2& B) { return {double(A.x) - B.x, double(A.y) - B.y}; }
double VecDot(const Vec& A, const Vec& B) { return A.x * B.x + A.y * B.y; }
double Norm(const Vec& V) { return std::sqrt(VecDot(V, V)); }
// A zero vector stays zero.
Vec Normalized(const Vec& V) {
  const double l = Norm(V);
  return l > 0 ? Vec{V.x / l, V.y / l} : Vec{0, 0};
}
D3DXVECTOR2 Along(const D3DXVECTOR2& A, const Vec& D, double T) {
  return {float(A.x + D.x * T), float(A.y + D.y * T)};
}

}  // namespace

double VectorDistance(const D3DXVECTOR2& A, const D3DXVECTOR2& B) { return Norm(Diff(B, A)); }

double PointDistance(const TPoint& A, const TPoint& B) {
  const double dx = double(B.X) - A.X, dy = double(B.Y) - A.Y;
  return std::sqrt(dx * dx + dy * dy);
}

TPoint VectorToPoint(const D3DXVECTOR2& V) { return {Round(V.x), Round(V.y)}; }

D3DXVECTOR2 PointToVector(const TPoint& P) { return {float(P.X), float(P.Y)}; }

D3DXVECTOR2 MidPoint(const D3DXVECTOR2& A, const D3DXVECTOR2& B) {
  return {float(A.x + (double(B.x) - A.x) * 0.5), float(A.y + (double(B.y) - A.y) * 0.5)};
}

// The size is the plain distance from A to P over the length of AB; only the sign comes from the
// projection. It is therefore a position along the line just for P on that line. With A (0,0), B
// (10,0) and P (3,4) it gives 5 / 10 = 0.5, where ProjectionRatio gives 0.3. P on the line behind
// A gives a negative value, past B a value above 1.
double PositionOnSegment(const D3DXVECTOR2& A, const D3DXVECTOR2& B, const D3DXVECTOR2& P) {
  const double ab = VectorDistance(A, B);
  if (ab == 0) return 0;
  const double d = VecDot(Diff(A, B), Diff(A, P));
  const double sign = d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0);
  return VectorDistance(A, P) / ab * sign;
}

D3DXVECTOR2 ClosestPointOnSegment(const D3DXVECTOR2& A, const D3DXVECTOR2& B, const D3DXVECTOR2& P) {
  const Vec d = Normalized(Diff(B, A));
  const double t = VecDot(d, Diff(P, A));
  // This also covers A equal to B: the direction is then zero, t is 0 and A is returned.
  if (t <= 0) return A;
  if (t >= VectorDistance(A, B)) return B;
  return Along(A, d, t);
}

D3DXVECTOR2 ProjectPointOnLine(const D3DXVECTOR2& A, const D3DXVECTOR2& B, const D3DXVECTOR2& P) {
  const Vec d = Normalized(Diff(B, A));
  return Along(A, d, VecDot(d, Diff(P, A)));
}

double ProjectionRatio(const D3DXVECTOR2& A, const D3DXVECTOR2& B, const D3DXVECTOR2& P) {
  const double ab = VectorDistance(A, B);
  if (ab == 0) return 0;
  return VecDot(Normalized(Diff(B, A)), Diff(P, A)) / ab;
}

// V is taken as a row vector with z 0 and w 1, so row 2 of the matrix plays no part. Dividing by w
// applies the perspective.
D3DXVECTOR2 TransformVector(const D3DXVECTOR2& V, const D3DMATRIX& M) {
  const double x = V.x, y = V.y;
  const double w = M.m[0][3] * x + M.m[1][3] * y + M.m[3][3];
  // A point with w 0 has no finite image, so the origin is returned.
  if (w == 0) return {0, 0};
  return {float((M.m[0][0] * x + M.m[1][0] * y + M.m[3][0]) / w),
          float((M.m[0][1] * x + M.m[1][1] * y + M.m[3][1]) / w)};
}

// The rim counts as inside, and a negative radius contains no point.
bool IsPointInRadius(const TPoint& C, double R, int32_t X, int32_t Y) {
  return R >= PointDistance(C, {X, Y});
}

}  // namespace duzudora
