/*
 * Checks the in-place turning of points given in virtual units, where the picture's width counts
 * as 16384 and its height uses the same unit, so a 640x480 picture is 12288 high. A table gives
 * exact results for single points, and the array and mask tests reuse some of these points to show
 * that the containers turn point by point.
 */
#include "duzudora/video/zq_virtual_rotation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace duzudora {
namespace {

using R = TZQRotationType;

TEST(RotateVirtualPointTest, QuarterTurnsOfA640x480Picture) {
  const struct {
    R Rotation;
    TPoint From, To;
  } cases[] = {
      // Turned clockwise the picture is 480 wide, 640 (21845 virtual units of 480) high.
      {R::rt90, {0, 0}, {16384, 0}},
      {R::rt90, {16384, 0}, {16384, 21845}},
      {R::rt90, {0, 12288}, {0, 0}},
      {R::rt90, {8192, 6144}, {8192, 10923}},
      {R::rt270, {0, 0}, {0, 21845}},
      {R::rt270, {16384, 0}, {0, 0}},
      {R::rt270, {0, 12288}, {16384, 21845}},
      // Outside the picture the formulas go on; far outside they wrap as
      // unchecked 32-bit arithmetic does.
      {R::rt90, {-16384, 0}, {16384, -21810}},
      {R::rt90, {INT32_MAX, INT32_MIN}, {-1431639415, -1431655765}},
  };
  for (const auto& c : cases) {
    // RotateVirtualPoint overwrites its arguments, so it gets copies. The centre shows the
    // rounding: 8192 * 640 / 480 is 10922.67 and becomes 10923.
    int32_t x = c.From.X, y = c.From.Y;
    RotateVirtualPoint(x, y, c.Rotation, 480, 640);
    EXPECT_EQ(TPoint(x, y), c.To) << int(c.Rotation) << ": " << c.From.X << "," << c.From.Y;
  }
}

TEST(RotateVirtualPointTest, HalfTurnsAndBadWidthsChangeNothing) {
  // Zero and negative widths are tried on either side with quarter turns, so there the width and
  // not the rotation is what stops the change.
  const struct {
    R Rotation;
    int32_t NewWidth, OldWidth;
  } cases[] = {
      {R::rt0, 480, 640}, {R::rt180, 480, 640}, {R::rt90, 0, 640},
      {R::rt90, 480, 0},  {R::rt270, -5, 640},  {R::rt270, 480, -1},
  };
  for (const auto& c : cases) {
    int32_t x = 1234, y = 5678;
    RotateVirtualPoint(x, y, c.Rotation, c.NewWidth, c.OldWidth);
    EXPECT_EQ(TPoint(x, y), TPoint(1234, 5678)) << int(c.Rotation) << " " << c.NewWidth << " " << c.OldWidth;
  }
}

TEST(RotateVirtualPointTest, TurningThereAndBackStaysWithinAPixel) {
  for (int32_t x = 0; x <= 16384; x += 1024 + 7) {
    for (int32_t y = 0; y <= 12288; y += 768 + 5) {
      int32_t rx = x, ry = y;
      RotateVirtualPoint(rx, ry, R::rt90, 480, 640);
      // The widths swap because the picture is 480 wide before this turn and 640 after it.
      RotateVirtualPoint(rx, ry, R::rt270, 640, 480);
      // One pixel of either grid is at most 16384 / 480 virtual units.
      EXPECT_LE(std::abs(rx - x), 35) << x << "," << y;
      EXPECT_LE(std::abs(ry - y), 35) << x << "," << y;
    }
  }
}

TEST(RotateVirtualPointsTest, PairsTurnAndAnOddTailStays) {
  // Values are read as x, y pairs, and 777 has no partner. The largest result, 21845, still fits
  // in 16 bits.
  TInt16Array points = {0, 0, 16384, 0, 777};
  RotateVirtualPoints(points, R::rt90, 480, 640);
  EXPECT_EQ(points, (TInt16Array{16384, 0, 16384, 21845, 777}));

  TInt16Array empty;
  RotateVirtualPoints(empty, R::rt90, 480, 640);
  EXPECT_TRUE(empty.empty());

  TInt16Array half = {100, 200};
  RotateVirtualPoints(half, R::rt180, 480, 640);
  EXPECT_EQ(half, (TInt16Array{100, 200}));
}

TEST(RotateMaskTest, EveryPointOfEveryPolygonTurns) {
  // The empty polygon has to keep its place between the other two.
  TZQMask mask = {{{0, 0}, {16384, 0}}, {}, {{0, 12288}}};
  RotateMask(mask, R::rt270, 480, 640);
  EXPECT_EQ(mask, (TZQMask{{{0, 21845}, {0, 0}}, {}, {{16384, 21845}}}));
}

}  // namespace
}  // namespace duzudora
