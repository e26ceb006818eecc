/*
 * Checks how an overlay figure is read from a ZQ data item, copied, and drawn into an off-screen
 * device. The parsing tests build an item, pass it to TZQFigure::Create with the name of the ID
 * key and compare the getters. The drawing tests convert pixel boxes to virtual coordinates,
 * render through RenderFigureList or RenderCornerBrackets and read single pixels back. Selection
 * comes from OnMouseMove, so a figure has to get its mouse position there before it is rendered as
 * selected. The width used for the conversion must match the device width where a test expects its
 * pixels back.
 */
#include "duzudora/overlays/zq_figure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/video/zq_display_utils.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/support/overlay_device.h"

namespace duzudora::test {
namespace {

using O = TZQRenderFigureOption;

// A figure item whose box covers the given pixels of a picture APictureWidth
// wide (virtual y runs in units of the width).
IZQDataPtr FigureItem(const TRect& APixels, int32_t APictureWidth, const std::string& AState, bool ATracked) {
  // Both corners are scaled by the picture's width, the vertical values too, so the height is
  // never needed. The ID is always 42, and callers add further keys to the returned item before
  // they create the figure.
  IZQDataPtr data = CreateZQData();
  data->WriteInt64("ID", 42);
  data->WriteString("FigureState", AState);
  data->WriteBoolean("Tracked", ATracked);
  const TPoint topLeft = PixelToVirtual({APixels.Left, APixels.Top}, APictureWidth);
  const TPoint bottomRight = PixelToVirtual({APixels.Right, APixels.Bottom}, APictureWidth);
  IZQDataPtr box = data->WriteZQData("BoundingBox");
  box->WriteInteger("X1", topLeft.X);
  box->WriteInteger("Y1", topLeft.Y);
  box->WriteInteger("X2", bottomRight.X);
  box->WriteInteger("Y2", bottomRight.Y);
  return data;
}

// ---- parsing -------------------------------------------------------------------------

TEST(FigureParse, StatesAndColours) {
  struct TCase {
    const char* state;
    bool tracked;
    TZQFigureState expected;
    bool stoppedVisible;
    uint32_t color;
  };
  // State names match in any letter case but are not trimmed, so " stopped" is unknown. An
  // untracked figure is grey whatever its state. A tracked one is yellow when active or unknown,
  // and orange when stopped: half transparent for "STOPPED", opaque for "NonVisibleStopped", which
  // also sets StoppedVisible.
  const TCase cases[] = {
      {"active", true, TZQFigureState::fsActive, false, 0xFFFFFF00u},
      {"ACTIVE", false, TZQFigureState::fsActive, false, 0xFFC0C0C0u},
      {"STOPPED", true, TZQFigureState::fsStopped, false, 0x80FF8000u},
      {"Stopped", false, TZQFigureState::fsStopped, false, 0xFFC0C0C0u},
      {"NonVisibleStopped", true, TZQFigureState::fsStopped, true, 0xFFFF8000u},
      {"nonvisiblestopped", false, TZQFigureState::fsStopped, true, 0xFFC0C0C0u},
      {"moving", true, TZQFigureState::fsUnknown, false, 0xFFFFFF00u},
      {"", true, TZQFigureState::fsUnknown, false, 0xFFFFFF00u},
      {" stopped", true, TZQFigureState::fsUnknown, false, 0xFFFFFF00u},
  };
  for (const TCase& c : cases) {
    const auto figure = TZQFigure::Create(FigureItem({10, 10, 20, 20}, 640, c.state, c.tracked), "ID");
    EXPECT_EQ(figure->State(), c.expected) << c.state;
    EXPECT_EQ(figure->StoppedVisible(), c.stoppedVisible) << c.state;
    EXPECT_EQ(figure->Color(), c.color) << c.state << " tracked " << c.tracked;
    EXPECT_EQ(figure->Tracked(), c.tracked);
  }
}

// Covers an item with only some keys, an item with none, and no item at all. Missing numbers fall
// back one by one and do not make the read fail.
TEST(FigureParse, KeysDefaultsAndBox) {
  IZQDataPtr data = CreateZQData();
  data->WriteInt64("Figure_Id", 1234567890123);
  data->WriteString("Type", "Vehicle");
  IZQDataPtr box = data->WriteZQData("BoundingBox");
  // Only two of the four edges are written. The others read as 0 and the box is not put in order,
  // which gives {100, 0, 0, 400} with the right edge left of the left one.
  box->WriteInteger("X1", 100);
  box->WriteInteger("Y2", 400);
  IZQDataPtr position = data->WriteZQData("PosInM");
  position->WriteDouble("X", 1.5);
  position->WriteDouble("Y", -2.25);
  // A negative confidence has to survive as a signed 8-bit value; 127 is what a figure reports
  // when the key is absent.
  data->WriteInt8("Confidence", -5);

  const auto figure = TZQFigure::Create(data, "Figure_Id");
  EXPECT_EQ(figure->ID(), 1234567890123);
  EXPECT_EQ(figure->ObjectType(), "Vehicle");
  EXPECT_EQ(figure->Rect(), (TRect{100, 0, 0, 400}));
  EXPECT_EQ(figure->PositionInMeter(), (D3DXVECTOR2{1.5f, -2.25f}));
  EXPECT_EQ(figure->Confidence(), -5);
  EXPECT_FALSE(figure->Tracked());

  // Another overlay's key: the ID falls back, and so does everything else.
  const auto other = TZQFigure::Create(CreateZQData(), "ID");
  EXPECT_EQ(other->ID(), -1);
  EXPECT_EQ(other->Confidence(), 127);
  EXPECT_EQ(other->State(), TZQFigureState::fsUnknown);
  EXPECT_FALSE(other->HasDirection());
  EXPECT_EQ(other->ObjectColors(), "");
  // Null data leaves the figure as made.
  const auto empty = TZQFigure::Create(nullptr, "ID");
  EXPECT_EQ(empty->ID(), -1);
  // Without data no colour is chosen, so it stays 0 instead of becoming the grey of untracked
  // figures.
  EXPECT_EQ(empty->Color(), 0u);
}

TEST(FigureParse, DirectionPerSecond) {
  struct TCase {
    bool present;
    bool withTime;
    int32_t timeMSec;
    D3DXVECTOR2 expected;
  };
  // The vector is scaled to one second by 1000 / TimeMSec: (50, -20) over 500 ms becomes (100,
  // -40), and over 2000 ms (25, -10).
  const TCase cases[] = {
      {true, true, 500, {100, -40}},
      {true, true, 2000, {25, -10}},
      {true, false, 0, {50, -20}},
      // No time to divide by: the vector stays as given.
      {true, true, 0, {50, -20}},
      {true, true, -250, {50, -20}},
      {false, false, 0, {0, 0}},
  };
  for (const TCase& c : cases) {
    IZQDataPtr data = CreateZQData();
    if (c.present) {
      IZQDataPtr vector = data->WriteZQData("DirectionVector");
      vector->WriteInteger("X", 50);
      vector->WriteInteger("Y", -20);
      // Leaving the key out is a case of its own, apart from writing a time of 0, though both must
      // keep the vector unscaled.
      if (c.withTime) vector->WriteInteger("TimeMSec", c.timeMSec);
    }
    const auto figure = TZQFigure::Create(data, "ID");
    EXPECT_EQ(figure->HasDirection(), c.present) << c.timeMSec;
    EXPECT_EQ(figure->Direction(), c.expected) << c.timeMSec;
  }
}

// History and both timestamps are read for tracked figures only. Values are taken in pairs as X
// and Y, so 7 values make 3 points and the odd last one is dropped.
TEST(FigureParse, HistoryOfTrackedFiguresOnly) {
  struct TCase {
    size_t values;
    bool tracked;
    int32_t points;
  };
  // 120 values are 60 points: the first 50 fit the path.
  const TCase cases[] = {{7, true, 3}, {0, true, 0}, {100, true, 50}, {120, true, 50}, {7, false, 0}};
  for (const TCase& c : cases) {
    IZQDataPtr data = FigureItem({0, 0, 1, 1}, 640, "active", c.tracked);
    TInt16Array values(c.values);
    // Even places hold their own index and odd ones the negated index, so point j must be (2j,
    // -(2j + 1)); point 1 is (2, -3). A swapped or shifted pair would show at once.
    for (size_t i = 0; i < values.size(); ++i) values[i] = int16_t(i % 2 ? -int16_t(i) : int16_t(i));
    data->WriteInt16Array("SimplifiedHistory", values);
    data->WriteUTCTime("StopTimeMs", 5000);
    data->WriteUTCTime("FigureAppearanceTimestamp", 4000);
    const auto figure = TZQFigure::Create(data, "ID");
    // A wrong length ends the test here, before the loop below indexes the history by the expected
    // count.
    ASSERT_EQ(figure->HistoryLength(), c.points) << c.values;
    for (int32_t j = 0; j < c.points; ++j)
      EXPECT_EQ(figure->History()[size_t(j)], (D3DXVECTOR2{float(2 * j), float(-(2 * j + 1))})) << j;
    EXPECT_EQ(figure->StopTimestamp(), c.tracked ? 5000 : 0);
    EXPECT_EQ(figure->AppearanceTimestamp(), c.tracked ? 4000 : 0);
  }
}

// Codes turn into names joined by ", ". A code without a name adds an empty string but keeps its
// separator, hence "Red, " for {7, 99} and ", Red" for {0, 7}.
TEST(FigureParse, ObjectColourNames) {
  struct TCase {
    std::vector<int32_t> codes;
    const char* names;
  };
  const TCase cases[] = {
      {{7, 9}, "Red, Blue"}, {{7, 99}, "Red, "}, {{27}, "Transparent Red"}, {{}, ""}, {{0, 7}, ", Red"}};
  for (const TCase& c : cases) {
    IZQDataPtr data = CreateZQData();
    IZQDataPtr colors = data->WriteZQData("ObjectColors");
    for (const int32_t code : c.codes) colors->AddInteger(code);
    EXPECT_EQ(TZQFigure::Create(data, "ID")->ObjectColors(), c.names);
  }
}

TEST(FigureParse, AssignCopiesTheFigureButNotHowItWasRead) {
  // The fields checked below get values that differ from the defaults, so a copied field can be
  // told from one left alone.
  IZQDataPtr data = FigureItem({10, 20, 30, 40}, 640, "stopped", true);
  data->WriteString("Type", "Human");
  data->WriteInt8("Confidence", 80);
  data->WriteZQData("DirectionVector")->WriteInteger("X", 7);
  data->WriteZQData("PosInM")->WriteDouble("X", 3);
  data->WriteZQData("ObjectColors")->AddInteger(7);
  data->WriteInt16Array("SimplifiedHistory", TInt16Array{1, 2, 3, 4});
  data->WriteUTCTime("StopTimeMs", 100);
  data->WriteUTCTime("FigureAppearanceTimestamp", 50);
  const auto source = TZQFigure::Create(data, "ID");
  source->SetRenderOptions({O::rfoColors});
  source->SetSelected(true);
  TOverlayTestDevice device(64, 48);
  TZQMotionInfoRenderingData render = device.RenderData();
  render.FDisplayMode = TZQDisplayMode::dmPlayback;
  render.FCurrentTime = 777;
  // Drawing stores the render data's time and display mode in the figure, and the rectangle it was
  // shown at. Without this call the copy would have nothing to show for CurrentTime, and the
  // display mode check would prove nothing.
  source->Draw(device.DirectX(), render);

  // Starts from an empty figure with a different ID key, so what it holds afterwards comes from
  // Assign.
  const auto copy = TZQFigure::Create(nullptr, "Other");
  copy->Assign(*source);
  EXPECT_EQ(copy->ID(), source->ID());
  EXPECT_EQ(copy->Rect(), source->Rect());
  EXPECT_EQ(copy->ObjectType(), "Human");
  EXPECT_EQ(copy->Color(), source->Color());
  EXPECT_TRUE(copy->Tracked());
  EXPECT_TRUE(copy->Selected());
  EXPECT_EQ(copy->Direction(), source->Direction());
  EXPECT_TRUE(copy->HasDirection());
  EXPECT_EQ(copy->Confidence(), 80);
  EXPECT_TRUE(copy->RenderOptions() == source->RenderOptions());
  EXPECT_EQ(copy->LastDisplayRect(), source->LastDisplayRect());
  EXPECT_EQ(copy->State(), TZQFigureState::fsStopped);
  EXPECT_EQ(copy->HistoryLength(), 2);
  EXPECT_EQ(copy->History()[1], (D3DXVECTOR2{3, 4}));
  EXPECT_EQ(copy->CurrentTime(), 777);
  EXPECT_EQ(copy->StopTimestamp(), 100);
  EXPECT_EQ(copy->AppearanceTimestamp(), 50);
  // Not copied: what the source's overlay read it with and for.
  EXPECT_EQ(copy->ObjectColors(), "");
  EXPECT_EQ(copy->PositionInMeter(), (D3DXVECTOR2{0, 0}));
  EXPECT_EQ(copy->DisplayMode(), TZQDisplayMode::dmLive);

  // Made from a base, the figure reads its data with its own ID key over
  // the copy.
  IZQDataPtr update = CreateZQData();
  update->WriteInt64("Figure_Id", 9);
  // This overload copies the base first and reads the item second. The update holds just an ID, so
  // the ID becomes 9 while the selection and the two history points of the base remain.
  const auto derived = TZQFigure::Create(*source, update, "Figure_Id");
  EXPECT_EQ(derived->ID(), 9);
  EXPECT_TRUE(derived->Selected());
  EXPECT_EQ(derived->HistoryLength(), 2);
}

// ---- drawing ----------------------------------------------------------------------------

// The rightmost pixel of AColor in the two rows at ATop - 1 and ATop from ALeft
// on, plus one, less ALeft: how far the top-left bracket arm reaches.
int32_t TopLeftArm(const TOverlayTestDevice& ADevice, int32_t ALeft, int32_t ATop, uint32_t AColor) {
  // A lit pixel at x 25 with ALeft 20 gives a reach of 6, and no lit pixel gives 0. The scan stops
  // after 12 pixels so that it stays clear of the top-right bracket even in the narrowest box
  // tested, which is 15 wide.
  int32_t reach = 0;
  for (int32_t y = ATop - 1; y <= ATop; ++y)
    for (int32_t x = ALeft; x < ALeft + 12; ++x)
      if (ADevice.Pixel(x, y) == AColor) reach = std::max(reach, x + 1 - ALeft);
  return reach;
}

TEST(FigureDrawing, CornerBracketArms) {
  struct TCase {
    TZQDXRect rect;
    int32_t arm;
  };
  // For the square boxes the expected reach is a tenth of the side, rounded up to whole pixels: 15
  // gives 1.5 and lights 2, 40 gives 4, 45 gives 4.5 and lights 5. The two oblong boxes both reach
  // 6.
  const TCase cases[] = {{{20, 20, 120, 50}, 6},
                         {{20, 20, 35, 35}, 2},
                         {{20, 20, 60, 60}, 4},
                         {{20, 20, 50, 90}, 6},
                         // Arms of 2.5 and 4.5 pixels are drawn as they are, not rounded to the
                         // even 2 and 4.
                         {{20, 20, 45, 45}, 3},
                         {{20, 20, 65, 65}, 5}};
  for (const TCase& c : cases) {
    TOverlayTestDevice device(160, 120);
    // The checks below read pixels back, so there is no point in going on without a working
    // device.
    ASSERT_TRUE(device.Valid());
    RenderCornerBrackets(device.DirectX(), c.rect, 0xFFFFFF00u, 1);
    EXPECT_EQ(TopLeftArm(device, 20, 20, 0xFFFFFF00u), c.arm) << c.rect.FRight << "x" << c.rect.FBottom;
    // The middle of every edge stays clear.
    EXPECT_EQ(device.Pixel(int32_t(c.rect.FCenter.x), 20), kBlack);
    EXPECT_EQ(device.Pixel(20, int32_t(c.rect.FCenter.y)), kBlack);
    // All four corners carry a bracket in the colour.
    EXPECT_EQ(device.Pixel(int32_t(c.rect.FRight) - 1, int32_t(c.rect.FTop) - 1), 0xFFFFFF00u);
    // The top-left corner is already covered by the arm check. The top line is looked for in the
    // row just above FTop and the bottom line in row FBottom itself.
    EXPECT_EQ(device.Pixel(int32_t(c.rect.FLeft), int32_t(c.rect.FBottom)), 0xFFFFFF00u);
    EXPECT_EQ(device.Pixel(int32_t(c.rect.FRight) - 1, int32_t(c.rect.FBottom)), 0xFFFFFF00u);
  }
}

// Pixels that are neither background nor the bracket colour: text.
int32_t TextPixels(const TOverlayTestDevice& ADevice, int32_t ATop, int32_t ABottom, uint32_t ABracket) {
  int32_t count = 0;
  // The band is cut to the picture, so callers may pass rows that lie partly outside it.
  for (int32_t y = std::max(ATop, 0); y < std::min(ABottom, ADevice.Height()); ++y)
    for (int32_t x = 0; x < ADevice.Width(); ++x) {
      const uint32_t p = ADevice.Pixel(x, y);
      if (p != kBlack && p != ABracket) ++count;
    }
  return count;
}

// Tells the label lines apart by where text pixels land: in the 20 rows above the figure's bottom
// edge or in the 20 rows below it.
TEST(FigureDrawing, LabelsBreakIntoASecondLineBelowTheFigure) {
  struct TCase {
    TRect pixels;
    TZQRenderFigureOptions options;
    bool insideText;
    bool belowText;
  };
  const TCase cases[] = {
      // 60 pixels wide: the type fits, the colour names go below the figure.
      {{50, 40, 110, 100}, {O::rfoObjectType, O::rfoColors}, true, true},
      {{50, 40, 110, 100}, {O::rfoObjectType}, true, false},
      {{50, 40, 110, 100}, {O::rfoObjectType, O::rfoConfidence}, true, false},
      {{50, 40, 110, 100}, {}, false, false},
      // 20 pixels wide is too narrow for labels.
      {{50, 40, 70, 100}, {O::rfoObjectType, O::rfoColors}, false, false},
  };
  for (const TCase& c : cases) {
    TOverlayTestDevice device(200, 150);
    IZQDataPtr data = FigureItem(c.pixels, 200, "active", true);
    data->WriteString("Type", "vehicle");
    data->WriteInt8("Confidence", 90);
    IZQDataPtr colors = data->WriteZQData("ObjectColors");
    colors->AddInteger(38);
    colors->AddInteger(37);
    const auto figure = TZQFigure::Create(data, "ID");
    // The list holds plain pointers; the figure stays owned by the variable above and must outlive
    // the render call.
    TObject* list[] = {figure.get()};
    RenderFigureList(list, device.DirectX(), device.RenderData(), c.options, false);
    // The item was made for a width of 200, the device's own, so the box must come back unchanged.
    // The text bands below are measured from it and would mean nothing if it had moved.
    ASSERT_EQ(TRect(figure->LastDisplayRect()), c.pixels);
    const int32_t bottom = c.pixels.Bottom;
    EXPECT_EQ(TextPixels(device, bottom - 20, bottom, 0xFFFFFF00u) > 0, c.insideText) << c.pixels.Width();
    EXPECT_EQ(TextPixels(device, bottom, bottom + 20, 0xFFFFFF00u) > 0, c.belowText) << c.pixels.Width();
    // Nothing above the labels' lines.
    EXPECT_EQ(TextPixels(device, 0, bottom - 20, 0xFFFFFF00u), 0);
  }
}

// Shares one 200 x 150 device between the figures and the render data of a test. Make converts its
// pixel box with the same width of 200, so the mouse positions given to At can be compared with
// that box directly.
class FigureSelectionTest : public ::testing::Test {
 protected:
  // A tracked figure over the pixels (80, 60)-(120, 80) of a 200 x 150 panel.
  std::unique_ptr<TZQFigure> Make(const std::string& AState, bool ATracked = true,
                                  TRect APixels = {80, 60, 120, 80}) {
    IZQDataPtr data = FigureItem(APixels, 200, AState, ATracked);
    data->WriteString("Type", "Human");
    data->WriteUTCTime("StopTimeMs", 1000);
    return TZQFigure::Create(data, "ID");
  }
  TZQMotionInfoRenderingData At(int32_t X, int32_t Y) {
    TZQMotionInfoRenderingData render = device.RenderData();
    render.FMousePos = {X, Y};
    // The figure's stop time is 1000 ms, and 3723000 ms more is 3600 + 120 + 3 seconds.
    render.FCurrentTime = 1000 + 3723000;  // 1 h 2 min 3 s after it stopped
    return render;
  }
  TOverlayTestDevice device{200, 150};
};

// OnMouseMove returns true only when the selection changes, not while the mouse stays inside or
// outside. IsSelected answers for the position it is given.
TEST_F(FigureSelectionTest, MouseEnteringAndLeavingAStoppedFigure) {
  const auto figure = Make("stopped");
  EXPECT_FALSE(figure->OnMouseMove(At(10, 10)));
  EXPECT_FALSE(figure->IsSelected(At(10, 10)));
  EXPECT_TRUE(figure->OnMouseMove(At(100, 70)));
  EXPECT_TRUE(figure->Selected());
  EXPECT_TRUE(figure->IsSelected(At(100, 70)));
  EXPECT_FALSE(figure->OnMouseMove(At(101, 71)));
  EXPECT_FALSE(figure->OnMouseMove(At(120, 80)));  // edges count as inside
  EXPECT_TRUE(figure->OnMouseMove(At(10, 10)));
  EXPECT_FALSE(figure->Selected());
  EXPECT_FALSE(figure->OnMouseMove(At(11, 10)));

  // Each of these misses one condition: the first is not stopped, the second is not tracked, the
  // third has an unknown state. They must neither report a change nor become selected.
  for (const auto& other : {Make("active"), Make("stopped", false), Make("unknown")}) {
    EXPECT_FALSE(other->OnMouseMove(At(100, 70)));
    EXPECT_FALSE(other->OnMouseMove(At(10, 10)));
    EXPECT_FALSE(other->Selected());
  }
  EXPECT_FALSE(Make("active")->IsSelected(At(100, 70)));
}

TEST_F(FigureSelectionTest, SelectedStoppedFigureGrowsInsideThePanel) {
  struct TCase {
    TRect pixels;
    TZQRenderFigureOptions options;
    TRect grown;
  };
  // The box grows around its centre to at least 140 x 60 with the type label, or 80 x 60 without
  // labels. From centre (100, 70) that gives 30 to 170 across and 40 to 100 down. Around x 180 it
  // would span 110 to 250, so it shifts left by 50 to 60 to 200. A box of 160 x 80 already exceeds
  // the minimum and keeps its size.
  const TCase cases[] = {
      {{80, 60, 120, 80}, {O::rfoObjectType}, {30, 40, 170, 100}},
      {{80, 60, 120, 80}, {}, {60, 40, 140, 100}},
      // At the right edge the grown box is moved back inside the panel.
      {{170, 60, 190, 80}, {O::rfoObjectType}, {60, 40, 200, 100}},
      // Large enough already.
      {{20, 20, 180, 100}, {O::rfoObjectType}, {20, 20, 180, 100}},
  };
  for (const TCase& c : cases) {
    // The cases share the fixture's device, so the previous case's drawing has to go first.
    device.Clear(kBlack);
    const auto figure = Make("nonvisiblestopped", true, c.pixels);
    // The move selects the figure, and without it the box would not grow. The render call below
    // gets the same mouse position.
    ASSERT_TRUE(figure->OnMouseMove(At(c.pixels.Left + 5, c.pixels.Top + 5)));
    TObject* list[] = {figure.get()};
    RenderFigureList(list, device.DirectX(), At(c.pixels.Left + 5, c.pixels.Top + 5), c.options, false);
    EXPECT_EQ(TRect(figure->LastDisplayRect()), c.grown);
    const TRect g = c.grown;
    // The translucent fill inside ($40404040 over black), nothing outside.
    EXPECT_EQ(device.Pixel(g.Left + 10, g.Bottom - 25) & 0xFFFFFFu, 0x101010u);
    // A box starting at the panel's left edge would have no column 3 pixels outside it to read.
    if (g.Left > 0) {
      EXPECT_EQ(device.Pixel(g.Left - 3, g.Bottom - 25), kBlack);
    }
    // The stop-time strip along the top, darker over the fill, with the time
    // text in it.
    EXPECT_EQ(device.Pixel(g.Left + 3, g.Top + 8) & 0xFFFFFFu, 0x1A1A1Au);
    // By row 17 the strip has ended and the plain fill shows again.
    EXPECT_EQ(device.Pixel(g.Left + 3, g.Top + 17) & 0xFFFFFFu, 0x101010u);
    EXPECT_GT(TextPixels(device, g.Top, g.Top + 16, 0xFFFF8000u), 0);
  }
}

TEST_F(FigureSelectionTest, RenderFigureListSkipsUntrackedAndOtherEntries) {
  const auto tracked = Make("active", true, {20, 20, 60, 60});
  const auto untracked = Make("active", false, {120, 20, 160, 60});
  TObject stranger;
  // The list mixes a null entry and an object that is not a figure with the two real ones. Both
  // must be passed over without stopping the figures after them from being drawn.
  TObject* list[] = {nullptr, tracked.get(), &stranger, untracked.get()};
  RenderFigureList(list, device.DirectX(), At(0, 0), {}, false);
  // Pixel (20, 60) belongs to the bottom-left bracket of the tracked figure. The last argument
  // decides whether untracked figures are drawn, so no grey may appear until it is true.
  EXPECT_EQ(device.Pixel(20, 60), 0xFFFFFF00u);
  EXPECT_EQ(device.CountPixels(0xFFC0C0C0u), 0);
  RenderFigureList(list, device.DirectX(), At(0, 0), {}, true);
  EXPECT_EQ(device.Pixel(120, 60), 0xFFC0C0C0u);
  EXPECT_TRUE(untracked->RenderOptions() == TZQRenderFigureOptions{});

  // A panel or zoom without extent shows nothing.
  for (const TZQDXRect& panel : {TZQDXRect(0, 0, 200, 0), TZQDXRect(0, 0, 0, 150)}) {
    device.Clear(kBlack);
    TZQMotionInfoRenderingData render = At(0, 0);
    render.FPanel = panel;
    RenderFigureList(list, device.DirectX(), render, {}, true);
    EXPECT_EQ(device.CountPixels(kBlack), 200 * 150);
  }
  device.Clear(kBlack);
  TZQMotionInfoRenderingData render = At(0, 0);
  // Left and right are both 0.5, so the zoom has no width to map the figures by, although its
  // height is not zero.
  render.FZoomRect.Init(0.5f, 0.5f, 0.5f, 1);
  RenderFigureList(list, device.DirectX(), render, {}, true);
  EXPECT_EQ(device.CountPixels(kBlack), 200 * 150);
  // The zoom's height takes no part in the mapping: a zoom of the full width
  // and no height shows the figures as the full zoom does.
  render.FZoomRect.Init(0, 0, 1, 0);
  // No clearing is needed before this call: the picture was just found entirely black, so the
  // yellow pixel can come only from here.
  RenderFigureList(list, device.DirectX(), render, {}, false);
  EXPECT_EQ(device.Pixel(20, 60), 0xFFFFFF00u);
}

}  // namespace
}  // namespace duzudora::test
