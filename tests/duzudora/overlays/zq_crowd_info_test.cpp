/*
 * Checks that the crowd overlay derives one colour from the alarm degree and paints two separate
 * areas with it. Each case builds a result tree, makes the overlay through the registry, reads the
 * colour back and then probes pixels on a device that all cases share, so it is cleared before
 * each draw.
 */
#include "duzudora/overlays/zq_crowd_info.h"

#include <gtest/gtest.h>

#include <limits>

#include "duzudora/overlays/zq_disappear_info.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

// Two triangles of the 64 x 48 device: (4, 4), (28, 4), (4, 28) and
// (36, 4), (60, 4), (60, 28).
void AddTwoAreas(const IZQDataPtr& AAreas) {
  AddPoints(AAreas->AddZQData(), {{1024, 1024}, {7168, 1024}, {1024, 7168}});
  AddPoints(AAreas->AddZQData(), {{9216, 1024}, {15360, 1024}, {15360, 7168}});
}

TEST(CrowdInfoTest, EveryAreaFilledAndBorderedInTheAlarmColour) {
  // Degree 0.5 mixes red and green equally, 0.5 * 255 rounding to 0x80. Without a degree the
  // colour is plain green, although Detected is true in every case.
  const struct {
    bool Given;
    double Percent;
    uint32_t Color;
  } cases[] = {
      {true, 0.5, 0xFF808000u},
      {false, 0, 0xFF00FF00u},
      // A NaN degree is kept: its colour has no channel set, and a polygon
      // given no colour takes the paper's own.
      {true, std::numeric_limits<double>::quiet_NaN(), 0},
  };
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  for (const auto& c : cases) {
    TResultTree result = TResultTree::ForKey("AlarmDetectorCrowd");
    AddTwoAreas(result.Child("Areas"));
    result.Boolean("Detected", true);
    result.Integer("AreaPercent", 40);
    if (c.Given) result.Double("AlarmPercent", c.Percent);
    const auto info = MakeOverlay<TZQCrowdInfo>(result.Item());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Data().Color(), c.Color) << c.Percent;
    EXPECT_TRUE(info->Data().Detected());
    EXPECT_EQ(info->Data().AreaPercent(), 40);
    device.Clear(kBlack);
    info->Draw(device.DirectX(), device.RenderData());
    const uint32_t border = c.Color ? c.Color : DefaultPolygonBorderColor;
    // Midpoints of the level and upright edges, two for each triangle; the slanted edges are not
    // probed.
    for (const TPoint p : {TPoint{16, 4}, TPoint{4, 16}, TPoint{48, 4}, TPoint{60, 16}})
      EXPECT_EQ(device.Pixel(p.X, p.Y), border) << c.Percent << " at " << p.X << "," << p.Y;
    // With colour 0 only the border is checked, not the fill.
    if (c.Color) {
      EXPECT_EQ(device.Pixel(9, 9), c.Color) << c.Percent;  // an opaque fill
      EXPECT_EQ(device.Pixel(55, 9), c.Color) << c.Percent;
    }
    EXPECT_EQ(device.Pixel(32, 40), kBlack);
  }
}

}  // namespace
}  // namespace duzudora::test
