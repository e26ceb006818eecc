/*
 * Exercises the vertex list, hit tests, dragging and rotation of the paper's point objects without
 * drawing them. Most mouse tests put a shape on a 640 x 480 fake owner, route the owner's events
 * to it, play a script and read back points, bound, mode or cursor. A press picks the mode from
 * what lies under it, moves change the points, a release keeps them and a right press during a
 * drag restores the old ones. Scripts continue from the state that earlier ones left, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/vcl/forms.h"
#include "tests/duzudora/paper/paper_constants.h"
#include "tests/duzudora/paper/paper_test_kinds.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

using Owner = FakeOwnerControl;
using Points = std::vector<TPoint>;

// GoogleTest builds a new fixture object for each test, so a client area, hold flag or point
// correction set on the paper in one test does not reach the next.
class PaperPoints : public ::testing::Test {
 protected:
  // Screen() is shared by the whole process, so a cursor left behind by one test would be the
  // starting cursor of the next.
  void SetUp() override { Screen().SetCursor(crDefault); }
  void TearDown() override { Screen().SetCursor(crDefault); }

  // The owner's mouse events go to AObject, as the paper routes them.
  void Route(TZQPaperPoints* AObject) {
    // The handlers capture the bare pointer, so no event may be played once AObject is gone.
    // Assigning them replaces the previous ones: after a second Route the earlier object no longer
    // hears the mouse.
    owner.OnMouseDown = [AObject](TObject* o, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
      AObject->OnMouseDown(o, b, s, x, y);
    };
    owner.OnMouseMove = [AObject](TObject* o, TShiftState s, int32_t x, int32_t y) {
      AObject->OnMouseMove(o, s, x, y);
    };
    owner.OnMouseUp = [AObject](TObject* o, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
      AObject->OnMouseUp(o, b, s, x, y);
    };
  }

  // Has to stand before the paper, which is constructed from its address and, by member order,
  // destroyed first.
  Owner owner{640, 480};
  TZQVirtualPaper paper{&owner, TZQVirtualPaperMode::pmPolygon, false};
};

TEST_F(PaperPoints, VirtualAndPixelCoordinatesConvertBothWays) {
  // Virtual Y is in units of the width: the picture's height spans 12288.
  const struct {
    TPoint virt, pixel;
  } cases[] = {
      {{8192, 8192}, {320, 320}}, {{8192, 6144}, {320, 240}}, {{0, 0}, {0, 0}}, {{16384, 12288}, {640, 480}}};
  // Both axes use the same scale of 16384 units to the 640 pixels of the width: X 8192 gives 8192
  // * 640 / 16384 = 320, and Y 6144 gives 240, the middle of the height.
  for (const auto& c : cases) {
    TZQPaperPoint p(&paper, &owner, c.virt.X, c.virt.Y, true);
    EXPECT_EQ(p.Point(), c.pixel) << c.virt.X << "," << c.virt.Y;
    EXPECT_EQ(p.VirtualPoint(), c.virt) << c.virt.X << "," << c.virt.Y;
    EXPECT_EQ(p.OriginalPoint(), c.pixel);
  }
  // With a client area its size is W and H.
  paper.SetClientArea({0, 0, 320, 240});
  // The scale now comes from the client area's width of 320, so the virtual point that was pixel
  // (320, 240) above becomes (160, 120).
  TestShape shape(&paper, {});
  shape.AddPoint(8192, 6144, true);
  EXPECT_EQ(shape.GetIntPointByIndex(0), (TPoint{160, 120}));
  EXPECT_EQ(shape.GetVirtualPointByIndex(0), (TPoint{8192, 6144}));
  // The offset is in pixels and counts before the conversion: (160 + 160) * 16384 / 320 = 16384
  // and (120 + 120) * 16384 / 320 = 12288.
  EXPECT_EQ(shape.GetOffsettedVirtualPointByIndex(0, {160, 120}), (TPoint{16384, 12288}));
}

TEST_F(PaperPoints, PointCorrectionQuantisesVirtualPointsToTheSourceWidth) {
  TestShape shape(&paper, {});
  paper.SetPointCorrection(10, 1000);
  shape.AddPoint(1000, 1000, true);   // pixel 1 of 10 is pixel 100 of 1000: virtual (1638, 16)
  shape.AddPoint(1000, 1000, false);  // pixels are taken as they are
  paper.SetPointCorrection(10, 0);    // off
  shape.AddPoint(1000, 1000, true);
  // At 640 pixels wide, 1638 is 63.98 and rounds to 64, while 16 is 0.625 and rounds to 1.
  // Uncorrected, 1000 is 39.06 and gives 39. The first point keeps its correction after the
  // switch-off because it was applied when the point was added.
  EXPECT_EQ(shape.GetPointList(false), (Points{{64, 1}, {1000, 1000}, {39, 39}}));
}

TEST_F(PaperPoints, AnOwnerOfNoSizeConvertsWithoutFault) {
  Owner empty(0, 0);
  TZQVirtualPaper flat(&empty, TZQVirtualPaperMode::pmPolygon, false);
  // The width is the divisor when pixels become virtual units, so a width of 0 needs its own
  // answer: zero, in both directions.
  TZQPaperPoint p(&flat, &empty, 8192, 8192, true);
  EXPECT_EQ(p.Point(), (TPoint{0, 0}));
  EXPECT_EQ(flat.GetVirtualPoint(5, 5), (TPoint{0, 0}));
  EXPECT_EQ(flat.GetCorrectedPointY(10), 0.0f);
}

TEST_F(PaperPoints, VertexEdgeRingAndBodyHitTests) {
  TestShape triangle(&paper, {{100, 100}, {200, 100}, {100, 200}});
  TestShape square(&paper, {{40, 40}, {60, 40}, {60, 60}, {40, 60}});
  ASSERT_EQ(square.RotationCenter(), (TPoint{50, 50}));
  const TZQPaperPoint* v0 = triangle.Vertex(0);
  const TZQPaperPoint* v2 = triangle.Vertex(2);
  // Boxes, bands and the ring at zoom 1 (their shrinking with the zoom is
  // tested on a zoomable paper).
  EXPECT_EQ(triangle.GetSelectedPoint(95, 95), v0);
  // The box is strict: 95 is 5 away from the vertex at 100 and hits, 94 is exactly 6 away and
  // misses.
  EXPECT_EQ(triangle.GetSelectedPoint(94, 100), nullptr);
  // An edge is named by the vertex it starts from, so the one from (100, 100) to (200, 100) is
  // reported as vertex 0.
  EXPECT_EQ(triangle.GetSelectedEdge(150, 98), v0);
  EXPECT_EQ(triangle.GetSelectedEdge(98, 150), v2);  // the closing edge
  EXPECT_TRUE(square.IsRotationCenterSelected(50, 55));
  // The ring has a hole: the centre itself is at distance 0, below the inner radius of 2, while
  // (50, 55) lies exactly on the outer radius of 5.
  EXPECT_FALSE(square.IsRotationCenterSelected(50, 50));
  EXPECT_TRUE(triangle.IsSelected(120, 120));
  // The slanted side runs where x + y = 300, so (180, 180) with a sum of 360 is inside the bound
  // but outside the triangle.
  EXPECT_FALSE(triangle.IsSelected(180, 180));

  // Without edge moves there is no edge hit; invisible objects keep their
  // handles but lose the body; disabled ones lose everything.
  TestShape fixedEdges(&paper, {{100, 100}, {200, 100}, {100, 200}}, {.MoveEdge = false});
  EXPECT_EQ(fixedEdges.GetSelectedEdge(150, 102), nullptr);
  triangle.SetVisible(false);
  EXPECT_FALSE(triangle.IsSelected(120, 120));
  EXPECT_EQ(triangle.GetSelectedPoint(100, 100), v0);
  triangle.SetVisible(true);
  triangle.SetEnabled(false);
  square.SetEnabled(false);
  EXPECT_FALSE(triangle.IsSelected(120, 120));
  EXPECT_EQ(triangle.GetSelectedPoint(100, 100), nullptr);
  EXPECT_EQ(triangle.GetSelectedEdge(150, 102), nullptr);
  EXPECT_FALSE(square.IsRotationCenterSelected(53, 50));
}

TEST_F(PaperPoints, ToleranceBoundariesShrinkWithTheZoom) {
  // Vertex box 6 / zoom (strict), edge band 3 / zoom, ring 2 / zoom < d <= 5 / zoom.
  const struct {
    float zoom;
    int pointHit, pointMiss, edgeHit, edgeMiss, ringHit, ringInside, ringOutside;
  } cases[] = {{1, 105, 106, 102, 104, 53, 52, 56}, {2, 102, 103, 101, 102, 52, 51, 53}};
  // At zoom 2 the limits halve: the vertex box is 3, so 102 hits and 103 misses. The edge band is
  // 1.5, so 101 hits and 102 misses. The ring runs from above 1 to 2.5, so distance 2 hits while 1
  // and 3 miss.
  for (const auto& c : cases) {
    TZQVirtualPaper zoomable(&owner, TZQVirtualPaperMode::pmPolygon, true);
    zoomable.SetZoomFactor(c.zoom);
    // If the factor were not taken over, the checks below would be measured at the wrong zoom, so
    // the test stops here.
    ASSERT_EQ(zoomable.ZoomFactor(), c.zoom);
    TestShape triangle(&zoomable, {{100, 100}, {200, 100}, {100, 200}});
    TestShape square(&zoomable, {{40, 40}, {60, 40}, {60, 60}, {40, 60}});
    EXPECT_EQ(triangle.GetSelectedPoint(c.pointHit, 100), triangle.Vertex(0)) << c.zoom;
    EXPECT_EQ(triangle.GetSelectedPoint(c.pointMiss, 100), nullptr) << c.zoom;
    EXPECT_EQ(triangle.GetSelectedEdge(150, c.edgeHit), triangle.Vertex(0)) << c.zoom;
    EXPECT_EQ(triangle.GetSelectedEdge(150, c.edgeMiss), nullptr) << c.zoom;
    EXPECT_TRUE(square.IsRotationCenterSelected(c.ringHit, 50)) << c.zoom;
    EXPECT_FALSE(square.IsRotationCenterSelected(c.ringInside, 50)) << c.zoom;
    EXPECT_FALSE(square.IsRotationCenterSelected(c.ringOutside, 50)) << c.zoom;
  }
}

TEST_F(PaperPoints, FewerThanThreeVerticesHaveNoBody) {
  EXPECT_FALSE(TestShape(&paper, {}).IsSelected(10, 10));
  EXPECT_FALSE(TestShape(&paper, {{10, 10}}).IsSelected(300, 300));
  EXPECT_FALSE(TestShape(&paper, {{10, 10}, {20, 20}}).IsSelected(30, 30));
}

TEST_F(PaperPoints, ConcaveByTheOrderOfTheCorners) {
  const struct {
    Points points;
    bool concave;
  } cases[] = {
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false},         // every corner 90 degrees
      {{{0, 10}, {10, 10}, {10, 0}, {0, 0}}, true},          // the same, the other way: 270
      {{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, true},  // a straight corner
      {{{0, 0}, {10, 0}, {5, 2}, {10, 10}, {0, 10}}, true},  // a reflex corner
  };
  // The answer depends on the winding as well as the outline, and a corner of exactly 180 degrees
  // already counts as concave. Code that lists vertices in the other direction gets the opposite
  // answer for the same square.
  for (const auto& c : cases) {
    TestShape shape(&paper, {});
    shape.SetPointList(c.points, false);
    EXPECT_EQ(shape.IsConcave(), c.concave) << ::testing::PrintToString(c.points.size());
  }
}

TEST_F(PaperPoints, BoundCentreRotationCentreAndPointsOutside) {
  TestShape shape(&paper, {{10, 20}, {30, 5}, {25, 40}});
  EXPECT_EQ(shape.Bound(), (TRect{10, 5, 30, 40}));
  // Centres drop the fraction: (5 + 40) / 2 = 22.5 becomes 22, and the rotation centre is the mean
  // of the vertices, 65 / 3 = 21.67 on both axes, becoming 21. It is not the centre of the bound.
  EXPECT_EQ(shape.BoundCenter(), (TPoint{20, 22}));
  EXPECT_EQ(shape.RotationCenter(), (TPoint{21, 21}));
  EXPECT_EQ(shape.TresholdedClientRect(), (TRect{20, 20, 620, 460}));
  EXPECT_TRUE(shape.PointsOutSide());  // only (25, 40) lies inside the inset rect
  shape.SetPoint(0, 30, 30);
  shape.CalculateBound();
  // (30, 30) and (25, 40) are now both inside the inset rect, and two inside are enough to turn
  // the answer to false although (30, 5) is still outside.
  EXPECT_FALSE(shape.PointsOutSide());
  // Removing matches exact coordinates only; an empty object keeps its bound.
  shape.RemovePoint(31, 30);
  EXPECT_EQ(shape.PointCount(), 3);
  shape.Clear();
  shape.CalculateBound();
  EXPECT_EQ(shape.Bound(), (TRect{25, 5, 30, 40}));
}

TEST_F(PaperPoints, VertexDragAndRightButtonCancel) {
  TestShape shape(&paper, {{100, 100}, {200, 100}, {100, 200}});
  Route(&shape);
  // The press is one pixel off the vertex at (100, 100), but the vertex goes to the mouse position
  // itself, without keeping that offset.
  owner.Play({Owner::Down(101, 101), Owner::Move(130, 120), Owner::Move(140, 125)});
  EXPECT_EQ(shape.Mode(), kPaperModeDragPoint);
  EXPECT_TRUE(shape.Selected());
  EXPECT_EQ(shape.GetIntPointByIndex(0), (TPoint{140, 125}));
  // The release makes (140, 125) the vertex's settled place, so cancelling the second drag returns
  // there and not to (100, 100).
  owner.Play(
      {Owner::Up(140, 125), Owner::Down(140, 125), Owner::Move(300, 300), Owner::Down(300, 300, mbRight)});
  EXPECT_EQ(shape.Mode(), kPaperModeIdle);
  EXPECT_EQ(shape.GetPointList(false), (Points{{140, 125}, {200, 100}, {100, 200}}));
  EXPECT_EQ(shape.Bound(), (TRect{100, 100, 200, 200}));
}

TEST_F(PaperPoints, EdgeDragMovesParallelStaysInsideAndCancels) {
  TestShape shape(&paper, {{100, 100}, {200, 100}, {100, 200}});
  Route(&shape);
  owner.Play({Owner::Down(150, 101), Owner::Move(170, 120)});
  EXPECT_EQ(shape.Mode(), kPaperModeDragEdge);
  // The edge is laid through the mouse: pressed at y 101 and moved to 120, it stands at 120, not
  // 119. The 20 pixels of sideways movement are dropped because they run along the edge.
  EXPECT_EQ(shape.GetPointList(false), (Points{{100, 120}, {200, 120}, {100, 200}}));
  owner.Play({Owner::Move(170, 500)});  // would leave the client rect: skipped
  EXPECT_EQ(shape.GetPointList(false), (Points{{100, 120}, {200, 120}, {100, 200}}));
  owner.Play({Owner::Move(10, 110)});  // along the edge nothing moves, across it does
  EXPECT_EQ(shape.GetPointList(false), (Points{{100, 110}, {200, 110}, {100, 200}}));
  owner.Play({Owner::Down(10, 110, mbRight)});
  EXPECT_EQ(shape.GetPointList(false), (Points{{100, 100}, {200, 100}, {100, 200}}));
}

TEST_F(PaperPoints, ObjectDragMovesAndCancelReturnsToTheStartDespiteRefusedMoves) {
  // Rotation has to be off for this script: the press at (45, 50) is 5 away from the centre (50,
  // 50) and so lies on the rotation ring.
  TestShape shape(&paper, {{40, 40}, {60, 40}, {60, 60}, {40, 60}},
                  {.MovePoint = false, .MoveEdge = false, .Rotate = false});
  Route(&shape);
  owner.Play({Owner::Down(45, 50), Owner::Move(55, 55), Owner::Up(55, 55)});
  EXPECT_EQ(shape.Bound(), (TRect{50, 45, 70, 65}));

  shape.SetPointList(Points{{40, 40}, {60, 40}, {60, 60}, {40, 60}}, false);
  paper.SetClientArea({0, 0, 640, 480});
  paper.SetHoldObjectsInsideClientArea(true);
  owner.Play({Owner::Down(45, 50), Owner::Move(35, 50), Owner::Move(0, 50)});
  // The mouse has gone from 45 to 0, so the left edge is at 40 - 45 = -5. That is beyond the
  // client area but within the 20 pixels allowed around it.
  EXPECT_EQ(shape.Bound(), (TRect{-5, 40, 15, 60}));
  owner.Play({Owner::Move(-30, 50)});  // the left edge would pass -20
  EXPECT_EQ(shape.Bound(), (TRect{-5, 40, 15, 60}));
  // Cancel has to restore the saved start and not undo the mouse's path: the mouse went 75 to the
  // left but the object only 45, so adding 75 back would put the left edge at 70 instead of 40.
  owner.Play({Owner::Down(-30, 50, mbRight)});
  EXPECT_EQ(shape.GetPointList(false), (Points{{40, 40}, {60, 40}, {60, 60}, {40, 60}}));
  EXPECT_EQ(shape.Mode(), kPaperModeIdle);
}

TEST_F(PaperPoints, OffsetObjectHonoursTheEnlargedClientArea) {
  TestShape shape(&paper, {{40, 40}, {60, 40}, {60, 60}, {40, 60}});
  shape.OffsetObject({-100, 0});  // nothing holds it
  EXPECT_EQ(shape.Bound(), (TRect{-60, 40, -40, 60}));
  shape.OffsetObject({100, 0});
  paper.SetClientArea({0, 0, 640, 480});
  paper.SetHoldObjectsInsideClientArea(true);
  // The left edge would be at 40 - 61 = -21, one past the limit. The whole step is refused; it is
  // not shortened to fit.
  shape.OffsetObject({-61, 0});
  EXPECT_EQ(shape.Bound(), (TRect{40, 40, 60, 60}));
  shape.OffsetObject({-60, 440});  // edges inclusive: left -20, bottom 500
  EXPECT_EQ(shape.Bound(), (TRect{-20, 480, 0, 500}));
}

TEST_F(PaperPoints, RotationTurnsAboutThePressAndCancelsOrSticks) {
  TestShape shape(&paper, {{40, 40}, {60, 40}, {60, 60}, {40, 60}}, {.Move = false});
  Route(&shape);
  const Points square{{40, 40}, {60, 40}, {60, 60}, {40, 60}};
  // Relative to the press, corner (40, 40) is (-13, -10); a quarter turn with Y pointing down
  // makes that (10, -13), which is (63, 37).
  const Points turned{{63, 37}, {63, 57}, {43, 57}, {43, 37}};  // a quarter about (53, 50)
  owner.Play({Owner::Down(53, 50), Owner::Move(50, 53)});
  EXPECT_EQ(shape.Mode(), kPaperModeRotate);
  // The angle is measured about the rotation centre, not about the press: seen from (50, 50) the
  // mouse goes from (3, 0) to (0, 3), a quarter turn.
  EXPECT_NEAR(shape.Rotate(), std::numbers::pi / 2, 1e-6);
  EXPECT_EQ(shape.GetPointList(false), turned);
  EXPECT_EQ(shape.RotationCenter(), (TPoint{50, 50}));  // kept while rotating
  owner.Play({Owner::Down(50, 53, mbRight)});
  EXPECT_EQ(shape.GetPointList(false), square);

  owner.Play({Owner::Down(53, 50), Owner::Move(50, 53), Owner::Up(50, 53)});
  EXPECT_EQ(shape.GetPointList(false), turned);
  EXPECT_EQ(shape.RotationCenter(), (TPoint{53, 47}));
  // The turned shape is the base of the next rotation.
  for (int32_t i = 0; i < shape.PointCount(); ++i)
    EXPECT_EQ(shape.Vertex(i)->OriginalPoint(), turned[size_t(i)]);
}

TEST_F(PaperPoints, HoverCursorsFollowWhatIsUnderTheMouse) {
  TestShape* shape = AddShape(paper, {{20, 20}, {80, 20}, {80, 80}, {20, 80}});
  Route(shape);
  const struct {
    bool selected;
    TPoint at;
    TCursor cursor;
  } cases[] = {
      {true, {35, 60}, crSizeAll},   // body
      {true, {21, 21}, crSizeAll},   // vertex
      {true, {50, 21}, crDrag},      // edge
      {true, {53, 50}, crHelp},      // rotation ring
      {true, {50, 18}, crDrag},      // edge, outside the body
      {true, {300, 300}, crCross},   // nothing: left as it was
      {false, {53, 50}, crSizeAll},  // not the paper's selection: the body only
      {false, {50, 18}, crCross},
  };
  for (const auto& c : cases) {
    paper.SetSelected(c.selected ? shape : nullptr);
    // Set before each move so that a row expecting crCross proves the cursor was left alone, not
    // that it kept the previous row's value.
    Screen().SetCursor(crCross);
    owner.Play({Owner::Move(c.at.X, c.at.Y)});
    EXPECT_EQ(Screen().Cursor(), c.cursor) << c.at.X << "," << c.at.Y << " selected " << c.selected;
  }
  owner.Play({Owner::Move(300, 300)});
  EXPECT_EQ(shape->PointedEdge(), nullptr);
  // The last row left the paper with no selection, yet the pointed edge is still recorded: the
  // selection decides the cursor, not the tracking.
  owner.Play({Owner::Move(50, 21)});
  EXPECT_EQ(shape->PointedEdge(), shape->Vertex(0));
  EXPECT_EQ(shape->PointedPoint(), nullptr);
}

TEST_F(PaperPoints, SetCursorShowsTheDragMode) {
  TestShape shape(&paper, {{20, 20}, {80, 20}, {80, 80}});
  const struct {
    int32_t mode;
    TCursor cursor;
  } cases[] = {{kPaperModeIdle, crDefault},
               {kPaperModeDragPoint, crSizeAll},
               {kPaperModeDragEdge, crDrag},
               {kPaperModeDragObject, crSizeAll},
               {kPaperModeRotate, crCross}};
  for (const auto& c : cases) {
    // Starting from another cursor shows that the idle mode actively sets crDefault, whereas
    // hovering over nothing leaves the cursor as it is.
    Screen().SetCursor(crCross);
    shape.SetMode(c.mode);
    shape.SetCursor();
    EXPECT_EQ(Screen().Cursor(), c.cursor) << c.mode;
  }
}

TEST_F(PaperPoints, RightClicksEditVerticesOnlyOfKindsThatAllowIt) {
  // EditMin = 3 lets right presses remove vertices while more than three remain, so the first
  // press takes the quad from four to three.
  TestShape quad(&paper, {{100, 100}, {200, 100}, {200, 200}, {100, 200}}, {.EditMin = 3});
  Route(&quad);
  owner.Play({Owner::Down(101, 101, mbRight)});
  EXPECT_EQ(quad.GetPointList(false), (Points{{200, 100}, {200, 200}, {100, 200}}));
  EXPECT_EQ(quad.Bound(), (TRect{100, 100, 200, 200}));
  // At the minimum the press starts a drag instead.
  owner.Play({Owner::Down(201, 101, mbRight)});
  EXPECT_EQ(quad.PointCount(), 3);
  EXPECT_EQ(quad.Mode(), kPaperModeDragPoint);
  // Ends the drag first, since a right press during a drag means cancel and would not insert a
  // vertex.
  owner.Play({Owner::Up(201, 101, mbRight)});
  // A press on the closing edge appends the new vertex.
  owner.Play({Owner::Down(150, 150, mbRight)});
  EXPECT_EQ(quad.GetPointList(false), (Points{{200, 100}, {200, 200}, {100, 200}, {150, 150}}));

  // With one vertex inside the inset client rect, none is removed.
  TestShape edge(&paper, {{10, 10}, {100, 5}, {100, 100}, {5, 100}}, {.EditMin = 3});
  ASSERT_TRUE(edge.PointsOutSide());
  Route(&edge);
  owner.Play({Owner::Down(100, 100, mbRight)});
  // The pressed vertex (100, 100) is the one inside the inset rect. The count of four is above the
  // minimum, so it is the outside check that refuses the removal.
  EXPECT_EQ(edge.PointCount(), 4);

  TestShape plain(&paper, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
  Route(&plain);
  owner.Play({Owner::Down(101, 101, mbRight), Owner::Down(150, 101, mbRight)});
  EXPECT_EQ(plain.PointCount(), 4);
}

TEST_F(PaperPoints, ARemovedVertexIsNeitherPointedAtNorDragged) {
  TestShape shape(&paper, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
  Route(&shape);
  owner.Play({Owner::Move(101, 101)});
  ASSERT_EQ(shape.PointedPoint(), shape.Vertex(0));
  owner.Play({Owner::Down(101, 101)});
  ASSERT_EQ(shape.Mode(), kPaperModeDragPoint);
  // Removed from code in the middle of its drag: the drag moves nothing and
  // its cancel puts nothing back.
  shape.RemovePoint(100, 100);
  EXPECT_EQ(shape.PointedPoint(), nullptr);
  owner.Play({Owner::Move(150, 150), Owner::Down(150, 150, mbRight)});
  EXPECT_EQ(shape.GetPointList(false), (Points{{200, 100}, {200, 200}, {100, 200}}));
  EXPECT_EQ(shape.Mode(), kPaperModeIdle);

  // The same for an edge being dragged when the list is cleared.
  TestShape quad(&paper, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
  Route(&quad);
  owner.Play({Owner::Down(150, 101)});
  ASSERT_EQ(quad.Mode(), kPaperModeDragEdge);
  quad.Clear();
  owner.Play({Owner::Move(150, 120), Owner::Down(150, 120, mbRight)});
  EXPECT_EQ(quad.PointCount(), 0);
}

TEST_F(PaperPoints, ADisabledObjectIgnoresTheMouse) {
  TestShape shape(&paper, {{100, 100}, {200, 100}, {100, 200}});
  shape.SetEnabled(false);
  Route(&shape);
  owner.Play({Owner::Down(101, 101), Owner::Move(150, 150)});
  EXPECT_EQ(shape.Mode(), kPaperModeIdle);
  // The mode is forced here to show that a disabled object ignores the release and the cancel as
  // well, so a drag in progress stays pending.
  shape.SetMode(kPaperModeDragObject);
  owner.Play({Owner::Move(150, 150), Owner::Up(150, 150), Owner::Down(0, 0, mbRight)});
  EXPECT_EQ(shape.Mode(), kPaperModeDragObject);
  EXPECT_EQ(shape.GetPointList(false), (Points{{100, 100}, {200, 100}, {100, 200}}));
}

TEST_F(PaperPoints, VertexListAccessAndNeighbours) {
  TestShape shape(&paper, {{1, 2}, {3, 4}, {5, 6}});
  int32_t index = 0;
  EXPECT_EQ(shape.GetPointByCoord(3, 4, index), shape.Vertex(1));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(shape.GetPointByCoord(3, 5, index), nullptr);
  // A miss writes -1 into index, so the value from an earlier hit does not survive.
  EXPECT_EQ(index, -1);
  // Neighbours wrap round the ends of the list, which is how the closing edge gets its second
  // vertex.
  EXPECT_EQ(shape.GetNextPoint(shape.Vertex(2)), shape.Vertex(0));
  EXPECT_EQ(shape.GetPrevPoint(shape.Vertex(0)), shape.Vertex(2));
  TZQPaperPoint stranger(&paper, &owner, 0, 0, false);
  EXPECT_EQ(shape.GetNextPoint(&stranger), nullptr);
  EXPECT_EQ(shape.GetPointByIndex(2), (D3DXVECTOR2{5, 6}));
  EXPECT_THROW(shape.GetIntPointByIndex(3), std::exception);
  shape.SetMaxPointCount(3);
  shape.SetMinPointCount(4);
  EXPECT_TRUE(shape.IsReachMaxPointCount());
  // With three vertices a minimum of 4 is not reached yet, while the maximum of 3 is. A maximum of
  // 0 means no limit, and a minimum of 0 counts as reached.
  EXPECT_FALSE(shape.IsReachMinPointCount());
  shape.SetMaxPointCount(0);
  shape.SetMinPointCount(0);
  EXPECT_FALSE(shape.IsReachMaxPointCount());
  EXPECT_TRUE(shape.IsReachMinPointCount());
}

}  // namespace
}  // namespace duzudora::test
