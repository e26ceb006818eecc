#pragma once
// Second-generation tracker results for the tests of the tracker overlays and
// of the detectors that borrow its figures.
#include <cstdint>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_display_utils.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {

// A figure item whose box covers APixels of a picture APictureWidth wide
// (virtual y runs in units of the width).
inline IZQDataPtr AddTrackerFigure(const IZQDataPtr& AFigures, int64_t AID, const TRect& APixels,
                                   int32_t APictureWidth, const std::string& AState = "active",
                                   bool ATracked = true) {
  IZQDataPtr item = AFigures->AddZQData();
  item->WriteInt64("ID", AID);
  item->WriteString("FigureState", AState);
  item->WriteBoolean("Tracked", ATracked);
  const TPoint topLeft = PixelToVirtual({APixels.Left, APixels.Top}, APictureWidth);
  const TPoint bottomRight = PixelToVirtual({APixels.Right, APixels.Bottom}, APictureWidth);
  IZQDataPtr box = item->WriteZQData("BoundingBox");
  box->WriteInteger("X1", topLeft.X);
  box->WriteInteger("Y1", topLeft.Y);
  box->WriteInteger("X2", bottomRight.X);
  box->WriteInteger("Y2", bottomRight.Y);
  return item;
}

}  // namespace duzudora::test
