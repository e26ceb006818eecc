/*
 * Computes arrow and wedge outlines and draws thick paths with optional borders and direction
 * marks. The path functions send the work to a memory image when one is given; otherwise they
 * tessellate the path and submit the triangles, then the border lines, straight from client
 * memory. The RenderPolygonPath variants wrap a single colour for the DrawThickPath variants. The
 * screen-space route sets the texture and vertex format itself, and its direction marks depend on
 * that state.
 */
#include "duzudora/video/zq_display_paths.h"

#include <cmath>
#include <vector>

#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_vector2.h"

namespace duzudora {

namespace {

constexpr float kMarkSpacing = 60.0f;  // pixels between direction marks
constexpr float kMarkLength = 16.0f;
constexpr double kMarkWidth = 0.65;

template <class V>
V PathVertex(const TZQPathVertex& p) {
  V v;
  v.Position.x = p.Pos.x, v.Position.y = p.Pos.y;
  // The pre-transformed layout carries rhw in w, which is 1 for plain screen coordinates. The
  // untransformed layout has no w, hence the compile-time test.
  if constexpr (std::is_same_v<V, TZQScreenVertex>) v.Position.w = 1.0f;
  v.Color = p.Color;
  return v;
}

// The caller must have set a vertex format that matches V, because the stride comes from
// sizeof(V). DrawPrimitiveUP consumes the vertices during the call, so the same vector can be
// refilled for the borders.
template <class V>
void DrawGeometry(IDirect3DDevice9* ADevice, const TZQThickPathGeometry& AGeometry, uint32_t ABorderColor) {
  std::vector<V> v;
  for (const auto& p : AGeometry.Triangles) v.push_back(PathVertex<V>(p));
  if (!v.empty())
    ADevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(AGeometry.TriangleCount()), v.data(), sizeof(V));
  // A border colour of 0 means no border, even if the geometry holds border lines.
  if (ABorderColor == 0 || AGeometry.BorderLines.empty()) return;
  v.clear();
  for (const auto& p : AGeometry.BorderLines) v.push_back(PathVertex<V>(p));
  ADevice->DrawPrimitiveUP(D3DPT_LINELIST, uint32_t(AGeometry.BorderLineCount()), v.data(), sizeof(V));
}

void DrawDirectionMarks(IDirect3DDevice9* ADevice, std::span<const D3DXVECTOR2> APoints, uint32_t AColor,
                        uint32_t ABorderColor) {
  D3DXVECTOR2 marked;
  for (size_t k = 0; k + 1 < APoints.size(); ++k) {
    const D3DXVECTOR2& start = APoints[k];
    // Marks sit on path vertices, and the distance is the straight line to the last marked vertex.
    // With vertices at x = 0, 40, 90 and 130, marks appear at 0 and 90. The first vertex skips the
    // test because nothing is marked yet.
    if (k > 0 && PointDistance(start, marked) < kMarkSpacing) continue;
    marked = start;
    const D3DXVECTOR2 d = Sub(APoints[k + 1], start);
    const float length = std::hypot(d.x, d.y);
    if (length < 0.001f) continue;
    TZQScreenVertexList wedge;
    if (!CalcWedgeVertices(start, Add(start, Mul(d, kMarkLength / length)), kMarkWidth, AColor, 0, wedge))
      continue;
    ADevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, wedge.data(), sizeof(TZQScreenVertex));
    // Repeating the first corner lets a strip of three lines close the triangle. Recolouring has
    // to wait until the filled triangle is drawn, as both draws share these vertices.
    wedge.push_back(wedge[0]);
    for (auto& v : wedge) v.Color = ABorderColor;
    ADevice->DrawPrimitiveUP(D3DPT_LINESTRIP, 3, wedge.data(), sizeof(TZQScreenVertex));
  }
}

}  // namespace

bool CalcArrowPoints(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, float AWidth,
                     std::span<D3DXVECTOR2> APoints) {
  const D3DXVECTOR2 d = Sub(EndPoint, StartPoint);
  const float len = std::hypot(d.x, d.y);
  if (len < 0.001f || APoints.size() < 7) return false;
  // h is the normal of the shaft scaled to half its width. From (0, 0) to (100, 0) with width 10,
  // h is (0, 5) and the head's base lies at (70, 0), so the head corners are (70, 15) and (70,
  // -15).
  const D3DXVECTOR2 h = Mul({-d.y, d.x}, (AWidth / 2) / len);
  const D3DXVECTOR2 base = Sub(EndPoint, Mul(d, 3 * AWidth / len));
  APoints[0] = Add(StartPoint, h);
  APoints[1] = Add(base, h);
  APoints[2] = Add(base, Mul(h, 3));
  APoints[3] = EndPoint;
  APoints[4] = Sub(base, Mul(h, 3));
  APoints[5] = Sub(base, h);
  APoints[6] = Sub(StartPoint, h);
  return true;
}

bool CalcAreaArrowPoints(std::span<const D3DXVECTOR2> AArea, const D3DXVECTOR2& AStart,
                         const D3DXVECTOR2& AEnd, std::span<D3DXVECTOR2> APoints) {
  if (AArea.size() < 4 || APoints.size() < 7) return false;
  const D3DXVECTOR2 &p0 = AArea[0], &p1 = AArea[1], &p2 = AArea[2], &p3 = AArea[3];
  const D3DXVECTOR2 q = Mul(Sub(p3, p2), 0.25f);
  APoints[0] = Add(AStart, q);
  APoints[6] = Sub(AStart, q);
  // The head's base line runs 70% of the way from edge p2 p3 towards edge p0 p1. Points 1 and 5
  // are where the shaft's sides, a quarter edge either side of the axis, cross that line. For a
  // square of side 100 with p0 at (0, 0) and p2 at (100, 100), the base line is y = 30.
  APoints[2] = Add(p3, Mul(Sub(p0, p3), 0.7f));
  APoints[4] = Add(p2, Mul(Sub(p1, p2), 0.7f));
  const D3DXVECTOR2 r = Mul(Sub(p0, p1), 0.25f);
  D3DXVECTOR2 cross;
  if (LineIntersection(APoints[0], Add(AEnd, r), APoints[2], APoints[4], cross)) APoints[1] = cross;
  const bool second = LineIntersection(APoints[6], Sub(AEnd, r), APoints[2], APoints[4], cross);
  if (second) APoints[5] = cross;
  return second;
}

bool CalcWedgeVertices(const D3DXVECTOR2& P0, const D3DXVECTOR2& P1, double AWidth, uint32_t AColor, uint32_t,
                       TZQScreenVertexList& AVertices) {
  const D3DXVECTOR2 d = Sub(P1, P0);
  if (std::hypot(d.x, d.y) < 0.001f) return false;
  // The normal is not normalised, which is why the base grows with the length of P0 P1. A width
  // close to zero fails the next test and leaves AVertices unchanged.
  const D3DXVECTOR2 w = Mul({-d.y, d.x}, float(AWidth / 2));
  if (std::hypot(w.x, w.y) < 0.001f) return false;
  const uint32_t color = 0xFF000000u | (AColor & 0xFFFFFFu);
  AVertices = {ScreenVertex(Sub(P0, w), {}, color), ScreenVertex(P1, {}, color),
               ScreenVertex(Add(P0, w), {}, color)};
  return true;
}

void DrawThickPath(TZQDirectX* ADirectX, float AHalfWidth, bool ASmooth, std::span<const D3DXVECTOR2> APoints,
                   std::span<const uint32_t> AColors, TZQMemImage* AMemImage, uint32_t ABorderColor,
                   bool AShowDirection) {
  if (AColors.empty()) return;
  // The memory-image route needs no device, and it takes neither the border colour nor the
  // direction flag.
  if (AMemImage) return DrawThickPath(AHalfWidth, ASmooth, APoints, AColors, *AMemImage);
  IDirect3DDevice9* device = ADirectX ? ADirectX->D3DDevice() : nullptr;
  if (!device) return;
  const TZQThickPathGeometry geometry =
      TessellateThickPath(AHalfWidth, ASmooth, APoints, AColors, ABorderColor);
  // Both calls must precede the drawing: the path is untextured, and DrawDirectionMarks submits
  // the same vertex type without setting any state.
  ADirectX->SetTexture(-1);
  device->SetFVF(kZQScreenVertexFVF);
  DrawGeometry<TZQScreenVertex>(device, geometry, ABorderColor);
  if (AShowDirection) DrawDirectionMarks(device, APoints, AColors[0], ABorderColor);
}

void DrawThickPath_T(TZQDirectX* ADirectX, float AHalfWidth, bool ASmooth,
                     std::span<const D3DXVECTOR2> APoints, std::span<const uint32_t> AColors,
                     TZQMemImage* AMemImage, uint32_t ABorderColor) {
  if (AColors.empty()) return;
  if (AMemImage) return DrawThickPath(AHalfWidth, ASmooth, APoints, AColors, *AMemImage);
  IDirect3DDevice9* device = ADirectX ? ADirectX->D3DDevice() : nullptr;
  if (!device) return;
  // The temporary geometry lives until the end of this full expression, so the reference stays
  // valid throughout the draw.
  DrawGeometry<TZQScreenVertex_T>(
      device, TessellateThickPath(AHalfWidth, ASmooth, APoints, AColors, ABorderColor), ABorderColor);
}

void RenderPolygonPath(TZQDirectX* ADirectX, float AWidth, bool AConvertToSpline,
                       std::span<const D3DXVECTOR2> AScreenPath, uint32_t AColor, TZQMemImage* AImage,
                       uint32_t ABorderColor, bool AShowDirection) {
  // AWidth is passed on as the half width, so a value of 4 asks for 4 on each side of the path.
  const uint32_t colors[1] = {AColor};
  DrawThickPath(ADirectX, AWidth, AConvertToSpline, AScreenPath, colors, AImage, ABorderColor,
                AShowDirection);
}

void RenderPolygonPath_T(TZQDirectX* ADirectX, float AWidth, bool AConvertToSpline,
                         std::span<const D3DXVECTOR2> AScreenPath, uint32_t AColor, TZQMemImage* AImage,
                         uint32_t ABorderColor) {
  const uint32_t colors[1] = {AColor};
  DrawThickPath_T(ADirectX, AWidth, AConvertToSpline, AScreenPath, colors, AImage, ABorderColor);
}

}  // namespace duzudora
