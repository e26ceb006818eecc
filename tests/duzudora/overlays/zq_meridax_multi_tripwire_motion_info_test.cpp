/*
 * Covers the multi tripwire overlay: parsing line groups into points, per-point colours and
 * sequence numbers, then drawing lines, numbers and tracked figures on a 320 pixel wide device.
 * Results are put together by AddGroup and turned into an overlay through the registry by
 * MakeMultiTripwireInfo. Settings are applied with UpdateSettings before Draw, and counting pixels
 * inside fixed areas tells which parts were painted. The last test sets overlays from the
 * registry, a descendant and null data side by side.
 */
#include "duzudora/overlays/zq_meridax_multi_tripwire_motion_info.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/overlays/zq_detector_overlay.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/segment_results.h"
#include "tests/duzudora/overlays/torvik_tracker_results.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

constexpr int32_t kWidth = 320;  // picture and panel width of the pixel tests

// Leaves out what it is not given, so the parser meets truly absent fields: empty APixels writes
// no Lines and a null ASequenceNumber no SequenceNumber. The number is passed by pointer to keep
// absent apart from 0.
IZQDataPtr AddGroup(TResultTree& AResult, const std::vector<TPoint>& APixels, std::vector<int32_t> ACrossed,
                    const int32_t* ASequenceNumber) {
  IZQDataPtr group = AResult.Child("LineGroups")->AddZQData();
  if (!APixels.empty()) AddSegments(group->ReadZQData("Lines"), APixels, kWidth);
  for (const int32_t k : ACrossed) group->ReadZQData("IndexesOfCrossedLines")->AddInteger(k);
  if (ASequenceNumber) group->WriteInteger("SequenceNumber", *ASequenceNumber);
  return group;
}

// Initialises the overlay units on every call because CreateMotionInfo looks the class up by the
// result's key. Yields null if the registry makes another type, hence the ASSERT_NE in the tests.
std::shared_ptr<TZQMeridaxMultiTripwireInfo> MakeMultiTripwireInfo(const TResultTree& AResult,
                                                                   const IZQVideoFramePtr& AFrame = nullptr) {
  InitializeOverlayUnits();
  return std::dynamic_pointer_cast<TZQMeridaxMultiTripwireInfo>(CreateMotionInfo(AResult.Item(), AFrame));
}

// Right and Bottom are exclusive, so areas that share an edge count no pixel twice.
int32_t CountIn(const TOverlayTestDevice& ADevice, const TRect& AArea, bool (*AWanted)(uint32_t)) {
  int32_t count = 0;
  for (int32_t y = AArea.Top; y < AArea.Bottom; ++y)
    for (int32_t x = AArea.Left; x < AArea.Right; ++x) count += AWanted(ADevice.Pixel(x, y));
  return count;
}
bool Lit(uint32_t APixel) { return APixel != kBlack; }
// The tag's white text; the lines are green and red.
bool Whitish(uint32_t APixel) {
  // All three channels must exceed 0xC0, which rules out pure green and pure red, where two
  // channels are 0.
  return ((APixel >> 16) & 0xFF) > 0xC0 && ((APixel >> 8) & 0xFF) > 0xC0 && (APixel & 0xFF) > 0xC0;
}

TEST(MeridaxMultiTripwireInfoTest, LineGroupsWithCrossedSegmentsAndNumbers) {
  const int32_t four = 4, minusThree = -3;
  TResultTree result = TResultTree::ForKey("AlarmDetectorMultiTripwirev20");
  // Only 2 fits the four points; 5, -1 and INT32_MIN are outside 0 to 3 and have to be ignored
  // rather than used as an index.
  AddGroup(result, {{10, 10}, {50, 10}, {90, 20}, {130, 20}}, {2, 5, -1, INT32_MIN}, &four);
  AddGroup(result, {}, {0, 1}, nullptr);
  AddGroup(result, {{10, 100}, {60, 100}}, {0, 1}, &minusThree);
  TZQMeridaxMultiTripwireInfoData data(result.Data(), nullptr);
  const auto& groups = data.LineGroup();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].FLines.size(), 4u);
  EXPECT_EQ(groups[0].FLines[2], PixelToVirtual({90, 20}, kWidth));
  EXPECT_EQ(groups[0].FLineColors, (std::vector<uint32_t>{kLineGreen, kLineGreen, kLineRed, kLineGreen}));
  EXPECT_EQ(groups[0].FSequenceNumber, 4);
  // No lines: the one point left at the origin, its index crossed.
  EXPECT_EQ(groups[1].FLines, std::vector<TPoint>{TPoint{}});
  EXPECT_EQ(groups[1].FLineColors, std::vector<uint32_t>{kLineRed});
  EXPECT_EQ(groups[1].FSequenceNumber, 0);
  // Colours belong to points, not segments, so index 1 of a two-point line is valid and marks the
  // last point.
  EXPECT_EQ(groups[2].FLineColors, (std::vector<uint32_t>{kLineRed, kLineRed}));
  EXPECT_EQ(groups[2].FSequenceNumber, -3);

  // A result without LineGroups and a null result both give an empty list.
  EXPECT_TRUE(TZQMeridaxMultiTripwireInfoData(TResultTree::ForKey("X").Data(), nullptr).LineGroup().empty());
  EXPECT_TRUE(TZQMeridaxMultiTripwireInfoData(nullptr, nullptr).LineGroup().empty());
}

TEST(MeridaxMultiTripwireInfoTest, SequenceNumbersDrawnOnceTheSettingsAskForThem) {
  TOverlayTestDevice device(kWidth, 240);
  ASSERT_TRUE(device.Valid());
  const int32_t seven = 7, twelve = 12;
  TResultTree result = TResultTree::ForKey("AlarmDetectorMultiTripwirev20");
  AddGroup(result, {{20, 60}, {160, 60}, {300, 60}}, {0}, &seven);
  AddGroup(result, {{20, 180}, {300, 180}}, {}, &twelve);
  auto info = MakeMultiTripwireInfo(result);
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->ShowSequenceNumbers());
  // Each number beside the middle segment of its line, above it.
  const TRect first{60, 25, 260, 60}, second{60, 145, 260, 180};

  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(CountIn(device, first, Whitish), 0);
  EXPECT_EQ(CountIn(device, second, Whitish), 0);
  // The strip around the first line is well lit, so the missing white above comes from the numbers
  // being off and not from an empty picture.
  EXPECT_GT(CountIn(device, {20, 55, 300, 66}, Lit), 200);

  // Settings of this type carry no sequence number switch, so applying them leaves the flag as it
  // was.
  TZQTrackerBasedDisplayDetectorSettings other;
  other.ShowMask = true;
  info->UpdateSettings(&other);
  EXPECT_FALSE(info->ShowSequenceNumbers());
  TZQMultiTripwireDisplayDetectorSettings settings;
  settings.ShowMask = true;
  settings.ShowSequenceNumbers = true;
  info->UpdateSettings(&settings);
  EXPECT_TRUE(info->ShowSequenceNumbers());
  device.Clear(kBlack);
  info->Draw(device.DirectX(), device.RenderData());
  // The boxes cover separate rows, 25 to 59 and 145 to 179, so the sum compared below counts no
  // pixel twice.
  EXPECT_GT(CountIn(device, first, Whitish), 0);
  EXPECT_GT(CountIn(device, second, Whitish), 0);
  // Nothing beyond the numbers' boxes is white.
  EXPECT_EQ(CountIn(device, {0, 0, kWidth, 240}, Whitish),
            CountIn(device, first, Whitish) + CountIn(device, second, Whitish));
}

TEST(MeridaxMultiTripwireInfoTest, LinesAndFiguresFollowTheirSwitches) {
  TResultTree tracker = TResultTree::ForKey("Trackerv20");
  AddTrackerFigure(tracker.Child("Figures"), 7, {200, 100, 260, 160}, kWidth);
  auto frame = TFakeVideoFrame::Create();
  frame->AddResult(TrackerDetectorID, "Tracker", tracker.Item());
  TResultTree result = TResultTree::ForKey("AlarmDetectorMultiTripwirev20");
  AddGroup(result, {{20, 60}, {160, 60}, {300, 60}}, {}, nullptr);
  // The result names only the figure's Id; its rectangle comes from the tracker result with the
  // same Id 7 in the frame.
  result.Child("Figures")->AddZQData()->WriteInt64("Id", 7);
  const TRect line{10, 50, 310, 70}, figure{195, 95, 265, 165};

  // Painted lines and drawn figures switch alpha blending off after
  // themselves; with neither, Draw switches it on and leaves it so, for the
  // overlays drawn after it. A hidden class touches nothing.
  const struct {
    const char* Name;
    bool Mask, Figures, MaskOnly, Hidden;
    bool LineDrawn, FigureDrawn;
    uint32_t BlendAfter;
  } cases[] = {
      {"both", true, true, false, false, true, true, 0},
      {"mask hidden", false, true, false, false, false, true, 0},
      {"figures hidden", true, false, false, false, true, false, 0},
      {"mask only", true, true, true, false, true, false, 0},
      {"mask hidden, mask only", false, true, true, false, false, false, 1},
      {"mask and figures hidden", false, false, false, false, false, false, 1},
      {"overlays off", true, true, false, true, false, false, 0},
  };
  TOverlayTestDevice device(kWidth, 240);
  ASSERT_TRUE(device.Valid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto info = MakeMultiTripwireInfo(result, frame);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->GetIntelliFigureCount(), 1u);
    TZQMultiTripwireDisplayDetectorSettings settings;
    settings.ShowMask = c.Mask;
    settings.ShowFigures = c.Figures;
    info->UpdateSettings(&settings);
    TZQMotionInfoRenderingData data = device.RenderData();
    data.FMaskOnly = c.MaskOnly;
    device.Clear(kBlack);
    // Starts each case with blending off, so a final 1 must have been set by Draw.
    device.DirectX().SetAlphaBlend(false);
    {
      // The guard lives just for the Draw call; its block ends before the pixels are checked and
      // the next case starts.
      std::unique_ptr<THiddenOverlays> hidden;
      if (c.Hidden) hidden = std::make_unique<THiddenOverlays>();
      info->Draw(device.DirectX(), data);
    }
    EXPECT_EQ(CountIn(device, line, Lit) > 0, c.LineDrawn);
    EXPECT_EQ(CountIn(device, figure, Lit) > 0, c.FigureDrawn);
    EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), c.BlendAfter);
  }
}

// A descendant with its own data object, as the traffic detectors built on
// this one make it.
class TTestDescendant : public TZQMeridaxMultiTripwireInfo {
 public:
  // Hands the base class a data object of its own making, which the base then owns.
  TTestDescendant(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
      : TZQMeridaxMultiTripwireInfo(
            std::make_unique<TZQMeridaxMultiTripwireInfoData>(ResultData(Data), ASourceVideoFrame)) {}
};

TEST(MeridaxMultiTripwireInfoTest, MadeThroughTheRegistryWithoutDataOrByADescendant) {
  TResultTree result = TResultTree::ForKey("AlarmDetectorMultiTripwirev20");
  const int32_t three = 3;
  AddGroup(result, {{20, 60}, {300, 60}}, {}, &three);
  result.Child("OSD");
  auto info = MakeMultiTripwireInfo(result);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorMultiTripwirev20");
  EXPECT_EQ(TZQMeridaxMultiTripwireInfoData::GetMotionDetectorClassName(), "AlarmDetectorMultiTripwirev20");
  EXPECT_NE(info->GetTorvikOSDInfo(), nullptr);
  ASSERT_NE(info->GetData(), nullptr);

  TTestDescendant descendant(result.Item(), nullptr);
  ASSERT_NE(descendant.GetData(), nullptr);
  const auto* data = static_cast<TZQMeridaxMultiTripwireInfoData*>(descendant.GetData());
  ASSERT_EQ(data->LineGroup().size(), 1u);
  EXPECT_EQ(data->LineGroup()[0].FSequenceNumber, 3);
  // The same result has an OSD child, yet this constructor path yields no OSD info; the overlay
  // from the registry above does.
  EXPECT_EQ(descendant.GetTorvikOSDInfo(), nullptr);

  // Without data no data object exists either: GetData returns null, and the figure count and Draw
  // have to cope with that.
  TZQMeridaxMultiTripwireInfo empty(nullptr, nullptr);
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(empty.GetIntelliFigureCount(), 0u);
  TOverlayTestDevice device(kWidth, 240);
  ASSERT_TRUE(device.Valid());
  empty.Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), kWidth * 240);
}

}  // namespace
}  // namespace duzudora::test
