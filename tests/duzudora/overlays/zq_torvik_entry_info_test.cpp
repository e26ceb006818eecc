/*
 * Exercises the Torvik overlays that share TZQTorvikTrackerBaseMotionInfo: zone colours, marked
 * polygon edges, show switches, the bound of alarmed figures, construction without a result and
 * the stripe fill. Tests that look at the zone alone make the overlay straight from a result tree.
 * Tests that need figures go through a fake frame that also holds a tracker result, because the
 * detector's figure is tied to the tracker's by Id. Drawing is judged by reading pixels back from
 * a black panel, and some tests loop over several detector keys to check the shared behaviour for
 * each of those classes.
 */
#include "duzudora/overlays/zq_torvik_entry_info.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/overlays/zq_torvik_direction_info.h"
#include "duzudora/overlays/zq_torvik_tripwire_info.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/stripe_texture_fixture.h"
#include "tests/duzudora/overlays/torvik_tracker_results.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

// The detector's result is filed in the frame under this id, and MadeWithTracker looks the
// finished overlay up by it again.
const TGUID kEntryDetectorID = {0x89A00001u, 0x1111u, 0x2222u, {3, 4, 5, 6, 7, 8, 9, 10}};

// ACover at its alpha over black, as the device blends it.
bool BlendedOverBlack(uint32_t APixel, uint32_t ACover) {
  // Over black only the cover's share remains: 0x6000C800 has alpha 96 and green 200, so green 200
  // * 96 / 255 = 75 is expected. One step of difference is allowed for rounding, and the pixel's
  // own alpha is not compared.
  const uint32_t a = ACover >> 24;
  for (const int32_t shift : {16, 8, 0}) {
    const int32_t expected = int32_t(((ACover >> shift) & 0xFFu) * a / 255);
    if (std::abs(int32_t((APixel >> shift) & 0xFFu) - expected) > 1) return false;
  }
  return true;
}

// Any pixel within two of (X, Y) in AColor.
bool Near(const TOverlayTestDevice& ADevice, int32_t X, int32_t Y, uint32_t AColor) {
  // The search reads two pixels beyond the point on every side, so the point has to lie at least
  // that far inside the panel.
  for (int32_t y = Y - 2; y <= Y + 2; ++y)
    for (int32_t x = X - 2; x <= X + 2; ++x)
      if (ADevice.Pixel(x, y) == AColor) return true;
  return false;
}

bool CrossedEdgeNear(const TOverlayTestDevice& ADevice, int32_t X, int32_t Y) {
  // Either of these two reds counts as the mark of a crossed edge.
  return Near(ADevice, X, Y, 0xFFFF0000u) || Near(ADevice, X, Y, 0xFFC00000u);
}

// On a 160 x 120 picture: the square zone (10, 10)-(70, 70) and, when the
// frame has its tracker, figure 5 at (100, 20)-(150, 100) right of it.
TResultTree EntryZoneResult(const std::string& AKey, double AAlarmPercent,
                            std::vector<int32_t> ACrossed = {}) {
  TResultTree result = TResultTree::ForKey(AKey);
  result.Double("AlarmPercent", AAlarmPercent);
  AddPixelPolygon(result.Child("Masks"), {{10, 10}, {70, 10}, {70, 70}, {10, 70}}, 160);
  IZQDataPtr crossed = result.Child("IndexesOfCrossedLines");
  for (const int32_t k : ACrossed) crossed->AddInteger(k);
  // The figure carries just its Id. Its rectangle comes from the tracker figure with the same Id,
  // which MadeWithTracker puts into the frame; this 5 and the one there must stay equal.
  IZQDataPtr figure = result.Child("Figures")->AddZQData();
  figure->WriteInt64("Id", 5);
  return result;
}

template <class T>
std::shared_ptr<T> MadeWithTracker(const TResultTree& AResult) {
  InitializeOverlayUnits();
  TResultTree tracker = TResultTree::ForKey("Trackerv20");
  AddTrackerFigure(tracker.Child("Figures"), 5, {100, 20, 150, 100}, 160);
  auto frame = TFakeVideoFrame::Create(160, 120);
  // The frame holds the tracker's result beside the detector's, so that the overlay it makes can
  // find figure 5.
  frame->AddResult(TrackerDetectorID, "Tracker", tracker.Item());
  frame->AddResult(kEntryDetectorID, "Detector", AResult.Item());
  // The cast gives null when the frame made no overlay or one of another class. The expectation
  // below records that but does not stop the test, so callers assert the pointer before using it.
  auto info = std::dynamic_pointer_cast<T>(frame->MotionInfos().GetMotionInfo(kEntryDetectorID));
  EXPECT_TRUE(info);
  return info;
}

int32_t LitPixels(const TOverlayTestDevice& ADevice, int32_t X0, int32_t X1) {
  int32_t count = 0;
  for (int32_t y = 0; y < ADevice.Height(); ++y)
    for (int32_t x = X0; x < X1; ++x) count += ADevice.Pixel(x, y) != kBlack;
  return count;
}

TEST(TorvikEntryInfoTest, ZoneColoursFollowTheAlarm) {
  const struct {
    double Percent;
    uint32_t Fill, Border;
  } cases[] = {{0, 0x6000C800u, 0x8000C800u}, {100, 0x80FF0000u, 0x80FF0000u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Percent);
    TOverlayTestDevice device(160, 120);
    ASSERT_TRUE(device.Valid());
    const auto info =
        MakeOverlay<TZQTorvikEntryInfo>(EntryZoneResult("AlarmDetectorEntryv20", c.Percent).Item());
    ASSERT_TRUE(info);
    EXPECT_EQ(TorvikZoneColor(*info->GetData()), c.Fill);
    EXPECT_EQ(TorvikZoneBorderColor(*info->GetData()), c.Border);
    info->Draw(device.DirectX(), device.RenderData());
    EXPECT_TRUE(BlendedOverBlack(device.Pixel(40, 40), c.Fill)) << std::hex << device.Pixel(40, 40);
    // Figure 5 would lie here, but no tracker was given, so the spot stays black.
    EXPECT_EQ(device.Pixel(100, 40), kBlack);
    const TZQDXRect bound = info->GetMaskBound();
    // The bound is in virtual units, 16384 to the picture's width: 10 * 16384 / 160 = 1024 and 70
    // * 16384 / 160 = 7168.
    EXPECT_EQ(TRect(bound), (TRect{1024, 1024, 7168, 7168}));
  }
}

TEST(TorvikEntryInfoTest, CrossedEdgesAndIndexesOutsideThePolygon) {
  // Edge k runs from point k to point k + 1; the last point's edge closes
  // the polygon on point 0. Indexes beyond the points come from the camera
  // and draw nothing.
  const struct {
    std::vector<int32_t> Crossed;
    bool Right, Left;
  } cases[] = {
      {{1}, true, false},
      {{3}, false, true},
      {{4, -1, 1000, INT_MIN, INT_MAX}, false, false},
  };
  for (const char* key : {"AlarmDetectorEntryv20", "AlarmDetectorIntelligentMotionv20"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(key) + " " + std::to_string(c.Crossed.front()));
      TOverlayTestDevice device(160, 120);
      ASSERT_TRUE(device.Valid());
      const auto info =
          MakeOverlay<TZQTorvikTrackerBaseMotionInfo>(EntryZoneResult(key, 0, c.Crossed).Item());
      ASSERT_TRUE(info);
      info->Draw(device.DirectX(), device.RenderData());
      // The probes sit at the middle of the edges, away from the corners where two edges meet.
      // Edge 1 runs from (70, 10) to (70, 70), and edge 3 closes the square from (10, 70) to (10,
      // 10).
      EXPECT_EQ(CrossedEdgeNear(device, 70, 40), c.Right);
      EXPECT_EQ(CrossedEdgeNear(device, 10, 40), c.Left);
      EXPECT_FALSE(CrossedEdgeNear(device, 40, 10));
      EXPECT_FALSE(CrossedEdgeNear(device, 40, 70));
      if (!c.Right && !c.Left) {
        // The probes above see only four spots, so the whole panel is searched for a stray mark
        // here.
        EXPECT_EQ(device.CountPixels(0xFFFF0000u), 0);
        EXPECT_EQ(device.CountPixels(0xFFC00000u), 0);
      }
    }
  }

  // A polygon too small to draw has no edges to mark.
  TOverlayTestDevice device(160, 120);
  ASSERT_TRUE(device.Valid());
  TResultTree line = TResultTree::ForKey("AlarmDetectorEntryv20");
  AddPixelPolygon(line.Child("Masks"), {{10, 10}, {70, 10}}, 160);
  // Index 0 is valid for two points, so the black panel is due to the missing polygon and not to a
  // rejected index.
  line.Child("IndexesOfCrossedLines")->AddInteger(0);
  const auto info = MakeOverlay<TZQTorvikEntryInfo>(line.Item());
  ASSERT_TRUE(info);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), 160 * 120);
}

// Zone and figures under the show switches, the mask-only rendering and the
// hidden class.
TEST(TorvikEntryInfoTest, SwitchesKeepTheZoneOrTheFigures) {
  struct TCase {
    const char* What;
    bool ShowMask, ShowFigures, MaskOnly;
    bool Zone, Figures;
  };
  const TCase cases[] = {
      {"fresh", true, true, false, true, true},
      {"figures off", true, false, false, true, false},
      {"mask only", true, true, true, true, false},
      {"mask off", false, true, false, false, true},
      {"mask and figures off", false, false, false, false, false},
  };
  for (const char* key :
       {"AlarmDetectorEntryv20", "AlarmDetectorDirectionv20", "AlarmDetectorIntelligentMotionv20"}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(key) + " " + c.What);
      TOverlayTestDevice device(160, 120);
      ASSERT_TRUE(device.Valid());
      const auto info = MadeWithTracker<TZQTorvikTrackerBaseMotionInfo>(EntryZoneResult(key, 0));
      ASSERT_TRUE(info);
      // Without a figure the right part would be dark in every case, and the cases that expect no
      // figures would prove nothing.
      ASSERT_EQ(info->GetIntelliFigureCount(), 1u);
      TZQTrackerBasedDisplayDetectorSettings settings;
      settings.ShowMask = c.ShowMask;
      settings.ShowFigures = c.ShowFigures;
      info->UpdateSettings(&settings);
      TZQMotionInfoRenderingData render = device.RenderData();
      render.FMaskOnly = c.MaskOnly;
      // A drawn zone and drawn figures switch blending off; without either it
      // is switched on and stays on.
      device.DirectX().SetAlphaBlend(c.ShowMask);
      info->Draw(device.DirectX(), render);
      EXPECT_EQ(device.Pixel(40, 40) != kBlack, c.Zone);
      // The zone ends at column 70 and the figure starts at 100, so light from column 95 on can
      // only be the figure's.
      EXPECT_EQ(LitPixels(device, 95, 160) > 0, c.Figures);
      // The starting state makes this telling: with the mask on, blending began on and Draw must
      // have switched it off; with mask and figures off, it began off and Draw must have switched
      // it on.
      EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), c.Zone || c.Figures ? 0u : 1u);
    }
    TOverlayTestDevice device(160, 120);
    ASSERT_TRUE(device.Valid());
    const auto info = MadeWithTracker<TZQTorvikTrackerBaseMotionInfo>(EntryZoneResult(key, 0));
    ASSERT_TRUE(info);
    // Lives until the end of the loop body, so the draw below happens while the class is hidden.
    THiddenOverlays hidden;
    info->Draw(device.DirectX(), device.RenderData());
    EXPECT_EQ(device.CountPixels(kBlack), 160 * 120);
  }
}

TEST(TorvikIMInfoTest, AlarmedBoundCountsFiguresUpToAHundredPercent) {
  TResultTree result = TResultTree::ForKey("AlarmDetectorIntelligentMotionv20");
  const auto none = MadeWithTracker<TZQTorvikIMInfo>(result);
  ASSERT_TRUE(none);
  TZQDXRect bound(1, 2, 3, 4);
  EXPECT_FALSE(none->GetAlarmedFiguresBound(bound));

  IZQDataPtr figures = result.Child("Figures");
  IZQDataPtr calm = figures->AddZQData();
  // Both figures carry Id 5 and so share the tracker's one rectangle. A repeated Id gives a second
  // figure instead of replacing the first, hence the count of 2 below.
  calm->WriteInt64("Id", 5);
  calm->WriteDouble("AlarmPercent", 0);
  IZQDataPtr full = figures->AddZQData();
  full->WriteInt64("Id", 5);
  full->WriteDouble("AlarmPercent", 100);
  const auto info = MadeWithTracker<TZQTorvikIMInfo>(result);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->GetIntelliFigureCount(), 2u);
  EXPECT_TRUE(info->GetAlarmedFiguresBound(bound));
  // As the two rectangles are equal, their union is that same rectangle, and figure 0 can stand
  // for both.
  EXPECT_EQ(TRect(bound), info->GetIntelliFigureByIndex(0)->Rect());
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorIntelligentMotionv20");
  EXPECT_EQ(info->GetData()->GetMotionDetectorClassName(), "AlarmDetectorIntelligentMotionv20");
  EXPECT_FALSE(info->UseStripTexture());
}

// Descendants pass no result and make their own data: until then the
// overlay has no data object, draws nothing and has no bound or figures.
TEST(TorvikIMInfoTest, NoResultMakesNoDataObject) {
  TOverlayTestDevice device(64, 48);
  ASSERT_TRUE(device.Valid());
  std::vector<std::shared_ptr<TZQTorvikTrackerBaseMotionInfo>> infos = {
      std::make_shared<TZQTorvikIMInfo>(nullptr, nullptr),
      std::make_shared<TZQTorvikDirectionInfo>(nullptr, nullptr),
      std::make_shared<TZQTorvikTripwireInfo>(nullptr, nullptr)};
  for (const auto& info : infos) {
    SCOPED_TRACE(info->GetClassName());
    EXPECT_EQ(info->GetData(), nullptr);
    EXPECT_EQ(info->GetIntelliFigureCount(), 0u);
    TZQDXRect bound;
    EXPECT_FALSE(info->GetAlarmedFiguresBound(bound));
    EXPECT_EQ(TRect(info->GetMaskBound()), (TRect{0, 0, 0, 0}));
    info->Draw(device.DirectX(), device.RenderData());
    EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
  }
}

// An intelligent-motion overlay of a descendant that fills its zone with the
// device's stripes.
class TStripedIMInfo : public TZQTorvikIMInfo {
 public:
  TStripedIMInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
      : TZQTorvikIMInfo(Data, ASourceVideoFrame) {
    // The flag is off in a plain TZQTorvikIMInfo; a descendant has to set it before the first
    // Draw.
    FUseStripTexture = true;
  }
};

TEST(TorvikIMInfoTest, StripesRepeatEveryFortyPixelsAndTheTileSizeIsPutBack) {
  TOverlayTestDevice device(160, 120);
  ASSERT_TRUE(device.Valid());
  LoadTrafficStripes(device);
  ASSERT_GE(device.DirectX().TrafficStripeTextureID(), 0);

  TResultTree result = TResultTree::ForKey("AlarmDetectorIntelligentMotionv20");
  result.Double("AlarmPercent", 100);
  // The zone is 120 pixels wide, three stripe periods of 40, and row 40, where the colours are
  // sampled, runs through its middle.
  AddPixelPolygon(result.Child("Masks"), {{0, 20}, {120, 20}, {120, 60}, {0, 60}}, 160);
  const IZQDataPtr item = result.Item();

  TStripedIMInfo striped(item, nullptr);
  // Any value other than 8 would do: finding 8 afterwards shows that Draw wrote it, which a start
  // at 8 could not.
  StencilTextureTileSize = 13;
  striped.Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(StencilTextureTileSize, 8);
  const auto red = [&](int32_t X) { return (device.Pixel(X, 40) >> 16) & 0xFFu; };
  // Samples 20 pixels apart fall in turn on a stripe and a gap, and those 40 apart match. A plain
  // fill at alpha 0x80 would give red 128 at all four.
  EXPECT_GT(red(10), 100u);
  EXPECT_LT(red(30), 20u);
  EXPECT_GT(red(50), 100u);
  EXPECT_LT(red(70), 20u);

  device.Clear(kBlack);
  // The same result without the flag fills the gaps at 30 and 70 too, so the stripes come from the
  // flag and not from the data.
  TZQTorvikIMInfo plain(item, nullptr);
  plain.Draw(device.DirectX(), device.RenderData());
  for (const int32_t x : {10, 30, 50, 70})
    EXPECT_TRUE(BlendedOverBlack(device.Pixel(x, 40), 0x80FF0000u)) << x;

  // A hidden zone makes no paper and leaves the tile size as it was.
  TZQTrackerBasedDisplayDetectorSettings settings;
  // ShowMask is left at its default, which hides the zone. The result has no figures, so nothing
  // else can light the panel.
  settings.ShowFigures = true;
  striped.UpdateSettings(&settings);
  device.Clear(kBlack);
  StencilTextureTileSize = 13;
  striped.Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(StencilTextureTileSize, 13);
  EXPECT_EQ(device.CountPixels(kBlack), 160 * 120);
  // The tile size is shared beyond this test, so the 13 must not be left behind for later ones.
  ResetStencilTextureTileSize();
}

}  // namespace
}  // namespace duzudora::test
