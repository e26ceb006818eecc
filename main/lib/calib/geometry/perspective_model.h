#pragma once
// A perspective calibration of one camera view in pixels: a ground
// quadrilateral, two vertical reference bars and the vanishing points of the
// ground's two directions and of the vertical. Read from and written to a
// configuration node in virtual coordinates.
#include <array>
#include <cstdint>
#include <vector>

#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/geometry/math_helper.h"

namespace zqlib {

class CData;

struct CHeightBar {
  CPointF base;
  CPointF top;
  bool operator==(const CHeightBar&) const = default;
};

class CPerspectiveModel {
 public:
  // Places the bars at a third of the width and height, a quarter of the
  // height tall; the ground and the vanishing points are the owner's to fill.
  CPerspectiveModel(int32_t width, int32_t height);

  CQuad ground;
  CVanishingPoint vpFirst;
  CVanishingPoint vpSecond;
  int32_t width = 0;
  int32_t height = 0;
  std::array<CHeightBar, 2> bars{};  // bar 0's height is the reference height
  CVanishingPoint vpVertical;

  // Bars ("Highs", first two elements) and ground corners in virtual units,
  // converted with one size for both axes. Only int32 items count; others give
  // the default, and a bar's top x defaults to its base x. A "Highs" element
  // that is no node throws CDataException, the bars read before it keeping
  // their new values.
  void FromCData(const CData& node, int32_t size);
  // The point above the ground point at bar 0's height; false on parallel lines.
  bool TransferHeight(CPointF& out, const CPointF& groundPoint) const;
  // Appends the box on the ground with bar 0's height and bar 1 (nine
  // segments) and stores bar 1's transferred top, also in secondTop. On a
  // failed construction returns false, keeping the segments appended so far.
  bool BuildWireframe(CPointF& secondTop, std::vector<CIntSegment>& segments);

  // With r = width/64 (rounded): bases and tops at squared distances of at
  // least r, and both bars pointing away from the vertical vanishing point.
  bool AreBarsValid() const;
  // Appends the ground lines through p toward both horizontal vanishing
  // points as far as the quadrilateral's sides (eight segments; fewer when an
  // intersection fails).
  void GuidesThrough(std::vector<CIntSegment>& out, const CPointF& p) const;
  // Replaces out with the guides through both bars' bases as lines across the image.
  void GetGuides(std::vector<CIntSegment>& out) const;
  // Appends the corners, "Highs", "Distance01", "Distance03" and
  // "HighInMeter" in virtual units of the width; a width <= 0 writes 0 for
  // every coordinate.
  void ToCData(CData& out, float distance01, float distance03, float highInMeter) const;
};

}  // namespace zqlib
