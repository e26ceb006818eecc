#include "duzudora/overlays/zq_entry_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "duzudora/overlays/zq_intelligent_motion_info.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t kBlack = 0xFF000000u;

TEST(LerpAlarmColorTest, GreenToRedAndBeyondTheEnds) {
  const struct {
    double Percent;
    uint32_t Color;
  } cases[] = {
      {0, 0xFF00FF00u},
      {0.25, 0xFF40BF00u},
      {0.5, 0xFF808000u},
      {0.75, 0xFFBF4000u},
      {1, 0xFFFF0000u},
      {1.5, 0xFFFF0000u},
      {-0.5, 0xFF00FF00u},
      // Every channel NaN: Trunc gives 0 for NaN, so no channel is set.
      {kNaN, 0x00000000u},
  };
  for (const auto& c : cases) EXPECT_EQ(LerpAlarmColor(c.Percent), c.Color) << c.Percent;
  // The byte factor is the Single nearest 1/255: a full channel is not above 1.
  EXPECT_EQ(LerpColor(0x00000000u, 0xFFFFFFFFu, 1.0f), 0xFFFFFFFFu);
}

// ---- figures ------------------------------------------------------------------------

TEST(EntryFigureTest, ReadsItsOwnItemsOverTheBase) {
  IZQDataPtr list = CreateZQData();
  IZQDataPtr item = AddFigureItem(list, {100, 200, 300, 400});
  item->WriteInt64("Figure_Id", 77);
  item->WriteString("Type", "Vehicle");
  item->WriteString("ObjectType", "Human");
  IZQDataPtr box = item->WriteZQData("BoundingBox");
  box->WriteInteger("X1", 1);
  box->WriteInteger("X2", 2);
  item->WriteBoolean("Tracked", false);
  item->WriteBoolean("Detected", true);
  item->WriteDouble("AlarmPercent", 0.5);
  const auto figure = TZQEntryFigure::Create(item, "Figure_Id");
  EXPECT_EQ(figure->ID(), 77);
  EXPECT_EQ(figure->ObjectType(), "Human");
  EXPECT_EQ(figure->Rect(), (TRect{100, 200, 300, 400}));
  EXPECT_TRUE(figure->Detected());
  EXPECT_TRUE(figure->Tracked());
  EXPECT_EQ(figure->Color(), 0xFF808000u);

  const struct {
    bool Given;
    double Percent;
    double Read;
    uint32_t Color;
  } cases[] = {{false, 0, 1.0, 0xFFFF0000u}, {true, 0, 0, 0xFF00FF00u}, {true, kNaN, 1.0, 0xFFFF0000u}};
  for (const auto& c : cases) {
    IZQDataPtr plain = AddFigureItem(list, {});
    if (c.Given) plain->WriteDouble("AlarmPercent", c.Percent);
    const auto f = TZQEntryFigure::Create(plain, "Figure_Id");
    EXPECT_EQ(f->AlarmPercent(), c.Read) << c.Percent;
    EXPECT_EQ(f->Color(), c.Color) << c.Percent;
    EXPECT_FALSE(f->Tracked());
    EXPECT_EQ(f->ObjectType(), "");
    EXPECT_EQ(f->ID(), -1);
  }
}

// ---- the overlay -------------------------------------------------------------------

// A triangle over pixels (8, 8), (56, 8), (8, 40) of the 64 x 48 device.
void AddTriangle(const IZQDataPtr& AList) { AddPoints(AList, {{2048, 2048}, {14336, 2048}, {2048, 10240}}); }

TEST(EntryInfoTest, WithoutDataNothingIsDrawn) {
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  // No "Data": the registry makes nothing, so the class is made directly.
  const auto info =
      MotionInfoClassOf<TZQEntryInfo>()->Create(TResultTree("AlarmDetectorEntry").Item(), nullptr);
  auto* entry = dynamic_cast<TZQEntryInfo*>(info.get());
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->Data().Area().empty());
  EXPECT_EQ(entry->GetIntelliFigureCount(), 0u);
  entry->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);
}

TEST(EntryInfoTest, ZonesOfThreePointsOrMoreAreDrawnClosedInThePapersColours) {
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  for (const int32_t points : {1, 2}) {
    TResultTree result = TResultTree::ForKey("AlarmDetectorEntry");
    const IZQDataPtr area = result.Child("Area");
    AddPoints(area, {{2048, 2048}, {14336, 2048}});
    if (points == 1) area->Delete(1);
    const auto entry = MakeOverlay<TZQEntryInfo>(result.Item());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Data().Area().size(), size_t(points));
    entry->Draw(device.DirectX(), device.RenderData());
    EXPECT_EQ(device.CountPixels(kBlack), 64 * 48) << points;
  }

  TResultTree result = TResultTree::ForKey("AlarmDetectorEntry");
  AddTriangle(result.Child("Area"));
  const auto entry = MakeOverlay<TZQEntryInfo>(result.Item());
  ASSERT_TRUE(entry);
  entry->Draw(device.DirectX(), device.RenderData());
  // The three edges, the closing one (56, 8)-(8, 40) included, in the border colour.
  EXPECT_EQ(device.Pixel(30, 8), DefaultPolygonBorderColor);
  EXPECT_EQ(device.Pixel(8, 30), DefaultPolygonBorderColor);
  EXPECT_EQ(device.Pixel(32, 24), DefaultPolygonBorderColor);
  // Inside, the translucent fill over black; outside untouched.
  const uint32_t inside = device.Pixel(16, 16);
  EXPECT_NE(inside & 0x0000FF00u, 0u);
  EXPECT_EQ(inside & 0x00FF00FFu, 0u);
  EXPECT_EQ(device.Pixel(50, 40), kBlack);
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);
}

}  // namespace
}  // namespace duzudora::test
