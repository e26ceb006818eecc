/*
 * Checks how the Torvik tripwire overlay parses a detector result and paints it. The tests start
 * from WireResult, a line of three points plus a list of crossed indexes, and pass it either
 * straight to the data class or to a whole overlay. Parsed colours, direction, bounds and switches
 * are compared as values. The drawing test renders to a test device and reads pixels and the blend
 * state back, using two small subclasses that add a rectangle, because a plain result yields none.
 */
#include "duzudora/overlays/zq_torvik_tripwire_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/segment_results.h"
#include "tests/duzudora/overlays/torvik_tracker_results.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

// The points are pixels of a picture 160 wide, so the drawing test finds them at the same
// coordinates on its 160x120 device. ACrossed is written as given, with no range check, and an
// empty vector adds no index.
TResultTree WireResult(const std::vector<int32_t>& ACrossed) {
  TResultTree result = TResultTree::ForKey("AlarmDetectorTripwirev20");
  AddSegments(result.Child("Lines"), {{10, 60}, {80, 60}, {150, 20}}, 160);
  IZQDataPtr crossed = result.Child("IndexesOfCrossedLines");
  for (const int32_t k : ACrossed) crossed->AddInteger(k);
  return result;
}

// Colours belong to points, not segments: {1} turns only the middle of the three red. Valid
// indexes are 0 to 2, so 3 is the first one past the end and must be ignored just like the
// negative ones.
TEST(TorvikTripwireInfoTest, PointColoursFromTheCrossedIndexes) {
  const struct {
    std::vector<int32_t> Crossed;
    std::vector<uint32_t> Colors;
  } cases[] = {
      {{1}, {kLineGreen, kLineRed, kLineGreen}},
      {{0, 2}, {kLineRed, kLineGreen, kLineRed}},
      // From the camera unchecked: outside the points nothing is marked.
      {{3, -1, 1000, INT32_MIN}, {kLineGreen, kLineGreen, kLineGreen}},
  };
  for (const auto& c : cases) {
    // front() needs at least one index, so a case with an empty list cannot be added without
    // changing this trace.
    SCOPED_TRACE(c.Crossed.front());
    TZQTorvikTripwireInfoData data(WireResult(c.Crossed).Data(), nullptr);
    EXPECT_EQ(data.Mask().size(), 3u);
    EXPECT_EQ(data.LineColors(), c.Colors);
    EXPECT_TRUE(data.GetRects().empty());
    EXPECT_EQ(data.TripCountLeft(), 0);
    EXPECT_EQ(data.TripCountRight(), 0);
  }
}

// Matching is case-sensitive. A missing item and any unknown text both fall back to twfBoth; the
// null case leaves "AlarmDirection" out of the result.
TEST(TorvikTripwireInfoTest, ForbiddenDirectionByExactText) {
  using enum TZQTripWireForbieddenDirection;
  const struct {
    const char* Text;
    TZQTripWireForbieddenDirection Direction;
  } cases[] = {{nullptr, twfBoth},
               {"Both", twfBoth},
               {"LeftToRight", twfLeftToRight},
               {"RightToLeft", twfRightToLeft},
               {"righttoleft", twfBoth},
               {"Up", twfBoth}};
  for (const auto& c : cases) {
    TResultTree result = WireResult({});
    if (c.Text) result.String("AlarmDirection", c.Text);
    TZQTorvikTripwireInfoData data(result.Data(), nullptr);
    EXPECT_EQ(data.ForbiddenDirection(), c.Direction) << (c.Text ? c.Text : "none");
  }
}

TEST(TorvikTripwireInfoTest, LineBoundNeedsTwoPoints) {
  const auto info = MakeOverlay<TZQTorvikTripwireInfo>(WireResult({}).Item());
  ASSERT_TRUE(info);
  TZQDXRect bound;
  ASSERT_TRUE(info->GetLineBound(bound));
  // The expected corners combine different points: the top row 20 belongs to the last point and
  // the bottom row 60 to the first two.
  const TPoint a = PixelToVirtual({10, 20}, 160);
  const TPoint b = PixelToVirtual({150, 60}, 160);
  EXPECT_EQ(TRect(bound), (TRect{a.X, a.Y, b.X, b.Y}));
  EXPECT_EQ(TRect(info->GetMaskBound()), TRect(bound));

  // No "Lines": the single point (0, 0).
  const auto single =
      MakeOverlay<TZQTorvikTripwireInfo>(TResultTree::ForKey("AlarmDetectorTripwirev20").Item());
  ASSERT_TRUE(single);
  EXPECT_EQ(single->GetData()->Mask(), (std::vector<TPoint>{{0, 0}}));
  EXPECT_EQ(single->GetData()->LineColors(), (std::vector<uint32_t>{kLineGreen}));
  // Four distinct values reveal any write to the argument when GetLineBound fails.
  TZQDXRect untouched(1, 2, 3, 4);
  EXPECT_FALSE(single->GetLineBound(untouched));
  EXPECT_EQ(TRect(untouched), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(TRect(single->GetMaskBound()), (TRect{0, 0, 0, 0}));
}

TEST(TorvikTripwireInfoTest, SettingsTakeTheForbiddenDirectionsFlag) {
  const auto info = MakeOverlay<TZQTorvikTripwireInfo>(WireResult({}).Item());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->ShowForbiddenDirections());
  EXPECT_FALSE(info->ShowCounters());
  // The overlay starts with the flag on, but fresh settings carry it off, so applying them without
  // setting it switches the flag off.
  TZQTorvikTripwireDisplayDetectorSettings settings;
  settings.ShowMask = true;
  settings.ShowFigures = false;
  info->UpdateSettings(&settings);
  EXPECT_FALSE(info->ShowForbiddenDirections());
  EXPECT_TRUE(info->ShowMask());
  EXPECT_FALSE(info->ShowFigures());
  // Settings of the plain tracker-based shape and none leave the flag.
  TZQTrackerBasedDisplayDetectorSettings plain;
  // ShowFigures was just switched off, so finding it on below proves that the plain settings were
  // applied and that the null call did not reset them.
  plain.ShowFigures = true;
  info->UpdateSettings(&plain);
  info->UpdateSettings(nullptr);
  EXPECT_FALSE(info->ShowForbiddenDirections());
  EXPECT_TRUE(info->ShowFigures());
  settings.ShowForbiddenDirections = true;
  info->UpdateSettings(&settings);
  EXPECT_TRUE(info->ShowForbiddenDirections());
}

// A descendant's data with a rectangle to draw with the line.
class TRectData : public TZQTorvikTripwireInfoData {
 public:
  TRectData(const IZQDataPtr& Data, const TRect& ARect) : TZQTorvikTripwireInfoData(Data, nullptr) {
    FRects.push_back(ARect);
  }
};

class TRectTripwireInfo : public TZQTorvikTripwireInfo {
 public:
  // The base is built from nulls, then its data object is replaced, so that Draw reaches the extra
  // rectangle through FData.
  TRectTripwireInfo(const IZQDataPtr& Data, const TRect& ARect) : TZQTorvikTripwireInfo(nullptr, nullptr) {
    FData = std::make_unique<TRectData>(Data->ReadZQData("Data"), ARect);
  }
};

TEST(TorvikTripwireInfoTest, DrawsCrossedSegmentsRedAndTheRectangles) {
  TOverlayTestDevice device(160, 120);
  ASSERT_TRUE(device.Valid());
  const TPoint a = PixelToVirtual({100, 80}, 160);
  const TPoint b = PixelToVirtual({140, 110}, 160);
  TRectTripwireInfo info(WireResult({1}).Item(), {a.X, a.Y, b.X, b.Y});
  device.DirectX().SetAlphaBlend(true);
  info.Draw(device.DirectX(), device.RenderData());
  // Compares bits 16 to 23 with bits 8 to 15. A black pixel also gives false, hence the separate
  // checks against kBlack.
  const auto redOverGreen = [&](int32_t X, int32_t Y) {
    const uint32_t p = device.Pixel(X, Y);
    return ((p >> 16) & 0xFFu) > ((p >> 8) & 0xFFu);
  };
  // The first segment is green, the second (from the crossed point) red.
  EXPECT_NE(device.Pixel(45, 60), kBlack);
  EXPECT_FALSE(redOverGreen(45, 60));
  // Both samples are segment midpoints: (10 + 80) / 2 = 45 on row 60, and (80 + 150) / 2 = 115 on
  // row 40.
  EXPECT_NE(device.Pixel(115, 40), kBlack);
  EXPECT_TRUE(redOverGreen(115, 40));
  // The window is the rectangle, 100 to 140 by 80 to 110, with a margin of five pixels. It lies
  // below the line, whose lowest row is 60.
  int32_t rectangle = 0;
  for (int32_t y = 75; y < 116; ++y)
    for (int32_t x = 95; x < 146; ++x) rectangle += device.Pixel(x, y) != kBlack;
  EXPECT_GT(rectangle, 40);
  // Blending was on before the call, so this shows that drawing the mask changes the device state
  // and does not restore it.
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);

  // Without the mask nothing of the line, and blending switched on for what follows.
  TZQTrackerBasedDisplayDetectorSettings settings;
  settings.ShowFigures = true;
  info.UpdateSettings(&settings);
  device.Clear(kBlack);
  device.DirectX().SetAlphaBlend(false);
  info.Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), 160 * 120);
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 1u);
}

}  // namespace
}  // namespace duzudora::test
