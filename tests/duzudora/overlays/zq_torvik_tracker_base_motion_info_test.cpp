/*
 * Checks how a detector's overlay borrows figures from the tracker result on the same video frame.
 * A small overlay class is registered by name, the fixture puts both results on a frame, and
 * asking the frame for the detector's overlay makes the tracker's as well. Detector items are
 * matched to tracker figures by ID, and each match becomes a separate copy carrying the detector's
 * colour and type. The tracker result has to be on the frame before the detector's overlay is
 * requested.
 */
#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/overlays/zq_torvik_tracker_motion_info.h"
#include "duzudora/overlays/zq_tracker_info.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/torvik_tracker_results.h"
#include "tests/support/fake_video_frame.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

using TZQTorvikFigure = TZQTorvikTrackerBaseMotionInfoData::TZQTorvikFigure;

const TGUID kTrackerDetectorID = {0x11223344u, 0x5566u, 0x7788u, {1, 2, 3, 4, 5, 6, 7, 8}};

// The smallest tracker-based overlay: its own data and the base's figures.
class TTestTrackerBased : public TZQTorvikTrackerBaseMotionInfo {
 public:
  using TInterface = IZQTorvikTrackerBaseMotionInfo;
  // The base is constructed first and FData after it, so the base constructor cannot reach this
  // class's data through GetData. Data may be null, in which case the figures are built from a
  // null tree.
  TTestTrackerBased(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
      : TZQTorvikTrackerBaseMotionInfo(Data, ASourceVideoFrame),
        FData(std::make_unique<TZQTorvikTrackerBaseMotionInfoData>(Data ? Data->ReadZQData("Data") : nullptr,
                                                                   ASourceVideoFrame)) {}
  // The name must equal the key that the fixture's detector tree is built with, since that key is
  // how the frame finds the class to create.
  static std::string GetMotionInfoClassName() { return "TestTrackerBasedv20"; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  TZQTorvikTrackerBaseMotionInfoData* GetData() override { return FData.get(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override {
    if (FShowFigures) DrawFigures(DirectX, ARenderData);
  }

 private:
  std::unique_ptr<TZQTorvikTrackerBaseMotionInfoData> FData;
};

void RegisterTestClass() {
  // SetUp runs before each test, while registration must happen once per process. The flag is
  // shared by the whole run.
  static std::once_flag once;
  std::call_once(once, [] {
    InitializeOverlayUnits();
    RegisterMotionInfoClass<TTestTrackerBased>();
  });
}

// Returns the new item so that a test can add further keys, such as a type or a speed.
IZQDataPtr AddDetectorFigure(const IZQDataPtr& AFigures, int64_t AID, double AAlarmPercent) {
  IZQDataPtr item = AFigures->AddZQData();
  item->WriteInt64("Id", AID);
  item->WriteDouble("AlarmPercent", AAlarmPercent);
  return item;
}

class TrackerBased : public ::testing::Test {
 protected:
  // Registration comes before any overlay is requested by name. Figures 7 and 8 are used in most
  // joins; 9 and 10 lie far away, so including them in a bound would show at once.
  void SetUp() override {
    RegisterTestClass();
    // Boxes in virtual coordinates.
    IZQDataPtr figures = tracker.Child("Figures");
    AddTrackerFigure(figures, 7, TRect{100, 100, 200, 200})->WriteString("Type", "Human");
    AddTrackerFigure(figures, 8, TRect{300, 50, 400, 250});
    AddTrackerFigure(figures, 9, TRect{5000, 5000, 6000, 6000});
    AddTrackerFigure(figures, 10, TRect{9000, 9000, 9100, 9100});
  }

  // The detector's overlay made by the frame's record, as the video side
  // asks for it.
  std::shared_ptr<TTestTrackerBased> MadeByFrame(const std::shared_ptr<TFakeVideoFrame>& AFrame) {
    // The result is only stored here; GetMotionInfo below builds the overlay from it. The cast
    // gives null if the frame made another class or none.
    AFrame->AddResult(kTrackerDetectorID, "Detector", detector.Item());
    return std::dynamic_pointer_cast<TTestTrackerBased>(
        AFrame->MotionInfos().GetMotionInfo(kTrackerDetectorID));
  }

  TResultTree tracker = TResultTree::ForKey("Trackerv20");
  TResultTree detector = TResultTree::ForKey("TestTrackerBasedv20");
};

TEST_F(TrackerBased, JoinsTrackerFiguresThroughTheFrame) {
  IZQDataPtr items = detector.Child("Figures");
  // The tracker calls figure 7 "Human", the detector says "Vehicle", and the joined figure takes
  // the detector's word. The next item has no type, and its figure ends up with an empty one, not
  // the tracker's.
  AddDetectorFigure(items, 7, 0)->WriteString("ObjectType", "Vehicle");
  AddDetectorFigure(items, (int64_t(1) << 32) + 7, 50);  // the low 32 bits match
  AddDetectorFigure(items, 99, 10);                      // unknown: skipped
  AddDetectorFigure(items, 8, 100);
  AddDetectorFigure(items, 8, 150);  // a duplicate is kept
  auto frame = TFakeVideoFrame::Create();
  // Must precede MadeByFrame, because the detector looks for its tracker while it is being
  // constructed.
  frame->AddResult(TrackerDetectorID, "Tracker", tracker.Item());
  const auto info = MadeByFrame(frame);
  ASSERT_NE(info, nullptr);

  // The tracker was made inside the detector's construction, under the same
  // lock, and the record keeps it.
  const auto trackerInfo = std::dynamic_pointer_cast<TZQTorvikTrackerInfo>(info->GetData()->TrackerInfo());
  ASSERT_NE(trackerInfo, nullptr);
  EXPECT_EQ(frame->MotionInfos().GetMotionInfo(TrackerDetectorID), info->GetData()->TrackerInfo());

  struct TExpected {
    // The key is the low 32 bits of the ID, so the item with ID 2^32 + 7 is listed under 7 too.
    int32_t key;
    uint32_t color;
    std::string type;
  };
  // Alarm levels 0, 50, 100 and 150 in order. Up to 100 the colour moves from green to red: at 50
  // red is 128 and green is 100, half of 200. Beyond 100 red and green stay put, while alpha goes
  // on rising: 96, 112, 128, 143.
  const TExpected expected[] = {
      {7, 0x6000C800u, "Vehicle"}, {7, 0x70806400u, ""}, {8, 0x80FF0000u, ""}, {8, 0x8FFF0000u, ""}};
  // Five items went in and the one with ID 99 has no tracker figure. The count is asserted because
  // the loop below indexes four entries.
  ASSERT_EQ(info->GetIntelliFigureCount(), 4u);
  for (int32_t i = 0; i < 4; ++i) {
    const TExpected& e = expected[i];
    EXPECT_EQ(info->GetData()->Figures().GetItem(i), e.key) << i;
    const auto* figure = dynamic_cast<TZQTorvikFigure*>(info->GetIntelliFigureByIndex(i));
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->Color(), e.color) << i;
    EXPECT_EQ(figure->ObjectType(), e.type) << i;
    // A copy: the tracker's figure is not shared.
    const TZQFigure* base = trackerInfo->GetFigureByID(e.key);
    EXPECT_NE(static_cast<const TZQFigure*>(figure), base);
    EXPECT_EQ(figure->Rect(), base->Rect());
    // The copy keeps the tracker's ID, not the detector's longer one.
    EXPECT_EQ(figure->ID(), base->ID());
  }
  EXPECT_THROW(info->GetIntelliFigureByIndex(4), EListError);
  // Moves the tracker's own figure after the join; the copy must keep the old box.
  trackerInfo->GetFigureByID(7)->SetRect({0, 0, 1, 1});
  EXPECT_EQ(info->GetIntelliFigureByIndex(0)->Rect(), (TRect{100, 100, 200, 200}));
}

TEST_F(TrackerBased, NoFiguresWithoutASecondGenerationTracker) {
  AddDetectorFigure(detector.Child("Figures"), 7, 0);
  // Three ways to lack a usable tracker are tried: no frame, a frame without a tracker result, and
  // a tracker of the older kind. In each the overlay is still created, only without figures.
  TTestTrackerBased frameless(detector.Item(), nullptr);
  EXPECT_EQ(frameless.GetIntelliFigureCount(), 0u);
  TZQDXRect bound;
  // With no figures there is nothing to enclose, so the call returns false and the rectangle
  // should not be used.
  EXPECT_FALSE(frameless.GetAlarmedFiguresBound(bound));

  const auto info = MadeByFrame(TFakeVideoFrame::Create());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetData()->TrackerInfo(), nullptr);
  EXPECT_EQ(info->GetIntelliFigureCount(), 0u);

  // A first-generation tracker that knows figure 7 lends nothing.
  const auto borrower = MadeByFrame(FrameWithTracker({{7, {100, 100, 200, 200}}}));
  ASSERT_NE(borrower, nullptr);
  const auto oldTracker = std::dynamic_pointer_cast<TZQTrackerInfo>(borrower->GetData()->TrackerInfo());
  ASSERT_NE(oldTracker, nullptr);
  // Shows that the older tracker does hold figure 7. The count of zero below therefore comes from
  // the tracker's class, not from a failed lookup.
  ASSERT_NE(oldTracker->GetFigureByID(7), nullptr);
  EXPECT_EQ(borrower->GetIntelliFigureCount(), 0u);
}

TEST_F(TrackerBased, AlarmedBoundTakesFiguresUpToAHundredPercent) {
  IZQDataPtr items = detector.Child("Figures");
  // A level of 0 still counts: the left edge of 100 can come only from figure 7. Levels 100.5 and
  // 150 are left out, or the bound would reach 6000 or 9100.
  AddDetectorFigure(items, 7, 0);
  AddDetectorFigure(items, 8, 50);
  AddDetectorFigure(items, 8, 100);
  AddDetectorFigure(items, 9, 100.5);
  AddDetectorFigure(items, 10, 150);
  auto frame = TFakeVideoFrame::Create();
  frame->AddResult(TrackerDetectorID, "Tracker", tracker.Item());
  const auto info = MadeByFrame(frame);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->GetIntelliFigureCount(), 5u);
  TZQDXRect bound;
  EXPECT_TRUE(info->GetAlarmedFiguresBound(bound));
  // The union of (100, 100, 200, 200) and (300, 50, 400, 250) is (100, 50, 400, 250).
  EXPECT_EQ(bound.FLeft, 100);
  EXPECT_EQ(bound.FTop, 50);
  EXPECT_EQ(bound.FRight, 400);
  EXPECT_EQ(bound.FBottom, 250);
}

TEST_F(TrackerBased, ArrowFollowsTheTrackersDirection) {
  TOverlayTestDevice device(160, 120);
  ASSERT_TRUE(device.Valid());
  TResultTree moving = TResultTree::ForKey("Trackerv20");
  // The box is given in pixels of a 160-wide picture, to match the device.
  IZQDataPtr figure = AddTrackerFigure(moving.Child("Figures"), 5, {40, 20, 80, 60}, 160);
  IZQDataPtr direction = figure->WriteZQData("DirectionVector");
  direction->WriteInteger("X", 0);
  // The two sources disagree on purpose: the tracker points down and the detector's speed, set
  // below, points right, so the drawn arrow shows which one is used.
  direction->WriteInteger("Y", 30);
  IZQDataPtr item = AddDetectorFigure(detector.Child("Figures"), 5, 0);
  IZQDataPtr speed = item->WriteZQData("SpeedVector2d");
  speed->WriteInteger("X", 16384);
  speed->WriteInteger("Y", 0);
  auto frame = TFakeVideoFrame::Create();
  frame->AddResult(TrackerDetectorID, "Tracker", moving.Item());
  const auto info = MadeByFrame(frame);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->GetIntelliFigureCount(), 1u);
  const auto* joined = dynamic_cast<TZQTorvikFigure*>(info->GetIntelliFigureByIndex(0));
  ASSERT_NE(joined, nullptr);
  EXPECT_TRUE(joined->HasDir());
  // The detector's speed is still kept in the figure, with 16384 scaled to 320, although the arrow
  // does not follow it.
  EXPECT_EQ(joined->Dir(), (TPoint{320, 0}));

  info->Draw(device.DirectX(), device.RenderData());
  // From the box's centre (60, 40) down, not to the right.
  const auto yellowIn = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Counts exact yellow pixels, with the right and bottom limits left out.
    int32_t count = 0;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) count += device.Pixel(x, y) == 0xFFFFFF00u;
    return count;
  };
  EXPECT_GT(yellowIn(56, 44, 65, 66), 10);
  // This strip crosses the box's right edge at x = 80, so it also requires that the edge is not
  // drawn in yellow.
  EXPECT_EQ(yellowIn(66, 35, 100, 46), 0);
}

TEST_F(TrackerBased, SettingsCopyMaskAndFigureFlags) {
  TTestTrackerBased info(detector.Item(), nullptr);
  // Null settings and settings of an unrelated class are ignored, which leaves both flags at their
  // default of true.
  info.UpdateSettings(nullptr);
  TZQBaseDisplayDetectorSettings other;
  info.UpdateSettings(&other);
  EXPECT_TRUE(info.ShowMask());
  EXPECT_TRUE(info.ShowFigures());
  TZQTrackerBasedDisplayDetectorSettings settings;
  // The flags are set to opposite values, then swapped, so copying one into the other's place
  // would fail.
  settings.ShowMask = false;
  settings.ShowFigures = true;
  info.UpdateSettings(&settings);
  EXPECT_FALSE(info.ShowMask());
  EXPECT_TRUE(info.ShowFigures());
  settings.ShowMask = true;
  settings.ShowFigures = false;
  info.UpdateSettings(&settings);
  EXPECT_TRUE(info.ShowMask());
  EXPECT_FALSE(info.ShowFigures());
}

}  // namespace
}  // namespace duzudora::test
