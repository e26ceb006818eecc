// The polygon's int16 forms, virtual coordinates and CData form.
#include <gtest/gtest.h>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/geometry/polygon.h"
#include "tests/main/lib/base/geometry/polygon_make.h"

namespace zqlib {
namespace {

TEST(CPolygonTest, Int16FormsAndVirtualConversion) {
  CPolygon p;
  p.SetPoints(std::vector<int16_t>{1, 2, 3, 4, 5});  // the trailing 5 has no y
  EXPECT_EQ(p.Points(), (std::vector<CPoint>{{1, 2}, {3, 4}}));
  // Virtual 16384 stands for the full size: 8192 * 640 / 16384 = 320. The unpaired -1 is dropped.
  p.FromVirtual({8192, 16384, -1}, 640);
  EXPECT_EQ(p.Points(), (std::vector<CPoint>{{320, 640}}));
  p.FromVirtual({}, 640);
  EXPECT_EQ(p.Count(), 0);

  std::vector<int16_t> out{9, 9, 9};
  // The output is replaced, not appended to, so the three 9s vanish. 70000 does not fit in int16
  // and wraps to 70000 - 65536 = 4464.
  Make({{70000, -1}}).GetPoints(out);
  EXPECT_EQ(out, (std::vector<int16_t>{static_cast<int16_t>(70000), -1}));
  Make({{320, 640}}).ToVirtual(out, 640);
  EXPECT_EQ(out, (std::vector<int16_t>{8192, 16384}));
  // A size of 0 yields zeros instead of a division by zero.
  Make({{320, 640}}).ToVirtual(out, 0);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0}));

  // Pixels inside the image survive the trip through virtual coordinates.
  for (int32_t size : {1, 7, 640, 1000, 1920}) {
    CPolygon px;
    // The antidiagonal puts every pixel value of the image into both x and y. At 1920 a pixel
    // still spans about 8.5 virtual units, so rounding cannot merge neighbours.
    for (int32_t v = 0; v < size; ++v) px.AddPoint(v, size - 1 - v);
    std::vector<int16_t> virt;
    px.ToVirtual(virt, size);
    CPolygon back;
    back.FromVirtual(virt, size);
    ASSERT_EQ(back.Points(), px.Points()) << size;
    CPolygon inPlace = px;
    inPlace.ScaleToVirtual(size);
    inPlace.ScaleFromVirtual(size);
    ASSERT_EQ(inPlace.Points(), px.Points()) << size;
  }
  CPolygon zero = Make({{5, 5}});
  zero.ScaleToVirtual(0);
  EXPECT_EQ(zero.Points()[0], (CPoint{0, 0}));
}

TEST(CPolygonTest, ToCDataIsOneKeylessInt16Array) {
  const CData node = Make({{1, 2}, {70000, -3}}).ToCData();
  ASSERT_EQ(node.GetCount(), 1u);
  EXPECT_EQ(node.GetElement(0).key, 0);
  ASSERT_EQ(node.GetElement(0).value.GetType(), CData::kShortArray);
  // x and y alternate in the array, with the same int16 wrap as in GetPoints.
  EXPECT_EQ(*node.GetElement(0).value.GetShortArray(),
            (std::vector<int16_t>{1, 2, static_cast<int16_t>(70000), -3}));
}

}  // namespace
}  // namespace zqlib
