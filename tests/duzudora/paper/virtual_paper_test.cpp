/*
 * Tests the paper's model without mouse input or drawing: layers, selection, deletion, look-ups
 * and coordinate conversion, all against a fake owner of 640 by 480. Objects enter through
 * AddCreatedObject, which puts them on the list and selects them, so a test starts with its last
 * added object selected. Most checks on order compare the recorded event lines, which is why
 * Record() is called only once the setup is done.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "tests/duzudora/paper/paper_test_kinds.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;
using Mode = TZQVirtualPaperMode;

class VirtualPaper : public ::testing::Test {
 protected:
  // Every event of the paper as a line naming the object by its tag.
  void Record() {
    // The handlers run after Record() has returned, so they hold this helper by copy; a reference
    // to it would dangle.
    const auto name = [](TZQPaperPoints* o) { return o ? std::to_string(o->Tag()) : std::string("nil"); };
    paper.OnCreateObject = [this, name](TZQPaperPoints* o) { Events.push_back("create " + name(o)); };
    paper.OnSelectionChange = [this, name](TZQPaperPoints* o) { Events.push_back("select " + name(o)); };
    paper.OnBeforeDeleteObject = [this, name](TZQPaperPoints* o) { Events.push_back("delete " + name(o)); };
    paper.OnLayerChange = [this](int32_t l) { Events.push_back("layer " + std::to_string(l)); };
  }
  // A triangle tagged ATag on the current layer.
  TestShape* Add(int32_t ATag, Points APoints = {{100, 100}, {200, 100}, {100, 200}}) {
    // The tag is set before the object is handed over because the creation and selection events
    // fire inside AddCreatedObject and name the object by it. The paper then owns the shape, and
    // the returned pointer is good only until the shape is deleted.
    auto s = std::make_unique<TestShape>(&paper, std::initializer_list<TPoint>{});
    s->SetPointList(APoints, false);
    s->SetTag(ATag);
    return static_cast<TestShape*>(paper.AddCreatedObject(std::move(s)));
  }
  std::vector<int32_t> Tags() {
    std::vector<int32_t> out;
    for (TZQPaperPoints* o : paper.Objects()) out.push_back(o->Tag());
    return out;
  }
  std::vector<int32_t> Layers() {
    std::vector<int32_t> out;
    for (TZQPaperPoints* o : paper.Objects()) out.push_back(o->Layer());
    return out;
  }

  // Declared before the paper, which is given its address, so the owner is built first and
  // destroyed last.
  FakeOwnerControl owner{640, 480};
  TZQVirtualPaper paper{&owner, Mode::pmPolygon, false};
  std::vector<std::string> Events;
};

TEST_F(VirtualPaper, ANewPaperHasItsDefaults) {
  EXPECT_EQ(paper.LayerCount(), 1);
  EXPECT_EQ(paper.CurrentLayer(), 0);
  EXPECT_EQ(paper.Selected(), nullptr);
  EXPECT_EQ(paper.ImageAspect(), 0.75);
  EXPECT_EQ(paper.ZoomFactor(), 1.0f);
  EXPECT_FALSE(paper.HasClientArea());
  EXPECT_EQ(paper.OwnerWidth(), 640);
  EXPECT_EQ(paper.OwnerHeight(), 480);
  EXPECT_EQ(paper.ObjectCount(), 0);
  EXPECT_FALSE(paper.IsObjectCreating());
  EXPECT_EQ(paper.MouseMode(), TZQVirtualPaper::TZQVirtualPaperMouseMode::mmNone);
  EXPECT_EQ(paper.MaxObject(), 2147483647);
  // 2147483647 is the largest int32_t, so a new paper has in effect no limit, neither in total nor
  // for a single mode.
  for (int32_t m = 0; m < kZQVirtualPaperModeCount; ++m) EXPECT_EQ(paper.MaxObjectCount(Mode(m)), 2147483647);
  EXPECT_EQ(paper.DefaultDirectionSize(), 2.0f);
  EXPECT_EQ(paper.MaskTextureID(), -1);
  EXPECT_EQ(paper.CorrectDestWidth(), -1);
  EXPECT_EQ(dynamic_cast<TZQDirectXTransformedRenderer*>(paper.DirectXRenderer()), nullptr);
  EXPECT_EQ(paper.DirectXRenderer()->DirectX(), nullptr);

  // The constructor's last flag picks the renderer: true gives the transformed one, false the
  // plain one checked above.
  TZQVirtualPaper zoomable(&owner, Mode::pmLine, true);
  EXPECT_NE(dynamic_cast<TZQDirectXTransformedRenderer*>(zoomable.DirectXRenderer()), nullptr);
  EXPECT_TRUE(zoomable.ZoomView());
  // The client-area form ignores the transform flag and takes the area.
  TZQVirtualPaper panel(&owner, {10, 20, 330, 260}, Mode::pmTripWire, true);
  EXPECT_EQ(dynamic_cast<TZQDirectXTransformedRenderer*>(panel.DirectXRenderer()), nullptr);
  EXPECT_TRUE(panel.HasClientArea());
  EXPECT_EQ(panel.GetClientArea(), (TRect{10, 20, 330, 260}));
  EXPECT_EQ(panel.OwnerArea(), (TRect{10, 20, 330, 260}));
  // The owner's size now comes from the area, not from the 640 by 480 control: 330 - 10 = 320 and
  // 260 - 20 = 240.
  EXPECT_EQ(panel.OwnerWidth(), 320);
  EXPECT_EQ(panel.OwnerHeight(), 240);
}

TEST_F(VirtualPaper, AddingSelectsTheObjectAndTellsCreationThenSelection) {
  Record();
  paper.AddLayer();
  TestShape* s = Add(7);
  // "select nil" comes from AddLayer, which makes the new layer current and drops the selection.
  // The object then takes that layer, hence Layer() is 1.
  EXPECT_EQ(Events, (std::vector<std::string>{"select nil", "create 7", "select 7"}));
  EXPECT_EQ(paper.Selected(), s);
  EXPECT_EQ(s->Layer(), 1);
  EXPECT_EQ(s->Paper(), &paper);
  EXPECT_EQ(paper.ObjectCount(), 1);
  // Limits are for the mouse only.
  paper.SetMaxObjectCount(Mode::pmPolygon, 1);
  paper.SetMaxObject(1);
  // Both limits are already reached by the first object, yet this second one is accepted.
  Add(8);
  EXPECT_EQ(paper.ObjectCount(), 2);
  EXPECT_EQ(paper.MaxObjectCount(Mode::pmPolygon), 1);
  EXPECT_EQ(paper.MaxObjectCount(Mode::pmArrow), 2147483647);
}

TEST_F(VirtualPaper, LayersAddSwitchAndSelectTheirFirstObject) {
  Add(1);
  paper.AddLayer();
  Add(2);
  Add(3);
  Record();
  paper.AddLayer();
  EXPECT_EQ(paper.LayerCount(), 3);
  EXPECT_EQ(paper.CurrentLayer(), 2);
  EXPECT_EQ(Events, (std::vector<std::string>{"select nil"}));  // no layer event

  Events.clear();
  // With three layers the valid indexes are 0 to 2, so 5 and also 3, one past the end, are ignored
  // without an event.
  paper.SetCurrentLayer(5, true);
  paper.SetCurrentLayer(3, true);
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(paper.CurrentLayer(), 2);

  // Flags before the layer's first object go off; those after it stay.
  paper.GetObject(2)->SetSelected(true);
  paper.SetCurrentLayer(1, true);
  // The selection is told before the layer here; the reverse order holds when SetSelected causes
  // the switch, as at the end of this test.
  EXPECT_EQ(Events, (std::vector<std::string>{"select 2", "layer 1"}));
  EXPECT_EQ(paper.Selected(), paper.GetObject(1));
  EXPECT_FALSE(paper.GetObject(0)->Selected());
  EXPECT_TRUE(paper.GetObject(1)->Selected());
  EXPECT_TRUE(paper.GetObject(2)->Selected());

  Events.clear();
  paper.SetCurrentLayer(2, true);  // empty layer
  // With no object to pick, the walk ends in a null selection, which is still told.
  EXPECT_EQ(Events, (std::vector<std::string>{"select nil", "layer 2"}));
  EXPECT_EQ(paper.Selected(), nullptr);

  // Selecting an object makes its layer current, without the first-object walk.
  Events.clear();
  paper.SetSelected(paper.GetObject(0));
  EXPECT_EQ(Events, (std::vector<std::string>{"layer 0", "select 1"}));
  EXPECT_EQ(paper.CurrentLayer(), 0);
  EXPECT_TRUE(paper.GetObject(0)->Selected());
}

TEST_F(VirtualPaper, DeleteCurrentLayerRemovesItsObjectsAndMovesTheHigherDown) {
  Add(1);
  paper.AddLayer();
  Add(2);
  Add(3);
  paper.AddLayer();
  Add(4);
  // Selecting tag 2 makes layer 1 current, so the middle one of three layers is the one deleted.
  paper.SetSelected(paper.GetObject(1));
  ASSERT_EQ(paper.CurrentLayer(), 1);
  Record();
  paper.DeleteCurrentLayer();
  // Tags 2 and 3 go with their layer, and tag 4 drops from layer 2 to 1 so that layer numbers stay
  // without gaps. Layer 0 becomes current and its first object selected, in a single selection
  // event with no "select nil" in between.
  EXPECT_EQ(Tags(), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(Layers(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(paper.LayerCount(), 2);
  EXPECT_EQ(paper.CurrentLayer(), 0);
  EXPECT_EQ(paper.Selected(), paper.GetObject(0));
  EXPECT_EQ(Events, (std::vector<std::string>{"select 1", "layer 0"}));

  // The last layer stays.
  paper.DeleteCurrentLayer();
  EXPECT_EQ(paper.LayerCount(), 1);
  EXPECT_EQ(Tags(), (std::vector<int32_t>{4}));
  EXPECT_EQ(Layers(), (std::vector<int32_t>{0}));
  paper.DeleteCurrentLayer();
  EXPECT_EQ(paper.LayerCount(), 1);
  EXPECT_EQ(paper.ObjectCount(), 1);
}

TEST_F(VirtualPaper, DeleteObjectsInCurrentLayerKeepsTheLayer) {
  TestShape* a = Add(1);
  paper.AddLayer();
  Add(2);
  Add(3);
  paper.SetSelected(a);
  // Passing false switches the layer without touching the selection. That allows a selected object
  // outside the current layer, the case tested here.
  paper.SetCurrentLayer(1, false);
  Record();
  paper.DeleteObjectsInCurrentLayer();
  EXPECT_EQ(Tags(), (std::vector<int32_t>{1}));
  EXPECT_EQ(paper.Selected(), a);  // not among them: nothing told
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(paper.LayerCount(), 2);
  paper.SetCurrentLayer(0, false);
  // Now the selected object is among those removed, so the selection is cleared and told once,
  // though no delete event is sent.
  Events.clear();
  paper.DeleteObjectsInCurrentLayer();
  EXPECT_EQ(paper.ObjectCount(), 0);
  EXPECT_EQ(paper.Selected(), nullptr);
  EXPECT_EQ(Events, (std::vector<std::string>{"select nil"}));
}

TEST_F(VirtualPaper, OnlyDeleteTellsBeforeAnObjectGoes) {
  Add(1);
  Add(2);
  Add(3);
  Record();
  // A null object is ignored entirely: even with the repaint flag set, the owner gets no repaint.
  paper.Delete(nullptr, true);
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(owner.Repaints, 0);
  paper.Delete(paper.GetObject(0), false);
  // The deleted object is tag 1 while tag 3, added last, was selected; deleting still clears the
  // selection.
  EXPECT_EQ(Events, (std::vector<std::string>{"delete 1", "select nil"}));
  EXPECT_EQ(owner.Repaints, 0);
  Events.clear();
  // After tag 1 has gone, index 1 holds tag 3. The delete event comes before the selection is
  // cleared, and the whole sequence repaints the owner once.
  paper.SetSelected(paper.GetObject(1));
  paper.DeleteSelected();
  EXPECT_EQ(Events, (std::vector<std::string>{"select 3", "delete 3", "select nil"}));
  EXPECT_EQ(owner.Repaints, 1);
  EXPECT_EQ(Tags(), (std::vector<int32_t>{2}));

  paper.AddLayer();
  Add(4);
  paper.AddLayer();
  Add(5);
  Events.clear();
  // These three bulk removals together empty the paper without announcing a single object. A
  // handler that frees data per object in OnBeforeDeleteObject will not hear of them.
  paper.DeleteCurrentLayer();
  paper.DeleteObjectsInCurrentLayer();
  paper.Clear();
  // rfind with position 0 can match only at the start, so this tests that the line does not begin
  // with "delete".
  for (const std::string& e : Events) EXPECT_NE(e.rfind("delete", 0), 0u) << e;
  EXPECT_EQ(paper.ObjectCount(), 0);
}

TEST_F(VirtualPaper, DeletingTheSelectedObjectLeavesNoReferenceBehind) {
  TestShape* a = Add(1);
  TestShape* b = Add(2, {{90, 90}, {220, 90}, {90, 220}});
  // (120, 120) lies in both triangles: its offsets from the corners sum to 40 of 100 in the first
  // and 60 of 130 in the second.
  ASSERT_TRUE(paper.SelectionList().Build(120, 120));
  ASSERT_EQ(paper.SelectionList().Count(), 2);
  EXPECT_EQ(paper.SelectionList().ActiveIndex(), 1);  // the selected one
  paper.DeleteSelected();
  EXPECT_EQ(paper.Selected(), nullptr);
  // The list drops the deleted object at once, without a new Build, and the active index moves to
  // the one left.
  ASSERT_EQ(paper.SelectionList().Count(), 1);
  EXPECT_EQ(paper.SelectionList().GetObjectByIndex(0), a);
  EXPECT_EQ(paper.SelectionList().ActiveIndex(), 0);
  EXPECT_NE(paper.IndexOfObject(a), -1);
  (void)b;
  // Deleting the last listed object sets the active index to -1, the mark for an empty list.
  paper.Delete(a, false);
  EXPECT_EQ(paper.SelectionList().Count(), 0);
  EXPECT_EQ(paper.SelectionList().ActiveIndex(), -1);
}

TEST_F(VirtualPaper, SelectionListBuildsOncePerPointAndSet) {
  Add(1);
  paper.AddLayer();
  Add(2, {{90, 90}, {220, 90}, {90, 220}});
  // With nothing selected, the active entry falls back to the current layer, which is layer 1, so
  // index 1 and not 0.
  paper.SetSelected(nullptr);
  TZQSelectionList& list = paper.SelectionList();
  EXPECT_TRUE(list.Build(120, 120));
  EXPECT_EQ(list.ActiveIndex(), 1);    // the first on the current layer
  EXPECT_FALSE(list.Build(120, 120));  // the same point
  // Build's result means "the list changed". A new point over the same two objects does not count,
  // but a new point over nothing does, even when the list was already empty.
  EXPECT_FALSE(list.Build(121, 120));  // the same objects
  EXPECT_TRUE(list.Build(500, 400));   // none: a change, also when empty
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Build(501, 400));
  paper.SetJustSameSelection(true);
  paper.SetMode(Mode::pmArrow);
  // The point still lies in both triangles, but with same-kind selection on and the mode set to
  // pmArrow neither polygon is listed.
  EXPECT_TRUE(list.Build(120, 121));
  EXPECT_EQ(list.Count(), 0);
  paper.ClearSelectionList();
  EXPECT_EQ(list.ActiveIndex(), -1);
}

TEST_F(VirtualPaper, LookUpsByIndexClassAndLayer) {
  Add(1);
  TestShapeChild* child = static_cast<TestShapeChild*>(paper.AddCreatedObject(
      std::make_unique<TestShapeChild>(&paper, std::initializer_list<TPoint>{{1, 1}, {5, 1}, {1, 5}})));
  paper.AddLayer();
  Add(3);
  EXPECT_EQ(paper.GetObject(-1), nullptr);
  EXPECT_EQ(paper.GetObject(3), nullptr);
  EXPECT_EQ(paper.GetObject(1), child);
  EXPECT_EQ(paper.GetObjectCountByClass(PaperClassOf<TestShape>()), 3);  // subclasses count
  EXPECT_EQ(paper.GetObjectCountByClass(PaperClassOf<TestShapeChild>()), 1);
  EXPECT_EQ(paper.GetObjectByClass(1, PaperClassOf<TestShape>()), child);
  EXPECT_EQ(paper.GetObjectByClass(2, PaperClassOf<TestShape>())->Tag(), 3);
  // The index counts matches only, not places in the list: the child is at place 1 on the paper
  // but is match 0 of its own class.
  EXPECT_EQ(paper.GetObjectByClass(0, PaperClassOf<TestShapeChild>()), child);
  EXPECT_EQ(paper.GetObjectByClass(1, PaperClassOf<TestShapeChild>()), nullptr);
  EXPECT_EQ(paper.GetObjectByClass(-1, PaperClassOf<TestShape>()), nullptr);
  EXPECT_EQ(paper.GetObjectCountByLayer(0), 2);
  EXPECT_EQ(paper.GetObjectCountByLayer(1), 1);
  EXPECT_EQ(paper.GetObjectCountByLayer(2), 0);
  // Index: the place in the list, the count for an object not on it.
  EXPECT_EQ(child->Index(), 1);
  // Built for the paper but never added, so the paper does not own it. Its index equals
  // ObjectCount(), here 3, and so is no valid place; its layer is the one current at construction.
  TestShape stranger(&paper, {{1, 1}, {5, 1}, {1, 5}});
  EXPECT_EQ(stranger.Index(), 3);
  EXPECT_EQ(stranger.Layer(), 1);
}

TEST_F(VirtualPaper, ClearEmptiesThePaperAndResetsTheAspect) {
  Add(1);
  paper.AddLayer();
  Add(2);
  ASSERT_TRUE(paper.SelectionList().Build(120, 120));
  // Moves the aspect away from its default so that the reset by Clear can be seen.
  paper.ChangeImageAspectWithoutReScale(0.5);
  Record();
  paper.Clear();
  EXPECT_EQ(paper.ObjectCount(), 0);
  EXPECT_EQ(paper.Selected(), nullptr);
  EXPECT_EQ(paper.SelectionList().Count(), 0);
  EXPECT_EQ(paper.ImageAspect(), 0.75);
  // Clear removes the objects but not the layers.
  EXPECT_EQ(paper.LayerCount(), 2);
  EXPECT_EQ(Events, (std::vector<std::string>{"select nil"}));
}

TEST_F(VirtualPaper, ClientAreaChangesKeepVerticesInPlace) {
  TestShape* s = Add(1, {{64, 48}, {320, 240}, {640, 480}});
  paper.SetClientArea({0, 0, 640, 480});  // the first only stores
  EXPECT_EQ(s->GetPointList(false), (Points{{64, 48}, {320, 240}, {640, 480}}));
  paper.SetClientArea({0, 0, 640, 480});
  EXPECT_EQ(s->GetPointList(false), (Points{{64, 48}, {320, 240}, {640, 480}}));
  // Each point keeps its share of the area: half the size and a new origin give 64 / 2 + 100 = 132
  // and 48 / 2 + 50 = 74.
  paper.SetClientArea({100, 50, 420, 290});
  EXPECT_EQ(s->GetPointList(false), (Points{{132, 74}, {260, 170}, {420, 290}}));
  EXPECT_EQ(s->Bound(), (TRect{132, 74, 420, 290}));
  EXPECT_EQ(paper.OwnerWidth(), 320);

  // An empty old area gives no proportions: the next area is stored as it is.
  TZQVirtualPaper fresh(&owner, Mode::pmPolygon, false);
  TestShape* t = AddShape(fresh, {{10, 20}, {30, 40}, {50, 60}});
  fresh.SetClientArea({0, 0, 0, 0});
  fresh.SetClientArea({0, 0, 640, 480});
  EXPECT_EQ(t->GetPointList(false), (Points{{10, 20}, {30, 40}, {50, 60}}));
  // One empty side is enough to skip scaling on both axes: x stays 10 although the width doubles
  // from 320 to 640.
  TZQVirtualPaper flat(&owner, {0, 0, 320, 0}, Mode::pmPolygon, false);
  TestShape* u = AddShape(flat, {{10, 20}, {30, 40}, {50, 60}});
  flat.SetClientArea({0, 0, 640, 480});
  EXPECT_EQ(u->GetPointList(false), (Points{{10, 20}, {30, 40}, {50, 60}}));
}

TEST_F(VirtualPaper, ImageAspectRescalesOnlyOnARealChange) {
  TestShape* s = Add(1, {{100, 240}, {200, 90}, {300, 480}});
  // A difference of 0.00009 is treated as no change, so neither the stored aspect nor a vertex
  // moves.
  paper.SetImageAspect(0.75009);
  EXPECT_EQ(paper.ImageAspect(), 0.75);
  EXPECT_EQ(s->GetPointList(false), (Points{{100, 240}, {200, 90}, {300, 480}}));
  // At width 640 the image height falls from 480 to 360, so 90 becomes 90 * 480 / 360 = 120. x is
  // untouched, and y may pass the owner's height, as 640 does.
  paper.SetImageAspect(0.5625);  // y * 480 / 360
  EXPECT_EQ(paper.ImageAspect(), 0.5625);
  EXPECT_EQ(s->GetPointList(false), (Points{{100, 320}, {200, 120}, {300, 640}}));
  // The original points are rescaled along with the current ones; otherwise later work from the
  // originals would bring back the old aspect.
  EXPECT_EQ(s->Vertex(0)->OriginalPoint(), (TPoint{100, 320}));
  EXPECT_EQ(s->Bound(), (TRect{100, 120, 300, 640}));
  paper.ChangeImageAspectWithoutReScale(0.75);
  EXPECT_EQ(paper.ImageAspect(), 0.75);
  EXPECT_EQ(s->GetPointList(false), (Points{{100, 320}, {200, 120}, {300, 640}}));
}

TEST_F(VirtualPaper, NormalisedRangesUseWMinusOneForPointsAndWForRects) {
  // Points name pixels, so the last one, 639 by 479, must map to exactly 1.
  const Points pixels{{0, 0}, {639, 479}, {320, 240}};
  const TZQVectorArray normal = paper.PointsToNormalizedRange(pixels);
  ASSERT_EQ(normal.size(), 3u);
  EXPECT_EQ(normal[0], (D3DXVECTOR2{0, 0}));
  EXPECT_EQ(normal[1], (D3DXVECTOR2{1, 1}));
  EXPECT_FLOAT_EQ(normal[2].x, 320.0f / 639);
  EXPECT_EQ(paper.PointsFromNormalizedRange(normal), pixels);
  const D3DXVECTOR2 half[] = {{0.5f, 0.5f}};
  EXPECT_EQ(paper.PointsFromNormalizedRange(half), (Points{{320, 240}}));  // 319.5 and 239.5 to even

  // Rect edges lie between pixels and right and bottom may equal the full size, so the divisors
  // are 640 and 480: 120 / 480 = 0.25.
  const TZQDXRect r = paper.RectToNormalizedRange(TZQDXRect(0, 120, 640, 480));
  EXPECT_FLOAT_EQ(r.FRight, 1.0f);
  EXPECT_FLOAT_EQ(r.FTop, 0.25f);
  EXPECT_FLOAT_EQ(r.FBottom, 1.0f);
  const TZQDXRect back = paper.RectFromNormalizedRange(TZQDXRect(0.5f, 0.25f, 1.0f, 1.0f));
  EXPECT_EQ(TRect(back), (TRect{320, 120, 640, 480}));
}

}  // namespace
}  // namespace duzudora::test
