#pragma once
// Second-generation tracker figures for the tests of the tracker overlays and
// of the detectors that borrow its figures.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_display_utils.h"
#include "tests/duzudora/overlays/first_generation_results.h"

namespace duzudora::test {

// A figure item whose box covers APixels of a picture APictureWidth wide
// (virtual y runs in units of the width).
inline IZQDataPtr AddTrackerFigure(const IZQDataPtr& AFigures, int64_t AID, const TRect& APixels,
                                   int32_t APictureWidth, const std::string& AState = "active",
                                   bool ATracked = true) {
  const TPoint topLeft = PixelToVirtual({APixels.Left, APixels.Top}, APictureWidth);
  const TPoint bottomRight = PixelToVirtual({APixels.Right, APixels.Bottom}, APictureWidth);
  IZQDataPtr item =
      AddTrackerFigure(AFigures, AID, TRect{topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y});
  item->WriteString("FigureState", AState);
  item->WriteBoolean("Tracked", ATracked);
  return item;
}

// Appends to AMasks a polygon through APixels of a picture APictureWidth
// wide, as the Int16 array of virtual x, y pairs a second-generation
// detector sends.
inline void AddPixelPolygon(const IZQDataPtr& AMasks, std::initializer_list<TPoint> APixels,
                            int32_t APictureWidth) {
  std::vector<int16_t> values;
  for (const TPoint& p : APixels) {
    const TPoint v = PixelToVirtual(p, APictureWidth);
    values.push_back(int16_t(v.X));
    values.push_back(int16_t(v.Y));
  }
  AMasks->AddInt16Array(values);
}

}  // namespace duzudora::test
