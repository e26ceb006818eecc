/*
 * Checks polygons and arrows: construction, hit tests, saving and loading, and vertex editing by
 * right click. Points enter as pixels or virtual units and leave as named X and Y items or as flat
 * 16-bit arrays. The paper adds objects to its layers, reports each creation and selection, and
 * writes the sets out per layer or all together. Arrows share the polygon's list and editing but
 * are normally hit by an outline computed from their four corners, so that outline can lag behind
 * the corners until the next hit test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/video/zq_virtual_rotation.h"
#include "tests/duzudora/paper/paper_constants.h"
#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;
using Mode = TZQVirtualPaperMode;

// A polygon set as its point lists.
std::vector<Points> Lists(const IZQDataPtr& AData) {
  // Reads a set as a list of items that each hold a list of points, so a single saved point list
  // has to be wrapped in an outer set before it is passed in.
  std::vector<Points> out;
  for (int32_t i = 0; i < AData->GetCount(); ++i) {
    const IZQDataPtr list = AData->ReadZQData(i);
    Points points;
    // The default of -1 makes a missing coordinate show up as a difference instead of passing for
    // a stored 0.
    for (int32_t j = 0; j < list->GetCount(); ++j)
      points.push_back(
          {list->ReadZQData(j)->ReadInteger("X", -1), list->ReadZQData(j)->ReadInteger("Y", -1)});
    out.push_back(points);
  }
  return out;
}

class PaperPolygon : public ::testing::Test {
 protected:
  // Called before the objects are added; the single Events list shows the order between creation
  // and selection, which two separate counters could not.
  void Record() {
    paper.OnCreateObject = [this](TZQPaperPoints*) { Events.push_back("create"); };
    paper.OnSelectionChange = [this](TZQPaperPoints* o) { Events.push_back(o ? "select" : "select nil"); };
  }
  // Moves and releases are not routed here, so a press may start a drag but cannot shift a vertex,
  // and the point lists show the effect of the click alone.
  void Route(TZQPaperPoints* AObject) {
    owner.OnMouseDown = [AObject](TObject* o, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
      AObject->OnMouseDown(o, b, s, x, y);
    };
  }

  FakeOwnerControl owner{640, 480};
  TZQVirtualPaper paper{&owner, Mode::pmPolygon, false};
  std::vector<std::string> Events;
};

TEST_F(PaperPolygon, ConstructorsColoursAndTheRubberBandStart) {
  const Points tri{{10, 20}, {30, 20}, {10, 40}};
  TZQPaperPolygon fromPoints(&owner, &paper, tri, false);
  EXPECT_EQ(fromPoints.GetPointList(false), tri);
  // In the list constructors the rubber band starts at the first point.
  EXPECT_EQ(fromPoints.NewPoint(), (D3DXVECTOR2{10, 20}));
  EXPECT_EQ(fromPoints.Color(), 0x6000C800u);
  EXPECT_EQ(fromPoints.BorderColor(), 0xFF00C800u);
  EXPECT_EQ(fromPoints.InactiveColor(), 0x80808080u);
  EXPECT_EQ(fromPoints.InactiveBorderColor(), 0x00808080u);
  EXPECT_EQ(fromPoints.ObjectType(), Mode::pmPolygon);

  // The rubber band keeps the arguments as given, also virtual ones.
  TZQPaperPolygon single(&owner, &paper, 8192, 6144, true);
  EXPECT_EQ(single.GetPointList(false), (Points{{320, 240}}));
  // The vertex is converted to pixel (320, 240), but the rubber band start stays in the units of
  // the caller, so the two must not be compared without a conversion.
  EXPECT_EQ(single.NewPoint(), (D3DXVECTOR2{8192, 6144}));

  const TInt16Array pairs{1, 2, 3, 4, 5};  // the odd 5 is no point
  TZQPaperPolygon fromArray(&owner, &paper, pairs, false);
  EXPECT_EQ(fromArray.GetPointList(false), (Points{{1, 2}, {3, 4}}));
  EXPECT_EQ(fromArray.NewPoint(), (D3DXVECTOR2{1, 2}));

  TZQPaperPolygon fromData(&owner, &paper, PointListData(tri), false);
  EXPECT_EQ(fromData.GetPointList(false), tri);
  EXPECT_EQ(fromData.NewPoint(), (D3DXVECTOR2{10, 20}));

  // The constructor accepts an empty list and leaves no vertices; refusing too few points is left
  // to the paper's add operations.
  TZQPaperPolygon empty(&owner, &paper, Points{}, false);
  EXPECT_EQ(empty.PointCount(), 0);
}

TEST_F(PaperPolygon, EvenOddHitTestLeavesTheNotchOut) {
  TZQPaperPolygon notch(&owner, &paper, Points{{0, 0}, {100, 0}, {100, 100}, {50, 50}, {0, 100}}, false);
  EXPECT_TRUE(notch.IsSelected(50, 30));
  // To the right of (50, 90) a line crosses the sides at x 90 and x 100, an even count, so the
  // point is outside. From (5, 90) it crosses at 10, 90 and 100, an odd count, so that one is
  // inside.
  EXPECT_FALSE(notch.IsSelected(50, 90));
  EXPECT_TRUE(notch.IsSelected(5, 90));
  notch.SetVisible(false);
  EXPECT_FALSE(notch.IsSelected(50, 30));
}

TEST_F(PaperPolygon, ArraysAndPointListsSaveAndLoad) {
  TZQPaperPolygon polygon(&owner, &paper, Points{{40000, 5}, {-3, 320}, {320, 240}}, false);
  // Array items have 16 bits, so 40000 wraps to 40000 - 65536 = -25536. The named items below keep
  // 40000, so pixel coordinates above 32767 survive only in that form.
  EXPECT_EQ(polygon.SaveToArray(false), (TInt16Array{-25536, 5, -3, 320, 320, 240}));
  // Index 4 is the X of the third point: 320 * 16384 / 640 = 8192.
  EXPECT_EQ(polygon.SaveToArray(true)[4], 8192);
  IZQDataPtr set = CreateZQData();
  set->AddZQData(polygon.SaveToZQData(false));
  EXPECT_EQ(Lists(set), (std::vector<Points>{{{40000, 5}, {-3, 320}, {320, 240}}}));

  // Missing coordinates read 0; loading appends.
  IZQDataPtr partial = CreateZQData();
  partial->AddZQData();
  partial->AddZQData()->WriteInteger("X", 5);
  partial->AddZQData()->WriteInteger("Y", 6);
  TZQPaperPolygon loaded(&owner, &paper, Points{{1, 1}}, false);
  loaded.LoadFromZQData(partial, false);
  EXPECT_EQ(loaded.GetPointList(false), (Points{{1, 1}, {0, 0}, {5, 0}, {0, 6}}));
}

TEST_F(PaperPolygon, AddingPolygonsNeedsPoints) {
  Record();
  // Two points, null data, an empty span and an array without a whole pair are all refused with a
  // null result. Nothing is created and no event fires, so callers have to check the pointer.
  EXPECT_EQ(paper.AddPolygon(PointListData({{1, 1}, {2, 2}}), false), nullptr);
  EXPECT_EQ(paper.AddPolygon(IZQDataPtr(), false), nullptr);
  EXPECT_EQ(paper.AddPolygon(std::span<const TPoint>(), false), nullptr);
  EXPECT_EQ(paper.AddPolygon(TInt16Array{7}, false), nullptr);
  EXPECT_EQ(paper.AddArrow(Points{{0, 0}, {10, 0}}, false), nullptr);
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(paper.ObjectCount(), 0);

  TZQPaperPolygon* p = paper.AddPolygon(PointListData({{1, 1}, {20, 2}, {2, 20}}), false);
  ASSERT_NE(p, nullptr);
  // The creation event comes before the selection event, so a handler has seen the object before
  // it becomes the selected one.
  EXPECT_EQ(Events, (std::vector<std::string>{"create", "select"}));
  EXPECT_EQ(paper.Selected(), p);
  // The two colour arguments replace the active fill and border; the inactive colour keeps its
  // default.
  TZQPaperPolygon* coloured =
      paper.AddPolygon(Points{{1, 1}, {20, 2}, {2, 20}}, false, 0x11223344u, 0x55667788u);
  EXPECT_EQ(coloured->Color(), 0x11223344u);
  EXPECT_EQ(coloured->BorderColor(), 0x55667788u);
  EXPECT_EQ(coloured->InactiveColor(), 0x80808080u);

  // Three points make an arrow; without four corners it has no outline to
  // show or hit.
  Events.clear();
  TZQPaperArrow* arrow = paper.AddArrow(Points{{100, 100}, {200, 100}, {200, 300}}, false);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(Events, (std::vector<std::string>{"create", "select"}));
  EXPECT_FALSE(arrow->IsSelected(150, 150));
  // Without an outline the accessors return empty and zero values instead of failing, so an arrow
  // can exist with three corners.
  EXPECT_TRUE(arrow->ArrowPoints().empty());
  EXPECT_EQ(arrow->GetLength(), 0.0f);
}

TEST_F(PaperPolygon, PolygonSetsByLayerWithArrowsAmongThem) {
  const Points a{{0, 0}, {320, 0}, {320, 240}};  // virtual (0,0) (8192,0) (8192,6144)
  const Points arrow{{0, 0}, {640, 0}, {640, 480}, {0, 480}};
  TZQPaperArrow* first = paper.AddArrow(arrow, false);
  paper.AddPolygon(a, false);
  paper.AddLayer();
  paper.AddPolygon(Points{{320, 240}, {640, 240}, {640, 480}}, false);
  // Arrows take their place in the polygon index in the order they were added, and an index past
  // the end gives null.
  EXPECT_EQ(paper.GetPolygon(0), first);
  EXPECT_EQ(paper.GetPolygon(3), nullptr);

  // A layer of -1 saves all layers. Objects added after AddLayer belong to the new layer 1, and a
  // layer that does not exist gives an empty set, not null.
  const IZQDataPtr all = paper.SavePolysToZQData(-1);
  const std::vector<Points> expectAll{{{0, 0}, {16384, 0}, {16384, 12288}, {0, 12288}},
                                      {{0, 0}, {8192, 0}, {8192, 6144}},
                                      {{8192, 6144}, {16384, 6144}, {16384, 12288}}};
  EXPECT_EQ(Lists(all), expectAll);
  EXPECT_EQ(Lists(paper.SavePolysToZQData(1)), (std::vector<Points>{expectAll[2]}));
  EXPECT_EQ(paper.SavePolysToZQData(7)->GetCount(), 0);

  const IZQDataPtr arrays = paper.SavePolysToArrayZQData(0);
  ASSERT_EQ(arrays->GetCount(), 2);
  EXPECT_EQ(arrays->ReadInt16Array(1), (TInt16Array{0, 0, 8192, 0, 8192, 6144}));

  // Turned as the picture is, each array is RotateVirtualPoints of the plain one.
  for (const TZQRotationType turn : {TZQRotationType::rt90, TZQRotationType::rt270, TZQRotationType::rt180}) {
    const IZQDataPtr turned = paper.SavePolysToArrayZQData(-1, turn, 640, 480);
    ASSERT_EQ(turned->GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      TInt16Array expect = paper.SavePolysToArrayZQData(-1)->ReadInt16Array(i);
      // The sizes go in the reverse order here: the save call takes 640, 480 and
      // RotateVirtualPoints takes 480, 640. Keep the two calls mirrored when changing either.
      RotateVirtualPoints(expect, turn, 480, 640);
      EXPECT_EQ(turned->ReadInt16Array(i), expect) << i;
    }
  }
  // Guards the loop above: if neither side turned anything, the comparisons would still agree.
  EXPECT_NE(paper.SavePolysToArrayZQData(-1, TZQRotationType::rt90, 640, 480)->ReadInt16Array(1),
            paper.SavePolysToArrayZQData(-1)->ReadInt16Array(1));

  // A load then a save gives the same set; loaded sets are polygons.
  TZQVirtualPaper other(&owner, Mode::pmPolygon, false);
  // The round trip is exact because these coordinates fall on whole pixels: 8192 becomes 320 and
  // then 8192 again. Values between pixels would come back rounded.
  other.LoadPolysFromZQData(all);
  EXPECT_EQ(Lists(other.SavePolysToZQData(-1)), expectAll);
  TZQVirtualPaper fromArrays(&owner, Mode::pmPolygon, false);
  fromArrays.LoadPolysFromArrayZQData(arrays);
  // Loading null adds nothing and leaves the objects that are already there, as the next check
  // shows.
  fromArrays.LoadPolysFromArrayZQData(nullptr);
  EXPECT_EQ(Lists(fromArrays.SavePolysToZQData(-1)), (std::vector<Points>{expectAll[0], expectAll[1]}));

  // Items of fewer than 3 points are skipped.
  IZQDataPtr sparse = CreateZQData();
  sparse->AddZQData(PointListData({{1, 1}, {2, 2}}));
  sparse->AddZQData(PointListData({{1, 1}, {2, 2}, {3, 1}}));
  TZQVirtualPaper third(&owner, Mode::pmPolygon, false);
  third.LoadPolysFromZQData(sparse);
  EXPECT_EQ(third.ObjectCount(), 1);
}

TEST_F(PaperPolygon, RightClicksEditPolygonAndArrowVertices) {
  const struct {
    Points points;
    TPoint click;
    Points after;
  } cases[] = {
      // a triangle keeps its three vertices
      {{{100, 100}, {200, 100}, {100, 200}}, {101, 101}, {{100, 100}, {200, 100}, {100, 200}}},
      // a quadrilateral loses the clicked one
      {{{100, 100}, {200, 100}, {200, 200}, {100, 200}}, {199, 199}, {{100, 100}, {200, 100}, {100, 200}}},
      // exactly one vertex inside the inset client rect: nothing goes
      {{{10, 10}, {100, 5}, {100, 100}, {5, 100}}, {100, 100}, {{10, 10}, {100, 5}, {100, 100}, {5, 100}}},
      // the closing edge gets the new vertex at the end
      {{{100, 100}, {200, 100}, {100, 200}}, {99, 150}, {{100, 100}, {200, 100}, {100, 200}, {99, 150}}},
  };
  // The inserted vertex takes the click position and is not moved onto the edge: in the last row
  // it is (99, 150) although the edge runs at x 100.
  for (const auto& c : cases) {
    TZQPaperPolygon polygon(&owner, &paper, c.points, false);
    Route(&polygon);
    owner.Play({FakeOwnerControl::Down(c.click.X, c.click.Y, mbRight)});
    EXPECT_EQ(polygon.GetPointList(false), c.after) << c.click.X << "," << c.click.Y;
  }
  // An arrow is a polygon kind: a click on an edge inserts a vertex, a click
  // on a vertex removes it while more than three remain.
  TZQPaperArrow arrow(&owner, &paper, 100, 100, 200, 300, false);
  Route(&arrow);
  owner.Play({FakeOwnerControl::Down(150, 101, mbRight)});
  // The new vertex goes between the two ends of the clicked edge, at index 1, so the ring keeps
  // its order.
  EXPECT_EQ(arrow.GetPointList(false), (Points{{100, 100}, {150, 101}, {200, 100}, {200, 300}, {100, 300}}));
  EXPECT_EQ(arrow.Mode(), kPaperModeIdle);
  owner.Play({FakeOwnerControl::Down(150, 101, mbRight)});
  EXPECT_EQ(arrow.GetPointList(false), (Points{{100, 100}, {200, 100}, {200, 300}, {100, 300}}));
  ASSERT_TRUE(arrow.IsSelected(150, 200));  // the outline of the four corners
  // Kept for comparison, since the next click takes a corner away.
  const TZQVectorArray outline = arrow.ArrowPoints();
  owner.Play({FakeOwnerControl::Down(101, 101, mbRight)});
  EXPECT_EQ(arrow.GetPointList(false), (Points{{200, 100}, {200, 300}, {100, 300}}));
  EXPECT_EQ(arrow.Mode(), kPaperModeIdle);
  // Three corners make no outline: the last one stays.
  EXPECT_TRUE(arrow.IsSelected(150, 200));
  EXPECT_EQ(arrow.ArrowPoints(), outline);
  // With three left the click removes nothing: it starts a drag as any other press.
  owner.Play({FakeOwnerControl::Down(199, 101, mbRight)});
  EXPECT_EQ(arrow.GetPointList(false), (Points{{200, 100}, {200, 300}, {100, 300}}));
  EXPECT_EQ(arrow.Mode(), kPaperModeDragPoint);
}

TEST_F(PaperPolygon, ArrowOutlineHeadTailAndEndPoint) {
  TZQPaperArrow arrow(&owner, &paper, 100, 100, 200, 300, false);
  EXPECT_EQ(arrow.GetPointList(false), (Points{{100, 100}, {200, 100}, {200, 300}, {100, 300}}));
  EXPECT_EQ(arrow.Color(), 0u);  // arrows take no polygon colours
  EXPECT_EQ(arrow.ObjectType(), Mode::pmArrow);
  EXPECT_TRUE(arrow.RenderMode() == TZQArrowRenderModes{TZQArrowRenderMode::rmLive});
  EXPECT_TRUE(arrow.IsSelected(150, 200));  // computes the outline
  // The direction runs from the tail centre (150, 300), midway between corners 2 and 3, to the tip
  // (150, 100), midway between corners 0 and 1.
  EXPECT_EQ(arrow.Dir(), (D3DXVECTOR2{0, -200}));
  EXPECT_FLOAT_EQ(arrow.GetLength(), 200);
  ASSERT_EQ(arrow.ArrowPoints().size(), 8u);
  // The outline is closed by repeating its first point, so its eight entries are seven distinct
  // corners.
  EXPECT_EQ(arrow.ArrowPoints()[7], arrow.ArrowPoints()[0]);
  EXPECT_EQ(arrow.ArrowPoints()[3], (D3DXVECTOR2{150, 100}));  // the tip
  EXPECT_FALSE(arrow.IsSelected(105, 295));                    // inside the corners, beside the shaft

  // The end point would fall on the tail centre, giving an arrow of length 0 with no direction to
  // build corners from, so the call leaves the corners alone.
  arrow.SetEndPoint(150, 300);  // on the tail centre: nothing
  EXPECT_EQ(arrow.GetPointList(false), (Points{{100, 100}, {200, 100}, {200, 300}, {100, 300}}));
  arrow.SetEndPoint(350, 300);
  // The tail centre (150, 300) and the width of 100 are kept. The new direction points right, so
  // the corners lie 50 above and below y 300 at x 350 and x 150.
  EXPECT_EQ(arrow.GetPointList(false), (Points{{350, 250}, {350, 350}, {150, 350}, {150, 250}}));
  EXPECT_EQ(arrow.Bound(), (TRect{150, 250, 350, 350}));
  EXPECT_EQ(arrow.Dir(), (D3DXVECTOR2{0, -200}));  // until the next outline
  arrow.SetRenderMode({TZQArrowRenderMode::rmConfigure});
  // (160, 260) is beside the shaft, so it would miss the arrow's outline; in this render mode the
  // four corners serve as the hit area.
  EXPECT_TRUE(arrow.IsSelected(160, 260));  // the corners themselves
  arrow.SetRenderMode({});
  EXPECT_TRUE(arrow.IsSelected(300, 300));
  EXPECT_EQ(arrow.Dir(), (D3DXVECTOR2{200, 0}));
}

}  // namespace
}  // namespace duzudora::test
