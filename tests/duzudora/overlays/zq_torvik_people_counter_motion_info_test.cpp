/*
 * Checks how people counter results override what the tripwire reading has already produced from
 * the same data. CounterResult builds a valid tripwire polyline, and each test then adds counter
 * keys or leaves them out. A key that is present replaces its part, and one that is absent leaves
 * the tripwire's value.
 */
#include "duzudora/overlays/zq_torvik_people_counter_motion_info.h"

#include <gtest/gtest.h>

#include <vector>

#include "duzudora/overlays/zq_torvik_osd_info.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

// "X0", "Y0", "X1", "Y1" of AItem.
void SetCorners(const IZQDataPtr& AItem, const TRect& ARect) {
  AItem->WriteInteger("X0", ARect.Left);
  AItem->WriteInteger("Y0", ARect.Top);
  AItem->WriteInteger("X1", ARect.Right);
  AItem->WriteInteger("Y1", ARect.Bottom);
}

void WriteCorners(const IZQDataPtr& AData, const char* AKey, const TRect& ARect) {
  // WriteZQData hands back the child stored under the key, so the corners land inside AData.
  SetCorners(AData->WriteZQData(AKey), ARect);
}

// A two-segment polyline as the tripwire reads it.
TResultTree CounterResult() {
  // The segments meet at (300, 400), so the tripwire turns them into three points and not four.
  TResultTree result = TResultTree::ForKey("AlarmDetectorPeopleCounterv20");
  IZQDataPtr lines = result.Child("Lines");
  for (const TRect& s : {TRect{100, 200, 300, 400}, TRect{300, 400, 500, 200}})
    SetCorners(lines->AddZQData(), s);
  return result;
}

TEST(TorvikPeopleCounterTest, CountsLineAndRectanglesReplaceTheTripwiresOwn) {
  TResultTree result = CounterResult();
  // The direction names the side arrived at: LeftToRight becomes TripCountRight and RightToLeft
  // becomes TripCountLeft.
  result.Integer("LeftToRight", 5).Integer("RightToLeft", 2);
  WriteCorners(result.Data(), "Line", {10, 20, 30, 40});
  WriteCorners(result.Data(), "Middle", {1, 2, 3, 4});
  result.Child("OSD")->WriteZQData("FrameInfo")->WriteZQData("Osd")->WriteString("Name", "Root");
  const auto info = MakeOverlay<TZQTorvikPeopleCounterInfo>(result.Item());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorPeopleCounterv20");
  ASSERT_NE(dynamic_cast<TZQTorvikPeopleCounterInfoData*>(info->GetData()), nullptr);
  const TZQTorvikTripwireInfoData& data = *info->GetData();
  EXPECT_EQ(data.TripCountRight(), 5);
  EXPECT_EQ(data.TripCountLeft(), 2);
  // The "Line" key replaces the three-point polyline with its own two corners.
  EXPECT_EQ(data.Mask(), (std::vector<TPoint>{{10, 20}, {30, 40}}));
  // Colours are not rebuilt with the mask, so there are three of them beside two points.
  EXPECT_EQ(data.LineColors().size(), 3u) << "the tripwire's colours stay";
  // "Middle" has slot 1. The missing slot before it is filled with an empty rectangle, so that an
  // index keeps its meaning.
  EXPECT_EQ(data.GetRects(), (std::vector<TRect>{{0, 0, 0, 0}, {1, 2, 3, 4}}));
  // Built as the tripwire is: its display embedded, its settings defaults.
  EXPECT_NE(std::dynamic_pointer_cast<TZQTorvikOSDInfo>(info->GetTorvikOSDInfo()), nullptr);
  EXPECT_TRUE(info->ShowForbiddenDirections());
  EXPECT_FALSE(info->ShowCounters());
}

TEST(TorvikPeopleCounterTest, WithoutItsKeysTheTripwireDataStands) {
  TResultTree result = CounterResult();
  WriteCorners(result.Data(), "Last", {5, 6, 7, 8});
  const auto info = MakeOverlay<TZQTorvikPeopleCounterInfo>(result.Item());
  ASSERT_TRUE(info);
  const TZQTorvikTripwireInfoData& data = *info->GetData();
  EXPECT_EQ(data.Mask(), (std::vector<TPoint>{{100, 200}, {300, 400}, {500, 200}}));
  EXPECT_EQ(data.TripCountRight(), 0);
  EXPECT_EQ(data.TripCountLeft(), 0);
  // "Last" has slot 2, so two empty rectangles come before it.
  EXPECT_EQ(data.GetRects(), (std::vector<TRect>{{0, 0, 0, 0}, {0, 0, 0, 0}, {5, 6, 7, 8}}));
  EXPECT_EQ(info->GetTorvikOSDInfo(), nullptr);
}

}  // namespace
}  // namespace duzudora::test
