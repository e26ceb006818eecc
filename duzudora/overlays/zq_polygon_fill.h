#pragma once
// Scan-line polygon fill for pictures in memory: the spans of a polygon on
// one row by the even-odd rule, and black fills of 32-bit RGB images and
// YUV 4:2:0 planar frames. The region is half-open: a polygon's top row and
// the leftmost pixel of a span are filled, its bottom row and the pixel at a
// span's right crossing are not. Points are pixels.
#include <cstdint>
#include <span>
#include <vector>

#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_image.h"

struct AVFrame;

namespace duzudora {

#pragma pack(push, 1)
// Pixels Start .. Start + Count - 1 of a row.
struct TRange {
  int32_t Start;
  uint16_t Count;
};
#pragma pack(pop)
static_assert(sizeof(TRange) == 6);
using TRangeList = std::vector<TRange>;

// Smallest x and y, largest x and y plus 1 (held at 2147483647); (0, 0, 1,
// 1) for no points.
TRect GetPolygonBounds(std::span<const TPoint> APoints);
// The row's spans left to right. A span longer than a Count holds comes as
// several ranges one after another.
TRangeList GetScanLineRanges(std::span<const TPoint> APoints, int32_t AY);
// Sets the polygon's pixels to 0 (black, alpha 0) in an image of 32 bits
// per pixel; other images, and everything outside the image, stay as they
// are.
void FillPolygonRGB32(const IZQImagePtr& AImage, std::span<const TPoint> APoints);
// Luma 0 and chroma 128 over the polygon in a YUV420P frame, clipped to the
// frame; a frame of any other format stays as it is.
void FillPolygonYUV420(AVFrame* AFrame, std::span<const TPoint> APoints);

}  // namespace duzudora
