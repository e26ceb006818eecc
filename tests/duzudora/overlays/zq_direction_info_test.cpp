/*
 * Checks the direction overlays: where the direction arrow starts, how figures read their movement
 * and alarm degree, and what Draw leaves on the device. DirectionResult builds one scene that both
 * TZQDirectionInfo and TZQUnStoppingInfo draw, so their pictures can be compared pixel by pixel.
 * The scene keeps the zone, the direction and the figure in separate columns, which lets a probe
 * or OffAxisPixels judge one of them without the others.
 */
#include "duzudora/overlays/zq_direction_info.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "duzudora/paper/zq_paint_paper.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

TEST(DirectionInfoTest, ArrowPlaceFromTheOriginOrThePanelsCentre) {
  const struct {
    TPoint Center;
    float Left, Width;
    TPoint Origin;
    int32_t Length;
  } cases[] = {
      {{-1, -1}, 0, 600, {300, 240}, 100},
      {{5000, -1}, 0, 600, {300, 240}, 100},  // either coordinate missing: the centre
      {{-1, 5000}, 10, 600, {310, 240}, 100},
      {{-1, -1}, 0, 603, {302, 240}, 100},  // 301.5 and 100.5, halves to even
      {{-1, -1}, 0, 609, {304, 240}, 102},  // 304.5, 101.5
      {{8192, 4096}, 10, 600, {310, 150}, 100},
  };
  for (const auto& c : cases) {
    TZQMotionInfoRenderingData render;
    render.FPanel.Init(c.Left, 0, c.Left + c.Width, 480);
    render.FZoomRect.Init(0, 0, 1, 1);
    const TZQDirectionArrowPlace place = DirectionArrowPlace(c.Center, render);
    EXPECT_EQ(place.Origin, c.Origin) << c.Center.X << "," << c.Center.Y << " " << c.Width;
    EXPECT_EQ(place.Length, c.Length) << c.Width;
  }
}

TEST(DirectionFigureTest, MovementAlarmAndColours) {
  IZQDataPtr list = CreateZQData();
  IZQDataPtr item = AddFigureItem(list, {10, 20, 30, 40});
  item->WriteInteger("Deg_X", 3);
  item->WriteInteger("Deg_Y", 4);
  item->WriteDouble("AlarmPercent", 0.8);
  IZQDataPtr vector = item->WriteZQData("DirectionVector");
  vector->WriteInteger("X", 7);
  const auto figure = TZQDirectionFigure::Create(item, "Figure_Id");
  // The movement is brought to a length of 25 whatever its size: (3, 4) has length 5, so it
  // becomes (15, 20).
  EXPECT_FLOAT_EQ(figure->Direction().x, 15);
  EXPECT_FLOAT_EQ(figure->Direction().y, 20);
  // The derived Direction hides the base's instead of overriding it, so the type of the reference
  // decides which vector is returned. The base reads DirectionVector, the derived class Deg_X and
  // Deg_Y.
  EXPECT_FLOAT_EQ(static_cast<const TZQFigure&>(*figure).Direction().x, 7);  // the base's own
  EXPECT_EQ(figure->Rect(), (TRect{10, 20, 30, 40}));
  EXPECT_TRUE(figure->Tracked());
  EXPECT_EQ(figure->Color(), LerpAlarmColor(0.8));

  const struct {
    bool Given;
    double Percent;
    bool Tracked;
  } alarms[] = {{true, 0.75, false},
                {true, 0.76, true},
                {false, 0, true},
                {true, std::numeric_limits<double>::quiet_NaN(), true}};
  for (const auto& c : alarms) {
    IZQDataPtr plain = AddFigureItem(list, {});
    if (c.Given) plain->WriteDouble("AlarmPercent", c.Percent);
    const auto f = TZQDirectionFigure::Create(plain, "Figure_Id");
    EXPECT_EQ(f->Tracked(), c.Tracked) << c.Percent;
    // A movement of length 0 must stay (0, 0); scaling it to 25 would divide by zero.
    EXPECT_EQ(f->Direction(), (D3DXVECTOR2{0, 0}));  // no movement given
  }

  const struct {
    double Percent;
    uint32_t Color;
  } colours[] = {
      {0, 0xFF00FF00u}, {0.25, 0xFF80FF00u}, {0.5, 0xFFFFFF00u}, {0.75, 0xFFFF8000u}, {1, 0xFFFF0000u}};
  for (const auto& c : colours) EXPECT_EQ(GreenYellowRedColor(c.Percent), c.Color) << c.Percent;
}

// A zone in the bottom left, the configured direction from the middle of the
// right half, and a figure reaching beyond the panel's right edge: pixels
// (144, 12)-(240, 36) of the 192 x 144 device, moving down.
TResultTree DirectionResult(const std::string& AKey) {
  TResultTree result = TResultTree::ForKey(AKey);
  // On a device 192 pixels wide a pixel is 85.3 units, so the triangle has its corners at (12,
  // 96), (48, 96) and (12, 132). Pixel (20, 96), probed later, lies on its top edge.
  AddPoints(result.Child("Area"), {{1024, 8192}, {4096, 8192}, {1024, 11264}});
  result.Integer("LocationX", 8192);
  result.Integer("LocationY", 8192);  // pixel (96, 96)
  // The target of 0 degrees points right along row 96, and the tolerance opens 45 degrees from it.
  result.Double("Target_deg", 0);
  result.Double("Max_delta_deg", 45);
  IZQDataPtr figure = AddFigureItem(result.Child("Figures"), {12288, 1024, 20480, 3072});
  figure->WriteInteger("Deg_Y", 1);
  figure->WriteDouble("AlarmPercent", 0.5);
  return result;
}

// Pixels drawn more than ADistance rows above or below the direction's origin.
int32_t OffAxisPixels(TOverlayTestDevice& ADevice, int32_t ADistance) {
  int32_t count = 0;
  // Columns 96 to 139 lie right of the zone, which ends at 48, and left of the figure, which
  // starts at 144, so neither is counted.
  for (int32_t y = 50; y < 144; ++y)
    for (int32_t x = 96; x < 140; ++x)
      if (std::abs(y - 96) > ADistance && ADevice.Pixel(x, y) != kBlack) ++count;
  return count;
}

TEST(DirectionInfoTest, ZoneDirectionAndClippedFigures) {
  TOverlayTestDevice device(192, 144);
  ASSERT_TRUE(device.Valid());
  const auto info = MakeOverlay<TZQDirectionInfo>(DirectionResult("AlarmDetectorDirection").Item());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetIntelliFigureCount(), 1u);
  info->Draw(device.DirectX(), device.RenderData());

  EXPECT_EQ(device.Pixel(20, 96), DefaultPolygonBorderColor);
  // The brackets stop at the panel's edge, in yellow for a degree of 0.5.
  EXPECT_EQ(device.Pixel(144, 12), 0xFFFFFF00u);
  EXPECT_EQ(device.Pixel(191, 12), 0xFFFFFF00u);
  // The movement runs down from the uncropped box's centre (240, 24), off
  // the panel; from the cropped one's (168, 24) nothing is drawn.
  EXPECT_EQ(device.Pixel(168, 40), kBlack);
  EXPECT_EQ(device.Pixel(188, 30), kBlack);
  // The tolerance arms leave the direction's axis.
  EXPECT_GT(OffAxisPixels(device, 12), 0);
  EXPECT_NE(device.Pixel(120, 96), kBlack);
  // Blending has to be switched off again after the overlay, or it would affect whatever is drawn
  // next.
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);

  // Draw only adds to the picture, so the first frame's arrow has to be wiped before its absence
  // can be checked.
  device.Clear(kBlack);
  // This hides the direction and its arms together, while the zone's outline and the figure's
  // brackets stay.
  info->SetShowDirectionState(false);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(OffAxisPixels(device, 0), 0);
  EXPECT_EQ(device.Pixel(20, 96), DefaultPolygonBorderColor);
  EXPECT_EQ(device.Pixel(144, 12), 0xFFFFFF00u);
}

TEST(DirectionInfoTest, TheMovementStartsAtTheUncroppedCentre) {
  TOverlayTestDevice device(192, 144);
  ASSERT_TRUE(device.Valid());
  TResultTree result = TResultTree::ForKey("AlarmDetectorDirection");
  // Pixels (160, 12)-(200, 36): the centre (180, 24) inside, the box not.
  IZQDataPtr figure = AddFigureItem(result.Child("Figures"), {13653, 1024, 17067, 3072});
  figure->WriteInteger("Deg_Y", 1);
  const auto info = MakeOverlay<TZQDirectionInfo>(result.Item());
  ASSERT_TRUE(info);
  info->SetShowDirectionState(false);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_NE(device.Pixel(180, 40), kBlack);  // 25 pixels down from (180, 24)
  EXPECT_EQ(device.Pixel(176, 40), kBlack);  // not from the cropped centre (176, 24)
  // The line ends at 24 + 25 = 49, so row 55 is past its tip.
  EXPECT_EQ(device.Pixel(180, 55), kBlack);
}

TEST(DirectionInfoTest, BoxesFarBeyondThePanelDrawWithoutFault) {
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  TResultTree result = TResultTree::ForKey("AlarmDetectorDirection");
  result.Integer("LocationX", INT32_MAX);
  result.Integer("LocationY", INT32_MIN);
  const IZQDataPtr figures = result.Child("Figures");
  // The width of the first box does not fit in 32 bits, and the second has no width at all.
  // Clipping and centring must get through both without overflow or a fault.
  for (const TRect& box : {TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                           TRect{INT32_MAX, 0, INT32_MAX, 10}, TRect{-100000, -100000, 100000, 100000}})
    AddFigureItem(figures, box)->WriteInteger("Deg_X", -1);
  const auto info = MakeOverlay<TZQDirectionInfo>(result.Item());
  ASSERT_TRUE(info);
  info->Draw(device.DirectX(), device.RenderData());
  // The box round the whole panel shows its brackets at the panel's corners.
  EXPECT_NE(device.Pixel(0, 0), kBlack);
}

TEST(UnStoppingInfoTest, TheDirectionWithoutItsToleranceSector) {
  TOverlayTestDevice device(192, 144);
  ASSERT_TRUE(device.Valid());
  const auto info = MakeOverlay<TZQUnStoppingInfo>(DirectionResult("AlarmDetectorUnstopping").Item());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorUnstopping");
  // The class name is its own, but the data still names the direction detector as its motion
  // detector.
  EXPECT_EQ(info->Data().GetMotionDetectorClassName(), "AlarmDetectorDirection");
  EXPECT_TRUE(std::dynamic_pointer_cast<IZQDirectionInfo>(info));
  EXPECT_FALSE(info->ShowThreshold());
  info->Draw(device.DirectX(), device.RenderData());
  // The same scene gave a count above 0 here for TZQDirectionInfo. With no threshold shown the
  // arms are gone, while the arrow on row 96, the zone and the figure remain.
  EXPECT_EQ(OffAxisPixels(device, 12), 0);
  EXPECT_NE(device.Pixel(120, 96), kBlack);
  EXPECT_EQ(device.Pixel(20, 96), DefaultPolygonBorderColor);
  EXPECT_EQ(device.Pixel(144, 12), 0xFFFFFF00u);
}

}  // namespace
}  // namespace duzudora::test
