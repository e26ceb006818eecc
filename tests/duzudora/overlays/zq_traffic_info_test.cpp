/*
 * Checks the traffic overlay: the lane and counters it parses, the figures it borrows from the
 * frame's tracker, and what it draws. Its own result names figures only by ID and adds speed and
 * length; their rectangles and history come from a tracker result stored in the same video frame.
 * A test that expects figures therefore has to add the tracker result to the frame before creating
 * the overlay. The drawing test keeps lane, text and figure in separate parts of the picture, so
 * that each switch can be judged alone.
 */
#include "duzudora/overlays/zq_traffic_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/overlays/zq_tracker_info.h"
#include "tests/duzudora/overlays/first_generation_results.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/support/overlay_device.h"

namespace duzudora::test {
namespace {

// The cast gives null for an overlay of another kind. Leaving out AFrame means there is no tracker
// to take figures from.
std::shared_ptr<TZQTrafficInfo> MakeTrafficInfo(const TResultTree& ATree,
                                                const IZQVideoFramePtr& AFrame = nullptr) {
  InitializeOverlayUnits();
  return std::dynamic_pointer_cast<TZQTrafficInfo>(CreateMotionInfo(ATree.Item(), AFrame));
}

// A fifth point is ignored, and so is a second area. Three points make no lane at all rather than
// a partial one, the same outcome as an empty or absent "Areas".
TEST(TrafficInfoTest, LaneIsTheFirstFourPointsOfTheFirstArea) {
  const std::vector<TPoint> first = {{10, 20}, {30, 40}, {50, 60}, {70, 80}, {90, 100}};
  const struct {
    int32_t Areas;  // -1: no "Areas" item
    int32_t Points;
    std::vector<TPoint> Lane;
  } cases[] = {
      {2, 5, {first.begin(), first.begin() + 4}},
      {1, 4, {first.begin(), first.begin() + 4}},
      {1, 3, {}},
      {0, 0, {}},
      {-1, 0, {}},
  };
  for (const auto& c : cases) {
    TResultTree tree("AlarmDetectorTraffic");
    tree.String("OSD", "12 cars");
    tree.Integer("ObjectCountPerTimeWindow", 12);
    tree.Double("SpeedAvgKmPerHPerTimeWindow", 48.5);
    if (c.Areas >= 0) {
      const IZQDataPtr areas = tree.Child("Areas");
      for (int32_t a = 0; a < c.Areas; ++a) {
        const IZQDataPtr area = areas->AddZQData();
        // Points of the second area are moved by 1000 with y at 0, so taking the lane from the
        // wrong area would show. c.Points must not exceed the five entries of first.
        for (int32_t i = 0; i < c.Points; ++i)
          AddPoints(area, {a == 0 ? first[size_t(i)] : TPoint{first[size_t(i)].X + 1000, 0}});
      }
    }
    auto traffic = MakeTrafficInfo(tree);
    ASSERT_NE(traffic, nullptr);
    EXPECT_EQ(traffic->Data().Lane(), c.Lane) << c.Areas << " " << c.Points;
    EXPECT_EQ(traffic->Data().OSD(), "12 cars");
    EXPECT_EQ(traffic->Data().ObjectCountPerTimeWindow(), 12);
    EXPECT_EQ(traffic->Data().SpeedAvgKmPerHPerTimeWindow(), 48.5);
  }
}

TResultTree TrafficWithFigures(std::initializer_list<int64_t> AIDs) {
  TResultTree tree("AlarmDetectorTraffic");
  // "Figues" is the key the overlay reads. Correcting the spelling here would leave it without
  // figures, as the next test shows with an item under "Figures".
  const IZQDataPtr figures = tree.Child("Figues");
  for (const int64_t id : AIDs) {
    IZQDataPtr item = figures->AddZQData();
    item->WriteInt64("ID", id);
    item->WriteInteger("KmPerH", 50);
    item->WriteInteger("VisualLengthM", 4);
  }
  return tree;
}

TEST(TrafficInfoTest, FiguesItemsTakeTheTrackerFiguresTheyName) {
  auto frame = TFakeVideoFrame::Create();
  TResultTree tracker("Tracker");
  const IZQDataPtr trackerFigures = tracker.Child("TrackInfo")->ReadZQData("Figures");
  AddTrackerFigure(trackerFigures, 1, {100, 100, 900, 900});
  // The history is a flat list of x, y pairs, so these four numbers make two points and
  // History()[1].x is 30.
  const int16_t path[] = {10, 20, 30, 40};
  AddTrackerFigure(trackerFigures, 2, {2000, 2000, 4000, 4000})->WriteInt16Array("SimplifiedHistory", path);
  frame->AddResult(TrackerDetectorID, "Tracker", tracker.Item());

  // ID 9 has no tracker figure and is dropped, so 2 becomes the only figure, at index 0.
  TResultTree tree = TrafficWithFigures({9, 2});
  tree.Child("Figures")->AddZQData()->WriteInt64("ID", 1);  // not read
  auto traffic = MakeTrafficInfo(tree, frame);
  ASSERT_NE(traffic, nullptr);
  ASSERT_EQ(traffic->GetIntelliFigureCount(), 1u);
  auto* figure = dynamic_cast<TZQTrafficFigure*>(traffic->GetIntelliFigureByIndex(0));
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(figure->ID(), 2);
  EXPECT_EQ(figure->Color(), 0xFFFFFF00u);
  EXPECT_EQ(figure->Rect(), (TRect{2000, 2000, 4000, 4000}));
  ASSERT_EQ(figure->HistoryLength(), 2);
  EXPECT_EQ(figure->History()[1].x, 30);
  EXPECT_EQ(figure->KmPerH(), 50);
  EXPECT_EQ(figure->VisualLengthM(), 4);

  // Without a frame or its tracker there are none.
  EXPECT_EQ(MakeTrafficInfo(tree)->GetIntelliFigureCount(), 0u);
  EXPECT_EQ(MakeTrafficInfo(tree, TFakeVideoFrame::Create())->GetIntelliFigureCount(), 0u);
}

TEST(TrafficInfoTest, DrawShowsLaneTextAndFiguresByTheSwitches) {
  TOverlayTestDevice device(160, 120);
  ASSERT_TRUE(device.Valid());
  // At 102.4 virtual units per pixel the figure starts near column 107, outside the left half
  // where lane pixels are counted.
  auto frame = FrameWithTracker({{3, {11000, 1000, 15000, 5000}}});
  TResultTree tree = TrafficWithFigures({3});
  tree.String("OSD", "Lane 1");
  // A band over the left half: start edge at the bottom, end edge above.
  AddPoints(tree.Child("Areas")->AddZQData(), {{1024, 11264}, {7168, 11264}, {6144, 3072}, {2048, 3072}});
  auto traffic = MakeTrafficInfo(tree, frame);
  ASSERT_NE(traffic, nullptr);

  // Columns 0 to 79 hold the lane, which spans rows 30 to 110. Starting at row 20 leaves out the
  // text, which begins in the top left corner; otherwise it could count as lane when the lane is
  // off.
  const auto lanePixels = [&] {
    int32_t n = 0;
    for (int32_t y = 20; y < 120; ++y)
      for (int32_t x = 0; x < 80; ++x) n += device.Pixel(x, y) != kBlack;
    return n;
  };
  const struct {
    bool ShowLane, ShowOSD, MaskOnly;
  } cases[] = {
      {true, false, false},
      {false, false, true},
      {false, true, false},
      {true, true, true},
  };
  // MaskOnly suppresses the figures alone: the last case still expects both lane and text.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ShowLane << c.ShowOSD << c.MaskOnly);
    device.Clear(kBlack);
    traffic->SetShowLaneState(c.ShowLane);
    traffic->SetShowOSDState(c.ShowOSD);
    TZQMotionInfoRenderingData render = device.RenderData();
    render.FMaskOnly = c.MaskOnly;
    traffic->Draw(device.DirectX(), render);
    EXPECT_EQ(lanePixels() > 100, c.ShowLane);
    EXPECT_EQ(device.CountPixels(kTextBorder) > 0, c.ShowOSD);
    if (c.ShowOSD) {
      // Text must begin exactly at the corner pixel, which is its border.
      EXPECT_EQ(device.Pixel(0, 0), kTextBorder);
    }
    EXPECT_EQ(device.CountPixels(0xFFFFFF00u) > 0, !c.MaskOnly);
  }
}

}  // namespace
}  // namespace duzudora::test
