/*
 * Exercises the red stop overlay, from reading traffic lights, stop line, forbidden line and light
 * areas to painting them and the round indicator in the panel's lower right corner. The data class
 * is tested straight on result trees, the drawing mostly through overlays that the registry makes.
 * Drawing tests call Draw and then sample pixels or count lit ones in areas around the shapes.
 * Settings must be applied before Draw, and the line and light switches are turned off in turn.
 * The last test ties in a video frame whose tracker result supplies the figures.
 */
#include "duzudora/overlays/zq_meridax_red_stop_motion_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/platform/rtl/rtl_errors.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/segment_results.h"
#include "tests/duzudora/overlays/torvik_tracker_results.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

// The leading 0x80 is an alpha of 128 out of 255, so these blend with what lies beneath, unlike
// the opaque fills below.
constexpr uint32_t kHalfGreen = 0x8000FF00u;
constexpr uint32_t kHalfRed = 0x80FF0000u;
constexpr uint32_t kGreenFill = 0xFF00DC00u;
constexpr uint32_t kRedFill = 0xFFDC0000u;
constexpr uint32_t kOrangeFill = 0xFFDCDC00u;
constexpr int32_t kRedStopWidth = 640;  // picture and panel width of the pixel tests

// Test points are written in pixels of a 640 pixel wide picture and stored in virtual units, so
// both axes scale by the width alone.
TPoint V(const TPoint& APixel) { return PixelToVirtual(APixel, kRedStopWidth); }

// Each call appends to the same LightComponents list, so lights keep the order of the calls and
// can be fetched by index. The returned item lets a test overwrite fields, as the first test does
// with X and Y.
IZQDataPtr AddLight(TResultTree& AResult, const TPoint& APixel, bool AState, const std::string& AType) {
  IZQDataPtr item = AResult.Child("TrafficLight")->ReadZQData("LightComponents")->AddZQData();
  const TPoint v = V(APixel);
  item->WriteInteger("X", v.X);
  item->WriteInteger("Y", v.Y);
  item->WriteBoolean("State", AState);
  item->WriteString("Type", AType);
  return item;
}

void WriteLightRect(const IZQDataPtr& AItem, const TRect& APixels) {
  const TPoint a = V({APixels.Left, APixels.Top});
  const TPoint b = V({APixels.Right, APixels.Bottom});
  AItem->WriteInteger("X0", a.X);
  AItem->WriteInteger("Y0", a.Y);
  AItem->WriteInteger("X1", b.X);
  AItem->WriteInteger("Y1", b.Y);
}

// Goes through the registry, so the units are initialised first. The result is null when the key
// leads to another class.
std::shared_ptr<TZQMeridaxRedStopInfo> MakeRedStopInfo(const TResultTree& AResult,
                                                       const IZQVideoFramePtr& AFrame = nullptr) {
  InitializeOverlayUnits();
  return std::dynamic_pointer_cast<TZQMeridaxRedStopInfo>(CreateMotionInfo(AResult.Item(), AFrame));
}

int32_t LitIn(const TOverlayTestDevice& ADevice, const TRect& AArea) {
  int32_t count = 0;
  for (int32_t y = AArea.Top; y < AArea.Bottom; ++y)
    for (int32_t x = AArea.Left; x < AArea.Right; ++x) count += ADevice.Pixel(x, y) != kBlack;
  return count;
}

TEST(MeridaxRedStopInfoTest, LightTypesByTextInAnyCaseWithTheirColours) {
  // Colours depend on the type alone: MainRed has the same fill and border lit or dark. Names
  // match whatever their case but must otherwise be exact, so red and Main Green, with its space,
  // are unknown and white.
  const struct {
    const char* Type;
    bool State;
    TLightType LightType;
    uint32_t Color;
    uint32_t Border;
  } cases[] = {
      {"MainRed", true, TLightType::ltMainRed, kRedFill, 0xFFFF0000u},
      {"mAINrED", false, TLightType::ltMainRed, kRedFill, 0xFFFF0000u},
      {"MAINORANGE", true, TLightType::ltMainOrange, kOrangeFill, 0xFFFFFF00u},
      {"maingreen", false, TLightType::ltMainGreen, kGreenFill, kGreenBorder},
      {"red", true, TLightType::ltUnknown, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"Main Green", true, TLightType::ltUnknown, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"", false, TLightType::ltUnknown, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  TResultTree result = TResultTree::ForKey("AlarmDetectorRedStopv20");
  int32_t i = 0;
  for (const auto& c : cases) {
    IZQDataPtr item = AddLight(result, {}, c.State, c.Type);
    item->WriteInteger("X", 100 + i);
    // The increment sits in the last use of i, so X and Y share one value: the first light is at
    // (100, 200), the seventh at (106, 194).
    item->WriteInteger("Y", 200 - i++);
  }
  result.Child("TrafficLight")->ReadZQData("LightComponents")->AddZQData();  // all defaults
  TZQMeridaxRedStopInfoData data(result.Data(), nullptr);
  ASSERT_EQ(data.GetLightCount(), 8);
  for (i = 0; i < 7; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Type);
    const TLightState& light = data.GetLight(i);
    EXPECT_EQ(light.Pos, (TPoint{100 + i, 200 - i}));
    EXPECT_EQ(light.State, c.State);
    EXPECT_EQ(light.LightType, c.LightType);
    EXPECT_EQ(light.Color, c.Color);
    EXPECT_EQ(light.Border, c.Border);
  }
  EXPECT_EQ(data.GetLight(7).Pos, (TPoint{0, 0}));
  EXPECT_FALSE(data.GetLight(7).State);
  EXPECT_EQ(data.GetLight(7).LightType, TLightType::ltUnknown);
  EXPECT_THROW(data.GetLight(-1), EArgumentOutOfRangeException);
  EXPECT_THROW(data.GetLight(8), EArgumentOutOfRangeException);
  // Lit: red (first row) and orange; green only dark.
  EXPECT_TRUE(data.CheckLightState(TLightType::ltMainRed));
  EXPECT_TRUE(data.CheckLightState(TLightType::ltMainOrange));
  EXPECT_FALSE(data.CheckLightState(TLightType::ltMainGreen));
}

TEST(MeridaxRedStopInfoTest, LinesCrossedSegmentsAndLightAreas) {
  // One colour per point: a crossed index k turns entry k red. Listing 3 twice changes nothing
  // more, and 3 is still valid as the last of four points.
  const struct {
    std::vector<int32_t> Crossed;
    std::vector<uint32_t> Colors;
  } cases[] = {
      {{1}, {kHalfGreen, kHalfRed, kHalfGreen, kHalfGreen}},
      {{0, 3, 3}, {kHalfRed, kHalfGreen, kHalfGreen, kHalfRed}},
      // Unchecked from the camera: outside the points nothing is marked.
      {{-1, 4, INT32_MAX}, {kHalfGreen, kHalfGreen, kHalfGreen, kHalfGreen}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Crossed));
    TResultTree result = TResultTree::ForKey("AlarmDetectorRedStopv20");
    AddSegments(result.Child("Lines"), {{40, 440}, {100, 440}, {160, 440}, {220, 440}}, kRedStopWidth);
    for (const int32_t k : c.Crossed) result.Child("IndexesOfCrossedLines")->AddInteger(k);
    TZQMeridaxRedStopInfoData data(result.Data(), nullptr);
    EXPECT_EQ(data.StopLine(),
              (std::vector<TPoint>{V({40, 440}), V({100, 440}), V({160, 440}), V({220, 440})}));
    EXPECT_EQ(data.StopLineColors(), c.Colors);
  }

  TResultTree result = TResultTree::ForKey("AlarmDetectorRedStopv20");
  AddSegments(result.Child("ForbiddenLines"), {{300, 300}, {500, 310}}, kRedStopWidth);
  IZQDataPtr main = result.Child("TrafficLightConfiguration");
  // The four values differ so that a swapped field would show: left X0 = 1, top Y0 = 3, right X1 =
  // 2, bottom Y1 = 4.
  main->WriteInteger("X0", 1);
  main->WriteInteger("X1", 2);
  main->WriteInteger("Y0", 3);
  main->WriteInteger("Y1", 4);
  IZQDataPtr more = result.Child("AdditionalLightConfigurations");
  // An item with only X1 set is kept, its missing sides read as 0, which gives {0, 0, 9, 0}.
  more->AddZQData()->WriteInteger("X1", 9);
  WriteLightRect(more->AddZQData(), {200, 40, 280, 120});
  TZQMeridaxRedStopInfoData data(result.Data(), nullptr);
  // No stop line: its one point gets the one colour.
  EXPECT_EQ(data.StopLine().size(), 1u);
  EXPECT_EQ(data.StopLineColors(), std::vector<uint32_t>{kHalfGreen});
  EXPECT_EQ(data.ForbiddenLine(), (std::vector<TPoint>{V({300, 300}), V({500, 310})}));
  EXPECT_EQ(data.MainLightRect(), (TRect{1, 3, 2, 4}));
  const TPoint a = V({200, 40}), b = V({280, 120});
  EXPECT_EQ(data.AdditionalLightsRect(), (std::vector<TRect>{{0, 0, 9, 0}, {a.X, a.Y, b.X, b.Y}}));
  EXPECT_EQ(data.GetLightCount(), 0);
}

TEST(MeridaxRedStopInfoTest, IndicatorColourAndComponentCircles) {
  struct TLight {
    const char* Type;
    bool State;
    uint32_t Color;
  };
  // In both rows with two lit lights the losing one is listed first, so the winner comes from a
  // fixed priority and not from the order of the lights.
  const struct {
    const char* Name;
    std::vector<TLight> Lights;
    uint32_t Indicator;  // black: none
  } cases[] = {
      {"green wins over red", {{"MainRed", true, kRedFill}, {"MainGreen", true, kGreenFill}}, kGreenFill},
      {"red wins over orange", {{"mainorange", true, kOrangeFill}, {"mainred", true, kRedFill}}, kRedFill},
      {"orange alone", {{"MainGreen", false, kGreenFill}, {"MainOrange", true, kOrangeFill}}, kOrangeFill},
      {"only dark", {{"MainGreen", false, kGreenFill}, {"MainRed", false, kRedFill}}, kBlack},
      {"red is no main light", {{"red", true, 0xFFFFFFFFu}}, kBlack},
  };
  TOverlayTestDevice device(640, 480);
  ASSERT_TRUE(device.Valid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TResultTree result = TResultTree::ForKey("AlarmDetectorRedStopv20");
    for (size_t i = 0; i < c.Lights.size(); ++i)
      AddLight(result, {100 + 80 * int32_t(i), 100}, c.Lights[i].State, c.Lights[i].Type);
    auto info = MakeRedStopInfo(result);
    ASSERT_NE(info, nullptr);
    device.Clear(kBlack);
    info->Draw(device.DirectX(), device.RenderData());
    // The centre follows from the panel height: radius 0.055 * 480 = 26.4 and margin 4.8, so 640 -
    // 31.2 = 608.8 and 480 - 31.2 = 448.8, which round to (609, 449).
    EXPECT_EQ(device.Pixel(609, 449), c.Indicator);
    for (size_t i = 0; i < c.Lights.size(); ++i) {
      const int32_t x = 100 + 80 * int32_t(i);
      EXPECT_EQ(device.Pixel(x, 100), c.Lights[i].Color) << i;
      // Radius 10 when lit, 6 when dark.
      EXPECT_EQ(device.Pixel(x + 8, 100), c.Lights[i].State ? c.Lights[i].Color : kBlack) << i;
      // 12 pixels out is past the larger radius of 10, and lights 80 pixels apart cannot reach
      // each other's samples.
      EXPECT_EQ(device.Pixel(x - 12, 100), kBlack) << i;
    }
  }
}

TEST(MeridaxRedStopInfoTest, IndicatorSitsInThePanelsLowerRightCorner) {
  const struct {
    int32_t DeviceWidth, DeviceHeight;
    TRect Panel;
    TPoint Centre;
  } cases[] = {
      {640, 480, {0, 0, 640, 480}, {609, 449}},
      // A panel off the target's origin keeps the indicator inside it.
      {720, 540, {80, 60, 720, 540}, {689, 509}},
      {480, 600, {0, 60, 480, 420}, {457, 397}},  // 480 - 19.8 - 3.6, 420 - 19.8 - 3.6
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Centre.X);
    TOverlayTestDevice device(c.DeviceWidth, c.DeviceHeight);
    ASSERT_TRUE(device.Valid());
    TResultTree result = TResultTree::ForKey("AlarmDetectorRedStopv20");
    // The light's own circle is up at (40, 40), well clear of the quarter scanned below, so
    // matching pixels there belong to the indicator.
    AddLight(result, {40, 40}, true, "MainGreen");
    auto info = MakeRedStopInfo(result);
    ASSERT_NE(info, nullptr);
    TZQMotionInfoRenderingData data = device.RenderData();
    data.FPanel = TZQDXRect(c.Panel);
    data.FImageSize = {c.Panel.Width(), c.Panel.Height()};
    info->Draw(device.DirectX(), data);
    // The indicator's extent in the panel's lower right quarter.
    TRect bound{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = (c.Panel.Top + c.Panel.Bottom) / 2; y < c.Panel.Bottom; ++y) {
      for (int32_t x = (c.Panel.Left + c.Panel.Right) / 2; x < c.Panel.Right; ++x) {
        const uint32_t p = device.Pixel(x, y);
        // Fill and border both count, so the extent is the full diameter: 2 * 0.055 * 480 = 52.8,
        // or 39.6 for the panel 360 high.
        if (p != kGreenFill && p != kGreenBorder) continue;
        // The bound starts inside out, so the first matching pixel sets all four sides.
        bound = {std::min(bound.Left, x), std::min(bound.Top, y), std::max(bound.Right, x),
                 std::max(bound.Bottom, y)};
      }
    }
    EXPECT_EQ(device.Pixel(c.Centre.X, c.Centre.Y), kGreenFill);
    EXPECT_NEAR((bound.Left + bound.Right) / 2.0, c.Centre.X, 1.0);
    EXPECT_NEAR((bound.Top + bound.Bottom) / 2.0, c.Centre.Y, 1.0);
    EXPECT_NEAR(bound.Right - bound.Left, 2 * 0.055 * c.Panel.Height(), 2.0);
    // (609, 449) is where the indicator would land if the panel's offset of (80, 60) were ignored.
    if (c.Panel.Left != 0) {
      EXPECT_EQ(device.Pixel(609, 449), kBlack);
    }
  }
}

TEST(MeridaxRedStopInfoTest, SettingsPickTheLinesAndLightAreasDrawn) {
  TOverlayTestDevice device(640, 480);
  ASSERT_TRUE(device.Valid());
  TResultTree result = TResultTree::ForKey("AlarmDetectorRedStopv20");
  AddSegments(result.Child("Lines"), {{40, 440}, {100, 440}, {160, 440}, {220, 440}}, kRedStopWidth);
  result.Child("IndexesOfCrossedLines")->AddInteger(1);
  AddSegments(result.Child("ForbiddenLines"), {{300, 300}, {500, 300}}, kRedStopWidth);
  WriteLightRect(result.Child("TrafficLightConfiguration"), {40, 40, 120, 120});
  WriteLightRect(result.Child("AdditionalLightConfigurations")->AddZQData(), {200, 40, 280, 120});
  AddLight(result, {400, 80}, false, "MainRed");

  // Each area is a few pixels larger than its shape and overlaps no other, so lit pixels in it can
  // be put down to that one shape.
  const TRect stopLine{30, 430, 230, 450}, forbidden{290, 290, 510, 310}, mainArea{38, 38, 123, 123},
      additional{198, 38, 283, 123}, light{390, 70, 410, 90};
  const struct {
    const char* Name;
    bool Mask, Forbidden, Main, Additional;
  } cases[] = {
      {"all", true, true, true, true},
      {"no stop line", false, true, true, true},
      {"no forbidden line", true, false, true, true},
      {"no main light", true, true, false, true},
      {"no additional lights", true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto info = MakeRedStopInfo(result);
    ASSERT_NE(info, nullptr);
    // All three switches are on before settings arrive.
    EXPECT_TRUE(info->ShowForbiddenLine() && info->ShowMainTrafficLight() &&
                info->ShowAdditionalTrafficLights());
    TZQRedStopDisplayDetectorSettings settings;
    settings.ShowMask = c.Mask;
    settings.ShowFigures = true;
    settings.ShowForbiddenLine = c.Forbidden;
    settings.ShowMainTrafficLight = c.Main;
    settings.ShowAdditionalTrafficLights = c.Additional;
    info->UpdateSettings(&settings);
    // Settings of another shape carry none of the three.
    TZQTrackerBasedDisplayDetectorSettings other;
    // Same mask value as before, so the ShowMask check holds whichever settings set it last; the
    // three red stop switches must survive this call and the null one that follows.
    other.ShowMask = c.Mask;
    info->UpdateSettings(&other);
    info->UpdateSettings(nullptr);
    EXPECT_EQ(info->ShowMask(), c.Mask);
    EXPECT_EQ(info->ShowForbiddenLine(), c.Forbidden);
    EXPECT_EQ(info->ShowMainTrafficLight(), c.Main);
    EXPECT_EQ(info->ShowAdditionalTrafficLights(), c.Additional);

    device.Clear(kBlack);
    info->Draw(device.DirectX(), device.RenderData());
    EXPECT_EQ(LitIn(device, stopLine) > 0, c.Mask);
    EXPECT_EQ(LitIn(device, forbidden) > 0, c.Forbidden);
    EXPECT_EQ(LitIn(device, mainArea) > 0, c.Main);
    EXPECT_EQ(LitIn(device, additional) > 0, c.Additional);
    // The light component has no switch of its own and shows in every case. It is dark, so no
    // indicator is drawn.
    EXPECT_GT(LitIn(device, light), 0);
    EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);
    if (c.Mask) {
      // Red at the crossed segment's start, green on from the next point.
      const uint32_t crossed = device.Pixel(100, 440), plain = device.Pixel(200, 440);
      // Index 1 is the point at x = 100. The plain sample at x = 200 lies between the last two
      // points, both green; channels are compared rather than exact values because the colours are
      // half transparent.
      EXPECT_GT((crossed >> 16) & 0xFF, (crossed >> 8) & 0xFF) << std::hex << crossed;
      EXPECT_GT((plain >> 8) & 0xFF, (plain >> 16) & 0xFF) << std::hex << plain;
    }
    if (c.Forbidden) {
      const uint32_t p = device.Pixel(400, 300);
      EXPECT_GT((p >> 16) & 0xFF, (p >> 8) & 0xFF) << std::hex << p;
    }
    if (c.Main) {
      EXPECT_EQ(device.Pixel(40, 80), kGreenBorder);
      // Alpha 0x80 over black: 255 * 128 / 255 = 128, or 0x80 in the green channel. The alpha byte
      // is masked off.
      EXPECT_EQ(device.Pixel(80, 80) & 0xFFFFFFu, 0x008000u);  // half green over black
    }
    if (c.Additional) {
      EXPECT_EQ(device.Pixel(200, 80), 0xFFC8C800u);
    }
  }
}

TEST(MeridaxRedStopInfoTest, MadeThroughTheRegistryWithFiguresForZoomButNoneDrawn) {
  TResultTree tracker = TResultTree::ForKey("Trackerv20");
  AddTrackerFigure(tracker.Child("Figures"), 7, {300, 200, 360, 260}, kRedStopWidth);
  auto frame = TFakeVideoFrame::Create();
  frame->AddResult(TrackerDetectorID, "Tracker", tracker.Item());
  TResultTree result = TResultTree::ForKey("AlarmDetectorRedStopv20");
  result.Child("Figures")->AddZQData()->WriteInt64("Id", 7);
  WriteLightRect(result.Child("TrafficLightConfiguration"), {40, 40, 120, 120});
  auto info = MakeRedStopInfo(result, frame);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorRedStopv20");
  EXPECT_EQ(TZQMeridaxRedStopInfoData::GetMotionDetectorClassName(), "AlarmDetectorRedStopv20");
  EXPECT_TRUE(std::dynamic_pointer_cast<IZQTorvikTrackerBaseMotionInfo>(info));
  ASSERT_EQ(info->GetIntelliFigureCount(), 1u);
  TZQDXRect bound;
  EXPECT_TRUE(info->GetAlarmedFiguresBound(bound));

  TOverlayTestDevice device(640, 480);
  ASSERT_TRUE(device.Valid());
  {
    // Drawn even with the overlays switched off.
    THiddenOverlays hidden;
    info->Draw(device.DirectX(), device.RenderData());
  }
  EXPECT_EQ(device.Pixel(80, 80) & 0xFFFFFFu, 0x008000u);
  // The figure's box grown by 10 pixels stays black, though the overlay does hold that figure.
  EXPECT_EQ(LitIn(device, {290, 190, 370, 270}), 0);

  // Without a result: empty data, nothing but the defaults drawn.
  TZQMeridaxRedStopInfo empty(nullptr, nullptr);
  EXPECT_EQ(empty.GetIntelliFigureCount(), 0u);
  // Null input still leaves a usable data object, so Data() can be called.
  EXPECT_EQ(empty.Data().GetLightCount(), 0);
  device.Clear(kBlack);
  empty.Draw(device.DirectX(), device.RenderData());
  // The scan leaves out the top left corner, where rectangles and points defaulting to the origin
  // may leave marks.
  EXPECT_EQ(LitIn(device, {20, 20, 640, 480}), 0);
}

}  // namespace
}  // namespace duzudora::test
