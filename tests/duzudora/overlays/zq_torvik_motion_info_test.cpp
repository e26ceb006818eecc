/*
 * Checks how TZQTorvikMotionInfoData reads its fields from a result tree and derives the fill and
 * border colours from the alarm percentage. No device is needed, since the data object is built
 * straight from the tree and queried. A second object built on null shows the values that remain
 * when there is nothing to read.
 */
#include "duzudora/overlays/zq_torvik_motion_info.h"

#include <gtest/gtest.h>

#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

// The tolerance of 1e-4 covers the expected values being rounded to four digits; the percentage
// labels a failure.
void ExpectColor(const D3DCOLORVALUE& AActual, const D3DCOLORVALUE& AExpected, double APercent) {
  EXPECT_NEAR(AActual.r, AExpected.r, 1e-4) << APercent;
  EXPECT_NEAR(AActual.g, AExpected.g, 1e-4) << APercent;
  EXPECT_NEAR(AActual.b, AExpected.b, 1e-4) << APercent;
  EXPECT_NEAR(AActual.a, AExpected.a, 1e-4) << APercent;
}

TEST(TorvikHead, AlarmColoursFollowThePercentageUnclamped) {
  struct TCase {
    double percent;
    D3DCOLORVALUE fill;
    D3DCOLORVALUE border;
  };
  // Colours run linearly from 0 to 100 percent and on beyond. At 50, green is 0.7843 / 2 = 0.3922
  // and fill alpha 0.3765 + 0.1235 / 2 = 0.4382; at 150, green falls below zero. Border alpha
  // stays 0.5.
  const TCase cases[] = {
      {0, {0, 0.7843f, 0, 0.3765f}, {0, 0.7843f, 0, 0.5f}},
      {50, {0.5f, 0.3922f, 0, 0.4382f}, {0.5f, 0.3922f, 0, 0.5f}},
      {100, {1, 0, 0, 0.5f}, {1, 0, 0, 0.5f}},
      {150, {1.5f, -0.3922f, 0, 0.5618f}, {1.5f, -0.3922f, 0, 0.5f}},
  };
  for (const TCase& c : cases) {
    TResultTree tree("AlarmDetectorMotion");
    tree.Double("AlarmPercent", c.percent);
    const TZQTorvikMotionInfoData data(tree.Data(), nullptr);
    EXPECT_EQ(data.AlarmPercent(), c.percent);
    ExpectColor(data.AlarmColor(), c.fill, c.percent);
    ExpectColor(data.AlarmBorderColor(), c.border, c.percent);
  }
}

TEST(TorvikHead, FieldsAndNilData) {
  TResultTree tree("AlarmDetectorMotion");
  tree.Version(0x00020000u).Boolean("Predicted", true);
  IZQDataPtr resolution = tree.Child("Resolution");
  resolution->WriteInteger("Width", 1920);
  resolution->WriteInteger("Height", 1080);
  const TZQTorvikMotionInfoData data(tree.Data(), nullptr);
  EXPECT_EQ(data.Version(), 0x00020000);
  EXPECT_TRUE(data.Predicted());
  EXPECT_EQ(data.Resolution(), (TSize{1920, 1080}));

  // Nothing read, nothing computed: the alarm colours stay zero too.
  const TZQTorvikMotionInfoData none(nullptr, nullptr);
  EXPECT_EQ(none.Version(), 0);
  EXPECT_FALSE(none.Predicted());
  EXPECT_EQ(none.Resolution(), TSize{});
  EXPECT_EQ(none.AlarmPercent(), 0);
  EXPECT_EQ(none.AlarmColor(), D3DCOLORVALUE{});
  EXPECT_EQ(none.AlarmBorderColor(), D3DCOLORVALUE{});
}

}  // namespace
}  // namespace duzudora::test
