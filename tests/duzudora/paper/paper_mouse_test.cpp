/*
 * Plays mouse presses, moves and releases against a paper and checks which objects it creates,
 * keeps, drops, selects or drags. Steps go to the fake owner, whose handlers Connect points at one
 * paper; the paper's callbacks and the owner's repaints come back into one log, so tests can
 * compare their order. Connect must therefore run before any step is played on a paper. The last
 * two tests call the paper's handlers directly and look at pixels, because there the painting
 * itself matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_line.h"
#include "duzudora/paper/zq_paper_perspective.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/paper/zq_paper_rectangle.h"
#include "duzudora/paper/zq_paper_tripwire.h"
#include "duzudora/platform/vcl/forms.h"
#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;
using Mode = TZQVirtualPaperMode;
using Step = FakeOwnerControl::Step;
using Log = std::vector<std::string>;

Step Down(int32_t X, int32_t Y, TMouseButton AButton = TMouseButton::mbLeft, TShiftState AShift = {}) {
  return FakeOwnerControl::Down(X, Y, AButton, AShift);
}
Step Move(int32_t X, int32_t Y) { return FakeOwnerControl::Move(X, Y); }
Step Up(int32_t X, int32_t Y, TMouseButton AButton = TMouseButton::mbLeft) {
  return FakeOwnerControl::Up(X, Y, AButton);
}
constexpr TMouseButton kRight = TMouseButton::mbRight;
// VCL marks the second press of a double click by ssDouble in the shift state; passing this to
// Down makes such a press.
const TShiftState kDouble{TShiftStateItem::ssDouble};

// An owner whose repaints go into the log of the paper's events.
class LoggingOwner : public FakeOwnerControl {
 public:
  using FakeOwnerControl::FakeOwnerControl;
  void Repaint() override {
    // The base keeps the Repaints count that some tests read beside the log, so it has to be
    // called too.
    FakeOwnerControl::Repaint();
    Events.push_back("repaint");
  }
  Log Events;
};

std::string KindName(const TZQPaperPoints* AObject) {
  // A selection event hands over null when nothing is selected any more, which the log shows as
  // "select none".
  if (!AObject) return "none";
  switch (AObject->ObjectType()) {
    case Mode::pmDot:
      return "dot";
    case Mode::pmLine:
      return "line";
    case Mode::pmTripWire:
      return "tripwire";
    case Mode::pmRectangle:
      return "rectangle";
    case Mode::pmPolygon:
      return "polygon";
    case Mode::pmDirection:
      return "direction";
    case Mode::pmThresholdedDirection:
      return "threshold";
    case Mode::pmPersDirection:
      return "perspective";
    case Mode::pmCalibrator:
      return "calibrator";
    case Mode::pmArrow:
      return "arrow";
  }
  return "?";
}

class PaperMouse : public ::testing::Test {
 protected:
  // Sends the owner's mouse events to APaper and the paper's own events into owner.Events. The
  // handlers hold APaper by reference, so once it is destroyed no step may be played until another
  // paper is connected. Connecting a second paper takes the mouse away from the first.
  void Connect(TZQVirtualPaper& APaper) {
    owner.OnMouseDown = [&APaper](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
      APaper.OnMouseDown(S, B, Sh, X, Y);
    };
    owner.OnMouseMove = [&APaper](TObject* S, TShiftState Sh, int32_t X, int32_t Y) {
      APaper.OnMouseMove(S, Sh, X, Y);
    };
    owner.OnMouseUp = [&APaper](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
      APaper.OnMouseUp(S, B, Sh, X, Y);
    };
    APaper.OnCreateObject = [this](TZQPaperPoints* O) { owner.Events.push_back("create " + KindName(O)); };
    APaper.OnSelectionChange = [this](TZQPaperPoints* O) { owner.Events.push_back("select " + KindName(O)); };
    APaper.OnAfterCreateObject = [this](TZQPaperPoints* O) {
      owner.Events.push_back("after " + KindName(O));
    };
  }
  void Play(const std::vector<Step>& ASteps) {
    for (const Step& s : ASteps) owner.Play({s});
  }
  // Index of the first event equal to AEvent, from AFrom on; -1 when none.
  int Find(const std::string& AEvent, size_t AFrom = 0) const {
    for (size_t i = AFrom; i < owner.Events.size(); ++i)
      if (owner.Events[i] == AEvent) return int(i);
    return -1;
  }

  LoggingOwner owner{640, 480};
};

TEST_F(PaperMouse, ScriptedSequencesCreateKeepAndDiscard) {
  // One script for a new paper in mode Kind. Setup is optional and adjusts the paper before the
  // first step.
  struct Case {
    const char* Name;
    Mode Kind;
    std::vector<Step> Steps;
    Points Kept;  // the corners of the one object kept; empty: nothing kept
    std::function<void(TZQVirtualPaper&)> Setup = nullptr;
  };
  const Points polygon{{10, 10}, {100, 10}, {100, 100}};
  // Pairs of cases mark the shortest drag that is kept: a line of 10 pixels stays and one of 9
  // goes, a direction of 20 stays and one of 19 goes. The rectangle pulled to (150, 150) and then
  // to (80, 170) keeps its right edge at 150 and moves its left one to 80; it is not spanned anew
  // from the press at x 100.
  const Case cases[] = {
      {"polygon by three presses and a right press",
       Mode::pmPolygon,
       {Down(10, 10), Up(10, 10), Down(100, 10), Up(100, 10), Down(100, 100), Up(100, 100),
        Down(300, 300, kRight), Up(300, 300, kRight)},
       polygon},
      {"polygon of two vertices is discarded",
       Mode::pmPolygon,
       {Down(10, 10), Up(10, 10), Down(100, 10), Up(100, 10), Down(300, 300, kRight), Up(300, 300, kRight)},
       {}},
      {"a press on a vertex adds nothing",
       Mode::pmPolygon,
       {Down(10, 10), Up(10, 10), Down(100, 10), Up(100, 10), Down(100, 10), Up(100, 10), Down(100, 100),
        Up(100, 100), Down(300, 300, kRight), Up(300, 300, kRight)},
       polygon},
      {"a double click discards the polygon and starts anew",
       Mode::pmPolygon,
       {Down(10, 10), Up(10, 10), Down(100, 10), Up(100, 10), Down(200, 200, TMouseButton::mbLeft, kDouble),
        Up(200, 200), Down(300, 200), Up(300, 200), Down(300, 300), Up(300, 300), Down(0, 0, kRight)},
       {{200, 200}, {300, 200}, {300, 300}}},
      {"dot", Mode::pmDot, {Down(10, 10), Up(10, 10)}, {{10, 10}}},
      {"line of 10", Mode::pmLine, {Down(10, 10), Move(20, 10), Up(20, 10)}, {{10, 10}, {20, 10}}},
      {"line of 9", Mode::pmLine, {Down(10, 10), Move(19, 10), Up(19, 10)}, {}},
      {"direction of 20", Mode::pmDirection, {Down(10, 10), Move(30, 10), Up(30, 10)}, {{10, 10}, {30, 10}}},
      {"direction of 19", Mode::pmDirection, {Down(10, 10), Move(29, 10), Up(29, 10)}, {}},
      {"direction at the default position",
       Mode::pmDirection,
       {Down(10, 10), Move(70, 50), Up(70, 50)},
       {{50, 50}, {70, 50}},
       [](TZQVirtualPaper& P) {
         // The start is then the default position and not the press at (10, 10): from (50, 50) to
         // (70, 50) is 20 pixels, just enough to be kept.
         P.SetUseDefaultPos(true);
         P.SetDefaultPos({50, 50});
       }},
      {"threshold direction",
       Mode::pmThresholdedDirection,
       {Down(100, 100), Move(100, 50), Up(100, 50)},
       {{100, 100}, {100, -30}}},
      {"a right release drops a line", Mode::pmLine, {Down(10, 10), Move(90, 10), Up(90, 10, kRight)}, {}},
      {"arrow pressed and released in place", Mode::pmArrow, {Down(100, 100), Up(100, 100)}, {}},
      {"rectangle follows the mouse past its left edge",
       Mode::pmRectangle,
       {Down(100, 100), Move(150, 150), Move(80, 170), Up(80, 170)},
       {{80, 100}, {150, 100}, {150, 170}, {80, 170}}},
      {"rectangle without width", Mode::pmRectangle, {Down(100, 100), Move(100, 150), Up(100, 150)}, {}},
      {"perspective direction",
       Mode::pmPersDirection,
       {Down(100, 300), Move(200, 300), Up(200, 300)},
       {{100, 300}, {200, 300}, {200, 450}, {100, 450}}},
      {"perspective direction of 15",
       Mode::pmPersDirection,
       {Down(100, 300), Move(115, 300), Up(115, 300)},
       {}},
      {"calibrator",
       Mode::pmCalibrator,
       {Down(100, 300), Move(200, 300), Up(200, 300)},
       {{100, 300}, {200, 300}, {200, 450}, {100, 450}}},
      {"tripwire finished by a right press",
       Mode::pmTripWire,
       {Down(10, 10), Up(10, 10), Down(100, 10), Up(100, 10), Down(0, 0, kRight), Up(0, 0, kRight)},
       {{10, 10}, {100, 10}}},
      {"tripwire of one vertex", Mode::pmTripWire, {Down(10, 10), Up(10, 10), Down(0, 0, kRight)}, {}},
      {"tripwire of two vertices at most finishes itself",
       Mode::pmTripWire,
       {Down(10, 10), Up(10, 10), Down(100, 10), Up(100, 10)},
       {{10, 10}, {100, 10}},
       [](TZQVirtualPaper& P) { P.OnCreateObject = [](TZQPaperPoints* O) { O->SetMaxPointCount(2); }; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    owner.Events.clear();
    // A new paper for each case, so ObjectCount tells of this script alone. Until Connect runs,
    // the owner's handlers still refer to the paper of the case before.
    TZQVirtualPaper paper(&owner, c.Kind, false);
    Connect(paper);
    // Comes after Connect because it may replace a callback set there: the last case swaps
    // OnCreateObject to give the new tripwire its limit of two points, which lets the second press
    // finish it.
    if (c.Setup) c.Setup(paper);
    Play(c.Steps);
    // Whether the object was kept or dropped, no script may leave the paper in the middle of a
    // creation.
    EXPECT_EQ(paper.MouseMode(), TZQVirtualPaper::TZQVirtualPaperMouseMode::mmNone);
    EXPECT_EQ(paper.CreatingObject(), nullptr);
    if (c.Kept.empty()) {
      EXPECT_EQ(paper.ObjectCount(), 0);
      EXPECT_EQ(paper.Selected(), nullptr);
      continue;
    }
    // Ends the test when nothing was kept, since the lines below read object 0.
    ASSERT_EQ(paper.ObjectCount(), 1);
    EXPECT_EQ(paper.GetObject(0)->ObjectType(), c.Kind);
    EXPECT_EQ(paper.GetObject(0)->GetPointList(false), c.Kept);
    EXPECT_EQ(paper.Selected(), paper.GetObject(0));
  }
}

TEST_F(PaperMouse, AnObjectDrawnWhileTheModeChangesIsKeptByTheRuleOfItsKind) {
  // A line drawn as far as 15 or 9 pixels, then the mode becomes the arrow's:
  // the release keeps or drops the line by the line's rule (10 pixels), never
  // reading it as an arrow.
  for (const int32_t length : {15, 9}) {
    TZQVirtualPaper paper(&owner, Mode::pmLine, false);
    Connect(paper);
    Play({Down(10, 10), Move(10 + length, 10)});
    paper.SetMode(Mode::pmArrow);
    Play({Up(10 + length, 10)});
    // The creation is over for both lengths; only what stays on the paper differs.
    EXPECT_EQ(paper.CreatingObject(), nullptr);
    ASSERT_EQ(paper.ObjectCount(), length >= 10 ? 1 : 0) << length;
    if (length >= 10) {
      EXPECT_EQ(paper.GetObject(0)->ObjectType(), Mode::pmLine);
    }
  }
}

TEST_F(PaperMouse, LimitsStopCreationWithoutARepaint) {
  TZQVirtualPaper paper(&owner, Mode::pmPolygon, false);
  Connect(paper);
  const Points mask{{300, 100}, {400, 100}, {400, 200}, {300, 200}};
  paper.AddArrow(mask, false);
  // The arrow counts towards the polygon limit: it is the only object here, and a limit of 1
  // already stops a new polygon.
  paper.SetMaxObjectCount(Mode::pmPolygon, 1);
  // Leaves the press no selection to give up, so a repaint would point to a creation.
  paper.SetSelected(nullptr);
  owner.Repaints = 0;
  owner.Play({Down(10, 10)});
  EXPECT_EQ(paper.CreatingObject(), nullptr);
  EXPECT_EQ(owner.Repaints, 0);

  // The limit for polygons now has room for one more, so it is the limit over all objects that
  // stops this press.
  paper.SetMaxObjectCount(Mode::pmPolygon, 2);
  paper.SetMaxObject(1);
  owner.Play({Down(20, 20)});
  EXPECT_EQ(paper.CreatingObject(), nullptr);
  EXPECT_EQ(owner.Repaints, 0);
  // Both limits have room now, and the same kind of press creates a polygon with a single repaint.
  paper.SetMaxObject(2);
  owner.Play({Down(30, 30)});
  EXPECT_NE(paper.CreatingObject(), nullptr);
  EXPECT_EQ(owner.Repaints, 1);
}

TEST_F(PaperMouse, EventsAndRepaintsInOrder) {
  TZQVirtualPaper paper(&owner, Mode::pmLine, false);
  Connect(paper);
  owner.Play({Down(10, 10)});
  // The empty press first deselects, then the line is made.
  EXPECT_EQ(owner.Events, (Log{"select none", "create line", "select line", "repaint"}));
  owner.Events.clear();
  // The move only repaints. The release fires after-create first, then selects the line and
  // repaints once more.
  owner.Play({Move(40, 10), Up(40, 10)});
  EXPECT_EQ(owner.Events, (Log{"repaint", "after line", "select line", "repaint"}));
  // A discarded line neither repaints nor fires after-create.
  owner.Events.clear();
  // The first line is still selected, so the press starts by giving that up. A release on the same
  // pixel leaves a line of length 0, which is dropped, and the selection ends at none.
  owner.Play({Down(300, 300), Up(300, 300)});
  EXPECT_EQ(owner.Events, (Log{"select none", "create line", "select line", "repaint", "select none"}));
  EXPECT_EQ(paper.ObjectCount(), 1);

  // A polygon calls after-create on every release while it is drawn, and
  // not when it is finished.
  TZQVirtualPaper polygons(&owner, Mode::pmPolygon, false);
  // From here on the mouse drives this paper; the first one still exists but gets no more steps.
  Connect(polygons);
  owner.Events.clear();
  owner.Play({Down(10, 10), Up(10, 10), Down(100, 10), Up(100, 10), Down(100, 100), Up(100, 100)});
  int afters = 0;
  for (const std::string& e : owner.Events) afters += e == "after polygon";
  // One for each of the three releases, although the polygon is not finished yet.
  EXPECT_EQ(afters, 3);
  owner.Events.clear();
  owner.Play({Down(0, 0, kRight)});
  EXPECT_EQ(owner.Events, (Log{"select polygon", "repaint"}));

  // A tripwire finished by its right press calls after-create once.
  TZQVirtualPaper wires(&owner, Mode::pmTripWire, false);
  Connect(wires);
  owner.Play({Down(10, 10), Up(10, 10), Down(100, 10), Up(100, 10)});
  owner.Events.clear();
  // The press alone finishes the wire, so the events are complete without a release.
  owner.Play({Down(0, 0, kRight)});
  EXPECT_EQ(owner.Events, (Log{"select tripwire", "after tripwire", "repaint"}));
}

TEST_F(PaperMouse, DoubleClicksCycleThroughOverlappingObjects) {
  TZQVirtualPaper paper(&owner, Mode::pmPolygon, false);
  Connect(paper);
  const Points a{{100, 100}, {200, 100}, {200, 200}, {100, 200}};
  const Points b{{150, 150}, {250, 150}, {250, 250}, {150, 250}};
  TZQPaperPolygon* first = paper.AddPolygon(a, false);
  TZQPaperPolygon* second = paper.AddPolygon(b, false);
  const Points solo{{400, 400}, {450, 400}, {450, 450}};
  TZQPaperPolygon* third = paper.AddPolygon(solo, false);
  // Adding leaves the newest object selected, so the selection is put on second by hand; the cycle
  // below starts from there.
  paper.SetSelected(second);

  // A press keeps the selected object and starts its drag.
  owner.Play({Down(175, 175)});
  EXPECT_EQ(paper.Selected(), second);
  EXPECT_TRUE(paper.InModify());
  // The point (175, 175) is inside both squares, as the first spans 100 to 200 and the second 150
  // to 250.
  EXPECT_EQ(paper.SelectionList().Count(), 2);
  owner.Play({Up(175, 175)});
  EXPECT_FALSE(paper.InModify());
  // Each double click moves to the other object under the mouse and wraps round, so starting from
  // second the order is first, second, first. The plain press that follows must keep what the
  // double click chose.
  for (TZQPaperPolygon* expected : {first, second, first}) {
    owner.Play({Down(175, 175, TMouseButton::mbLeft, kDouble), Up(175, 175)});
    EXPECT_EQ(paper.Selected(), expected);
    owner.Play({Down(175, 175), Up(175, 175)});
    EXPECT_EQ(paper.Selected(), expected);
  }
  // Presses start a drag, but without a move in between they must not shift a vertex.
  EXPECT_EQ(paper.GetPolygon(0)->GetPointList(false), a);
  EXPECT_EQ(paper.GetPolygon(1)->GetPointList(false), b);

  // One object under the mouse stays selected through double clicks.
  owner.Play({Down(420, 410), Up(420, 410), Down(420, 410, TMouseButton::mbLeft, kDouble), Up(420, 410)});
  EXPECT_EQ(paper.Selected(), third);
  // A press on empty space deselects and starts a polygon.
  owner.Play({Down(600, 50)});
  EXPECT_EQ(paper.Selected(), nullptr);
  EXPECT_NE(paper.CreatingObject(), nullptr);
}

TEST_F(PaperMouse, ASecondPressOnTheSamePixelKeepsTheSelectionList) {
  TZQVirtualPaper paper(&owner, Mode::pmPolygon, false);
  Connect(paper);
  const Points a{{100, 100}, {200, 100}, {200, 200}, {100, 200}};
  paper.AddPolygon(a, false);
  owner.Play({Down(150, 150), Up(150, 150)});
  ASSERT_EQ(paper.SelectionList().Count(), 1);
  // Lies exactly on the first polygon. The press on the old pixel reuses the list made before this
  // add and still counts 1; only the press at (151, 150) builds a new list and counts 2.
  paper.AddPolygon(a, false);
  owner.Play({Down(150, 150), Up(150, 150)});
  EXPECT_EQ(paper.SelectionList().Count(), 1);
  owner.Play({Down(151, 150), Up(151, 150)});
  EXPECT_EQ(paper.SelectionList().Count(), 2);
  // Each call of Prev moves the list on, so these two calls give different objects and their order
  // matters.
  EXPECT_EQ(paper.SelectionList().Prev(), paper.GetObject(0));
  EXPECT_EQ(paper.SelectionList().Prev(), paper.GetObject(1));
}

TEST_F(PaperMouse, DragsHoverCursorsAndTheEndOfAModification) {
  TZQVirtualPaper paper(&owner, Mode::pmPolygon, false);
  Connect(paper);
  const Points a{{100, 100}, {200, 100}, {200, 200}, {100, 200}};
  TZQPaperPolygon* polygon = paper.AddPolygon(a, false);
  // No button is down here: the cursor follows what lies under the mouse, a cross over empty space
  // and the move cursor inside the polygon.
  owner.Play({Move(400, 400)});
  EXPECT_EQ(Screen().Cursor(), crCross);
  owner.Play({Move(150, 150)});
  EXPECT_EQ(Screen().Cursor(), crSizeAll);
  owner.Repaints = 0;
  // The vertex handle of the selected polygon.
  owner.Play({Down(200, 200), Move(230, 240), Move(240, 250)});
  EXPECT_TRUE(paper.InModify());
  // The vertex ends where the last move went, and the press together with the two moves makes
  // three repaints.
  EXPECT_EQ(polygon->GetIntPointByIndex(2), (TPoint{240, 250}));
  EXPECT_EQ(owner.Repaints, 3);
  owner.Play({Up(240, 250)});
  EXPECT_FALSE(paper.InModify());
  // The release has to bring the polygon itself back to idle as well as the paper, or later moves
  // would go on dragging it.
  EXPECT_EQ(polygon->Mode(), kPaperModeIdle);
  EXPECT_EQ(paper.ObjectCount(), 1);
  // Screen is shared by all tests of the program, so the cursor is put back for those that run
  // later.
  Screen().SetCursor(crDefault);
}

TEST_F(PaperMouse, APerspectiveStripDragRunsThroughThePaper) {
  TZQVirtualPaper paper(&owner, Mode::pmPersDirection, false);
  Connect(paper);
  TZQPaperPerspctivedDirection* d =
      paper.AddPersDirection(100, 300, 200, 300, 100, 450, 200, 450, 10, 10, false);
  // The strip drag is the direction's own: its base mode stays idle, yet the
  // press selects it and the moves go to it.
  owner.Play({Down(150, 445), Move(150, 520), Up(150, 520)});
  // The press is 5 pixels above the edge at 450, and the drag keeps that gap: 75 pixels down puts
  // the edge at 525 and not under the mouse at 520.
  EXPECT_EQ(d->GetPointList(false), (Points{{100, 300}, {200, 300}, {200, 525}, {100, 525}}));
  EXPECT_FALSE(paper.InModify());
  // The press took hold of the existing direction, so no second one was begun.
  EXPECT_EQ(paper.ObjectCount(), 1);
  EXPECT_EQ(paper.CreatingObject(), nullptr);
}

// An owner that paints its paper on every repaint, as a host does.
class PaintingOwner : public FakeOwnerControl {
 public:
  using FakeOwnerControl::FakeOwnerControl;
  void Repaint() override {
    FakeOwnerControl::Repaint();
    // Both pointers are null until the test sets them, because the paper needs its owner first; a
    // repaint before that paints nothing. The owner does not own either of them.
    if (Paper && Device) Paper->Paint(Device);
  }
  TZQVirtualPaper* Paper = nullptr;
  TZQDirectX* Device = nullptr;
};

class PaperMouseDraw : public PaperDeviceTest {};

TEST_F(PaperMouseDraw, AnArrowTakesItsLengthFromThePaintsWhileItIsDrawn) {
  TZQDirectX& d = Device();
  PaintingOwner host(64, 64);
  TZQVirtualPaper arrows(&host, Mode::pmArrow, false);
  host.Paper = &arrows;
  host.Device = &d;
  // No Paint is called in this test: what reaches the device comes from the repaints that these
  // handlers ask of the host.
  arrows.OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 32, 50);
  arrows.OnMouseMove(nullptr, {}, 32, 20);
  arrows.OnMouseUp(nullptr, TMouseButton::mbLeft, {}, 32, 20);
  ASSERT_EQ(arrows.ObjectCount(), 1);
  // The drag from y 50 up to y 20 gives the height of 30. The width of 100 lies evenly about x 32,
  // so the corners reach from -18 to 82, beyond both sides of the 64 pixel paper.
  EXPECT_EQ(arrows.GetObject(0)->GetPointList(false), (Points{{-18, 20}, {82, 20}, {82, 50}, {-18, 50}}));
  EXPECT_NE(At(d, 32, 35), kPaperClear);
}

TEST_F(PaperMouseDraw, ATripwireBeingPlacedShowsItsRubberBand) {
  TZQDirectX& d = Device();
  TZQVirtualPaper wires(&owner, Mode::pmTripWire, false);
  wires.OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 10, 10);
  wires.OnMouseUp(nullptr, TMouseButton::mbLeft, {}, 10, 10);
  // No second press follows, so the stretch up to the mouse is not yet a side of the wire.
  wires.OnMouseMove(nullptr, {}, 50, 10);
  wires.Paint(&d);
  // Halfway between the vertex at x 10 and the mouse at x 50.
  EXPECT_NE(At(d, 30, 10), kPaperClear);
  EXPECT_EQ(At(d, 30, 30), kPaperClear);
  // The one vertex goes with a right press: nothing is left to draw.
  wires.OnMouseDown(nullptr, TMouseButton::mbRight, {}, 50, 10);
  // Wipes the band painted above, so the count sees only what the next Paint adds.
  d.ClearTarget(kPaperClear);
  wires.Paint(&d);
  EXPECT_EQ(Count(d, kPaperClear), 64 * 64);
}

}  // namespace
}  // namespace duzudora::test
