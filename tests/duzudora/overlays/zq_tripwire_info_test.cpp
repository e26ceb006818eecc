/*
 * Checks the first-generation tripwire overlay: direction, crossing counts, segment colours,
 * figures and drawing. Overlays are made through the registry, either directly by MakeTripWireInfo
 * or by a video frame's own record of overlays. Figures need two results, since the tripwire names
 * them by ID and copies the rest from the tracker overlay that the frame's record supplies. The
 * tracker result must therefore be in the frame before the tripwire is created. The drawing tests
 * read pixels back and tell the count labels from the line by the text border colour.
 */
#include "duzudora/overlays/zq_tripwire_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/overlays/zq_tracker_info.h"
#include "tests/duzudora/overlays/first_generation_results.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/support/overlay_device.h"

namespace duzudora::test {
namespace {

using TD = TZQTripWireForbieddenDirection;

// An overlay of another kind under the tracker's identifier.
class IZQNotATracker : public virtual IZQMotionInfo {};
// Registered under its own class name, it can be created from a result like a real overlay, but it
// does not implement IZQTrackerInfo, so a cast to the tracker interface fails.
class TNotATracker : public TZQMotionInfo, public IZQNotATracker {
 public:
  using TInterface = IZQNotATracker;
  using TZQMotionInfo::TZQMotionInfo;
  static std::string GetMotionInfoClassName() { return "TestNotATracker"; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

// The registry is shared by the whole process, so call_once keeps a second test from registering
// TNotATracker again.
void InitializeUnits() {
  static std::once_flag once;
  std::call_once(once, [] {
    InitializeOverlayUnits();
    RegisterMotionInfoClass<TNotATracker>();
  });
}

std::shared_ptr<TZQTripWireInfo> MakeTripWireInfo(const TResultTree& ATree,
                                                  const IZQVideoFramePtr& AFrame = nullptr) {
  InitializeUnits();
  return std::dynamic_pointer_cast<TZQTripWireInfo>(CreateMotionInfo(ATree.Item(), AFrame));
}

// Only the exact, case-sensitive one-way names are recognised; other text and an absent item both
// mean twfBoth.
TEST(TripWireInfoTest, DirectionIsExactText) {
  const struct {
    const char* Text;  // null: absent
    TD Expected;
  } cases[] = {
      {nullptr, TD::twfBoth},
      {"Both", TD::twfBoth},
      {"LeftToRight", TD::twfLeftToRight},
      {"RightToLeft", TD::twfRightToLeft},
      {"lefttoright", TD::twfBoth},
      {"RIGHTTOLEFT", TD::twfBoth},
      {"Sideways", TD::twfBoth},
  };
  for (const auto& c : cases) {
    TResultTree tree("AlarmDetectorTripwire");
    tree.Integer("Other", 1);
    if (c.Text) tree.String("Direction", c.Text);
    auto wire = MakeTripWireInfo(tree);
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(wire->Data().ForbiddenDirection(), c.Expected) << (c.Text ? c.Text : "absent");
  }
}

// Each count falls back on its own: the configured name wins when present, otherwise the fixed
// "RTL" or "LTR" is read, otherwise the count is 0. In the last case the left count is 5 from
// "OUT", while the right one finds no "IN" and takes 2 from "LTR".
TEST(TripWireInfoTest, CountsUnderTheirParameterNamesOrRTLAndLTR) {
  const struct {
    const char* RTLName;
    const char* LTRName;
    std::vector<std::pair<const char*, int32_t>> Crossings;
    int32_t Left, Right;
  } cases[] = {
      {"RTL", "LTR", {{"RTL", 3}, {"LTR", 4}}, 3, 4},
      {"RTL", "LTR", {{"LTR", 4}}, 0, 4},
      {"RTL", "LTR", {}, 0, 0},
      {"OUT", "IN", {{"OUT", 5}, {"IN", 6}, {"RTL", 1}, {"LTR", 2}}, 5, 6},
      {"OUT", "IN", {{"RTL", 1}, {"LTR", 2}}, 1, 2},
      {"OUT", "IN", {{"OUT", 5}, {"LTR", 2}}, 5, 2},
  };
  for (const auto& c : cases) {
    IZQDataPtr data = CreateZQData();
    // The "Crossings" node is only requested inside the loop, so the case with an empty list
    // parses data that lacks it.
    for (const auto& [name, value] : c.Crossings) data->ReadZQData("Crossings")->WriteInteger(name, value);
    auto parsed = TZQTripWireInfoData::Create(data, nullptr, c.RTLName, c.LTRName);
    EXPECT_EQ(parsed->TripCountLeft(), c.Left) << c.RTLName << " " << c.Crossings.size();
    EXPECT_EQ(parsed->TripCountRigth(), c.Right) << c.RTLName << " " << c.Crossings.size();
  }
}

TEST(TripWireInfoTest, SegmentColoursCorrectionsAndTheLineBound) {
  TResultTree tree("AlarmDetectorTripwire");
  AddPoints(tree.Child("Lines"), {{100, 900}, {500, 200}, {300, 700}});
  tree.Child("Crossed")->AddBoolean(true);
  tree.Child("Crossed")->AddBoolean(false);
  tree.Child("Crossings")->WriteInteger("RTL", 10);
  tree.Child("Crossings")->WriteInteger("LTR", 20);
  auto wire = MakeTripWireInfo(tree);
  ASSERT_NE(wire, nullptr);
  // Three points make two segments, and there is one colour per segment: half-transparent red
  // where the "Crossed" flag is true, green where it is false.
  EXPECT_EQ(*wire->GetLineColors(), (TZQColorArray{0x80FF0000u, 0x8000FF00u}));
  EXPECT_EQ(wire->GetLineColors(), &wire->Data().LineColors());
  EXPECT_EQ(wire->Data().Crossed(), (std::vector<bool>{true, false}));

  // Corrections add up over calls, and the first argument goes to the right count: left is 10 + 3
  // + 3 = 16, right is 20 + 2 + 2 = 24.
  wire->SetCorrection(2, 3);
  wire->SetCorrection(2, 3);
  EXPECT_EQ(wire->Data().TripCountLeft(), 16);
  EXPECT_EQ(wire->Data().TripCountRigth(), 24);

  TZQDXRect bound;
  ASSERT_TRUE(wire->GetLineBound(bound));
  EXPECT_TRUE(bound.CompareRect(TZQDXRect(100, 200, 500, 900)));

  TResultTree bare("AlarmDetectorTripwire");
  AddPoints(bare.Child("Lines"), {{100, 900}});
  auto single = MakeTripWireInfo(bare);
  ASSERT_NE(single, nullptr);
  // A lone point still gets one colour, the uncrossed green, although it forms no segment and has
  // no bound.
  EXPECT_EQ(*single->GetLineColors(), TZQColorArray{0x8000FF00u});
  bound.Init(1, 2, 3, 4);
  EXPECT_FALSE(single->GetLineBound(bound));
  EXPECT_TRUE(bound.CompareRect(TZQDXRect(1, 2, 3, 4)));
}

// A tripwire result listing figures by "Figure_Id" with their alarm degrees
// (NaN: absent).
TResultTree TripWireWithFigures(std::initializer_list<std::pair<int64_t, double>> AFigures) {
  TResultTree tree("AlarmDetectorTripwire");
  const IZQDataPtr figures = tree.Child("Figures");
  for (const auto& [id, percent] : AFigures) {
    IZQDataPtr item = figures->AddZQData();
    item->WriteInt64("Figure_Id", id);
    item->WriteBoolean("Detected", true);
    // NaN is unequal to itself, so this comparison skips the item exactly for the absent value.
    if (percent == percent) item->WriteDouble("AlarmPercent", percent);
  }
  return tree;
}

TEST(TripWireInfoTest, FiguresAreCopiesOfTheFrameTrackersWithTheirAlarmColours) {
  InitializeUnits();  // the frame's record makes both overlays through the registry
  auto frame = FrameWithTracker({{1, {100, 100, 900, 900}}, {2, {2000, 2000, 3000, 3000}}});
  const double absent = std::nan("");
  // ID 5 is not in the tracker and is left out, so three figures remain in this order. 0x100000001
  // matches tracker figure 1 by its low 32 bits but keeps its full ID. The degree blends green
  // into red: 0.0 is green, 0.5 gives 0x80 of each, and an absent degree counts as full red.
  TResultTree tree = TripWireWithFigures({{1, absent}, {5, 0.0}, {2, 0.0}, {0x100000001LL, 0.5}});
  const TGUID wireID{0x11111111u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  frame->AddResult(wireID, "Tripwire", tree.Item());

  // Made by the frame's record, which the tripwire asks for the tracker
  // while it is made.
  auto wire = std::dynamic_pointer_cast<TZQTripWireInfo>(frame->MotionInfos().GetMotionInfo(wireID));
  ASSERT_NE(wire, nullptr);
  ASSERT_EQ(wire->GetIntelliFigureCount(), 3u);
  const struct {
    int64_t ID;
    uint32_t Color;
    TRect Box;
  } expected[] = {
      {1, 0xFFFF0000u, {100, 100, 900, 900}},
      {2, 0xFF00FF00u, {2000, 2000, 3000, 3000}},
      {0x100000001LL, 0xFF808000u, {100, 100, 900, 900}},
  };
  for (int32_t i = 0; i < 3; ++i) {
    auto* figure = dynamic_cast<TZQTripWireFigure*>(wire->GetIntelliFigureByIndex(i));
    ASSERT_NE(figure, nullptr) << i;
    EXPECT_EQ(figure->ID(), expected[i].ID) << i;
    EXPECT_EQ(figure->Color(), expected[i].Color) << i;
    EXPECT_EQ(figure->Rect(), expected[i].Box) << i;
    EXPECT_TRUE(figure->Detected()) << i;
    EXPECT_TRUE(figure->Tracked()) << i;
  }
  // Three figures occupy indexes 0 to 2. Reading past them throws rather than returning null,
  // unlike the tracker's lookup by ID.
  EXPECT_THROW(wire->GetIntelliFigureByIndex(3), EListError);

  // The record kept the tracker it made then: a changed result is not parsed again.
  frame->MotionInfos()
      .GetMotionInfoData(TrackerDetectorID)
      ->ReadZQData("Data")
      ->ReadZQData("TrackInfo")
      ->WriteString("Status", "Changed");
  // The tracker result never had a "Status", so "Disabled" is the default parsed before the change
  // above. Seeing "Changed" would mean that the overlay had been made again.
  auto tracker =
      std::dynamic_pointer_cast<IZQTrackerInfo>(frame->MotionInfos().GetMotionInfo(TrackerDetectorID));
  ASSERT_NE(tracker, nullptr);
  EXPECT_EQ(tracker->GetStatus(), "Disabled");
  // Different pointers for the same ID show that the tripwire holds its own figure objects.
  EXPECT_NE(tracker->GetFigureByID(1), wire->GetIntelliFigureByIndex(0));

  // The copies outlive the tracker.
  tracker.reset();
  // The record holds a reference of its own, so it has to be cleared as well before the tracker
  // can go away.
  frame->MotionInfos().Clear();
  EXPECT_EQ(wire->GetIntelliFigureByIndex(1)->Rect(), (TRect{2000, 2000, 3000, 3000}));
}

// Covers no frame at all, a frame without a tracker result, and a frame whose tracker identifier
// leads to an overlay of another kind.
TEST(TripWireInfoTest, NoFiguresWithoutAFirstGenerationTracker) {
  const TResultTree tree = TripWireWithFigures({{1, 1.0}});
  auto noTracker = TFakeVideoFrame::Create();
  auto otherKind = TFakeVideoFrame::Create();
  TResultTree stranger("TestNotATracker");
  const IZQDataPtr figures = stranger.Child("TrackInfo")->ReadZQData("Figures");
  // This figure has the ID the tripwire asks for, so only the overlay's kind can be the reason for
  // finding none.
  AddTrackerFigure(figures, 1, {0, 0, 10, 10});
  otherKind->AddResult(TrackerDetectorID, "Tracker", stranger.Item());
  for (const IZQVideoFramePtr& frame :
       {IZQVideoFramePtr(), IZQVideoFramePtr(noTracker), IZQVideoFramePtr(otherKind)}) {
    auto wire = MakeTripWireInfo(tree, frame);
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(wire->GetIntelliFigureCount(), 0u);
  }
  // Confirms that the third frame did produce an overlay; if creation had failed, that case would
  // merely repeat the second.
  EXPECT_NE(otherKind->MotionInfos().GetMotionInfo(TrackerDetectorID), nullptr);
}

// Bounds of the pixels of AColor above and below row AY.
struct TSides {
  // Starting from reversed extremes lets the first pixel set all four edges. While no pixel is
  // found, Left stays greater than Right, which is what HasAbove and HasBelow test.
  TRect Above{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  TRect Below{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  bool HasAbove() const { return Above.Left <= Above.Right; }
  bool HasBelow() const { return Below.Left <= Below.Right; }
};
// Row AY, where the line runs, belongs to neither side. The edges are inclusive pixel positions,
// so a single pixel gives Left equal to Right.
TSides SidesOf(const TOverlayTestDevice& ADevice, uint32_t AColor, int32_t AY) {
  TSides sides;
  for (int32_t y = 0; y < ADevice.Height(); ++y) {
    for (int32_t x = 0; x < ADevice.Width(); ++x) {
      if (ADevice.Pixel(x, y) != AColor || y == AY) continue;
      TRect& r = y < AY ? sides.Above : sides.Below;
      r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x), std::max(r.Bottom, y)};
    }
  }
  return sides;
}

TEST(TripWireInfoTest, DrawnPathColoursAndCountsOnTheirSides) {
  TOverlayTestDevice device(320, 240);
  ASSERT_TRUE(device.Valid());
  // Screen (40, 120), (160, 120), (280, 120): x and y virtual = pixel x 51.2.
  TResultTree tree("AlarmDetectorTripwire");
  // The flags added next are per segment: the first is crossed, the second is not.
  AddPoints(tree.Child("Lines"), {{2048, 6144}, {8192, 6144}, {14336, 6144}});
  tree.Child("Crossed")->AddBoolean(true);
  tree.Child("Crossed")->AddBoolean(false);
  tree.Child("Crossings")->WriteInteger("LTR", 1234567);
  auto wire = MakeTripWireInfo(tree);
  ASSERT_NE(wire, nullptr);

  wire->Draw(device.DirectX(), device.RenderData());
  // The colour per point: red at the start, green from the middle on.
  const uint32_t start = device.Pixel(46, 120);
  const uint32_t end = device.Pixel(274, 120);
  EXPECT_GT((start >> 16) & 0xFF, (start >> 8) & 0xFF) << std::hex << start;
  EXPECT_GT((end >> 8) & 0xFF, (end >> 16) & 0xFF) << std::hex << end;
  EXPECT_EQ(device.CountPixels(kTextBorder), 0);  // counts are off by default

  device.Clear(kBlack);
  wire->SetShowTripCounts(true);
  wire->Draw(device.DirectX(), device.RenderData());
  // "Crossings" has no "RTL", and a count of 0 leaves the bare name, while a non-zero count
  // follows a colon.
  EXPECT_EQ(wire->CountLabel(true), "RTL");
  EXPECT_EQ(wire->CountLabel(false), "LTR:1234567");
  // "RTL" above the first segment, the longer "LTR:1234567" below it.
  const TSides sides = SidesOf(device, kTextBorder, 120);
  // Must hold before the edges are used, since an empty side still has its reversed starting
  // values.
  ASSERT_TRUE(sides.HasAbove());
  ASSERT_TRUE(sides.HasBelow());
  EXPECT_LT(sides.Above.Bottom, 120);
  EXPECT_GT(sides.Below.Top, 120);
  EXPECT_LT(sides.Above.Width(), sides.Below.Width());
  // The label is centred on the first segment, not on the whole line: (40 + 160) / 2 = 100, with
  // two pixels of tolerance.
  const int32_t middle = (sides.Above.Left + sides.Above.Right) / 2;
  EXPECT_NEAR(middle, 100, 2);
}

TEST(TripWireInfoTest, ForbiddenDirectionMarksOnlyWithTheSwitch) {
  TOverlayTestDevice device(320, 240);
  ASSERT_TRUE(device.Valid());
  TResultTree tree("AlarmDetectorTripwire");
  tree.String("Direction", "LeftToRight");
  AddPoints(tree.Child("Lines"), {{2048, 6144}, {14336, 6144}});
  auto wire = MakeTripWireInfo(tree);
  ASSERT_NE(wire, nullptr);
  // Counts every pixel that is not black, so the same line drawn with the switch on must light
  // more than 20 additional ones, the direction marks.
  const auto lit = [&] { return 320 * 240 - device.CountPixels(kBlack); };
  wire->Draw(device.DirectX(), device.RenderData());
  const int32_t plain = lit();
  EXPECT_GT(plain, 0);
  device.Clear(kBlack);
  wire->SetShowForbiddenDirectionState(true);
  wire->Draw(device.DirectX(), device.RenderData());
  EXPECT_GT(lit(), plain + 20);
}

// The labels are placed beside the first segment, which needs two different end points to have a
// direction. With the first two points equal there are no labels, even though the second segment
// has a length.
TEST(TripWireInfoTest, NoCountsForOnePointOrCoincidingPoints) {
  TOverlayTestDevice device(320, 240);
  ASSERT_TRUE(device.Valid());
  for (const bool twoPoints : {false, true}) {
    TResultTree tree("AlarmDetectorTripwire");
    if (twoPoints)
      AddPoints(tree.Child("Lines"), {{8192, 6144}, {8192, 6144}, {14336, 6144}});
    else
      AddPoints(tree.Child("Lines"), {{8192, 6144}});
    // A non-zero count, so that missing text cannot be put down to there being nothing to show.
    tree.Child("Crossings")->WriteInteger("RTL", 4);
    auto wire = MakeTripWireInfo(tree);
    ASSERT_NE(wire, nullptr);
    wire->SetShowTripCounts(true);
    device.Clear(kBlack);
    wire->Draw(device.DirectX(), device.RenderData());
    EXPECT_EQ(device.CountPixels(kTextBorder), 0) << twoPoints;
    // The remaining segment runs from column 160 to 280 on row 120, and column 220 is its
    // midpoint.
    if (twoPoints) {
      // The line itself is still drawn.
      EXPECT_NE(device.Pixel(220, 120), kBlack);
    }
  }
}

}  // namespace
}  // namespace duzudora::test
