/*
 * Draws direction overlays built from hand-made detector results on a test device and reads the
 * pixels back. Each test fills a result tree, turns it into an overlay with MakeOverlay, draws it
 * and checks where light falls. One test lets the arrow start from the panel's centre and varies
 * the direction and its range; the other gives the result a location and expects the arrow to
 * start there. In the first test the mask square sits in the top left corner, so that whatever is
 * lit elsewhere belongs to the arrow.
 */
#include "duzudora/overlays/zq_torvik_direction_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/torvik_tracker_results.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

struct TLitArea {
  int32_t Count = 0;
  // The bound starts inverted, so the first lit pixel sets all four edges. While Count is 0 the
  // bound has no meaning, so look at Count first.
  TRect Bound{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
};

// The lit pixels outside the zone in the top left corner.
TLitArea LitOutsideTheZone(const TOverlayTestDevice& ADevice) {
  TLitArea lit;
  for (int32_t y = 0; y < ADevice.Height(); ++y)
    for (int32_t x = 0; x < ADevice.Width(); ++x) {
      // The zone's corners end at pixel 50; cutting at 60 leaves a margin around its edge.
      if ((x < 60 && y < 60) || ADevice.Pixel(x, y) == kBlack) continue;
      ++lit.Count;
      lit.Bound = {std::min(lit.Bound.Left, x), std::min(lit.Bound.Top, y), std::max(lit.Bound.Right, x),
                   std::max(lit.Bound.Bottom, y)};
    }
  return lit;
}

TEST(TorvikDirectionInfoTest, ArrowFromThePanelsCentreOnlyWithDirectionAndRange) {
  // 90 degrees points up; the arrow is 640 / 6 = 106.67, so 107, long and
  // its tolerance arms 30 degrees either side.
  const struct {
    bool Direction, Range;
    double Deg, DeltaDeg;
    bool Arrow;
  } cases[] = {
      {true, true, 90, 30, true},  {true, true, -1, 30, false}, {true, true, 90, -1, false},
      {false, true, 0, 30, false}, {true, false, 90, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Direction << c.Range << " " << c.Deg << " " << c.DeltaDeg);
    TOverlayTestDevice device(640, 480);
    ASSERT_TRUE(device.Valid());
    TResultTree result = TResultTree::ForKey("AlarmDetectorDirectionv20");
    AddPixelPolygon(result.Child("Masks"), {{10, 10}, {50, 10}, {50, 50}, {10, 50}}, 640);
    if (c.Direction) result.Double("AlarmDirectionDeg", c.Deg);
    if (c.Range) result.Double("AlarmDirectionDegRange", c.DeltaDeg);
    const auto info = MakeOverlay<TZQTorvikDirectionInfo>(result.Item());
    ASSERT_TRUE(info);
    // No location was written, so the centre reads (-1, -1) and the arrow starts from the middle
    // of the panel instead.
    EXPECT_EQ(info->GetData()->Center(), (TPoint{-1, -1}));
    info->Draw(device.DirectX(), device.RenderData());
    EXPECT_NE(device.Pixel(30, 30), kBlack);  // the zone always
    const TLitArea lit = LitOutsideTheZone(device);
    if (!c.Arrow) {
      EXPECT_EQ(lit.Count, 0);
      continue;
    }
    // Up from (320, 240) to (320, 133), with the same marks at both ends:
    // the drawing is centred on x = 320 and on y = (240 + 133) / 2.
    EXPECT_NE(device.Pixel(320, 200), kBlack);
    EXPECT_NE(device.Pixel(320, 140), kBlack);
    EXPECT_EQ(device.Pixel(320, 300), kBlack);
    // The sum of the edges is twice the centre, which avoids halving: 2 * 320 = 640.
    EXPECT_NEAR(lit.Bound.Left + lit.Bound.Right, 640, 1);
    EXPECT_NEAR(lit.Bound.Top + lit.Bound.Bottom, 373, 1);
    EXPECT_LT(lit.Bound.Left, 285);  // the arms reach beyond the end marks
  }
}

TEST(TorvikDirectionInfoTest, ArrowAtItsLocation) {
  TOverlayTestDevice device(640, 480);
  ASSERT_TRUE(device.Valid());
  TResultTree result = TResultTree::ForKey("AlarmDetectorDirectionv20");
  const TPoint at = PixelToVirtual({480, 360}, 640);
  result.Integer("LocationX", at.X);
  result.Integer("LocationY", at.Y);
  result.Double("AlarmDirectionDeg", 0);
  result.Double("AlarmDirectionDegRange", 20);
  const auto info = MakeOverlay<TZQTorvikDirectionInfo>(result.Item());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->ShowThreshold());
  EXPECT_TRUE(info->ShowDirection());
  EXPECT_EQ(TRect(info->GetMaskBound()), (TRect{0, 0, 0, 0}));
  info->Draw(device.DirectX(), device.RenderData());
  // To the right from (480, 360).
  EXPECT_NE(device.Pixel(540, 360), kBlack);
  EXPECT_EQ(device.Pixel(420, 360), kBlack);
  // The panel's centre, where an arrow without a location would begin, stays dark.
  EXPECT_EQ(device.Pixel(320, 240), kBlack);
}

}  // namespace
}  // namespace duzudora::test
