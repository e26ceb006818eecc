#pragma once
// What every overlay shares for detector geometry (the turning of points
// with a turned picture is in duzudora/video/zq_virtual_rotation.h): the
// mapping of virtual coordinates to the screen, the readers of point lists,
// lines and masks, and the drawing of polygons and corner brackets.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_image.h"
#include "duzudora/video/zq_rect.h"
#include "duzudora/video/zq_virtual_rotation.h"

namespace duzudora {

class TZQVirtualPaper;

// ---- virtual coordinates to the screen ------------------------------------------

// Through the zoom rectangle (its width scales both axes) into the panel,
// with the picture stretched to the panel's aspect when its size is known.
TPoint VirtualPointToScreen(const TPoint& P, const TZQMotionInfoRenderingData& ARenderData);
TRect VirtualRectToScreen(const TRect& R, const TZQMotionInfoRenderingData& ARenderData);
// x keeps its place while y is scaled by AImageWidth / ADisplayWidth; P
// unchanged when either width is 0 or below.
TPoint AspectCorrectVirtualPoint(const TPoint& P, int32_t AImageWidth, int32_t ADisplayWidth);
// A panel without width or height, or a zoom rectangle without width, shows
// nothing.
bool CanMapToScreen(const TZQMotionInfoRenderingData& ARenderData);

// ---- readers ----------------------------------------------------------------------

// "X1", "Y1", "X2", "Y2" as Left, Top, Right, Bottom; null reads as empty.
TRect ReadFigureRect(const IZQDataPtr& AData);
// "X", "Y" of every item; with AToPixel converted at AResolution. Null: none.
std::vector<TPoint> ReadPointList(const IZQDataPtr& AData, bool AToPixel, int32_t AResolution);
// "X0", "Y0" of the first item, then "X1", "Y1" of every item: Count + 1
// points, one (0, 0) for an empty list. Null: none.
std::vector<TPoint> ReadLinePoints(const IZQDataPtr& AData, bool AToPixel, int32_t AResolution);
// One polygon per item, each a point list as stored.
TZQMask ReadMask(const IZQDataPtr& AData);
// Pairs (x, y); an odd last value is dropped.
std::vector<TPoint> Int16ArrayToPoints(std::span<const int16_t> AValues, bool AToPixel, int32_t AResolution);
// One polygon per item, each an Int16 array of pairs.
TZQMask ReadMaskFromInt16Arrays(const IZQDataPtr& AData);
// An enumeration item stored by member name: ADefault when absent, 255 (no
// member) for a text that names none.
template <class E>
E ReadResultEnum(const IZQDataPtr& AData, const std::string& AName, E ADefault) {
  const int32_t value = AData->ReadEnum(AName, TypeInfo<E>(), int32_t(ADefault));
  return value < 0 ? E(std::numeric_limits<std::underlying_type_t<E>>::max()) : E(value);
}
// The colours of a line's segments, one per point of APointCount (one for
// no point): half green, and half red at every Integer item of AIndexes
// ("IndexesOfCrossedLines"); an index outside the points marks nothing.
TZQColorArray CrossedLineColors(size_t APointCount, const IZQDataPtr& AIndexes);

// ---- bounds and drawing -------------------------------------------------------------

// As GetPointsBound: no points give the inverted extreme rectangle.
TZQDXRect PointsBoundRect(std::span<const TPoint> APoints);
// The union of the polygons' bounds; all zero for an empty mask.
TZQDXRect MaskBoundRect(const TZQMask& AMask);
// The polygon's screen points. Without a paper they are outlined in red at
// once; with one (display-only, painted by the overlay later) they become a
// polygon of the paper in AColor and ABorderColor, or in the paper's default
// colours when both are 0, and nothing is left selected. Nothing is drawn or
// returned for 2 points or fewer or when nothing can be mapped.
std::vector<TPoint> DrawVirtualPolygon(std::span<const TPoint> APoints,
                                       const TZQMotionInfoRenderingData& ARenderData, TZQDirectX& ADirectX,
                                       TZQVirtualPaper* APaper = nullptr, uint32_t AColor = 0,
                                       uint32_t ABorderColor = 0);
// One DrawVirtualPolygon per polygon, in order.
TZQMask DrawVirtualMask(const TZQMask& AMask, const TZQMotionInfoRenderingData& ARenderData,
                        TZQDirectX& ADirectX, TZQVirtualPaper* APaper = nullptr, uint32_t AColor = 0,
                        uint32_t ABorderColor = 0);
// Two arms at each corner running inwards along its edges, as long as the
// larger of a tenth of the width and a tenth of the height, each first kept
// within 2..6 pixels. Leaves texture, alpha test and blending off.
void RenderCornerBrackets(TZQDirectX& ADirectX, const TZQDXRect& ARect, uint32_t AColor, int32_t AWidth);
// The display text of a detector's object type name, any letter case;
// "Unknown" for a name it does not know.
std::string ObjectTypeToText(const std::string& AType);

}  // namespace duzudora
