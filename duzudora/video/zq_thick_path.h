#pragma once
// Tessellation of a thick polyline: the path points (straight or smoothed by
// Catmull-Rom), the band of two triangles per segment with joins that do not
// twist at sharp turns, and the border lines; and the scan conversion of the
// band into a TZQMemImage. Drawing on a device is the renderer's.
#include <cstdint>
#include <span>
#include <vector>

#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/video/zq_mem_image.h"

namespace duzudora {

struct TZQPathVertex {
  D3DXVECTOR2 Pos;
  uint32_t Color = 0;
};

struct TZQThickPathGeometry {
  // Three vertices per triangle (a triangle list).
  std::vector<TZQPathVertex> Triangles;
  // Two vertices per line (a line list); only with a border colour.
  std::vector<TZQPathVertex> BorderLines;
  int32_t TriangleCount() const { return int32_t(Triangles.size() / 3); }
  int32_t BorderLineCount() const { return int32_t(BorderLines.size() / 2); }
};

// The points the band follows; fewer than 2 input points give none.
std::vector<D3DXVECTOR2> ThickPathPoints(bool ASmooth, std::span<const D3DXVECTOR2> APoints);

// The band of half width AHalfWidth along the path of APoints. Segment m of
// the path takes AColors[m], or AColors[0] when AColors is shorter.
TZQThickPathGeometry TessellateThickPath(float AHalfWidth, bool ASmooth, std::span<const D3DXVECTOR2> APoints,
                                         std::span<const uint32_t> AColors, uint32_t ABorderColor);

// Scan-converts the triangles of negative winding into layer 0: each covered
// cell counted, or set to 1 in a binary map. Cells outside stay untouched.
void FillTrianglesIntoMemImage(std::span<const TZQPathVertex> ATriangles, TZQMemImage& AMemImage);

// The memory-map output of a thick path.
void DrawThickPath(float AHalfWidth, bool ASmooth, std::span<const D3DXVECTOR2> APoints,
                   std::span<const uint32_t> AColors, TZQMemImage& AMemImage);

}  // namespace duzudora
