/*
 * Checks an overlay of turn lines in three ways: reading the lines from a result tree, choosing
 * the line width and drawing in colour. TurnResult builds the tree that both the reading test and
 * the drawing test turn into an overlay, so changing its numbers moves the expectations of both.
 * The drawing test renders to a 64 x 48 device and reads single pixels back.
 */
#include "duzudora/overlays/zq_turn_info.h"

#include <gtest/gtest.h>

#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

// A line item from (x0, y0) to (x1, y1), virtual.
void AddLine(const IZQDataPtr& ALines, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool AGood) {
  IZQDataPtr item = ALines->AddZQData();
  item->WriteInteger("start_virtual_x_", x0);
  item->WriteInteger("start_virtual_y_", y0);
  item->WriteInteger("end_virtual_x_", x1);
  item->WriteInteger("end_virtual_y_", y1);
  item->WriteBoolean("is_good_", AGood);
}

// Three lines across the 64 x 48 device at y = 8, 24 and 40, all good in
// their items; the separate list says the second is not, and has one flag
// more than there are lines.
TResultTree TurnResult() {
  TResultTree result = TResultTree::ForKey("AlarmDetectorTurn");
  result.Boolean("detect_", true);
  result.Integer("matched_edges_", 2);
  const IZQDataPtr lines = result.Child("lines_");
  // There are 256 virtual units to the pixel on both axes here, so x from 1024 to 15360 is pixel 4
  // to 60 and y 2048 is row 8.
  AddLine(lines, 1024, 2048, 15360, 2048, true);
  AddLine(lines, 1024, 6144, 15360, 6144, true);
  AddLine(lines, 1024, 10240, 15360, 10240, false);
  const IZQDataPtr flags = result.Child("is_good_");
  for (const bool flag : {true, false}) flags->AddBoolean(flag);
  flags->AddBoolean(true);
  flags->AddBoolean(false);  // belongs to no line
  return result;
}

TEST(TurnInfoTest, LinesWithTheSeparateFlagsOverTheirOwn) {
  const auto info = MakeOverlay<TZQTurnInfo>(TurnResult().Item());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->GetDetected());
  EXPECT_EQ(info->Data().MatchedEdges(), 2);
  ASSERT_EQ(info->GetLineCount(), 3);
  const TZQTurnLine line = info->GetLine(1);
  EXPECT_EQ(line.StartX, 1024);
  EXPECT_EQ(line.StartY, 6144);
  EXPECT_EQ(line.EndX, 15360);
  EXPECT_EQ(line.EndY, 6144);
  EXPECT_FALSE(line.IsGood);
  EXPECT_TRUE(info->GetLine(0).IsGood);
  EXPECT_TRUE(info->GetLine(2).IsGood);
  // The spare fourth flag must not make index 3 valid.
  EXPECT_THROW(info->GetLine(3), EListError);
  EXPECT_THROW(info->GetLine(-1), EListError);

  // Fewer flags than lines leave the rest as their items say.
  TResultTree result = TResultTree::ForKey("AlarmDetectorTurn");
  AddLine(result.Child("lines_"), 0, 0, 1, 1, true);
  AddLine(result.Child("lines_"), 0, 0, 1, 1, true);
  result.Child("is_good_")->AddBoolean(false);
  const auto partly = MakeOverlay<TZQTurnInfo>(result.Item());
  ASSERT_TRUE(partly);
  EXPECT_FALSE(partly->GetLine(0).IsGood);
  EXPECT_TRUE(partly->GetLine(1).IsGood);
}

TEST(TurnInfoTest, LineWidthFollowsThePanel) {
  // The cases fit Panel / 320 held between 0.5 and 2.5: 640 gives 2.0, 1920 would give 6 and stops
  // at 2.5, and 161 is just past the lower stop, where zero and negative sizes end up too.
  const struct {
    float Panel, Width;
  } cases[] = {{1920, 2.5f},        {640, 2.0f}, {100, 0.5f}, {160, 0.5f},
               {161, 161 / 320.0f}, {0, 0.5f},   {-50, 0.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(TurnLineWidth(c.Panel), c.Width) << c.Panel;
}

TEST(TurnInfoTest, GoodLinesGreenOthersRedAlsoForTheMaskOnly) {
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  const auto info = MakeOverlay<TZQTurnInfo>(TurnResult().Item());
  ASSERT_TRUE(info);
  TZQMotionInfoRenderingData maskOnly = device.RenderData();
  maskOnly.FMaskOnly = true;
  info->Draw(device.DirectX(), maskOnly);
  // Drops the alpha byte, so the checks below look at red, green and blue alone.
  const auto channels = [](uint32_t c) { return c & 0x00FFFFFFu; };
  for (const int32_t y : {8, 40}) {
    const uint32_t p = channels(device.Pixel(32, y));
    EXPECT_NE(p & 0x0000FF00u, 0u) << y;
    EXPECT_EQ(p & 0x00FF00FFu, 0u) << y;
  }
  const uint32_t bad = channels(device.Pixel(32, 24));
  EXPECT_NE(bad & 0x00FF0000u, 0u);
  EXPECT_EQ(bad & 0x0000FFFFu, 0u);
  // Row 16 is midway between the lines at 8 and 24, so neither may spread that far.
  EXPECT_EQ(device.Pixel(32, 16), kBlack);
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);

  // Wipes the lines of the first Draw, which the count below would otherwise find.
  device.Clear(kBlack);
  {
    const THiddenOverlays hidden;
    info->Draw(device.DirectX(), device.RenderData());
  }
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
}

}  // namespace
}  // namespace duzudora::test
