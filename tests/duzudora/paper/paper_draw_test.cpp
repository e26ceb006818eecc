/*
 * Draws the edit handles of a shape on a 64 x 64 software device and compares single pixels and
 * whole colour counts. Device() has to come before DrawPoints, since it makes the cleared target
 * and hands it to the paper's renderer. The counts work because each colour is opaque and compared
 * exactly.
 */
#include <gtest/gtest.h>

#include "duzudora/paper/zq_paint_paper.h"
#include "tests/duzudora/paper/paper_constants.h"
#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/duzudora/paper/paper_test_kinds.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

class PaperDraw : public PaperDeviceTest {};

TEST_F(PaperDraw, HandlesAreBlueSquaresAndTheRotationCentreARedDisc) {
  TZQDirectX& d = Device();
  TestShape shape(&paper, {{10, 10}, {50, 10}, {30, 40}});
  // The mean of the vertices: (10 + 50 + 30) / 3 and (10 + 10 + 40) / 3. The middle of their
  // bounds would have y 25.
  ASSERT_EQ(shape.RotationCenter(), (TPoint{30, 20}));
  // Turned on so that the check at the end can see DrawPoints turn it off.
  d.SetAlphaBlend(true);
  shape.DrawPoints(&d);
  // Squares of half size 3 cover pixels -3 .. +2 around each vertex.
  for (const TPoint v : shape.GetPointList(false)) {
    for (int dy = -3; dy <= 2; ++dy)
      for (int dx = -3; dx <= 2; ++dx)
        EXPECT_EQ(At(d, v.X + dx, v.Y + dy), kBlue) << v.X + dx << "," << v.Y + dy;
    EXPECT_EQ(At(d, v.X + 3, v.Y), kClear);
    EXPECT_EQ(At(d, v.X - 4, v.Y), kClear);
    EXPECT_EQ(At(d, v.X, v.Y + 3), kClear);
  }
  // No square touches another or the disc, so all three keep their full 6 x 6 pixels.
  EXPECT_EQ(Count(d, kBlue), 3 * 36);
  // A disc of radius 5 at (30, 20).
  EXPECT_EQ(At(d, 30, 20), kRed);
  EXPECT_EQ(At(d, 33, 20), kRed);
  EXPECT_EQ(At(d, 30, 17), kRed);
  EXPECT_EQ(At(d, 36, 20), kClear);
  EXPECT_EQ(At(d, 30, 26), kClear);
  const int red = Count(d, kRed);
  EXPECT_GT(red, 60);  // about 25 pi
  EXPECT_LT(red, 100);
  // The handles are drawn opaque and untextured whatever was set before.
  uint32_t blend = 1;
  d.D3DDevice()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  EXPECT_EQ(blend, 0u);
}

TEST_F(PaperDraw, NoDiscWithoutRotationAndNothingWhenDisabled) {
  TZQDirectX& d = Device();
  TestShape still(&paper, {{10, 10}, {50, 10}, {30, 40}}, {.Rotate = false});
  still.DrawPoints(&d);
  EXPECT_EQ(Count(d, kBlue), 3 * 36);
  EXPECT_EQ(Count(d, kRed), 0);

  // The device is the same, so the first shape's squares have to go before the count.
  d.ClearTarget(kClear);
  TestShape off(&paper, {{10, 10}, {50, 10}, {30, 40}});
  off.SetEnabled(false);
  off.DrawPoints(&d);
  EXPECT_EQ(Count(d, kClear), 64 * 64);
}

}  // namespace
}  // namespace duzudora::test
