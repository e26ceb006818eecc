#include "duzudora/overlays/zq_disappear_info.h"

#include <gtest/gtest.h>

#include "duzudora/paper/zq_paint_paper.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

TEST(DisappearInfoTest, OnlyTheFirstAreaTakesTheAlarmColour) {
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  TResultTree result = TResultTree::ForKey("AlarmDetectorDisappear");
  const IZQDataPtr areas = result.Child("Areas");
  // Triangles with their left edges at x = 4, 24 and 44 of the 64 x 48 device.
  for (const int32_t left : {1024, 6144, 11264})
    AddPoints(areas->AddZQData(), {{left, 1024}, {left + 4096, 1024}, {left, 5120}});
  result.Double("AlarmPercent", 1.0);
  result.Boolean("Detected", true);
  const auto info = MakeOverlay<TZQDisappearInfo>(result.Item());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Data().Color(), 0xFFFF0000u);
  EXPECT_TRUE(info->Data().Detected());
  EXPECT_FALSE(info->Data().LowLight());
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.Pixel(4, 12), 0xFFFF0000u);
  EXPECT_EQ(device.Pixel(24, 12), DefaultPolygonBorderColor);
  EXPECT_EQ(device.Pixel(44, 12), DefaultPolygonBorderColor);
  EXPECT_EQ(device.Pixel(32, 40), kBlack);
}

// Rows with something drawn in column X.
int32_t DrawnRows(TOverlayTestDevice& ADevice, int32_t X) {
  int32_t rows = 0;
  for (int32_t y = 0; y < ADevice.Height(); ++y) rows += ADevice.Pixel(X, y) != kBlack ? 1 : 0;
  return rows;
}

TEST(DisappearInfoTest, LowLightNoteInTwoLinesOnTheFirstAreasCentre) {
  EXPECT_EQ(LowLightText(12), "Low Light.\r\nReceived Light: 12");

  TOverlayTestDevice device(192, 144);
  ASSERT_TRUE(device.Valid());
  // One area round pixel (144, 108): the note's box is centred there.
  TResultTree lit = TResultTree::ForKey("AlarmDetectorDisappear");
  AddPoints(lit.Child("Areas")->AddZQData(), {{10923, 8192}, {13653, 8192}, {13653, 10923}, {10923, 10923}});
  lit.Boolean("LowLight", true);
  lit.Integer("ObjLight", 12);
  const auto info = MakeOverlay<TZQDisappearInfo>(lit.Item());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Data().ObjLight(), 12);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_NE(device.Pixel(144, 108), kBlack);
  EXPECT_EQ(device.Pixel(96, 72), kBlack);
  EXPECT_EQ(device.Pixel(2, 2), kBlack);
  // Two lines: the note's box, beside the area, is taller than one line's.
  const int32_t noteHeight = DrawnRows(device, 120);
  device.Clear(kBlack);
  device.DirectX().RenderText(u"Low Light.", {0, 0, 192, 216}, 5, true, false);
  EXPECT_GT(noteHeight, DrawnRows(device, 120) * 3 / 2);

  // Without areas the bound is all zero: the note is centred on (0, 0).
  device.Clear(kBlack);
  TResultTree dark = TResultTree::ForKey("AlarmDetectorDisappear");
  dark.Boolean("LowLight", true);
  const auto none = MakeOverlay<TZQDisappearInfo>(dark.Item());
  ASSERT_TRUE(none);
  none->Draw(device.DirectX(), device.RenderData());
  EXPECT_NE(device.Pixel(2, 2), kBlack);
  EXPECT_EQ(device.Pixel(96, 72), kBlack);
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);
}

}  // namespace
}  // namespace duzudora::test
