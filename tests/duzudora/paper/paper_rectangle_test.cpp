/*
 * Checks rectangles: their two saved layouts, the edge setters, corner drags and their placement
 * along a line. A rectangle is kept as four corners in a ring that starts at the top left, and
 * setters and drags restore that order. Data without width or height can leave it with no corners,
 * and then its operations do nothing. With a moving line, the position is a fraction of the line's
 * first segment; dragging updates the fraction and drawing puts the centre back on the line. The
 * last tests draw on a device and read pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_rectangle.h"
#include "duzudora/paper/zq_paper_tripwire.h"
#include "tests/duzudora/paper/paper_constants.h"
#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;
using Mode = TZQVirtualPaperMode;

IZQDataPtr Items(std::initializer_list<std::pair<const char*, int32_t>> AItems) {
  IZQDataPtr data = CreateZQData();
  for (const auto& [name, value] : AItems) data->WriteInteger(name, value);
  return data;
}

// Keeps the stored order, so the tests pin the sequence of the items as well as their names.
std::vector<std::string> Names(const IZQDataPtr& AData) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < AData->GetCount(); ++i) out.push_back(AData->GetName(i));
  return out;
}

// The corners as the ring runs, from the top-left one.
Points Corners(const TZQPaperRectangle& R) {
  Points out;
  // Goes through Corner(i) and not the point list, so a result stays comparable after a drag has
  // swapped sides.
  for (int32_t i = 0; i < 4; ++i) out.push_back(R.Corner(i)->Point());
  return out;
}

class PaperRectangle : public ::testing::Test {
 protected:
  FakeOwnerControl owner{640, 480};
  TZQVirtualPaper paper{&owner, Mode::pmRectangle, false};
};

TEST_F(PaperRectangle, EdgeAndSegmentLayouts) {
  TZQPaperRectangle rect(&owner, &paper, 100, 50, 300, 150, false);
  EXPECT_EQ(rect.ObjectType(), Mode::pmRectangle);
  EXPECT_EQ(rect.Color(), 0x6000C800u);
  EXPECT_EQ(rect.BorderColor(), 0xFF00C800u);
  // NaN marks a rectangle that has no place on a line, so test it with isnan; a comparison with ==
  // is false even against itself.
  EXPECT_TRUE(std::isnan(rect.PosOnLine()));
  const IZQDataPtr edges = rect.SaveToZQData(false);
  EXPECT_EQ(Names(edges), (std::vector<std::string>{"Left", "Top", "Right", "Bottom"}));
  EXPECT_EQ(edges->ReadInteger("Right", 0), 300);
  EXPECT_EQ(edges->ReadInteger("Bottom", 0), 150);
  const IZQDataPtr segment = rect.SaveCoordsToArrayZQData();
  EXPECT_EQ(Names(segment), (std::vector<std::string>{"X0", "X1", "Y0", "Y1"}));
  // The segment layout holds virtual units, which is why its constructor takes no unit flag. X1
  // and Y1 belong to corner 2, the bottom right.
  EXPECT_EQ(segment->ReadInteger("X1", 0), rect.Corner(2)->VirtualPoint().X);

  TZQPaperRectangle fromEdges(&owner, &paper, edges, false);
  TZQPaperRectangle fromVirtualEdges(&owner, &paper, rect.SaveToZQData(true), true);
  TZQPaperRectangle fromSegment(&owner, &paper, segment);
  for (const TZQPaperRectangle* r : {&fromEdges, &fromVirtualEdges, &fromSegment})
    EXPECT_EQ(r->GetPointList(false), rect.GetPointList(false));

  struct Case {
    const char* Name;
    IZQDataPtr Data;
    bool Segment;
    int32_t Corners;
  } cases[] = {
      {"edges with Left = Right", Items({{"Left", 10}, {"Top", 10}, {"Right", 10}, {"Bottom", 40}}), false,
       0},
      {"edges with Top = Bottom", Items({{"Left", 10}, {"Top", 10}, {"Right", 40}, {"Bottom", 10}}), false,
       0},
      {"no edges at all", CreateZQData(), false, 0},
      {"segment without width", Items({{"X0", 10}, {"Y0", 10}, {"X1", 10}, {"Y1", 40}}), true, 4},
      {"segment without items", CreateZQData(), true, 4},
  };
  // The layouts treat missing size differently: edges with equal sides, or with no items and so
  // all zero, give no corners, while a segment gives four corners even when they coincide.
  for (const Case& c : cases) {
    const TZQPaperRectangle r = c.Segment ? TZQPaperRectangle(&owner, &paper, c.Data)
                                          : TZQPaperRectangle(&owner, &paper, c.Data, false);
    EXPECT_EQ(r.PointCount(), c.Corners) << c.Name;
  }
}

TEST_F(PaperRectangle, AddOperationsGiveWhatTheConstructorsGive) {
  std::vector<TZQPaperPoints*> created;
  paper.OnCreateObject = [&](TZQPaperPoints* o) { created.push_back(o); };
  TZQPaperRectangle reference(&owner, &paper, 100, 50, 300, 150, false);
  TZQPaperRectangle* a = paper.AddRectangle(100, 50, 300, 150, false);
  TZQPaperRectangle* b = paper.AddRectangle(reference.SaveToZQData(false), false);
  TZQPaperRectangle* c = paper.AddRectangleWireFromArrayZQData(reference.SaveCoordsToArrayZQData());
  // Each way of adding fires the creation event once, and the object added last ends up selected.
  EXPECT_EQ(created, (std::vector<TZQPaperPoints*>{a, b, c}));
  EXPECT_EQ(paper.Selected(), c);
  for (TZQPaperRectangle* r : {a, b, c}) EXPECT_EQ(r->GetPointList(false), reference.GetPointList(false));
}

TEST_F(PaperRectangle, ARectangleWithoutCornersIsInertAndSavesZeros) {
  TZQPaperRectangle r(&owner, &paper, Items({{"Left", 20}, {"Top", 30}, {"Right", 20}, {"Bottom", 90}}),
                      false);
  ASSERT_FALSE(r.HasCorners());
  EXPECT_EQ((std::vector<int32_t>{r.Left(), r.Top(), r.Right(), r.Bottom()}),
            (std::vector<int32_t>{0, 0, 0, 0}));
  // The setters cannot bring the corners back; a rectangle built without them stays empty.
  r.SetLeft(5);
  r.SetBottom(5);
  r.SetRectangle(TZQDXRect(1, 2, 3, 4));
  EXPECT_EQ(r.PointCount(), 0);
  EXPECT_FALSE(r.IsSelected(20, 50));
  // Sender and device are null on purpose: with no corners these calls have to return before using
  // either.
  r.OnMouseDown(nullptr, mbLeft, {}, 20, 50);
  r.OnMouseMove(nullptr, {}, 30, 60);
  r.Draw(nullptr, {}, true);
  const IZQDataPtr edges = r.SaveToZQData(false);
  const IZQDataPtr segment = r.SaveCoordsToArrayZQData();
  // Reading with a default of -1 tells a stored 0 from an item that was not written.
  for (const char* name : {"Left", "Top", "Right", "Bottom"})
    EXPECT_EQ(edges->ReadInteger(name, -1), 0) << name;
  for (const char* name : {"X0", "Y0", "X1", "Y1"}) EXPECT_EQ(segment->ReadInteger(name, -1), 0) << name;
}

TEST_F(PaperRectangle, EdgeSettersWithAndWithoutSymmetricScale) {
  struct Case {
    const char* Name;
    void (TZQPaperRectangle::*Setter)(int32_t);
    int32_t Value;
    bool Symmetric;
    TRect Expected;  // left, top, right, bottom afterwards
  } cases[] = {
      {"left", &TZQPaperRectangle::SetLeft, 90, false, {90, 50, 300, 150}},
      {"left, symmetric", &TZQPaperRectangle::SetLeft, 90, true, {90, 50, 310, 150}},
      {"top", &TZQPaperRectangle::SetTop, 40, false, {100, 40, 300, 150}},
      {"top, symmetric", &TZQPaperRectangle::SetTop, 40, true, {100, 40, 300, 160}},
      {"right", &TZQPaperRectangle::SetRight, 320, false, {100, 50, 320, 150}},
      {"right, symmetric", &TZQPaperRectangle::SetRight, 320, true, {80, 50, 320, 150}},
      {"bottom", &TZQPaperRectangle::SetBottom, 155, false, {100, 50, 300, 155}},
      {"bottom, symmetric", &TZQPaperRectangle::SetBottom, 155, true, {100, 45, 300, 155}},
  };
  // Symmetric scaling moves the opposite side by the same amount the other way, so the centre
  // stays: left from 100 to 90 takes right from 300 to 310. The setters also refresh the bound
  // themselves.
  for (const Case& c : cases) {
    TZQPaperRectangle r(&owner, &paper, 100, 50, 300, 150, false);
    r.SetSymetricScale(c.Symmetric);
    (r.*c.Setter)(c.Value);
    const TRect e = c.Expected;
    EXPECT_EQ(Corners(r),
              (Points{{e.Left, e.Top}, {e.Right, e.Top}, {e.Right, e.Bottom}, {e.Left, e.Bottom}}))
        << c.Name;
    EXPECT_EQ(r.Bound(), e) << c.Name;
  }
  TZQPaperRectangle r(&owner, &paper, 100, 50, 300, 150, false);
  r.SetRectangle(TZQDXRect(10.5f, 20.5f, 31.5f, 40.4f));
  // Halves round to the even neighbour: 10.5 becomes 10 and 20.5 becomes 20, but 31.5 becomes 32.
  EXPECT_EQ(Corners(r), (Points{{10, 20}, {32, 20}, {32, 40}, {10, 40}}));
  const TZQDXRect read = r.Rectangle();
  EXPECT_EQ(read.FLeft, 10);
  EXPECT_EQ(read.FBottom, 40);
}

TEST_F(PaperRectangle, CornerDragsKeepTheRingUpright) {
  TZQPaperRectangle r(&owner, &paper, 100, 100, 200, 200, false);
  // Corner 2 dragged across corner 0 to the upper left.
  r.OnMouseDown(nullptr, mbLeft, {}, 200, 200);
  ASSERT_EQ(r.Mode(), kPaperModeDragPoint);
  r.OnMouseMove(nullptr, {}, 60, 40);
  r.OnMouseUp(nullptr, mbLeft, {}, 60, 40);
  // Corner 0 at (100, 100) was the fixed one and is now the bottom right. The corners are
  // renumbered, so Corner(0) is the top left again and Left stays below Right.
  EXPECT_EQ(Corners(r), (Points{{60, 40}, {100, 40}, {100, 100}, {60, 100}}));
  EXPECT_EQ(r.Left(), 60);
  EXPECT_EQ(r.Bottom(), 100);

  // Symmetric: the centre stays where it was when the mouse went down.
  TZQPaperRectangle s(&owner, &paper, 100, 100, 200, 200, false);
  s.SetSymetricScale(true);
  s.OnMouseDown(nullptr, mbLeft, {}, 200, 200);
  s.OnMouseMove(nullptr, {}, 220, 230);
  EXPECT_EQ(s.BoundCenter(), (TPoint{150, 150}));
  // The size is taken from the opposite corner to the mouse, 220 - 100 = 120 by 230 - 100 = 130,
  // and laid around (150, 150). The dragged corner therefore ends at (210, 215), not under the
  // mouse.
  EXPECT_EQ(s.Bound(), (TRect{90, 85, 210, 215}));
}

TEST_F(PaperRectangle, PlacedAlongItsMovingLine) {
  TZQPaperTripWire line(&owner, &paper, Points{{100, 300}, {300, 300}, {300, 400}}, false);
  TZQPaperRectangle r(&owner, &paper, 140, 200, 160, 220, false);
  r.SetMovingLine(&line);
  // The centre is at x 150 and the first segment runs from 100 to 300, so the place is 50 / 200 =
  // 0.25. The second segment does not count.
  EXPECT_DOUBLE_EQ(r.PosOnLine(), 0.25);
  // Dragged whole, it takes the mouse's place along the line.
  r.OnMouseDown(nullptr, mbLeft, {}, 150, 212);
  ASSERT_EQ(r.Mode(), kPaperModeDragObject);
  r.OnMouseMove(nullptr, {}, 250, 212);
  EXPECT_DOUBLE_EQ(r.PosOnLine(), 0.75);
  // The drag shifts the rectangle by the mouse's 100 and leaves it above the line at y 210.
  EXPECT_EQ(r.Bound(), (TRect{240, 200, 260, 220}));
  r.OnMouseUp(nullptr, mbLeft, {}, 250, 212);

  // A line without a first segment gives no place.
  TZQPaperTripWire flat(&owner, &paper, Points{{100, 300}, {100, 300}}, false);
  TZQPaperRectangle loose(&owner, &paper, 140, 200, 160, 220, false);
  loose.SetMovingLine(&flat);
  EXPECT_TRUE(std::isnan(loose.PosOnLine()));
}

class PaperRectangleDraw : public PaperDeviceTest {};

TEST_F(PaperRectangleDraw, FillAndBorder) {
  TZQDirectX& d = Device();
  TZQPaperRectangle r(&owner, &paper, 10, 10, 40, 30, false);
  r.SetColors(0xFF0000FFu, 0xFFFF0000u);
  r.Draw(&d, {0, 0, 64, 64}, false);
  // Samples the inside, the top and left borders, and two points outside that have to keep the
  // clear colour.
  EXPECT_EQ(At(d, 25, 20), 0xFF0000FFu);
  EXPECT_EQ(At(d, 25, 10), 0xFFFF0000u);
  EXPECT_EQ(At(d, 10, 20), 0xFFFF0000u);
  EXPECT_EQ(At(d, 50, 20), kClear);
  EXPECT_EQ(At(d, 25, 40), kClear);
}

TEST_F(PaperRectangleDraw, FollowsItsMovingLineUnlessNotPlaced) {
  TZQDirectX& d = Device();
  TZQPaperTripWire line(&owner, &paper, Points{{10, 40}, {50, 40}}, false);
  struct Case {
    const char* Name;
    double Pos;
    TPoint LineStart;
    TPoint Centre;
  } cases[] = {
      {"middle", 0.5, {10, 40}, {30, 40}},
      {"line moved", 0.5, {10, 20}, {30, 30}},
      {"before the start", -0.25, {10, 40}, {0, 40}},
      {"beyond the end", 1.25, {10, 40}, {60, 40}},
      {"not placed", std::numeric_limits<double>::quiet_NaN(), {10, 40}, {20, 20}},
  };
  // The fraction is not limited to 0 to 1: -0.25 gives 10 - 0.25 * 40 = 0, and 1.25 gives 60. With
  // the start moved to (10, 20), one half is the middle of the slanted line, (30, 30).
  for (const Case& c : cases) {
    TZQPaperRectangle r(&owner, &paper, 16, 16, 24, 24, false);
    r.SetMovingLine(&line);
    // Must follow SetMovingLine, which works out a position of its own from the rectangle's centre
    // and would overwrite this one.
    r.SetPosOnLine(c.Pos);
    // The line is shared by the rows, so its start is set again each time to undo the row that
    // moved it.
    line.SetPoint(0, c.LineStart.X, c.LineStart.Y);
    line.CalculateBound();
    r.Draw(&d, {0, 0, 64, 64}, false);
    EXPECT_EQ(r.BoundCenter(), c.Centre) << c.Name;
    if (!std::isnan(c.Pos)) {
      EXPECT_NEAR(r.PosOnLine(), c.Pos, 1e-9) << c.Name;
    }
  }
}

}  // namespace
}  // namespace duzudora::test
