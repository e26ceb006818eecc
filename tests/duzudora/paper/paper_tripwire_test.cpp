/*
 * Checks a chain of points whose neighbours form segments numbered from 0: limits and names, hit
 * tests, saved layouts, the add operations, vertex editing and drawing. A hit test stores the
 * segment it found, so LastSelectedSection has a meaning only after IsSelected. The free end,
 * NewPoint, starts at the last vertex and matters while the wire is being created. The drawing
 * tests probe single pixels, sorted into hues by HueOf or compared exactly, and take a new device
 * for each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_tripwire.h"
#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;
using Mode = TZQVirtualPaperMode;
using Forbidden = TZQTripWireForbieddenDirection;

class PaperTripWire : public ::testing::Test {
 protected:
  FakeOwnerControl owner{640, 480};
  TZQVirtualPaper paper{&owner, Mode::pmTripWire, false};
};

TEST_F(PaperTripWire, DefaultsLimitsAndCounterNames) {
  const Points points{{100, 100}, {200, 100}};
  TZQPaperTripWire wire(&owner, &paper, points, false);
  EXPECT_EQ(wire.ObjectType(), Mode::pmTripWire);
  EXPECT_EQ(wire.Color(), 0x8000FF00u);
  EXPECT_EQ(wire.BorderColor(), 0xFF008000u);
  EXPECT_EQ(wire.NewPoint(), (D3DXVECTOR2{200, 100}));
  EXPECT_EQ(wire.ForbiddenDirection(), Forbidden::twfBoth);
  // A limit of 4 reads back as 5. The loop below then starts at two points and adds x = 300, 350
  // and 400, with the limit not yet reached before each step.
  wire.SetMaxLength(4);
  EXPECT_EQ(wire.MaxLength(), 5);
  for (int32_t x = 300; wire.PointCount() < 5; x += 50) {
    EXPECT_FALSE(wire.IsReachMaxPointCount());
    wire.AddPoint(x, 100, false);
  }
  EXPECT_TRUE(wire.IsReachMaxPointCount());

  // An empty name falls back to its default, separately for the two directions. The right-to-left
  // name comes first in the arguments.
  wire.SetCounterNames(true, "", "");
  EXPECT_TRUE(wire.ShowCounterNames());
  EXPECT_EQ(wire.RTLName(), "RTL");
  EXPECT_EQ(wire.LTRName(), "LTR");
  wire.SetCounterNames(false, "In", "");
  EXPECT_EQ(wire.RTLName(), "In");
  EXPECT_EQ(wire.LTRName(), "LTR");
  // Counters are looked up by their current name, here the default that the empty argument left in
  // place.
  wire.SetCounterVisible("LTR", false);
  EXPECT_TRUE(wire.RTLVisible());
  EXPECT_FALSE(wire.LTRVisible());
  // With equal names the call has to reach the right-to-left counter. The other one was already
  // hidden above, so its state would tell nothing here.
  wire.SetCounterNames(false, "Same", "Same");
  wire.SetCounterVisible("Same", false);
  EXPECT_FALSE(wire.RTLVisible());

  TZQPaperTripWire empty(&owner, &paper, Points{}, false);
  EXPECT_EQ(empty.NewPoint(), (D3DXVECTOR2{0, 0}));
}

TEST_F(PaperTripWire, SectionsAreFoundInPointOrder) {
  // Segments 0 and 2 both pass within 3 pixels of (150, 101).
  TZQPaperTripWire wire(&owner, &paper, Points{{100, 100}, {200, 100}, {200, 102}, {100, 102}}, false);
  struct Case {
    TPoint At;
    int32_t Section;
  } cases[] = {{{150, 101}, 0}, {{150, 104}, 2},  {{201, 101}, 1},
               {{199, 101}, 0}, {{150, 110}, -1}, {{199, 150}, -1}};
  // The first segment in reach wins, and a point must lie beside a segment, not past its end.
  // (150, 104) is 4 pixels from segment 0 and 2 from segment 2, so it gives 2. (201, 101) is
  // beyond the right ends of both long segments, which leaves segment 1. (199, 150) is a pixel
  // from segment 1's line but far below its end, so it gives -1.
  for (const Case& c : cases) {
    EXPECT_EQ(wire.IsSelected(c.At.X, c.At.Y), c.Section != -1) << c.At.X << "," << c.At.Y;
    EXPECT_EQ(wire.LastSelectedSection(), c.Section) << c.At.X << "," << c.At.Y;
  }
  wire.SetEnabled(false);
  // The same point hit section 0 while the wire was enabled.
  EXPECT_FALSE(wire.IsSelected(150, 101));
  EXPECT_EQ(wire.LastSelectedSection(), -1);
  TZQPaperTripWire single(&owner, &paper, Points{{150, 101}}, false);
  // One point makes no segment, so even a click exactly on it finds nothing.
  EXPECT_EQ(single.GetSelectedSectionIndex(150, 101), -1);
}

TEST_F(PaperTripWire, LayoutsRoundTripAndOnePointSavesNoSegment) {
  TZQPaperTripWire wire(&owner, &paper, Points{{100, 100}, {200, 150}, {300, 120}}, false);
  int32_t count = 0;
  const IZQDataPtr points = wire.SaveCoordsToZQData(count);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(points->GetCount(), 3);
  // The saved values are virtual coordinates, not the pixels the wire was built from. The -1 is
  // what a missing "X" would read as.
  EXPECT_EQ(points->ReadZQData(1)->ReadInteger("X", -1), wire.Vertex(1)->VirtualPoint().X);
  // Cleared so that the 3 below must come from the second save. The count is that of the points in
  // both layouts, though three points make only two segment entries.
  count = 0;
  const IZQDataPtr segments = wire.SaveCoordsToArrayZQData(count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(segments->GetCount(), 2);
  // The last argument goes with the layout: false for the list of points, true for the list of
  // segments.
  TZQPaperTripWire fromPoints(&owner, &paper, points, true, false);
  TZQPaperTripWire fromSegments(&owner, &paper, segments, true, true);
  EXPECT_EQ(fromPoints.GetPointList(false), wire.GetPointList(false));
  EXPECT_EQ(fromSegments.GetPointList(false), wire.GetPointList(false));
  EXPECT_EQ(fromSegments.NewPoint(), (D3DXVECTOR2{300, 120}));

  TZQPaperTripWire single(&owner, &paper, Points{{100, 100}}, false);
  // The count still says 1 but there is no segment to hold the point, so loading this layout gives
  // an empty wire.
  const IZQDataPtr none = single.SaveCoordsToArrayZQData(count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(none->GetCount(), 0);
  TZQPaperTripWire back(&owner, &paper, none, true, true);
  EXPECT_EQ(back.PointCount(), 0);
}

TEST_F(PaperTripWire, AddOperationsGiveWhatTheConstructorsGive) {
  std::vector<TZQPaperPoints*> created;
  // The callback refers to a local vector, so nothing may be created through the paper once this
  // test body has ended.
  paper.OnCreateObject = [&](TZQPaperPoints* o) { created.push_back(o); };
  const Points points{{100, 100}, {200, 150}};
  // Built directly, not added to the paper, so it raises no creation event and is missing from the
  // expected list below.
  TZQPaperTripWire reference(&owner, &paper, points, false);
  int32_t count = 0;
  TZQPaperTripWire* a = paper.AddTripWire(points, false);
  TZQPaperTripWire* b = paper.AddTripWire(PointListData(points), false);
  TZQPaperTripWire* c = paper.AddTripWireFromArrayZQData(reference.SaveCoordsToArrayZQData(count), true);
  EXPECT_EQ(created, (std::vector<TZQPaperPoints*>{a, b, c}));
  EXPECT_EQ(paper.Selected(), c);
  for (TZQPaperTripWire* w : {a, b, c}) EXPECT_EQ(w->GetPointList(false), points);
}

TEST_F(PaperTripWire, RightClicksRemoveVerticesDownToTwoAndInsertNone) {
  TZQPaperTripWire wire(&owner, &paper, Points{{100, 100}, {200, 100}, {300, 100}}, false);
  wire.OnMouseDown(nullptr, TMouseButton::mbRight, {}, 201, 101);
  EXPECT_EQ(wire.GetPointList(false), (Points{{100, 100}, {300, 100}}));
  wire.OnMouseUp(nullptr, TMouseButton::mbRight, {}, 201, 101);
  // Two vertices are left, so this press on the first one removes nothing.
  wire.OnMouseDown(nullptr, TMouseButton::mbRight, {}, 100, 100);
  EXPECT_EQ(wire.PointCount(), 2);
  wire.OnMouseUp(nullptr, TMouseButton::mbRight, {}, 100, 100);
  // Edges do not drag, so a press on one inserts nothing.
  wire.OnMouseDown(nullptr, TMouseButton::mbRight, {}, 150, 100);
  EXPECT_EQ(wire.PointCount(), 2);
}

enum class Hue { None, Red, Green, Blue };

// One channel must be strong and the other two below 90. Dark green 0xFF008000 has 128 in green
// and counts as Green, while white and yellow have two or more strong channels and give None.
Hue HueOf(uint32_t APixel) {
  const int r = (APixel >> 16) & 0xFF, g = (APixel >> 8) & 0xFF, b = APixel & 0xFF;
  if (r > 120 && g < 90 && b < 90) return Hue::Red;
  if (g > 100 && r < 90 && b < 90) return Hue::Green;
  if (b > 120 && r < 90 && g < 90) return Hue::Blue;
  return Hue::None;
}

class PaperTripWireDraw : public PaperDeviceTest {};

TEST_F(PaperTripWireDraw, CrossingArrowsPointIntoTheirSides) {
  // A left-to-right segment at y = 32 with its midpoint at x = 32: side 1
  // is below. Arrows offset by 7 sit at x = 25 (towards the first point)
  // and x = 39.
  struct Probe {
    int X, Y;
  };
  // In pairs: the two offset arrows on their own sides, then the midpoint below and above, then
  // the offset places on the opposite sides. The last pair stays empty in all the cases. Crossing
  // from left to right is the arrow pointing down, red when forbidden and green when granted. With
  // the granted one hidden, the forbidden arrow moves to the midpoint.
  const Probe probes[] = {{25, 40}, {39, 24}, {32, 40}, {32, 24}, {25, 24}, {39, 40}};
  struct Case {
    const char* Name;
    Forbidden Direction;
    bool Hide;
    Hue Expected[6];
  } cases[] = {
      {"both", Forbidden::twfBoth, false, {Hue::Red, Hue::Red, Hue::None, Hue::None, Hue::None, Hue::None}},
      {"left to right",
       Forbidden::twfLeftToRight,
       false,
       {Hue::Red, Hue::Green, Hue::None, Hue::None, Hue::None, Hue::None}},
      {"left to right, granted hidden",
       Forbidden::twfLeftToRight,
       true,
       {Hue::None, Hue::None, Hue::Red, Hue::None, Hue::None, Hue::None}},
      {"right to left",
       Forbidden::twfRightToLeft,
       false,
       {Hue::Green, Hue::Red, Hue::None, Hue::None, Hue::None, Hue::None}},
      {"right to left, granted hidden",
       Forbidden::twfRightToLeft,
       true,
       {Hue::None, Hue::None, Hue::None, Hue::Red, Hue::None, Hue::None}},
  };
  for (const Case& c : cases) {
    TZQDirectX& d = Device();
    // The first segment has no length and gets no arrows.
    TZQPaperTripWire wire(&owner, &paper, Points{{8, 32}, {8, 32}, {56, 32}}, false);
    wire.SetSelected(false);
    wire.SetShowForbiddenDirections(true);
    wire.SetForbiddenDirection(c.Direction);
    wire.SetHideGrantedDirection(c.Hide);
    wire.Draw(&d, {0, 0, 64, 64}, false);
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(HueOf(At(d, probes[i].X, probes[i].Y)), c.Expected[i])
          << c.Name << " at " << probes[i].X << "," << probes[i].Y << " " << std::hex
          << At(d, probes[i].X, probes[i].Y);
    // Both probes sit 8 pixels from the point where the segment without length starts and ends,
    // one below and one above.
    EXPECT_EQ(At(d, 8, 40), kClear) << c.Name;
    EXPECT_EQ(At(d, 8, 24), kClear) << c.Name;
  }
}

TEST_F(PaperTripWireDraw, ColoursPerVertexAreHandedOnePerVertex) {
  // Declared outside the loop, so the arrays outlive the wires that are given pointers to them.
  const TZQColorArray full{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  const TZQColorArray shortOne{0xFFFF0000u, 0xFF0000FFu};
  const TZQColorArray longOne{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // The path renderer paints each segment in the colour of its first point.
  struct Case {
    const char* Name;
    const TZQColorArray* Colors;
    Hue First, Second;
  } cases[] = {
      {"one per vertex", &full, Hue::Red, Hue::Green},
      {"one short goes on in its last colour", &shortOne, Hue::Red, Hue::Blue},
      {"a long one is cut", &longOne, Hue::Red, Hue::Green},
  };
  // The probes are the middles of the two segments, x = 19 and x = 45. The short array gives
  // vertex 1 its last colour, blue. The third colour of the full array does not show in a segment,
  // since none starts at the last vertex.
  for (const Case& c : cases) {
    TZQDirectX& d = Device();
    TZQPaperTripWire wire(&owner, &paper, Points{{6, 32}, {32, 32}, {58, 32}}, false);
    wire.SetSelected(false);
    // Yellow is None to HueOf, so a segment that fell back to the wire's own colour would fail the
    // hue checks.
    wire.SetColors(0xFFFFFF00u, 0xFFFFFF00u);
    wire.SetLineColors(c.Colors);
    wire.Draw(&d, {0, 0, 64, 64}, false);
    EXPECT_EQ(HueOf(At(d, 19, 32)), c.First) << c.Name << " " << std::hex << At(d, 19, 32);
    EXPECT_EQ(HueOf(At(d, 45, 32)), c.Second) << c.Name << " " << std::hex << At(d, 45, 32);
    EXPECT_EQ(At(d, 32, 40), kClear) << c.Name;
    // The border is the fixed dark green, not the wire's own border colour.
    EXPECT_EQ(Count(d, 0xFFFFFF00u), 0) << c.Name;
    EXPECT_GT(Count(d, 0xFF008000u), 0) << c.Name;
  }
  TZQDirectX& d = Device();
  TZQPaperTripWire plain(&owner, &paper, Points{{6, 32}, {32, 32}, {58, 32}}, false);
  plain.SetSelected(false);
  // Without line colours the wire's own pair is used: blue for the line, yellow for the border.
  plain.SetColors(0xFF0000FFu, 0xFFFFFF00u);
  plain.Draw(&d, {0, 0, 64, 64}, false);
  EXPECT_GT(Count(d, 0xFFFFFF00u), 0);
  EXPECT_EQ(HueOf(At(d, 19, 32)), Hue::Blue);
}

TEST_F(PaperTripWireDraw, IconsOnlyWhereTheArrayHasAnId) {
  // A zig-zag with segment midpoints (32, 10), (32, 20) and (32, 30); ids
  // for the first two only, the first one -1. Without a texture the icon
  // square is plain white.
  const TZQDirectXResourceIDArray icons{-1, 12345};
  TZQDirectX& d = Device();
  TZQPaperTripWire wire(&owner, &paper, Points{{4, 10}, {60, 10}, {4, 30}, {60, 30}}, false);
  wire.SetSelected(false);
  wire.SetLineIcons(&icons);
  wire.Draw(&d, {0, 0, 64, 64}, false);
  // The probe at (23, 11) is 9 pixels left and up from the middle icon's centre and still white,
  // the one at (44, 20) is 12 to the right and is not. The probes at y = 4 and y = 36 are 6 pixels
  // from the outer midpoints, so an icon drawn for the -1 or for the segment without an id would
  // cover them.
  EXPECT_EQ(At(d, 32, 20), 0xFFFFFFFFu);
  EXPECT_EQ(At(d, 23, 11), 0xFFFFFFFFu);
  EXPECT_NE(At(d, 32, 4), 0xFFFFFFFFu);
  EXPECT_NE(At(d, 32, 36), 0xFFFFFFFFu);
  EXPECT_NE(At(d, 44, 20), 0xFFFFFFFFu);
}

TEST_F(PaperTripWireDraw, TheRubberBandOnlyWhenTheFreeEndIsAway) {
  TZQDirectX& d = Device();
  TZQPaperTripWire wire(&owner, &paper, Points{{8, 16}, {32, 16}}, false);
  wire.SetColors(0xFF00FF00u, 0xFF00FF00u);
  // The band runs straight down from the last vertex (32, 16) to here, so it passes the probe at
  // (32, 40).
  wire.SetNewPoint(32, 56);
  wire.DrawCreating(&d, {0, 0, 64, 64});
  EXPECT_EQ(HueOf(At(d, 32, 40)), Hue::Green);
  // The drawing after it is plain again.
  d.ClearTarget(kClear);
  // The free end is still at (32, 56), but Draw leaves the band out; only DrawCreating shows it.
  wire.Draw(&d, {0, 0, 64, 64}, true);
  EXPECT_EQ(At(d, 32, 40), kClear);
  EXPECT_EQ(HueOf(At(d, 20, 16)), Hue::Green);
}

TEST_F(PaperTripWireDraw, TagsAndNamesDrawWithoutFaultAtAnyPointCount) {
  // One point has no segment, and two equal points make a segment with no length and so no
  // direction to place a label by.
  for (const Points& points : {Points{{20, 20}}, Points{{20, 20}, {40, 20}}, Points{{20, 20}, {20, 20}}}) {
    TZQDirectX& d = Device();
    TZQPaperTripWire wire(&owner, &paper, points, false);
    wire.SetRenderTag(true);
    wire.SetTag(7);
    wire.SetCounterNames(true, "", "");
    wire.SetNewPoint(40, 40);
    wire.Draw(&d, {0, 0, 64, 64}, true);
    wire.DrawCreating(&d, {0, 0, 64, 64});
    // Starts at 1 so that the 0 has to come from the device: both drawing calls must leave
    // blending off for whatever draws next.
    uint32_t blend = 1;
    d.D3DDevice()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, 0u);
  }
}

}  // namespace
}  // namespace duzudora::test
