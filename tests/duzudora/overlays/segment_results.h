#pragma once
// Detector lines as second-generation results send them: segment items
// joined end to end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora::test {

// One item ("X0", "Y0", "X1", "Y1") per pair of neighbouring points of
// APixels, a picture APictureWidth wide (virtual y runs in units of the
// width).
inline void AddSegments(const IZQDataPtr& ALines, const std::vector<TPoint>& APixels, int32_t APictureWidth) {
  for (size_t i = 0; i + 1 < APixels.size(); ++i) {
    const TPoint a = PixelToVirtual(APixels[i], APictureWidth);
    const TPoint b = PixelToVirtual(APixels[i + 1], APictureWidth);
    IZQDataPtr item = ALines->AddZQData();
    item->WriteInteger("X0", a.X);
    item->WriteInteger("Y0", a.Y);
    item->WriteInteger("X1", b.X);
    item->WriteInteger("Y1", b.Y);
  }
}

}  // namespace duzudora::test
