#pragma once
// The outlines the overlays and the geometry editor draw with: direction
// arrows, the perspective area arrow, the wedges that mark a path's
// direction, and thick paths drawn on a device.
#include <cstdint>
#include <span>

#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_mem_image.h"
#include "duzudora/video/zq_thick_path.h"

namespace duzudora {

// The 7 outline points of an arrow from StartPoint to EndPoint with a shaft
// AWidth wide and a head 3 x AWidth long and wide; false for a length below
// 0.001 or fewer than 7 entries.
bool CalcArrowPoints(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, float AWidth,
                     std::span<D3DXVECTOR2> APoints);
// The outline of an arrow across a four-cornered area; point 3 is the
// caller's. False when the second side line does not cross the head line, or
// for fewer than 4 area points or 7 entries.
bool CalcAreaArrowPoints(std::span<const D3DXVECTOR2> AArea, const D3DXVECTOR2& AStart,
                         const D3DXVECTOR2& AEnd, std::span<D3DXVECTOR2> APoints);
// A triangle from P0 towards P1 whose half base is AWidth / 2 times the
// length of P0 P1; opaque in AColor's red, green and blue.
bool CalcWedgeVertices(const D3DXVECTOR2& P0, const D3DXVECTOR2& P1, double AWidth, uint32_t AColor,
                       uint32_t AUnused, TZQScreenVertexList& AVertices);

// A thick path into AMemImage when one is given, else on the device (with
// direction marks every 60 pixels when asked). No colours: nothing is drawn.
void DrawThickPath(TZQDirectX* ADirectX, float AHalfWidth, bool ASmooth, std::span<const D3DXVECTOR2> APoints,
                   std::span<const uint32_t> AColors, TZQMemImage* AMemImage, uint32_t ABorderColor,
                   bool AShowDirection);
// The same with untransformed vertices, no direction marks, and the
// texture and vertex format left to the caller.
void DrawThickPath_T(TZQDirectX* ADirectX, float AHalfWidth, bool ASmooth,
                     std::span<const D3DXVECTOR2> APoints, std::span<const uint32_t> AColors,
                     TZQMemImage* AMemImage, uint32_t ABorderColor);
void RenderPolygonPath(TZQDirectX* ADirectX, float AWidth, bool AConvertToSpline,
                       std::span<const D3DXVECTOR2> AScreenPath, uint32_t AColor, TZQMemImage* AImage,
                       uint32_t ABorderColor, bool AShowDirection);
void RenderPolygonPath_T(TZQDirectX* ADirectX, float AWidth, bool AConvertToSpline,
                         std::span<const D3DXVECTOR2> AScreenPath, uint32_t AColor, TZQMemImage* AImage,
                         uint32_t ABorderColor);

}  // namespace duzudora
