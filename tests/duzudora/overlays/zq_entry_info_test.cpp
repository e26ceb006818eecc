/*
 * Drives the entry overlay and its figures from small result trees and judges them by returned
 * values and by the pixels left on a 64 x 48 device. A test fills a tree, turns its item into an
 * overlay, draws it and reads single pixels or counts the black ones. Tree coordinates are virtual
 * units, 256 to a pixel on this device, so 2048 is pixel 8. Pixels stay between draws, so a test
 * comparing two drawings clears in between. The last part derives figure, data and overlay classes
 * to check the virtual factory steps.
 */
#include "duzudora/overlays/zq_entry_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "duzudora/overlays/zq_intelligent_motion_info.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

// NaN fails every ordered comparison, so limits written as comparisons do not catch it; the colour
// blend and a figure's AlarmPercent each have a row for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Red is the degree and green its remainder, each scaled to 255 and rounded to the nearest whole:
// 0.25 gives red 63.75, stored as 64 (0x40), and green 191.25, stored as 191 (0xBF). At 0.5 both
// come to 127.5 and both go up to 128 (0x80). Degrees outside 0 to 1 take the colour of the nearer
// end.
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
  // Two names compete here and ObjectType wins over Type. The BoundingBox likewise loses to the
  // rectangle given to AddFigureItem.
  item->WriteString("Type", "Vehicle");
  item->WriteString("ObjectType", "Human");
  IZQDataPtr box = item->WriteZQData("BoundingBox");
  box->WriteInteger("X1", 1);
  box->WriteInteger("X2", 2);
  // Tracked() is expected true although this item says false: in an entry figure the flag follows
  // Detected.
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

  // A missing degree and a NaN both read as 1.0, full alarm and red; a written 0 stays 0 and
  // green, so zero is not mistaken for absence.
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
  // (32, 24) is the midpoint of the closing edge: x = (56 + 8) / 2 and y = (8 + 40) / 2. The edge
  // appears without the first point being repeated in the data.
  EXPECT_EQ(device.Pixel(32, 24), DefaultPolygonBorderColor);
  // Inside, the translucent fill over black; outside untouched.
  const uint32_t inside = device.Pixel(16, 16);
  EXPECT_NE(inside & 0x0000FF00u, 0u);
  EXPECT_EQ(inside & 0x00FF00FFu, 0u);
  EXPECT_EQ(device.Pixel(50, 40), kBlack);
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);
}

// A zone at the bottom right and two figures: pixels (8, 8)-(24, 24) detected
// at 0 (green), (32, 8)-(48, 24) not detected at full alarm (red).
TResultTree ZoneWithFigures() {
  TResultTree result = TResultTree::ForKey("AlarmDetectorEntry");
  // In pixels the zone's corners are (40, 32), (56, 32) and (56, 44); pixel (50, 32), which the
  // tests below read, lies on its top edge.
  AddPoints(result.Child("Area"), {{10240, 8192}, {14336, 8192}, {14336, 11264}});
  const IZQDataPtr figures = result.Child("Figures");
  IZQDataPtr green = AddFigureItem(figures, {2048, 2048, 6144, 6144});
  green->WriteBoolean("Detected", true);
  green->WriteDouble("AlarmPercent", 0);
  green->WriteInt64("Figure_Id", 5);
  // With no AlarmPercent written the degree reads as 1.0, which is what makes this figure red;
  // Detected is left out too.
  AddFigureItem(figures, {8192, 2048, 12288, 6144});
  return result;
}

TEST(EntryInfoTest, FiguresInTheirAlarmColourUnlessOnlyTheMaskIsAsked) {
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  const auto entry = MakeOverlay<TZQEntryInfo>(ZoneWithFigures().Item());
  ASSERT_TRUE(entry);
  ASSERT_EQ(entry->GetIntelliFigureCount(), 2u);
  EXPECT_EQ(entry->GetIntelliFigureByIndex(0)->ID(), 5);
  // Two figures have the indexes 0 and 1, so 2 is the first one out of range and raises the list
  // error instead of returning null.
  EXPECT_THROW(entry->GetIntelliFigureByIndex(2), EListError);

  entry->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.Pixel(8, 8), 0xFF00FF00u);  // corner brackets
  EXPECT_EQ(device.Pixel(23, 23), 0xFF00FF00u);
  EXPECT_EQ(device.Pixel(32, 8), 0xFFFF0000u);  // untracked figures are drawn too
  EXPECT_EQ(device.Pixel(16, 16), kBlack);
  EXPECT_EQ(device.Pixel(50, 32), DefaultPolygonBorderColor);

  device.Clear(kBlack);
  TZQMotionInfoRenderingData maskOnly = device.RenderData();
  maskOnly.FMaskOnly = true;
  entry->Draw(device.DirectX(), maskOnly);
  EXPECT_EQ(device.Pixel(8, 8), kBlack);
  EXPECT_EQ(device.Pixel(32, 8), kBlack);
  EXPECT_EQ(device.Pixel(50, 32), DefaultPolygonBorderColor);
}

TEST(EntryInfoTest, HiddenOverlaysChangeNothing) {
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  const auto entry = MakeOverlay<TZQEntryInfo>(ZoneWithFigures().Item());
  ASSERT_TRUE(entry);
  // Both states are switched on first because a visible draw ends with blending off, as the tests
  // above show; still reading 1 afterwards, they prove that the hidden draw left them alone.
  device.DirectX().SetAlphaBlend(true);
  device.DirectX().SetAlphaTest(true);
  {
    const THiddenOverlays hidden;
    EXPECT_FALSE(TZQEntryInfo::CanShow());
    entry->Draw(device.DirectX(), device.RenderData());
  }
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(RenderState(device, D3DRS_ALPHATESTENABLE), 1u);
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
}

TEST(EntryInfoTest, AlarmedFiguresBoundIsTheUnionOfEveryFigure) {
  TZQDXRect bound;
  const auto empty = MakeOverlay<TZQEntryInfo>(TResultTree::ForKey("AlarmDetectorEntry").Item());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->GetAlarmedFiguresBound(bound));
  // With nothing to unite the bound is left inside out, at 2^31 on the left and top and -2^31 on
  // the right and bottom. Callers must look at the result before using it, since this is no real
  // rectangle.
  EXPECT_EQ(bound, TZQDXRect(2147483648.0f, 2147483648.0f, -2147483648.0f, -2147483648.0f));

  TResultTree result = TResultTree::ForKey("AlarmDetectorEntry");
  const IZQDataPtr figures = result.Child("Figures");
  AddFigureItem(figures, {100, 50, 200, 300})->WriteDouble("AlarmPercent", 0);
  AddFigureItem(figures, {-20, 80, 150, 400});  // full alarm
  AddFigureItem(figures, {120, 10, 500, 90})->WriteDouble("AlarmPercent", 99.5);
  const auto entry = MakeOverlay<TZQEntryInfo>(result.Item());
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->GetAlarmedFiguresBound(bound));
  // Left is the least of 100, -20 and 120, top the least of 50, 80 and 10; right and bottom are
  // the greatest in the same way.
  EXPECT_EQ(bound, TZQDXRect(-20, 10, 500, 400));
  EXPECT_EQ(bound.GetWidth(), 520);  // the derived fields follow the edges

  // Degrees from 100.0001 on do not count.
  TResultTree above = TResultTree::ForKey("AlarmDetectorEntry");
  // This is the list's sole figure, so skipping it leaves nothing to unite and the answer is
  // false, as for an overlay without figures.
  AddFigureItem(above.Child("Figures"), {1, 2, 3, 4})->WriteDouble("AlarmPercent", 100.5);
  const auto none = MakeOverlay<TZQEntryInfo>(above.Item());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->GetAlarmedFiguresBound(bound));
}

TEST(IntelligentMotionInfoTest, TheEntryOverlayUnderItsOwnKey) {
  TResultTree result = ZoneWithFigures();
  TResultTree::AddressToKey(result.Item(), "AlarmDetectorIntelligentMotion");
  const auto info = MakeOverlay<TZQIntelligentMotionInfo>(result.Item());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorIntelligentMotion");
  EXPECT_EQ(TZQIntelligentMotionInfo::GetMotionInfoClassName(), "AlarmDetectorIntelligentMotion");
  EXPECT_TRUE(TZQIntelligentMotionInfo::SupportIntelliZoom());
  EXPECT_TRUE(std::dynamic_pointer_cast<IZQEntryInfo>(info));
  // The data class is the entry's own and keeps its name, so the overlay's name and its data's
  // name differ here.
  EXPECT_EQ(info->Data().GetMotionDetectorClassName(), "AlarmDetectorEntry");

  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.Pixel(8, 8), 0xFF00FF00u);
  EXPECT_EQ(device.Pixel(50, 32), DefaultPolygonBorderColor);
}

// A descendant's data and figure classes, reached while the overlay is made.
class TMarkedFigure : public TZQEntryFigure {
 public:
  // Loads after the constructor has finished: a virtual call made in a base constructor would stop
  // at the base version, and Mark would stay 0. The constructor is private, so figures come out of
  // here loaded.
  static std::unique_ptr<TMarkedFigure> Create(const IZQDataPtr& AData) {
    std::unique_ptr<TMarkedFigure> figure(new TMarkedFigure());
    figure->LoadFromZQData(AData);
    return figure;
  }
  void LoadFromZQData(const IZQDataPtr& AData) override {
    TZQEntryFigure::LoadFromZQData(AData);
    Mark = AData->ReadInteger("Mark", 0);
  }
  int32_t Mark = 0;

 private:
  TMarkedFigure() : TZQEntryFigure("Figure_Id") {}
};

class TMarkedData : public TZQEntryInfoData {
 public:
  // Figures are read in a second step for the same reason: ReadFigures has to reach the
  // CreateFigure below, which a call from the base constructor could not.
  static std::unique_ptr<TMarkedData> Create(const IZQDataPtr& Data) {
    std::unique_ptr<TMarkedData> data(new TMarkedData(Data));
    data->ReadFigures(Data);
    return data;
  }
  std::unique_ptr<TZQFigure> CreateFigure(const IZQDataPtr& AData) override {
    return TMarkedFigure::Create(AData);
  }

 private:
  using TZQEntryInfoData::TZQEntryInfoData;
};

class TMarkedInfo : public TZQEntryInfo {
 public:
  using TZQEntryInfo::TZQEntryInfo;
  static std::string GetMotionInfoClassName() { return "TestMarkedEntry"; }
  std::unique_ptr<TZQEntryInfoData> CreateInfoData(const IZQDataPtr& AData,
                                                   const IZQVideoFramePtr& AFrame) override {
    Frame = AFrame;
    return TMarkedData::Create(AData);
  }
  IZQVideoFramePtr Frame;
};

TEST(EntryInfoTest, DescendantsMakeTheirOwnDataAndFigures) {
  TResultTree result("TestMarkedEntry");
  IZQDataPtr item = AddFigureItem(result.Child("Figures"), {1, 2, 3, 4});
  item->WriteInteger("Mark", 9);
  const auto frame = TFakeVideoFrame::Create();
  // Goes through the class object directly because nothing here registers TestMarkedEntry.
  const auto object = MotionInfoClassOf<TMarkedInfo>()->Create(result.Item(), frame);
  auto* info = dynamic_cast<TMarkedInfo*>(object.get());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Frame, frame);
  EXPECT_TRUE(dynamic_cast<TMarkedData*>(&info->Data()));
  ASSERT_EQ(info->GetIntelliFigureCount(), 1u);
  auto* figure = dynamic_cast<TMarkedFigure*>(info->GetIntelliFigureByIndex(0));
  ASSERT_TRUE(figure);
  EXPECT_EQ(figure->Mark, 9);
  EXPECT_EQ(figure->Rect(), (TRect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace duzudora::test
