/*
 * Follows the appear overlay from a hand-built result tree down to pixels. MakeOverlay turns a
 * tree into an overlay through the registry; its figures and areas are read back in one test and
 * drawn in another. Virtual coordinates put 16384 units across the picture width on both axes, so
 * on the 192-pixel device 8192 lands on pixel 96. The drawing test reuses one device and clears it
 * between draws, because its counts and comparisons need a black start.
 */
#include "duzudora/overlays/zq_appear_info.h"

#include <gtest/gtest.h>

#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

TEST(AppearInfoTest, DurationTexts) {
  // The seconds part is written even when it is zero, while zero hours or minutes are left out:
  // 3600 gives "1h 0s " and 65 gives "1m 5s ". The trailing blank is part of the text.
  const struct {
    int64_t Seconds;
    const char* Text;
  } cases[] = {{45, "45s "},        {125, "2m 5s "}, {3600, "1h 0s "},
               {3725, "1h 2m 5s "}, {0, "0s "},      {65, "1m 5s "}};
  for (const auto& c : cases) EXPECT_EQ(AppearDurationText(c.Seconds), c.Text) << c.Seconds;
}

TEST(AppearInfoTest, FiguresFromAreaWithTheirTimeAndState) {
  TResultTree result = TResultTree::ForKey("AlarmDetectorAppear");
  const IZQDataPtr figures = result.Child("Area");
  IZQDataPtr detected = AddFigureItem(figures, {1, 2, 3, 4});
  detected->WriteBoolean("Detected", true);
  detected->WriteInteger("Time", 65000);
  // 999 is less than a whole second and reads back as 0, while the next figure has no time and
  // reads back as -1, so a missing time stays distinct from a short one.
  AddFigureItem(figures, {5, 6, 7, 8})->WriteInteger("Time", 999);
  AddFigureItem(figures, {});
  AddPoints(result.Child("Areas")->AddZQData(), {{0, 0}, {100, 0}, {0, 100}});
  const auto info = MakeOverlay<TZQAppearInfo>(result.Item());
  ASSERT_TRUE(info);
  ASSERT_EQ(info->GetIntelliFigureCount(), 3u);
  EXPECT_EQ(info->Data().FAreas.size(), 1u);
  EXPECT_THROW(info->GetIntelliFigureByIndex(3), EListError);

  const auto* first = dynamic_cast<TZQAppearFigure*>(info->GetIntelliFigureByIndex(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Rect(), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(first->AlarmedTimeInSec(), 65);
  EXPECT_TRUE(first->Tracked());
  EXPECT_EQ(first->Color(), 0xFFFF0000u);
  const auto* second = dynamic_cast<TZQAppearFigure*>(info->GetIntelliFigureByIndex(1));
  EXPECT_EQ(second->AlarmedTimeInSec(), 0);
  EXPECT_FALSE(second->Tracked());
  EXPECT_EQ(second->Color(), 0xFF00FF00u);
  EXPECT_EQ(dynamic_cast<TZQAppearFigure*>(info->GetIntelliFigureByIndex(2))->AlarmedTimeInSec(), -1);
}

// An area in the bottom left, a figure at pixels (64, 24)-(128, 72) of the
// 192 x 144 device, with or without a time.
TResultTree AppearResult(bool ATimed) {
  TResultTree result = TResultTree::ForKey("AlarmDetectorAppear");
  // In pixels this is the triangle (12, 96), (48, 96), (12, 132); the drawing test probes its top
  // edge at (20, 96).
  AddPoints(result.Child("Areas")->AddZQData(), {{1024, 8192}, {4096, 8192}, {1024, 11264}});
  IZQDataPtr figure = AddFigureItem(result.Child("Area"), {5461, 2048, 10923, 6144});
  figure->WriteBoolean("Detected", true);
  if (ATimed) figure->WriteInteger("Time", 65000);
  return result;
}

// Pixels drawn inside the figure's box above its bottom brackets, where
// only the duration's text can be.
int32_t TextPixels(TOverlayTestDevice& ADevice) {
  int32_t count = 0;
  for (int32_t y = 40; y < 66; ++y)
    for (int32_t x = 70; x < 122; ++x) count += ADevice.Pixel(x, y) != kBlack ? 1 : 0;
  return count;
}

TEST(AppearInfoTest, AreasFiguresAndTheDurationUnderTheBox) {
  TOverlayTestDevice device(192, 144);
  ASSERT_TRUE(device.Valid());
  const auto untimed = MakeOverlay<TZQAppearInfo>(AppearResult(false).Item());
  ASSERT_TRUE(untimed);
  untimed->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.Pixel(20, 96), DefaultPolygonBorderColor);
  EXPECT_EQ(device.Pixel(64, 24), 0xFFFF0000u);
  // This zero also shows that the brackets stay out of the counted rectangle, so the later
  // positive count must come from the duration.
  EXPECT_EQ(TextPixels(device), 0);

  device.Clear(kBlack);
  const auto timed = MakeOverlay<TZQAppearInfo>(AppearResult(true).Item());
  ASSERT_TRUE(timed);
  timed->Draw(device.DirectX(), device.RenderData());
  EXPECT_GT(TextPixels(device), 0);
  const std::vector<uint32_t> first = device.Pixels();
  device.Clear(kBlack);
  timed->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.Pixels(), first);  // drawing keeps the stored time

  device.Clear(kBlack);
  TZQMotionInfoRenderingData maskOnly = device.RenderData();
  // Mask-only drawing keeps the area's border but leaves out the figure's box and its duration.
  maskOnly.FMaskOnly = true;
  timed->Draw(device.DirectX(), maskOnly);
  EXPECT_EQ(device.Pixel(20, 96), DefaultPolygonBorderColor);
  EXPECT_EQ(device.Pixel(64, 24), kBlack);
  EXPECT_EQ(TextPixels(device), 0);
}

}  // namespace
}  // namespace duzudora::test
