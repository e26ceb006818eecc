#pragma once
// A paper on a small software device, and point lists as ZQData, for the
// drawing tests of the paper objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {

inline constexpr uint32_t kPaperClear = 0xFF102030u;
// The short name the drawing tests compare pixels with.
inline constexpr uint32_t kClear = kPaperClear;

// One unnamed item per point with the integers "X" and "Y".
inline IZQDataPtr PointListData(const std::vector<TPoint>& APoints) {
  IZQDataPtr data = CreateZQData();
  for (const TPoint& p : APoints) {
    IZQDataPtr item = data->AddZQData();
    item->WriteInteger("X", p.X);
    item->WriteInteger("Y", p.Y);
  }
  return data;
}

// ASource over ABackground, channel by channel, within 2.
inline void ExpectBlend(uint32_t APixel, uint32_t ASource, const char* AWhat,
                        uint32_t ABackground = kPaperClear) {
  const double a = (ASource >> 24) / 255.0;
  for (int shift : {16, 8, 0}) {
    const double expected = ((ASource >> shift) & 0xFF) * a + ((ABackground >> shift) & 0xFF) * (1 - a);
    EXPECT_NEAR(double((APixel >> shift) & 0xFF), expected, 2.0) << AWhat << " channel " << shift;
  }
}

// A 64 x 64 paper; Device() clears a new device and hands it to the paper's
// renderer.
class PaperDeviceTest : public DirectXTest {
 protected:
  TZQDirectX& Device() {
    TZQDirectX& d = Make("Paper", 64, 64);
    d.ClearTarget(kPaperClear);
    paper.DirectXRenderer()->SetDirectX(&d);
    return d;
  }
  static uint32_t At(TZQDirectX& d, int x, int y) {
    IDirect3DSurface9* s = d.BackBuffer();
    return D3D9ReadPixel(s->Bits(), s->Pitch(), s->Desc().Height, s->Desc().Format, x, y);
  }
  // How many pixels have exactly this colour.
  static int Count(TZQDirectX& d, uint32_t AColor) {
    int n = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) n += At(d, x, y) == AColor;
    return n;
  }

  FakeOwnerControl owner{64, 64, &Window};
  TZQVirtualPaper paper{&owner, TZQVirtualPaperMode::pmPolygon, false};
};

}  // namespace duzudora::test
