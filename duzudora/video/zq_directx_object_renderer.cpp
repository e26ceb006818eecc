/*
 * Passes drawing calls on to a TZQDirectX, so a client can hold one renderer pointer and change
 * the kind of primitive by changing the object. The base class calls the plain primitives and the
 * transformed class their _T twins with the same arguments; one polygon overload converts its
 * vertices first. Neither class keeps drawing state: texture, alpha, culling and vertex format
 * live on the device and carry over from call to call. Many plain primitives set their own vertex
 * format, while the _T primitives of TZQDirectX leave it to the client, who calls SetFVF before
 * drawing with them.
 */
#include "duzudora/video/zq_directx_object_renderer.h"

#include <vector>

#include "duzudora/video/zq_display_paths.h"

namespace duzudora {

// Needed before the alpha lines, which set no format themselves. Does nothing while there is no
// Direct3D device, but FDirectX itself must be set.
void TZQDirectXObjectRenderer::SetFVF() {
  if (IDirect3DDevice9* d = FDirectX->D3DDevice()) d->SetFVF(kZQScreenVertexFVF);
}
// Clears texture stage 0 first, and the stage stays cleared for whatever is drawn next.
void TZQDirectXObjectRenderer::RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint,
                                          uint32_t Color) {
  FDirectX->RenderLine(StartPoint, EndPoint, Color);
}
// Width reaches out to each side of the line, so 3 gives a band 6 across; 0 falls back to the thin
// line.
void TZQDirectXObjectRenderer::RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint,
                                          uint32_t Color, float Width) {
  FDirectX->RenderLine(StartPoint, EndPoint, Color, Width);
}
// Equal start and end points draw nothing, as no direction can be found for the band's sides.
void TZQDirectXObjectRenderer::RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint,
                                          uint32_t Color, uint32_t BorderColor, float Width) {
  FDirectX->RenderLine(StartPoint, EndPoint, Color, BorderColor, Width);
}
// Only the closed outline is drawn; fewer than three points draw nothing.
void TZQDirectXObjectRenderer::RenderPolygon(std::span<const TPoint> APoints, uint32_t Color) {
  FDirectX->RenderPolygon(APoints, Color);
}
// Without the border the device is left with culling off; with it, culling ends up
// counter-clockwise.
void TZQDirectXObjectRenderer::RenderPolygon(std::span<const TZQScreenVertex> APoints, uint32_t BorderColor,
                                             bool ARenderBorder) {
  FDirectX->RenderPolygon(APoints, BorderColor, ARenderBorder);
}
// The points are filled as a fan from the first one, so the shape should be convex.
void TZQDirectXObjectRenderer::RenderFilledPolygon(std::span<const TPoint> APoints, uint32_t Color) {
  FDirectX->RenderFilledPolygon(APoints, Color);
}
// Three indices make a triangle. A count that is no multiple of three, or an index past the
// points, drops the whole call.
void TZQDirectXObjectRenderer::RenderIndexedFilledPolygon(std::span<const TPoint> APoints,
                                                          std::span<const uint16_t> AIndices,
                                                          uint32_t Color) {
  FDirectX->RenderIndexedFilledPolygon(APoints, AIndices, Color);
}
// A Width of 2 draws two nested outlines, the second one pixel inside the first.
void TZQDirectXObjectRenderer::RenderRect(const TZQDXRect& Rect, uint32_t Color, uint8_t Width) {
  FDirectX->RenderRect(Rect, Color, Width);
}
// With ADisableAlpha the alpha test and blending are switched off and not switched back on
// afterwards.
void TZQDirectXObjectRenderer::RenderRect(const TZQDXRect& Rect, uint32_t Color, bool ADisableAlpha) {
  FDirectX->RenderRect(Rect, Color, ADisableAlpha);
}
// Stretches the whole of the bound texture over the rectangle; binding it is the client's part.
void TZQDirectXObjectRenderer::RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color) {
  FDirectX->RenderTexturedRect(ScreenRect, Color);
}
// Colours go clockwise from the top left corner. Fewer than four draw nothing, and further ones
// are ignored.
void TZQDirectXObjectRenderer::RenderTexturedRect(const TZQDXRect& ScreenRect,
                                                  std::span<const uint32_t> Colors) {
  FDirectX->RenderTexturedRect(ScreenRect, Colors);
}
void TZQDirectXObjectRenderer::RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color,
                                                  const D3DXVECTOR2& Tex0, const D3DXVECTOR2& Tex1,
                                                  const D3DXVECTOR2& Tex2, const D3DXVECTOR2& Tex3) {
  FDirectX->RenderTexturedRect(ScreenRect, Color, Tex0, Tex1, Tex2, Tex3);
}
void TZQDirectXObjectRenderer::RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color,
                                                  const TZQDXRect& TexCoords) {
  FDirectX->RenderTexturedRect(ScreenRect, Color, TexCoords);
}
// Uses a rim of 20 points that the device object keeps between calls and moves and scales to fit,
// so large circles show their corners.
void TZQDirectXObjectRenderer::RenderCircle(const TPoint& APos, float ARadius, uint32_t Color,
                                            float ADepthValue, bool ANeedBorder, uint32_t ABorderColor) {
  FDirectX->RenderCircle(APos, ARadius, Color, ADepthValue, ANeedBorder, ABorderColor);
}
// Builds a new rim on each call; fewer than three segments draw nothing.
void TZQDirectXObjectRenderer::RenderCircle(const TPoint& APos, float ARadius, int32_t ASegment,
                                            uint32_t AColor, float ADepthValue, bool ANeedBorder,
                                            uint32_t ABorderColor) {
  FDirectX->RenderCircle(APos, ARadius, ASegment, AColor, ADepthValue, ANeedBorder, ABorderColor);
}
// ASize is the reach to each side of the centre, so the line is twice as long. The channels must
// stay within 0 to 255, since they are shifted into one colour without masking.
void TZQDirectXObjectRenderer::RenderVerticalAlphaLine(const TPoint& ACenter, int32_t ASize, int32_t AXOfs,
                                                       int32_t R, int32_t G, int32_t B, int32_t A,
                                                       int32_t A1) {
  FDirectX->RenderVerticalAlphaLine(ACenter, ASize, AXOfs, R, G, B, A, A1);
}
void TZQDirectXObjectRenderer::RenderHoriztalAlphaLine(const TPoint& ACenter, int32_t ASize, int32_t AYOfs,
                                                       int32_t R, int32_t G, int32_t B, int32_t A,
                                                       int32_t A1) {
  FDirectX->RenderHoriztalAlphaLine(ACenter, ASize, AYOfs, R, G, B, A, A1);
}
// The arrow's seven points are worked out from the two ends and the width; when that fails nothing
// is drawn.
void TZQDirectXObjectRenderer::RenderDirection(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint,
                                               uint32_t Color, uint32_t BorderColor, float Width) {
  FDirectX->RenderDirection(StartPoint, EndPoint, Color, BorderColor, Width);
}
void TZQDirectXObjectRenderer::RenderArrow(std::span<const D3DXVECTOR2> AArrowPoints, uint32_t AColor,
                                           uint32_t ABorderColor) {
  FDirectX->RenderArrow(AArrowPoints, AColor, ABorderColor);
}
void TZQDirectXObjectRenderer::RenderPolygonPathColor(TZQDirectX* ADirectX, float AWidth,
                                                      bool AConvertToSpline,
                                                      std::span<const D3DXVECTOR2> AScreenPath,
                                                      std::span<const uint32_t> AColors, TZQMemImage* AImage,
                                                      uint32_t ABorderColor) {
  DrawThickPath(ADirectX, AWidth, AConvertToSpline, AScreenPath, AColors, AImage, ABorderColor, false);
}
void TZQDirectXObjectRenderer::RenderPolygonPath(TZQDirectX* ADirectX, float AWidth, bool AConvertToSpline,
                                                 std::span<const D3DXVECTOR2> AScreenPath, uint32_t AColor,
                                                 TZQMemImage* AImage, uint32_t ABorderColor) {
  // The qualified name is needed: inside the class, RenderPolygonPath alone would find the member,
  // which hides the free function.
  duzudora::RenderPolygonPath(ADirectX, AWidth, AConvertToSpline, AScreenPath, AColor, AImage, ABorderColor,
                              false);
}

// ---------------------------------------------------------------- transformed

void TZQDirectXTransformedRenderer::SetFVF() {
  // The _T primitives send their vertices in whatever format the device has at that moment, so
  // this must be called again after a screen-space primitive has changed it.
  if (IDirect3DDevice9* d = FDirectX->D3DDevice()) d->SetFVF(kZQScreenVertexFVF_T);
}
// Unlike the base version this leaves the texture bound, so a client that wants plain colour
// clears it first.
void TZQDirectXTransformedRenderer::RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint,
                                               uint32_t Color) {
  FDirectX->RenderLine_T(StartPoint, EndPoint, Color);
}
// The band's width is in world units and is scaled by the client's transform along with its
// length.
void TZQDirectXTransformedRenderer::RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint,
                                               uint32_t Color, float Width) {
  FDirectX->RenderLine_T(StartPoint, EndPoint, Color, Width);
}
void TZQDirectXTransformedRenderer::RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint,
                                               uint32_t Color, uint32_t BorderColor, float Width) {
  FDirectX->RenderLine_T(StartPoint, EndPoint, Color, BorderColor, Width);
}
void TZQDirectXTransformedRenderer::RenderPolygon(std::span<const TPoint> APoints, uint32_t Color) {
  FDirectX->RenderPolygon_T(APoints, Color);
}
void TZQDirectXTransformedRenderer::RenderPolygon(std::span<const TZQScreenVertex> APoints,
                                                  uint32_t BorderColor, bool ARenderBorder) {
  std::vector<TZQScreenVertex_T> v;
  v.reserve(APoints.size());
  // The fourth position component only serves screen-space vertices, so each vertex is rebuilt
  // without it: (10, 20, 0.5, 1) becomes (10, 20, 0.5). Colour and texture coordinates are kept.
  for (const auto& p : APoints) v.push_back({{p.Position.x, p.Position.y, p.Position.z}, p.Color, p.Texture});
  // Fewer than three vertices are turned away there, so an empty span needs no check here.
  FDirectX->RenderPolygon_T(std::span<const TZQScreenVertex_T>(v), BorderColor, ARenderBorder);
}
void TZQDirectXTransformedRenderer::RenderFilledPolygon(std::span<const TPoint> APoints, uint32_t Color) {
  FDirectX->RenderFilledPolygon_T(APoints, Color);
}
void TZQDirectXTransformedRenderer::RenderIndexedFilledPolygon(std::span<const TPoint> APoints,
                                                               std::span<const uint16_t> AIndices,
                                                               uint32_t Color) {
  FDirectX->RenderIndexedFilledPolygon_T(APoints, AIndices, Color);
}
void TZQDirectXTransformedRenderer::RenderRect(const TZQDXRect& Rect, uint32_t Color, uint8_t Width) {
  FDirectX->RenderRect_T(Rect, Color, Width);
}
void TZQDirectXTransformedRenderer::RenderRect(const TZQDXRect& Rect, uint32_t Color, bool ADisableAlpha) {
  FDirectX->RenderRect_T(Rect, Color, ADisableAlpha);
}
void TZQDirectXTransformedRenderer::RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color) {
  FDirectX->RenderTexturedRect_T(ScreenRect, Color);
}
void TZQDirectXTransformedRenderer::RenderTexturedRect(const TZQDXRect& ScreenRect,
                                                       std::span<const uint32_t> Colors) {
  FDirectX->RenderTexturedRect_T(ScreenRect, Colors);
}
void TZQDirectXTransformedRenderer::RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color,
                                                       const D3DXVECTOR2& Tex0, const D3DXVECTOR2& Tex1,
                                                       const D3DXVECTOR2& Tex2, const D3DXVECTOR2& Tex3) {
  FDirectX->RenderTexturedRect_T(ScreenRect, Color, Tex0, Tex1, Tex2, Tex3);
}
void TZQDirectXTransformedRenderer::RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color,
                                                       const TZQDXRect& TexCoords) {
  FDirectX->RenderTexturedRect_T(ScreenRect, Color, TexCoords);
}
// The rim kept for this kind is separate from the screen-space one, so mixing both renderers on
// one device disturbs neither.
void TZQDirectXTransformedRenderer::RenderCircle(const TPoint& APos, float ARadius, uint32_t Color,
                                                 float ADepthValue, bool ANeedBorder, uint32_t ABorderColor) {
  FDirectX->RenderCircle_T(APos, ARadius, Color, ADepthValue, ANeedBorder, ABorderColor);
}
// Changes no culling state, so the winding must suit the client's transform.
void TZQDirectXTransformedRenderer::RenderCircle(const TPoint& APos, float ARadius, int32_t ASegment,
                                                 uint32_t AColor, float ADepthValue, bool ANeedBorder,
                                                 uint32_t ABorderColor) {
  FDirectX->RenderCircle_T(APos, ARadius, ASegment, AColor, ADepthValue, ANeedBorder, ABorderColor);
}
void TZQDirectXTransformedRenderer::RenderVerticalAlphaLine(const TPoint& ACenter, int32_t ASize,
                                                            int32_t AXOfs, int32_t R, int32_t G, int32_t B,
                                                            int32_t A, int32_t A1) {
  FDirectX->RenderVerticalAlphaLine_T(ACenter, ASize, AXOfs, R, G, B, A, A1);
}
void TZQDirectXTransformedRenderer::RenderHoriztalAlphaLine(const TPoint& ACenter, int32_t ASize,
                                                            int32_t AYOfs, int32_t R, int32_t G, int32_t B,
                                                            int32_t A, int32_t A1) {
  FDirectX->RenderHoriztalAlphaLine_T(ACenter, ASize, AYOfs, R, G, B, A, A1);
}
void TZQDirectXTransformedRenderer::RenderDirection(const D3DXVECTOR2& StartPoint,
                                                    const D3DXVECTOR2& EndPoint, uint32_t Color,
                                                    uint32_t BorderColor, float Width) {
  FDirectX->RenderDirection_T(StartPoint, EndPoint, Color, BorderColor, Width);
}
// Turns culling off for the arrow and leaves it counter-clockwise afterwards.
void TZQDirectXTransformedRenderer::RenderArrow(std::span<const D3DXVECTOR2> AArrowPoints, uint32_t AColor,
                                                uint32_t ABorderColor) {
  FDirectX->RenderArrow_T(AArrowPoints, AColor, ABorderColor);
}
void TZQDirectXTransformedRenderer::RenderPolygonPathColor(TZQDirectX* ADirectX, float AWidth,
                                                           bool AConvertToSpline,
                                                           std::span<const D3DXVECTOR2> AScreenPath,
                                                           std::span<const uint32_t> AColors,
                                                           TZQMemImage* AImage, uint32_t ABorderColor) {
  DrawThickPath_T(ADirectX, AWidth, AConvertToSpline, AScreenPath, AColors, AImage, ABorderColor);
}
void TZQDirectXTransformedRenderer::RenderPolygonPath(TZQDirectX* ADirectX, float AWidth,
                                                      bool AConvertToSpline,
                                                      std::span<const D3DXVECTOR2> AScreenPath,
                                                      uint32_t AColor, TZQMemImage* AImage,
                                                      uint32_t ABorderColor) {
  RenderPolygonPath_T(ADirectX, AWidth, AConvertToSpline, AScreenPath, AColor, AImage, ABorderColor);
}

}  // namespace duzudora
