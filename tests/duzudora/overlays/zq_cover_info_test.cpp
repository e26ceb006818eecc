/*
 * Draws the cover, stolen object and rotation overlays on small devices and compares pixels with
 * the colours that blending should give. Trees become overlays through the registry, except in the
 * test without data. Zones and lines appear only once they are switched on, so the tests do that
 * before they expect colour; rotation lines need UpdateSettings with ShowLines ahead of Draw. On
 * the 64-pixel device one pixel is 256 virtual units.
 */
#include "duzudora/overlays/zq_cover_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "duzudora/core/zq_base_list.h"
#include "duzudora/overlays/zq_torvik_rotation_info.h"
#include "tests/duzudora/overlays/area_overlay_fixtures.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

constexpr TRect kZone{8, 8, 40, 40};

IZQDataPtr ZoneResult(const std::string& AKey, double AAlarmPercent) {
  TResultTree tree = TResultTree::ForKey(AKey);
  tree.Double("AlarmPercent", AAlarmPercent);
  tree.Child("Masks")->AddInt16Array(ZoneArray(kZone));
  return tree.Item();
}

template <class T>
void ExpectZoneColours(const char* AKey) {
  struct {
    double Percent;
    uint32_t Fill;
    uint32_t Border;
  } const cases[] = {{0, 0x6000C800u, 0x8000C800u}, {100, 0x80FF0000u, 0x80FF0000u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(AKey);
    const auto info = MakeOverlay<T>(ZoneResult(AKey, c.Percent));
    ASSERT_NE(info, nullptr);
    const std::vector<int16_t> zone = ZoneArray(kZone);
    // The array holds x, y pairs going round from the top left corner, so indexes 0, 1, 2 and 5
    // are left, top, right and bottom.
    EXPECT_EQ(info->GetMaskBound(), TZQDXRect(zone[0], zone[1], zone[2], zone[5]));
    TOverlayTestDevice device;
    DrawHiddenThenShown(*info, device);
    EXPECT_TRUE(NearColor(device.Pixel(24, 24), Over(c.Fill))) << c.Percent;
    // The border is blended over the fill already there: in the first case green 200 at alpha 0x60
    // leaves about 75 on black, and the border at 0x80 raises that to about 138.
    EXPECT_TRUE(NearColor(device.Pixel(kZone.Left, 24), Over(c.Border, Over(c.Fill)))) << c.Percent;
    EXPECT_EQ(device.Pixel(50, 44), kBlack);
    // Blending must be off again after drawing, or it would carry over into later draws on the
    // same device.
    EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);
    // Settings of another shape and none change nothing.
    TZQRotationDisplayDetectorSettings other;
    info->UpdateSettings(&other);
    info->UpdateSettings(nullptr);
    EXPECT_TRUE(info->ShowMask());
  }
}

TEST(CoverAndStolenObjectTest, ZoneInAlarmColoursOnceShown) {
  ExpectZoneColours<TZQCoverInfo>("AlarmDetectorCoverv20");
  ExpectZoneColours<TZQStolenObjectInfo>("AlarmDetectorStolenObjectv20");
}

TEST(CoverAndStolenObjectTest, StolenObjectWithoutDataDrawsAndBoundsNothing) {
  // Built directly instead of through the registry, to have no data at all. The mask ends up on,
  // so the black picture comes from the missing data and not from hiding.
  TZQStolenObjectInfo info(nullptr, nullptr);
  EXPECT_EQ(info.Data(), nullptr);
  TOverlayTestDevice device;
  DrawHiddenThenShown(info, device);
  EXPECT_TRUE(info.ShowMask());
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
  EXPECT_EQ(info.GetMaskBound(), TZQDXRect(0, 0, 0, 0));
}

// ---- rotation ----------------------------------------------------------------------

TEST(TorvikRotationTest, LinesMarkedByTheirFlagsExtraFlagsIgnored) {
  TResultTree tree = TResultTree::ForKey("AlarmDetectorRotationv20");
  IZQDataPtr lines = tree.Child("Lines");
  for (const int32_t y : {8, 24, 40}) {
    IZQDataPtr line = lines->AddZQData();
    line->WriteInteger("X0", 4 * 256);
    line->WriteInteger("Y0", y * 256);
    line->WriteInteger("X1", 60 * 256);
    line->WriteInteger("Y1", y * 256);
  }
  IZQDataPtr good = tree.Child("IsGood");
  // One flag for three lines: a line without a flag counts as not good, so the second and third
  // are drawn red.
  good->AddBoolean(true);
  const auto info = MakeOverlay<TZQTorvikRotationInfo>(tree.Item());
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->GetLineCount(), 3);
  EXPECT_EQ(info->GetLineByIndex(0).FStart, (TPoint{4 * 256, 8 * 256}));
  EXPECT_EQ(info->GetLineByIndex(0).FEnd, (TPoint{60 * 256, 8 * 256}));
  EXPECT_TRUE(info->GetLineByIndex(0).FGood);
  EXPECT_FALSE(info->GetLineByIndex(2).FGood);
  for (const int32_t index : {-1, 3}) EXPECT_THROW(info->GetLineByIndex(index), EListError) << index;

  TOverlayTestDevice device;
  info->Draw(device.DirectX(), device.RenderData());
  // Lines stay off until settings turn them on, so the first draw leaves all 3072 pixels black.
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
  TZQRotationDisplayDetectorSettings settings;
  settings.ShowLines = true;
  info->UpdateSettings(&settings);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_TRUE(NearColor(device.Pixel(32, 8), Over(0x8000FF00u)));
  EXPECT_TRUE(NearColor(device.Pixel(32, 24), Over(0x80FF0000u)));
  EXPECT_TRUE(NearColor(device.Pixel(32, 40), Over(0x80FF0000u)));
  EXPECT_EQ(device.Pixel(32, 16), kBlack);
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);

  // More flags than lines: the extra ones are ignored.
  good->AddBoolean(true);
  good->AddBoolean(true);
  good->AddBoolean(true);
  // The tree now holds four flags for three lines, and the new overlay reads the third line as
  // good.
  const auto extra = MakeOverlay<TZQTorvikRotationInfo>(tree.Item());
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->GetLineCount(), 3);
  EXPECT_TRUE(extra->GetLineByIndex(2).FGood);
}

// Line widths 2.5, 1.5 and 0.5 on panels 1280, 480 and 100 wide: the rows
// a horizontal line covers (twice the width, rounded).
TEST(TorvikRotationTest, LineWidthFollowsThePanelWithinItsLimits) {
  struct {
    int32_t Width;
    int32_t Rows;
  } const cases[] = {{1280, 5}, {480, 3}, {100, 1}};
  for (const auto& c : cases) {
    TResultTree tree = TResultTree::ForKey("AlarmDetectorRotationv20");
    IZQDataPtr line = tree.Child("Lines")->AddZQData();
    // Virtual units scale both axes by the width.
    const int32_t y = PixelToVirtual({0, 24}, c.Width).Y;
    line->WriteInteger("X0", 0);
    line->WriteInteger("Y0", y);
    line->WriteInteger("X1", 16384);
    line->WriteInteger("Y1", y);
    const auto info = MakeOverlay<TZQTorvikRotationInfo>(tree.Item());
    ASSERT_NE(info, nullptr);
    TZQRotationDisplayDetectorSettings settings;
    settings.ShowLines = true;
    info->UpdateSettings(&settings);
    TOverlayTestDevice device(c.Width, 48);
    info->Draw(device.DirectX(), device.RenderData());
    int32_t rows = 0;
    // Counts lit pixels in the middle column, away from the line's ends. This y is a pixel row and
    // hides the virtual y above.
    for (int32_t y = 0; y < 48; ++y) rows += device.Pixel(c.Width / 2, y) != kBlack ? 1 : 0;
    EXPECT_EQ(rows, c.Rows) << c.Width;
  }
}

}  // namespace
}  // namespace duzudora::test
