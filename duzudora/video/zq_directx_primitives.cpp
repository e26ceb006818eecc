// The drawing primitives of the device: lines, arrows, rectangles,
// polygons, textured quads, circles and alpha-graded lines, in screen space
// and untransformed; and the quad, vertex and viewport helpers.
#include <array>
#include <cmath>
#include <vector>

#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_paths.h"
#include "duzudora/video/zq_vector2.h"

namespace duzudora {

namespace {

// Builds one vertex of type V from a position, depth and colour. The general form has no body, so
// each vertex type needs its own version below; a new type without one fails to link.
template <class V>
V Vtx(const D3DXVECTOR2& p, float z, uint32_t c, const D3DXVECTOR2& t = {});
template <>
TZQScreenVertex Vtx(const D3DXVECTOR2& p, float z, uint32_t c, const D3DXVECTOR2& t) {
  // The fourth component is the reciprocal w of a ready-transformed vertex; at 1 the x and y are
  // taken as pixels as they stand.
  return {{p.x, p.y, z, 1.0f}, c, t};
}
template <>
TZQScreenVertex_T Vtx(const D3DXVECTOR2& p, float z, uint32_t c, const D3DXVECTOR2& t) {
  // No reciprocal w: the position still runs through the device's world, view and projection
  // transforms.
  return {{p.x, p.y, z}, c, t};
}
template <>
TZQScreenVertex_T3 Vtx(const D3DXVECTOR2& p, float z, uint32_t c, const D3DXVECTOR2& t) {
  // This type carries three texture coordinates, of which the third is set to 0.
  return {{p.x, p.y, z}, c, {t.x, t.y, 0.0f}};
}

D3DXVECTOR2 Pt(const TPoint& p) { return {float(p.X), float(p.Y)}; }

template <class V>
void Draw(TZQDirectX& ADX, D3DPRIMITIVETYPE AType, size_t ACount, const V* AVertices) {
  // ACount is a number of primitives and not of vertices: 5 vertices make 4 strip lines or 3 fan
  // triangles. The stride is taken from V, so the device's vertex format must describe the same
  // type. DrawPrimitiveUP is done with the memory when it returns, which is why callers can pass
  // local arrays.
  if (IDirect3DDevice9* d = ADX.D3DDevice(); d && ACount > 0)
    d->DrawPrimitiveUP(AType, uint32_t(ACount), AVertices, sizeof(V));
}

void SetFVF(TZQDirectX& ADX, uint32_t AFVF) {
  if (IDirect3DDevice9* d = ADX.D3DDevice()) d->SetFVF(AFVF);
}
void Cull(TZQDirectX& ADX, uint32_t AMode) {
  if (IDirect3DDevice9* d = ADX.D3DDevice()) d->SetRenderState(D3DRS_CULLMODE, AMode);
}
void CullOff(TZQDirectX& ADX) { Cull(ADX, D3DCULL_NONE); }
// Restores no earlier mode: it sets Direct3D's default of dropping counter-clockwise faces,
// whatever the caller had before.
void CullOn(TZQDirectX& ADX) { Cull(ADX, D3DCULL_CCW); }
void Unbind(TZQDirectX& ADX) {
  // Stage 0 stays empty afterwards, so a caller that goes on with textured shapes must bind its
  // texture again.
  if (IDirect3DDevice9* d = ADX.D3DDevice()) d->SetTexture(0, nullptr);
}

// The thick line's quad; false for coincident points.
template <class V>
bool ThickQuad(const D3DXVECTOR2& S, const D3DXVECTOR2& E, float AWidth, uint32_t AColor, float z,
               std::array<V, 4>& AQuad) {
  // From (0, 0) to (10, 0) with a width of 3: d is (10, 0), its quarter turn n0 is (0, 10), and
  // scaled to the width it is (0, 3). The corners are then (0, 3), (10, 3), (10, -3) and (0, -3),
  // so the band is twice AWidth across.
  const D3DXVECTOR2 d = Sub(E, S);
  const D3DXVECTOR2 n0{-d.y, d.x};
  const float len = std::hypot(n0.x, n0.y);
  // Also keeps the division below from a zero length; AQuad is left unset.
  if (len == 0) return false;
  const D3DXVECTOR2 n = Mul(n0, AWidth / len);
  AQuad = {Vtx<V>(Add(S, n), z, AColor, {0, 0}), Vtx<V>(Add(E, n), z, AColor, {1, 0}),
           Vtx<V>(Sub(E, n), z, AColor, {1, 1}), Vtx<V>(Sub(S, n), z, AColor, {0, 1})};
  return true;
}

// The closed outline of the vertices' positions in AColor at depth z.
template <class V>
std::vector<V> Outline(std::span<const V> AVertices, float z, uint32_t AColor) {
  // Needs at least one vertex, which the callers' tests for three ensure. Texture coordinates are
  // copied along.
  std::vector<V> out(AVertices.begin(), AVertices.end());
  out.push_back(AVertices[0]);
  // Runs after the closing vertex is added so that it gets the depth and colour too.
  for (V& v : out) v.Position.z = z, v.Color = AColor;
  return out;
}

template <class V>
std::vector<V> FromPoints(std::span<const TPoint> APoints, float z, uint32_t AColor) {
  std::vector<V> out;
  // The spare place is for the closing vertex that PointsOutline adds.
  out.reserve(APoints.size() + 1);
  for (const TPoint& p : APoints) out.push_back(Vtx<V>(Pt(p), z, AColor));
  return out;
}

template <class V>
void PointsOutline(TZQDirectX& ADX, std::span<const TPoint> APoints, uint32_t AColor) {
  std::vector<V> v = FromPoints<V>(APoints, ADX.DepthValue(), AColor);
  v.push_back(v[0]);
  Draw(ADX, D3DPT_LINESTRIP, APoints.size(), v.data());
}

template <class V>
void FilledVertices(TZQDirectX& ADX, std::span<const V> APoints, uint32_t ABorderColor, bool ARenderBorder) {
  // The filling uses the vertices' own depth and colour. The subtraction is unsigned and would
  // wrap for fewer than two vertices, so callers test the size first. As a fan from the first
  // vertex, it suits convex shapes.
  Draw(ADX, D3DPT_TRIANGLEFAN, APoints.size() - 2, APoints.data());
  if (!ARenderBorder) return;
  // The border would otherwise be coloured by the texture of the filling.
  Unbind(ADX);
  const std::vector<V> outline = Outline(APoints, ADX.DepthValue(), ABorderColor);
  Draw(ADX, D3DPT_LINESTRIP, APoints.size(), outline.data());
}

// A triangle list of the vertices the indices name; false when one names
// no point.
template <class V>
bool IndexedTriangles(std::span<const TPoint> APoints, std::span<const uint16_t> AIndices, float z,
                      uint32_t AColor, std::vector<V>& AOut) {
  if (APoints.size() < 3 || AIndices.size() < 3 || AIndices.size() % 3 != 0) return false;
  for (uint16_t i : AIndices) {
    // AOut can already hold some vertices at this point, so callers must drop it on false.
    if (i >= APoints.size()) return false;
    // Shared corners are written out again for each use, so {0, 1, 2, 0, 2, 3} gives six vertices
    // from four points.
    AOut.push_back(Vtx<V>(Pt(APoints[i]), z, AColor));
  }
  return true;
}

template <class V>
std::array<V, 4> Quad(const TZQDXRect& R, const std::array<D3DXVECTOR2, 4>& T,
                      const std::array<uint32_t, 4>& C, float z) {
  // The corners go clockwise from the top left, and T and C follow the same order. Drawn as a fan,
  // both triangles are clockwise on the screen and survive the usual culling; a rectangle with
  // left and right swapped does not.
  return {Vtx<V>(R.GetTopLeft(), z, C[0], T[0]), Vtx<V>(R.GetTopRight(), z, C[1], T[1]),
          Vtx<V>(R.GetBottomRight(), z, C[2], T[2]), Vtx<V>(R.GetBottomLeft(), z, C[3], T[3])};
}

constexpr std::array<D3DXVECTOR2, 4> kUnitTex{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
std::array<D3DXVECTOR2, 4> TexOf(const TZQDXRect& R) {
  return {R.GetTopLeft(), R.GetTopRight(), R.GetBottomRight(), R.GetBottomLeft()};
}
std::array<uint32_t, 4> Same(uint32_t c) { return {c, c, c, c}; }

// Rings of the rectangle outline: 4 lines per ring, each ring a pixel in.
template <class V>
std::vector<V> RectRings(const TZQDXRect& ARect, uint32_t AColor, uint8_t AWidth, float z) {
  const TRect r = ARect;
  int32_t left = r.Left, top = r.Top, right = r.Right, bottom = r.Bottom;
  // Right and bottom lie one past the last pixel, so (0, 0, 10, 10) is outlined from 0 to 9. An
  // empty side is left alone, since pulling it in would turn it inside out.
  if (left < right) --right;
  if (top < bottom) --bottom;
  std::vector<V> v;
  // Width 0 adds no vertices, and Draw then does nothing. With the rectangle above, width 2 gives
  // rings 0 to 9 and 1 to 8, 16 vertices in all.
  for (int k = 0; k < AWidth; ++k) {
    const D3DXVECTOR2 tl{float(left), float(top)}, tr{float(right), float(top)},
        br{float(right), float(bottom)}, bl{float(left), float(bottom)};
    for (const auto& p : {tl, tr, tr, br, br, bl, bl, tl}) v.push_back(Vtx<V>(p, z, AColor));
    ++left, ++top, --right, --bottom;
  }
  return v;
}

template <class V>
std::array<V, 3> AlphaLine(const D3DXVECTOR2& A, const D3DXVECTOR2& M, const D3DXVECTOR2& B, int32_t R,
                           int32_t G, int32_t Bl, int32_t Al, int32_t A1) {
  const auto pack = [&](int32_t a) {
    // Alpha 128, red 255, green 128 and blue 0 give 0x80FF8000. Nothing is masked, so a channel
    // must lie within 0 to 255: a blue of 256 would set the lowest bit of green.
    return (uint32_t(a) << 24) | (uint32_t(R) << 16) | (uint32_t(G) << 8) | uint32_t(Bl);
  };
  // Alpha lines lie at depth 0 and not at the device's depth value.
  return {Vtx<V>(A, 0.0f, pack(Al)), Vtx<V>(M, 0.0f, pack(A1)), Vtx<V>(B, 0.0f, pack(Al))};
}

// The alpha-graded line across ACenter (moved by AOfs across it): opaque A
// at both ends, A1 in the middle.
template <class V>
void DrawAlphaLine(TZQDirectX& ADX, bool AHorizontal, const TPoint& ACenter, int32_t ASize, int32_t AOfs,
                   int32_t R, int32_t G, int32_t B, int32_t A, int32_t A1) {
  // Centre (100, 50), size 20 and offset 3 give (80, 53), (100, 53) and (120, 53) when horizontal.
  const auto at = [&](int32_t along) {
    return AHorizontal ? D3DXVECTOR2{float(ACenter.X + along), float(ACenter.Y + AOfs)}
                       : D3DXVECTOR2{float(ACenter.X + AOfs), float(ACenter.Y + along)};
  };
  const auto v = AlphaLine<V>(at(-ASize), at(0), at(ASize), R, G, B, A, A1);
  // Three vertices are two strip lines. Neither vertex format nor texture is set here, so both
  // must be right beforehand.
  Draw(ADX, D3DPT_LINESTRIP, 2, v.data());
}

// The four edges of a rectangle as thin lines, in the order callers see.
template <class Line>
void RectOutline(const TZQDXRect& R, Line&& ALine) {
  // The corners are used as given, without the step inwards that RectRings makes.
  ALine(R.GetTopLeft(), R.GetBottomLeft());
  ALine(R.GetTopLeft(), R.GetTopRight());
  ALine(R.GetTopRight(), R.GetBottomRight());
  ALine(R.GetBottomRight(), R.GetBottomLeft());
}

// A circle of ASegment segments around APos; the last entry closes the rim.
template <class V>
bool SegmentCircle(std::vector<V> ACircle, const D3DXVECTOR2& APos, float ARadius, int32_t ASegment,
                   uint32_t AColor, float ADepth, std::vector<V>& AOut) {
  if (ASegment < 3) return false;
  AOut = std::move(ACircle);
  // The closing entry is left out here; DrawSegmentCircle fills it in before it is used.
  for (int32_t i = 0; i < ASegment; ++i) {
    V& v = AOut[size_t(i)];
    // The rim comes in with radius 1 around the origin: with a radius of 5 about (100, 50), point
    // (1, 0) lands on (105, 50).
    v.Position.x = v.Position.x * ARadius + APos.x;
    v.Position.y = v.Position.y * ARadius + APos.y;
    v.Position.z = ADepth;
    v.Color = AColor;
  }
  return true;
}

template <class V>
void DrawSegmentCircle(TZQDirectX& ADX, std::vector<V>& ACircle, int32_t ASegment, bool ANeedBorder,
                       uint32_t ABorderColor) {
  // The fan starts from a rim point, without a vertex in the centre: 20 segments need 18
  // triangles.
  Draw(ADX, D3DPT_TRIANGLEFAN, size_t(ASegment - 2), ACircle.data());
  if (!ANeedBorder) return;
  ACircle[size_t(ASegment)] = ACircle[0];
  for (V& v : ACircle) v.Color = ABorderColor;
  Draw(ADX, D3DPT_LINESTRIP, size_t(ASegment), ACircle.data());
}

// Five triangles over the seven arrow points. The first two fill the shaft 0-1-5-6 and the others
// the head 1-2-3-4-5, because the outline is not convex and a fan could spill over its edges.
constexpr uint16_t kArrowIndices[15] = {0, 6, 5, 0, 5, 1, 2, 1, 3, 3, 1, 5, 3, 5, 4};

}  // namespace

// ---------------------------------------------------------------- unit helpers

std::array<TZQScreenVertex, 4> InitQuadVertices(const TZQDXRect& Rect, const D3DXVECTOR2& Tex0,
                                                const D3DXVECTOR2& Tex1, const D3DXVECTOR2& Tex2,
                                                const D3DXVECTOR2& Tex3, uint32_t Color0, uint32_t Color1,
                                                uint32_t Color2, uint32_t Color3, float ADepth) {
  // Colour and texture arguments are numbered like the corners: 0 is top left, 1 top right, 2
  // bottom right, 3 bottom left.
  return Quad<TZQScreenVertex>(Rect, {Tex0, Tex1, Tex2, Tex3}, {Color0, Color1, Color2, Color3}, ADepth);
}

std::array<TZQScreenVertex_T, 4> InitQuadVertices_T(const TZQDXRect& Rect, const D3DXVECTOR2& Tex0,
                                                    const D3DXVECTOR2& Tex1, const D3DXVECTOR2& Tex2,
                                                    const D3DXVECTOR2& Tex3, uint32_t Color0, uint32_t Color1,
                                                    uint32_t Color2, uint32_t Color3, float ADepth) {
  return Quad<TZQScreenVertex_T>(Rect, {Tex0, Tex1, Tex2, Tex3}, {Color0, Color1, Color2, Color3}, ADepth);
}

TZQScreenVertex ScreenVertex(const D3DXVECTOR2& Position, const D3DXVECTOR2& Texture, uint32_t Color) {
  return Vtx<TZQScreenVertex>(Position, 0.0f, Color, Texture);
}

TZQScreenVertex_T ScreenVertex_T(const D3DXVECTOR2& Position, const D3DXVECTOR2& Texture, uint32_t Color) {
  return Vtx<TZQScreenVertex_T>(Position, 0.0f, Color, Texture);
}

D3DVIEWPORT9 ViewportFromRect(const TRect& ARect) {
  // Left and top must not be negative, since -1 would turn into 4294967295. The depth range is the
  // full 0 to 1.
  return D3DVIEWPORT9{uint32_t(ARect.Left),
                      uint32_t(ARect.Top),
                      uint32_t(ARect.Width()),
                      uint32_t(ARect.Height()),
                      0.0f,
                      1.0f};
}

HPALETTE CreateTwoColorPalette() {
  LOGPALETTE palette;
  palette.palVersion = 0x300;
  // Black and a red one step above it: hardly different to the eye, yet distinct entries.
  palette.palPalEntry = {PALETTEENTRY{0, 0, 0, 0}, PALETTEENTRY{1, 0, 0, 0}};
  // The caller owns the handle and frees it with DeleteObject.
  return CreatePalette(&palette);
}

// ---------------------------------------------------------------- lines and arrows

void TZQDirectX::RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color) {
  Unbind(*this);
  SetFVF(*this, kZQScreenVertexFVF);
  const TZQScreenVertex v[2] = {Vtx<TZQScreenVertex>(StartPoint, FDepthValue, Color),
                                Vtx<TZQScreenVertex>(EndPoint, FDepthValue, Color)};
  Draw(*this, D3DPT_LINELIST, 1, v);
}

void TZQDirectX::RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                            float Width) {
  // A zero width would give a quad without area, so the thin line is drawn instead.
  if (Width == 0) return RenderLine(StartPoint, EndPoint, Color);
  std::array<TZQScreenVertex, 4> quad;
  // Left before any state is changed, so coincident points have no side effect on the device.
  if (!ThickQuad(StartPoint, EndPoint, Width, Color, FDepthValue, quad)) return;
  // ThickQuad winds counter-clockwise on the screen for a positive width, so the usual culling
  // would drop it.
  CullOff(*this);
  SetFVF(*this, kZQScreenVertexFVF);
  Draw(*this, D3DPT_TRIANGLEFAN, 2, quad.data());
  CullOn(*this);
}

void TZQDirectX::RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                            uint32_t BorderColor, float Width) {
  std::array<TZQScreenVertex, 4> quad;
  if (!ThickQuad(StartPoint, EndPoint, Width, Color, FDepthValue, quad)) return;
  // A zero width has no fallback here: the quad folds up, and the border still traces the line in
  // BorderColor.
  RenderPolygon(std::span<const TZQScreenVertex>(quad), BorderColor, true);
}

template <class V>
void TZQDirectX::DrawArrow(std::span<const D3DXVECTOR2> AArrowPoints, uint32_t AColor,
                           uint32_t ABorderColor) {
  std::array<V, 8> v;
  // Reads seven points, which the callers must have made sure of.
  for (size_t i = 0; i < 7; ++i) v[i] = Vtx<V>(AArrowPoints[i], FDepthValue, AColor);
  v[7] = v[0];
  // The call names lowest index 0, 7 vertices and 5 triangles, matching the 15 entries of the
  // index table. The eighth vertex serves the outline alone.
  if (FD3DDevice)
    FD3DDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 7, 5, kArrowIndices, D3DFMT_INDEX16, v.data(),
                                       sizeof(V));
  for (V& x : v) x.Color = ABorderColor;
  Draw(*this, D3DPT_LINESTRIP, 7, v.data());
}

void TZQDirectX::RenderDirection(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                                 uint32_t BorderColor, float Width) {
  std::array<D3DXVECTOR2, 7> points;
  if (!CalcArrowPoints(StartPoint, EndPoint, Width, points)) return;
  SetFVF(*this, kZQScreenVertexFVF);
  DrawArrow<TZQScreenVertex>(points, Color, BorderColor);
}

void TZQDirectX::RenderArrow(std::span<const D3DXVECTOR2> AArrowPoints, uint32_t AColor,
                             uint32_t ABorderColor) {
  if (AArrowPoints.size() < 7) return;
  // The points come from the client and may wind either way.
  CullOff(*this);
  SetFVF(*this, kZQScreenVertexFVF);
  DrawArrow<TZQScreenVertex>(AArrowPoints, AColor, ABorderColor);
  CullOn(*this);
}

void TZQDirectX::RenderVector(const D3DXVECTOR2& Orig, const D3DXVECTOR2& Dir, uint32_t Color) {
  // Dir is an offset from Orig and not an end point: (10, 10) with (5, 0) ends at (15, 10).
  RenderLine(Orig, Add(Orig, Dir), Color);
}

// ---------------------------------------------------------------- rectangles

void TZQDirectX::RenderRect(const TZQDXRect& Rect, uint32_t Color, uint8_t Width) {
  Unbind(*this);
  SetFVF(*this, kZQScreenVertexFVF);
  const auto v = RectRings<TZQScreenVertex>(Rect, Color, Width, FDepthValue);
  Draw(*this, D3DPT_LINELIST, v.size() / 2, v.data());
}

void TZQDirectX::RenderRect(const TZQDXRect& Rect, uint32_t Color, bool ADisableAlpha) {
  // Both settings stay off after the call; a caller that needs alpha again must switch it on
  // itself.
  if (ADisableAlpha) {
    SetAlphaTest(false);
    SetAlphaBlend(false);
  }
  Unbind(*this);
  // A rectangle (0, 0, 10, 10) gets its right edge at 10, while the overload with a width puts it
  // at 9.
  RectOutline(Rect, [&](const D3DXVECTOR2& a, const D3DXVECTOR2& b) { RenderLine(a, b, Color); });
}

// ---------------------------------------------------------------- polygons

void TZQDirectX::RenderPolygon(std::span<const TPoint> APoints, uint32_t Color) {
  if (APoints.size() < 3) return;
  SetFVF(*this, kZQScreenVertexFVF);
  CullOff(*this);
  PointsOutline<TZQScreenVertex>(*this, APoints, Color);
  CullOn(*this);
}

void TZQDirectX::RenderEmptyPolygon(std::span<const TZQScreenVertex> APoints, uint32_t AColor) {
  if (APoints.size() < 3) return;
  // Sets neither vertex format nor culling; the format for TZQScreenVertex must be in place.
  const auto v = Outline(APoints, FDepthValue, AColor);
  Draw(*this, D3DPT_LINESTRIP, APoints.size(), v.data());
}

void TZQDirectX::RenderPolygon(std::span<const TZQScreenVertex> APoints, uint32_t BorderColor,
                               bool ARenderBorder) {
  if (APoints.size() < 3) return;
  SetFVF(*this, kZQScreenVertexFVF);
  CullOff(*this);
  // The filling keeps the depth and colour of the vertices, while the border takes FDepthValue and
  // BorderColor.
  Draw(*this, D3DPT_TRIANGLEFAN, APoints.size() - 2, APoints.data());
  if (!ARenderBorder) return;  // culling stays off, as callers have always had it
  SetTexture(-1);
  const auto v = Outline(APoints, FDepthValue, BorderColor);
  Draw(*this, D3DPT_LINESTRIP, APoints.size(), v.data());
  CullOn(*this);
}

void TZQDirectX::RenderFilledPolygon(std::span<const TPoint> APoints, uint32_t Color) {
  if (APoints.size() < 3) return;
  SetFVF(*this, kZQScreenVertexFVF);
  CullOff(*this);
  const auto v = FromPoints<TZQScreenVertex>(APoints, FDepthValue, Color);
  Draw(*this, D3DPT_TRIANGLEFAN, v.size() - 2, v.data());
  CullOn(*this);
}

void TZQDirectX::RenderTexturedPolygon(std::span<const TZQScreenVertex> APoints, uint32_t AColor) {
  if (APoints.size() < 3) return;
  SetFVF(*this, kZQScreenVertexFVF);
  CullOff(*this);
  std::vector<TZQScreenVertex> v(APoints.begin(), APoints.end());
  for (auto& x : v) x.Position.z = FDepthValue, x.Color = AColor;
  Draw(*this, D3DPT_TRIANGLEFAN, v.size() - 2, v.data());
  CullOn(*this);
}

void TZQDirectX::RenderColorFilledPolygon(std::span<const TPoint> APoints, std::span<const uint32_t> Color) {
  // One colour per point is the least; extra colours are ignored.
  if (APoints.size() < 3 || Color.size() < APoints.size()) return;
  SetFVF(*this, kZQScreenVertexFVF);
  CullOff(*this);
  auto v = FromPoints<TZQScreenVertex>(APoints, FDepthValue, 0);
  for (size_t i = 0; i < v.size(); ++i) v[i].Color = Color[i];
  Draw(*this, D3DPT_TRIANGLEFAN, v.size() - 2, v.data());
  CullOn(*this);
}

void TZQDirectX::RenderIndexedFilledPolygon(std::span<const TPoint> APoints,
                                            std::span<const uint16_t> AIndices, uint32_t Color) {
  std::vector<TZQScreenVertex> v;
  // Checked before the device state is touched, so refused indices leave no trace.
  if (!IndexedTriangles(APoints, AIndices, FDepthValue, Color, v)) return;
  SetFVF(*this, kZQScreenVertexFVF);
  CullOff(*this);
  Draw(*this, D3DPT_TRIANGLELIST, v.size() / 3, v.data());
  CullOn(*this);
}

// ---------------------------------------------------------------- textured quads

void TZQDirectX::RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color) {
  RenderTexturedRect(ScreenRect, Color, kUnitTex[0], kUnitTex[1], kUnitTex[2], kUnitTex[3]);
}

void TZQDirectX::RenderTexturedRect(const TZQDXRect& ScreenRect, std::span<const uint32_t> Colors) {
  if (Colors.size() < 4) return;
  const auto v =
      Quad<TZQScreenVertex>(ScreenRect, kUnitTex, {Colors[0], Colors[1], Colors[2], Colors[3]}, FDepthValue);
  // Culling is left as it was, since Quad's winding already suits the default mode.
  SetFVF(*this, kZQScreenVertexFVF);
  Draw(*this, D3DPT_TRIANGLEFAN, 2, v.data());
}

void TZQDirectX::RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color, const D3DXVECTOR2& Tex0,
                                    const D3DXVECTOR2& Tex1, const D3DXVECTOR2& Tex2,
                                    const D3DXVECTOR2& Tex3) {
  const auto v = Quad<TZQScreenVertex>(ScreenRect, {Tex0, Tex1, Tex2, Tex3}, Same(Color), FDepthValue);
  SetFVF(*this, kZQScreenVertexFVF);
  Draw(*this, D3DPT_TRIANGLEFAN, 2, v.data());
}

void TZQDirectX::RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color, const TZQDXRect& TexCoords) {
  // The corners of (0, 0) to (0.5, 1) pick the left half of the texture.
  const auto t = TexOf(TexCoords);
  RenderTexturedRect(ScreenRect, Color, t[0], t[1], t[2], t[3]);
}

// ---------------------------------------------------------------- circles

template <class V>
void TZQDirectX::CachedCircle(std::vector<V>& ACircle, TPoint& ACenter, const TPoint& APos, float ARadius,
                              uint32_t Color, float ADepthValue, bool AFill, bool ANeedBorder,
                              uint32_t ABorderColor) {
  // The rim has a fixed 20 points and one closing entry. It stays in the device object between
  // calls, so each call starts from the circle drawn last.
  constexpr size_t kRim = 20;
  const D3DXVECTOR2 c = Pt(ACenter);
  // A radius of 0 collapsed the rim onto the centre: start again from the
  // unit circle.
  bool collapsed = ACircle.size() < kRim + 1;
  // A rim point on the centre has no direction left, and scaling it would divide by zero.
  for (size_t i = 0; i < kRim && !collapsed; ++i)
    collapsed = std::hypot(ACircle[i].Position.x - c.x, ACircle[i].Position.y - c.y) == 0;
  if (collapsed) {
    // Decided at compile time, because the two functions return vectors of different vertex types
    // and only one can be assigned.
    if constexpr (std::is_same_v<V, TZQScreenVertex>)
      ACircle = MakeCircleVertices(int32_t(kRim));
    else
      ACircle = MakeCircleVertices_T(int32_t(kRim));
    // Moves the new circle from the origin to the old centre, where the loop below expects it.
    for (size_t i = 0; i < kRim; ++i) ACircle[i].Position.x += c.x, ACircle[i].Position.y += c.y;
  }
  const D3DXVECTOR2 move = Sub(Pt(APos), c);
  for (size_t i = 0; i < kRim; ++i) {
    V& v = ACircle[i];
    const float dx = v.Position.x - c.x, dy = v.Position.y - c.y;
    // The current distance is measured and not remembered: a point 10 from the centre with a
    // radius of 25 is scaled by 2.5. The move to the new centre is added afterwards.
    const float scale = ARadius / std::hypot(dx, dy);
    v.Position.x = c.x + dx * scale + move.x;
    v.Position.y = c.y + dy * scale + move.y;
    v.Position.z = ADepthValue;
    v.Color = Color;
  }
  CullOff(*this);
  // Untransformed circles are drawn in the vertex format the caller has set.
  if constexpr (std::is_same_v<V, TZQScreenVertex>) SetFVF(*this, kZQScreenVertexFVF);
  if (AFill) Draw(*this, D3DPT_TRIANGLEFAN, kRim - 2, ACircle.data());
  if (ANeedBorder) {
    // The closing entry is not moved by the loop, so it is copied from the first point each time
    // it is needed.
    ACircle[kRim] = ACircle[0];
    for (V& v : ACircle) v.Color = ABorderColor;
    Draw(*this, D3DPT_LINESTRIP, kRim, ACircle.data());
  }
  CullOn(*this);
  // Must match the position of the kept rim, or the next call would measure from the wrong centre.
  ACenter = APos;
}

void TZQDirectX::RenderCircle(const TPoint& APos, float ARadius, uint32_t Color, float ADepthValue,
                              bool ANeedBorder, uint32_t ABorderColor) {
  CachedCircle(FCircle, FCircleCenter, APos, ARadius, Color, ADepthValue, true, ANeedBorder, ABorderColor);
}

void TZQDirectX::RenderCircle(const TPoint& APos, float ARadius, int32_t ASegment, uint32_t AColor,
                              float ADepthValue, bool ANeedBorder, uint32_t ABorderColor) {
  std::vector<TZQScreenVertex> v;
  // The rim is built before SegmentCircle can refuse the count, so a negative one is raised to 0
  // first.
  if (!SegmentCircle(MakeCircleVertices(std::max(ASegment, 0)), Pt(APos), ARadius, ASegment, AColor,
                     ADepthValue, v))
    return;
  CullOff(*this);
  SetFVF(*this, kZQScreenVertexFVF);
  DrawSegmentCircle(*this, v, ASegment, ANeedBorder, ABorderColor);
  CullOn(*this);
}

void TZQDirectX::RenderCircleBorder(const TPoint& APos, float ARadius, uint32_t AColor) {
  // Drawn at depth 1, the far end of the usual range, and without filling. The kept rim is the one
  // RenderCircle uses.
  CachedCircle(FCircle, FCircleCenter, APos, ARadius, AColor, 1.0f, false, true, AColor);
}

void TZQDirectX::RenderHoriztalAlphaLine(const TPoint& ACenter, int32_t ASize, int32_t AYOfs, int32_t R,
                                         int32_t G, int32_t B, int32_t A, int32_t A1) {
  // The line runs along x, and AYOfs moves it along y.
  DrawAlphaLine<TZQScreenVertex>(*this, true, ACenter, ASize, AYOfs, R, G, B, A, A1);
}

void TZQDirectX::RenderVerticalAlphaLine(const TPoint& ACenter, int32_t ASize, int32_t AXOfs, int32_t R,
                                         int32_t G, int32_t B, int32_t A, int32_t A1) {
  DrawAlphaLine<TZQScreenVertex>(*this, false, ACenter, ASize, AXOfs, R, G, B, A, A1);
}

// ---------------------------------------------------------------- untransformed

void TZQDirectX::RenderLine_T(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color) {
  // From here on no method sets a vertex format, and the texture is cleared only before a
  // polygon's border; the caller must have set the format for the vertex type used.
  const TZQScreenVertex_T v[2] = {Vtx<TZQScreenVertex_T>(StartPoint, FDepthValue, Color),
                                  Vtx<TZQScreenVertex_T>(EndPoint, FDepthValue, Color)};
  Draw(*this, D3DPT_LINELIST, 1, v);
}

void TZQDirectX::RenderLine_T(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                              float Width) {
  if (Width == 0) return RenderLine_T(StartPoint, EndPoint, Color);
  std::array<TZQScreenVertex_T, 4> quad;
  if (!ThickQuad(StartPoint, EndPoint, Width, Color, FDepthValue, quad)) return;
  // Culling is left to the caller, since the transform decides which way the quad appears to wind.
  Draw(*this, D3DPT_TRIANGLEFAN, 2, quad.data());
}

void TZQDirectX::RenderLine_T(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                              uint32_t BorderColor, float Width) {
  std::array<TZQScreenVertex_T, 4> quad;
  if (!ThickQuad(StartPoint, EndPoint, Width, Color, FDepthValue, quad)) return;
  RenderPolygon_T(std::span<const TZQScreenVertex_T>(quad), BorderColor, true);
}

void TZQDirectX::RenderLine_T3(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color) {
  const TZQScreenVertex_T3 v[2] = {Vtx<TZQScreenVertex_T3>(StartPoint, FDepthValue, Color),
                                   Vtx<TZQScreenVertex_T3>(EndPoint, FDepthValue, Color)};
  // These vertices are larger than the _T ones by a texture coordinate, so they need a vertex
  // format of their own.
  Draw(*this, D3DPT_LINELIST, 1, v);
}

void TZQDirectX::RenderDirection_T(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                                   uint32_t BorderColor, float Width) {
  std::array<D3DXVECTOR2, 7> points;
  if (!CalcArrowPoints(StartPoint, EndPoint, Width, points)) return;
  DrawArrow<TZQScreenVertex_T>(points, Color, BorderColor);
}

void TZQDirectX::RenderArrow_T(std::span<const D3DXVECTOR2> AArrowPoints, uint32_t AColor,
                               uint32_t ABorderColor) {
  if (AArrowPoints.size() < 7) return;
  // The call ends with counter-clockwise culling even if the caller had it off.
  CullOff(*this);
  DrawArrow<TZQScreenVertex_T>(AArrowPoints, AColor, ABorderColor);
  CullOn(*this);
}

void TZQDirectX::RenderRect_T(const TZQDXRect& Rect, uint32_t Color, uint8_t Width) {
  // Rings are a world unit apart, so on the screen their distance depends on the transform.
  const auto v = RectRings<TZQScreenVertex_T>(Rect, Color, Width, FDepthValue);
  Draw(*this, D3DPT_LINELIST, v.size() / 2, v.data());
}

void TZQDirectX::RenderRect_T(const TZQDXRect& Rect, uint32_t Color, bool ADisableAlpha) {
  if (ADisableAlpha) {
    SetAlphaTest(false);
    SetAlphaBlend(false);
  }
  RectOutline(Rect, [&](const D3DXVECTOR2& a, const D3DXVECTOR2& b) { RenderLine_T(a, b, Color); });
}

void TZQDirectX::RenderRect_T3(const TZQDXRect& Rect, uint32_t Color, bool ADisableAlpha) {
  if (ADisableAlpha) {
    SetAlphaTest(false);
    SetAlphaBlend(false);
  }
  RectOutline(Rect, [&](const D3DXVECTOR2& a, const D3DXVECTOR2& b) { RenderLine_T3(a, b, Color); });
}

void TZQDirectX::RenderPolygon_T(std::span<const TPoint> APoints, uint32_t Color) {
  if (APoints.size() < 3) return;
  PointsOutline<TZQScreenVertex_T>(*this, APoints, Color);
}

void TZQDirectX::RenderPolygon_T(std::span<const TZQScreenVertex_T> APoints, uint32_t BorderColor,
                                 bool ARenderBorder) {
  if (APoints.size() < 3) return;
  // The size test above is what FilledVertices relies on for its subtraction.
  FilledVertices(*this, APoints, BorderColor, ARenderBorder);
}

void TZQDirectX::RenderPolygon_T3(std::span<const TZQScreenVertex_T3> APoints, uint32_t BorderColor,
                                  bool ARenderBorder) {
  if (APoints.size() < 3) return;
  FilledVertices(*this, APoints, BorderColor, ARenderBorder);
}

void TZQDirectX::RenderFilledPolygon_T(std::span<const TPoint> APoints, uint32_t Color) {
  if (APoints.size() < 3) return;
  const auto v = FromPoints<TZQScreenVertex_T>(APoints, FDepthValue, Color);
  Draw(*this, D3DPT_TRIANGLEFAN, v.size() - 2, v.data());
}

void TZQDirectX::RenderIndexedFilledPolygon_T(std::span<const TPoint> APoints,
                                              std::span<const uint16_t> AIndices, uint32_t Color) {
  std::vector<TZQScreenVertex_T> v;
  if (!IndexedTriangles(APoints, AIndices, FDepthValue, Color, v)) return;
  Draw(*this, D3DPT_TRIANGLELIST, v.size() / 3, v.data());
}

void TZQDirectX::RenderTexturedPolygon_T(std::span<const TZQScreenVertex_T> APoints, uint32_t AColor,
                                         bool ABorder, uint32_t ABorderColor) {
  if (APoints.size() < 3) return;
  std::vector<TZQScreenVertex_T> v(APoints.begin(), APoints.end());
  for (auto& x : v) x.Position.z = FDepthValue, x.Color = AColor;
  Draw(*this, D3DPT_TRIANGLEFAN, v.size() - 2, v.data());
  if (!ABorder) return;
  Unbind(*this);
  // Built from the changed copy; the added closing vertex is what lets v.size() lines be drawn.
  const auto outline = Outline(std::span<const TZQScreenVertex_T>(v), FDepthValue, ABorderColor);
  Draw(*this, D3DPT_LINESTRIP, v.size(), outline.data());
}

void TZQDirectX::RenderTexturedRect_T(const TZQDXRect& ScreenRect, uint32_t Color) {
  RenderTexturedRect_T(ScreenRect, Color, kUnitTex[0], kUnitTex[1], kUnitTex[2], kUnitTex[3]);
}

void TZQDirectX::RenderTexturedRect_T(const TZQDXRect& ScreenRect, std::span<const uint32_t> Colors) {
  if (Colors.size() < 4) return;
  const auto v = Quad<TZQScreenVertex_T>(ScreenRect, kUnitTex, {Colors[0], Colors[1], Colors[2], Colors[3]},
                                         FDepthValue);
  Draw(*this, D3DPT_TRIANGLEFAN, 2, v.data());
}

void TZQDirectX::RenderTexturedRect_T(const TZQDXRect& ScreenRect, uint32_t Color, const D3DXVECTOR2& Tex0,
                                      const D3DXVECTOR2& Tex1, const D3DXVECTOR2& Tex2,
                                      const D3DXVECTOR2& Tex3) {
  const auto v = Quad<TZQScreenVertex_T>(ScreenRect, {Tex0, Tex1, Tex2, Tex3}, Same(Color), FDepthValue);
  Draw(*this, D3DPT_TRIANGLEFAN, 2, v.data());
}

void TZQDirectX::RenderTexturedRect_T(const TZQDXRect& ScreenRect, uint32_t Color,
                                      const TZQDXRect& TexCoords) {
  const auto t = TexOf(TexCoords);
  RenderTexturedRect_T(ScreenRect, Color, t[0], t[1], t[2], t[3]);
}

void TZQDirectX::RenderCircle_T(const TPoint& APos, float ARadius, uint32_t Color, float ADepthValue,
                                bool ANeedBorder, uint32_t ABorderColor) {
  // FCircleM and FCircleCenterM belong together and are apart from the screen-space pair, so each
  // kind keeps its own last position. This call switches culling off and then to
  // counter-clockwise, which the version with a segment count does not.
  CachedCircle(FCircleM, FCircleCenterM, APos, ARadius, Color, ADepthValue, true, ANeedBorder, ABorderColor);
}

void TZQDirectX::RenderCircle_T(const TPoint& APos, float ARadius, int32_t ASegment, uint32_t AColor,
                                float ADepthValue, bool ANeedBorder, uint32_t ABorderColor) {
  std::vector<TZQScreenVertex_T> v;
  if (SegmentCircle(MakeCircleVertices_T(std::max(ASegment, 0)), Pt(APos), ARadius, ASegment, AColor,
                    ADepthValue, v))
    DrawSegmentCircle(*this, v, ASegment, ANeedBorder, ABorderColor);
}

void TZQDirectX::RenderCircle_T3(const D3DXVECTOR2& APos, float ARadius, int32_t ASegment, uint32_t AColor,
                                 float ADepthValue, bool ANeedBorder, uint32_t ABorderColor) {
  std::vector<TZQScreenVertex_T3> v;
  // Takes a float centre, so the circle can lie between whole coordinates.
  if (SegmentCircle(MakeCircleVertices_T3(std::max(ASegment, 0)), APos, ARadius, ASegment, AColor,
                    ADepthValue, v))
    DrawSegmentCircle(*this, v, ASegment, ANeedBorder, ABorderColor);
}

void TZQDirectX::RenderHoriztalAlphaLine_T(const TPoint& ACenter, int32_t ASize, int32_t AYOfs, int32_t R,
                                           int32_t G, int32_t B, int32_t A, int32_t A1) {
  // ASize and AYOfs are in world units here, and the depth is 0 whatever FDepthValue holds.
  DrawAlphaLine<TZQScreenVertex_T>(*this, true, ACenter, ASize, AYOfs, R, G, B, A, A1);
}

void TZQDirectX::RenderVerticalAlphaLine_T(const TPoint& ACenter, int32_t ASize, int32_t AXOfs, int32_t R,
                                           int32_t G, int32_t B, int32_t A, int32_t A1) {
  DrawAlphaLine<TZQScreenVertex_T>(*this, false, ACenter, ASize, AXOfs, R, G, B, A, A1);
}

}  // namespace duzudora
