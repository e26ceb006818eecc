/*
 * Checks the first-generation tracker overlay, from the result tree it is parsed from to the
 * pixels it paints. Each test fills a "Tracker" tree, mostly under its "TrackInfo" child, and only
 * then calls MakeTrackerInfo, which creates the overlay through the registry by the tree's class
 * name. The accessors for status, figures, areas and HD content are compared with what was
 * written, including the defaults for absent items. Two tests also draw to a device and count
 * pixels of exact colours.
 */
#include "duzudora/overlays/zq_tracker_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "duzudora/overlays/zq_overlay_registration.h"
#include "tests/duzudora/overlays/first_generation_results.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

constexpr uint32_t kPolygonBorder = 0xFF00C800u;  // the paper's default polygon border

// InitializeOverlayUnits runs on each call, so it has to tolerate repetition. The cast gives null
// when the registry makes an overlay of another kind, which is why most callers assert the pointer
// before using it.
IZQTrackerInfoPtr MakeTrackerInfo(const TResultTree& ATree) {
  InitializeOverlayUnits();
  return std::dynamic_pointer_cast<IZQTrackerInfo>(CreateMotionInfo(ATree.Item(), nullptr));
}

TEST(TrackerInfoTest, ResultWithoutTrackInfoIsEmptyAndPaintsNothing) {
  TResultTree tree("Tracker");
  tree.Integer("Other", 1);
  IZQTrackerInfoPtr tracker = MakeTrackerInfo(tree);
  ASSERT_NE(tracker, nullptr);
  EXPECT_EQ(tracker->GetClassName(), "Tracker");
  EXPECT_TRUE(MotionInfoClassOf<TZQTrackerInfo>()->SupportIntelliZoom());
  EXPECT_EQ(tracker->GetStatus(), "Disabled");
  EXPECT_EQ(tracker->GetOSD(), "");
  EXPECT_EQ(tracker->GetFigureCount(), 0);
  EXPECT_EQ(tracker->GetIntelliFigureCount(), 0u);
  // -1 is the key of a figure item without an "ID", so it must find nothing while there are no
  // figures.
  EXPECT_EQ(tracker->GetFigureByID(-1), nullptr);
  EXPECT_TRUE(tracker->GetHDContent().HDRectList.empty());
  EXPECT_EQ(tracker->GetBoundingBox(), (TRect{0, 0, 0, 0}));

  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  // With the text switched off and no areas or figures, the whole 64x48 device must stay black.
  tracker->SetShowOSDState(false);
  tracker->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
}

// Lookup uses the low 32 bits of the ID: 0x100000009 is found under 9, while ID() still returns
// the full value. Figures stay in result order, and for the repeated 7 the lookup gives the first,
// index 0, with the second still reachable as index 2. The item without an "ID" is kept under -1
// at index 3.
TEST(TrackerInfoTest, FiguresKeyedByTheLowWordsOfTheirIDsKeepEveryDuplicate) {
  TResultTree tree("Tracker");
  IZQDataPtr info = tree.Child("TrackInfo");
  info->WriteString("Status", "Active");
  info->WriteString("OSD", "Zone 1");
  const IZQDataPtr figures = info->ReadZQData("Figures");
  AddTrackerFigure(figures, 7, {100, 100, 200, 200});
  AddTrackerFigure(figures, 0x100000009LL, {300, 300, 400, 400});
  AddTrackerFigure(figures, 7, {500, 500, 600, 600});
  figures->AddZQData()->WriteBoolean("Tracked", true);  // no "ID"

  IZQTrackerInfoPtr tracker = MakeTrackerInfo(tree);
  ASSERT_NE(tracker, nullptr);
  EXPECT_EQ(tracker->GetStatus(), "Active");
  EXPECT_EQ(tracker->GetOSD(), "Zone 1");
  ASSERT_EQ(tracker->GetFigureCount(), 4);
  ASSERT_EQ(tracker->GetIntelliFigureCount(), 4u);
  EXPECT_EQ(tracker->GetFigureByID(7), tracker->GetFigure(0));
  EXPECT_EQ(tracker->GetFigure(2)->Rect(), (TRect{500, 500, 600, 600}));
  EXPECT_EQ(tracker->IndexOfFigure(9), 1);
  EXPECT_EQ(tracker->GetFigureByID(9)->ID(), 0x100000009LL);
  EXPECT_EQ(tracker->IndexOfFigure(-1), 3);
  EXPECT_EQ(tracker->IndexOfFigure(8), -1);
  EXPECT_EQ(tracker->GetFigureByID(8), nullptr);
  EXPECT_EQ(tracker->GetIntelliFigureByIndex(1), tracker->GetFigure(1));
}

// Without areas the points are the corners of the given size. Otherwise only the first area
// counts, even when more follow.
TEST(TrackerInfoTest, AreaPointsAreTheCornersOrTheFirstAreaAtTheWidth) {
  TResultTree none("Tracker");
  none.Child("TrackInfo")->WriteString("Status", "Active");
  EXPECT_EQ(MakeTrackerInfo(none)->GetAreaPoints(640, 480),
            (std::vector<TPoint>{{0, 0}, {640, 0}, {640, 480}, {0, 480}}));

  TResultTree two("Tracker");
  const IZQDataPtr areas = two.Child("TrackInfo")->ReadZQData("Areas");
  AddPoints(areas->AddZQData(), {{0, 0}, {8192, 8192}, {16384, 12288}});
  AddPoints(areas->AddZQData(), {{100, 100}, {200, 200}, {300, 100}});
  // y is converted at the width too.
  EXPECT_EQ(MakeTrackerInfo(two)->GetAreaPoints(640, 480),
            (std::vector<TPoint>{{0, 0}, {320, 320}, {640, 480}}));
}

TEST(TrackerInfoTest, SelectiveHDReadsLowerCaseCornersAndTheResolution) {
  TResultTree tree("Tracker");
  const IZQDataPtr hd = tree.Child("TrackInfo")->ReadZQData("SelectiveHD");
  const IZQDataPtr rects = hd->ReadZQData("HDRectList");
  IZQDataPtr r = rects->AddZQData();
  r->WriteInteger("x1", 1);
  r->WriteInteger("y1", 2);
  r->WriteInteger("x2", 3);
  r->WriteInteger("y2", 4);
  // Only "y2" is written, so the other three corners must read as 0 and the rectangle must still
  // be listed.
  rects->AddZQData()->WriteInteger("y2", 6);
  const IZQDataPtr resolution = hd->ReadZQData("HDInfo")->ReadZQData("Resolution");
  resolution->WriteInteger("Width", 1920);
  resolution->WriteInteger("Height", 1080);
  hd->ReadZQData("HDContent")->WriteInteger("Blocks", 3);
  tree.Child("TrackInfo")->ReadZQData("DebugImages")->WriteInteger("Count", 2);

  IZQTrackerInfoPtr tracker = MakeTrackerInfo(tree);
  ASSERT_NE(tracker, nullptr);
  const TZQSelectiveHDContent content = tracker->GetHDContent();
  EXPECT_EQ(content.HDRectList, (std::vector<TRect>{{1, 2, 3, 4}, {0, 0, 0, 6}}));
  EXPECT_EQ(content.HDResolution, (TSize{1920, 1080}));
  EXPECT_EQ(content.HDContent->ReadInteger("Blocks", 0), 3);
  // Compares pointers: HDContent is the very node inside HDData, not a copy of it.
  EXPECT_EQ(content.HDData->ReadZQData("HDContent"), content.HDContent);
  EXPECT_EQ(tracker->GetDebugImages()->ReadInteger("Count", 0), 2);
}

TEST(TrackerInfoTest, DrawShowsAreasTextAndFiguresByTheSwitches) {
  TResultTree tree("Tracker");
  const IZQDataPtr info = tree.Child("TrackInfo");
  info->WriteString("OSD", "Tracking");
  // At 128 virtual units per pixel the area spans about pixels 8 to 47 both ways, and the figure
  // begins near column 78. They do not overlap, so neither hides the other's colour from the
  // counts.
  AddPoints(info->ReadZQData("Areas")->AddZQData(), {{1024, 1024}, {6000, 1024}, {6000, 6000}, {1024, 6000}});
  AddTrackerFigure(info->ReadZQData("Figures"), 1, {10000, 6000, 15000, 11000});
  IZQTrackerInfoPtr tracker = MakeTrackerInfo(tree);
  ASSERT_NE(tracker, nullptr);
  TOverlayTestDevice device(128, 96);
  ASSERT_TRUE(device.Valid());

  // Areas and text follow their own switches even when MaskOnly is set; MaskOnly hides just the
  // figures.
  const struct {
    bool ShowMask, ShowOSD, MaskOnly;
  } cases[] = {
      {true, false, false},
      {false, false, false},
      {true, true, true},
      {false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ShowMask << c.ShowOSD << c.MaskOnly);
    device.Clear(kBlack);
    // One tracker serves all cases, so both switches are set every time; otherwise a case would
    // inherit the previous one's state.
    tracker->SetShowMaskState(c.ShowMask);
    tracker->SetShowOSDState(c.ShowOSD);
    TZQMotionInfoRenderingData render = device.RenderData();
    render.FMaskOnly = c.MaskOnly;
    tracker->Draw(device.DirectX(), render);
    EXPECT_EQ(device.CountPixels(kPolygonBorder) > 0, c.ShowMask);
    EXPECT_EQ(device.CountPixels(kTextBorder) > 0, c.ShowOSD);
    EXPECT_EQ(device.CountPixels(FigureColorTracked) > 0, !c.MaskOnly);
  }
}

}  // namespace
}  // namespace duzudora::test
