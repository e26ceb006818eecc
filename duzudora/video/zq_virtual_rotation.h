#pragma once
// The turning of detector points with a picture delivered turned by a quarter
// turn: every coordinate, x and y alike, converted between virtual and pixel
// units at one width. The overlays turn their zones with it and the paper its
// polygons, so it sits below both.
#include <cstdint>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_image.h"

namespace duzudora {

// The zones of a detector: polygons of points in virtual coordinates.
using TZQMask = std::vector<std::vector<TPoint>>;

// AOldWidth: pixel width of the picture the point was made for; ANewWidth:
// that of the turned picture. rt0 and rt180 change nothing, and nor does a
// width of 0 or below (the conversion back would divide by it).
void RotateVirtualPoint(int32_t& X, int32_t& Y, TZQRotationType ARotation, int32_t ANewWidth,
                        int32_t AOldWidth);
// x0, y0, x1, y1, ...; a trailing odd value is left alone.
void RotateVirtualPoints(TInt16Array& APoints, TZQRotationType ARotation, int32_t ANewWidth,
                         int32_t AOldWidth);
void RotateMask(TZQMask& AMask, TZQRotationType ARotation, int32_t ANewWidth, int32_t AOldWidth);

}  // namespace duzudora
