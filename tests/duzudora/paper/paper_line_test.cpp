/*
 * Tests the lines, directions and dots of a paper: how their points are loaded, saved, looked up,
 * hit and drawn. Most tests need no device and compare point lists in the pixels of an owner 640
 * wide, while the last two draw on a device and read pixels. Data goes through the ZQData lists
 * that the helpers here and in the drawing fixture build and read back. Whether coordinates are
 * virtual or pixels is a flag passed with each call and is not part of the data.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_line.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/paper/zq_paper_rectangle.h"
#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/duzudora/paper/paper_test_kinds.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;
using Mode = TZQVirtualPaperMode;

struct Segment {
  int32_t X0, Y0, X1, Y1;
};

IZQDataPtr SegmentList(const std::vector<Segment>& ASegments) {
  IZQDataPtr data = CreateZQData();
  for (const Segment& s : ASegments) {
    IZQDataPtr item = data->AddZQData();
    item->WriteInteger("X0", s.X0);
    item->WriteInteger("Y0", s.Y0);
    item->WriteInteger("X1", s.X1);
    item->WriteInteger("Y1", s.Y1);
  }
  return data;
}

Points ReadPointListData(const IZQDataPtr& AData) {
  // The default of -1 tells a coordinate that was not saved from one saved as 0.
  Points out;
  for (int32_t i = 0; i < AData->GetCount(); ++i)
    out.push_back({AData->ReadZQData(i)->ReadInteger("X", -1), AData->ReadZQData(i)->ReadInteger("Y", -1)});
  return out;
}

class PaperLayouts : public ::testing::Test {
 protected:
  // The 640 pixels span 16384 virtual units, 25.6 to the pixel on both axes, so virtual (8192,
  // 4096) is pixel (320, 160).
  FakeOwnerControl owner{640, 480};
  TZQVirtualPaper paper{&owner, Mode::pmLine, false};
};

TEST_F(PaperLayouts, PointAndSegmentListsLoadIntoTheBase) {
  struct Case {
    const char* Name;
    IZQDataPtr Data;
    bool Segments;
    Points Expected;
  } cases[] = {
      {"points in order", PointListData({{1, 2}, {3, 4}, {5, 6}}), false, {{1, 2}, {3, 4}, {5, 6}}},
      {"empty point list", CreateZQData(), false, {}},
      {"null point list", nullptr, false, {}},
      {"joined segments", SegmentList({{1, 2, 3, 4}, {3, 4, 5, 6}}), true, {{1, 2}, {3, 4}, {5, 6}}},
      // Later starts are not read: the ends win.
      {"segments that do not join",
       SegmentList({{1, 2, 3, 4}, {90, 90, 5, 6}}),
       true,
       {{1, 2}, {3, 4}, {5, 6}}},
      {"empty segment list", CreateZQData(), true, {}},
  };
  // A missing coordinate reads 0.
  IZQDataPtr partial = CreateZQData();
  partial->AddZQData()->WriteInteger("Y", 7);
  IZQDataPtr partialSegment = CreateZQData();
  partialSegment->AddZQData()->WriteInteger("X1", 9);
  for (const Case& c : cases) {
    // Starts without points, so what is compared is the loader's work alone.
    TestShape shape(&paper, {});
    if (c.Segments)
      shape.LoadCoordsFromArrayZQData(c.Data, false);
    else
      shape.LoadCoordsFromZQData(c.Data, false);
    EXPECT_EQ(shape.GetPointList(false), c.Expected) << c.Name;
  }
  TestShape a(&paper, {}), b(&paper, {});
  a.LoadCoordsFromZQData(partial, false);
  b.LoadCoordsFromArrayZQData(partialSegment, false);
  EXPECT_EQ(a.GetPointList(false), (Points{{0, 7}}));
  // One segment still gives two points: the missing start reads as (0, 0) and the end as (9, 0).
  EXPECT_EQ(b.GetPointList(false), (Points{{0, 0}, {9, 0}}));
  // A single point has bounds without width or height, at the point itself.
  EXPECT_EQ(a.Bound(), (TRect{0, 7, 0, 7}));
}

TEST_F(PaperLayouts, SavedListsAreWhatTheLoadersRead) {
  TestShape shape(&paper, {{100, 50}, {200, 60}, {300, 70}});
  EXPECT_EQ(ReadPointListData(shape.SavePointListToZQData(false)), (Points{{100, 50}, {200, 60}, {300, 70}}));
  const IZQDataPtr segments = shape.SaveSegmentListToZQData(true);
  // Three points give two segments, with the middle vertex written twice, as the end of one and
  // the start of the next.
  ASSERT_EQ(segments->GetCount(), 2);
  const IZQDataPtr second = segments->ReadZQData(1);
  // The segments were saved as virtual, so they are compared with the virtual points and not with
  // the pixels.
  const TPoint v1 = shape.Vertex(1)->VirtualPoint(), v2 = shape.Vertex(2)->VirtualPoint();
  EXPECT_EQ(second->ReadInteger("X0", -1), v1.X);
  EXPECT_EQ(second->ReadInteger("Y0", -1), v1.Y);
  EXPECT_EQ(second->ReadInteger("X1", -1), v2.X);
  EXPECT_EQ(second->ReadInteger("Y1", -1), v2.Y);
  // Loaded with the same flag, the virtual values must come back to the very same pixels.
  TestShape back(&paper, {});
  back.LoadCoordsFromArrayZQData(segments, true);
  EXPECT_EQ(back.GetPointList(false), shape.GetPointList(false));
  // One point makes no segment.
  TestShape single(&paper, {{4, 4}});
  EXPECT_EQ(single.SaveSegmentListToZQData(true)->GetCount(), 0);
}

TEST_F(PaperLayouts, LineDataKeepsNoCoordinateSpace) {
  TZQPaperLine line(&owner, &paper, 100, 50, 200, 60, false);
  const IZQDataPtr saved = line.SaveToZQData(false);
  EXPECT_EQ(ReadPointListData(saved), (Points{{100, 50}, {200, 60}}));
  // Read back as virtual, the pixel values are taken as virtual ones.
  TZQPaperLine asVirtual(&owner, &paper, saved, true);
  // At 25.6 units to the pixel, (100, 50) taken as virtual lands near pixel (4, 2). A reader
  // therefore has to pass the flag that the data was saved with.
  TZQPaperLine expected(&owner, &paper, 100, 50, 200, 60, true);
  EXPECT_EQ(asVirtual.GetPointList(false), expected.GetPointList(false));
  EXPECT_NE(asVirtual.GetPointList(false), line.GetPointList(false));
  // Only items 0 and 1 are read.
  TZQPaperLine longer(&owner, &paper, PointListData({{1, 1}, {2, 2}, {3, 3}}), false);
  EXPECT_EQ(longer.GetPointList(false), (Points{{1, 1}, {2, 2}}));
}

TEST_F(PaperLayouts, ALineFromAShortListHasNoPoints) {
  // Null, empty and one item: a line needs two, and a single one is not kept as half a line.
  for (const IZQDataPtr& data : {IZQDataPtr{}, CreateZQData(), PointListData({{5, 5}})}) {
    TZQPaperLine line(&owner, &paper, data, false);
    EXPECT_EQ(line.PointCount(), 0);
    EXPECT_EQ(line.Length(), 0.0f);
    EXPECT_FALSE(line.IsSelected(5, 5));
    EXPECT_EQ(line.SaveToZQData(false)->GetCount(), 0);
    // Nothing is asserted from here on. With no vertex to move and no device to draw on, both
    // calls just have to return.
    line.SetStartPoint(1, 1);
    line.Draw(nullptr, {}, true);
  }
}

TEST_F(PaperLayouts, AddOperationsGiveWhatTheConstructorsGive) {
  std::vector<TZQPaperPoints*> created;
  // Set before the first add, so it sees each object; the order in created is the order of the
  // adds.
  paper.OnCreateObject = [&](TZQPaperPoints* o) { created.push_back(o); };
  TZQPaperLine* fromData = paper.AddLine(PointListData({{10, 20}, {30, 40}}), false);
  TZQPaperLine* fromCoords = paper.AddLine(10, 20, 30, 40, false);
  TZQPaperLine* coloured = paper.AddLine(10, 20, 30, 40, false, 0x11223344u, 0x55667788u);
  TZQPaperDirection* direction = paper.AddDirection(8192, 0, 8192, 4096, true);
  TZQPaperDot* dot = paper.AddDot(5, 6, false);
  ASSERT_EQ(paper.ObjectCount(), 5);
  EXPECT_EQ(created, (std::vector<TZQPaperPoints*>{fromData, fromCoords, coloured, direction, dot}));
  // Of the five objects the one added last is selected.
  EXPECT_EQ(paper.Selected(), dot);
  EXPECT_EQ(fromData->GetPointList(false), fromCoords->GetPointList(false));
  EXPECT_EQ(fromData->Color(), 0x8000FF00u);
  EXPECT_EQ(fromData->BorderColor(), 0xFF00C800u);
  EXPECT_EQ(coloured->Color(), 0x11223344u);
  EXPECT_EQ(coloured->BorderColor(), 0x55667788u);
  EXPECT_EQ(direction->GetPointList(false), (Points{{320, 0}, {320, 160}}));
  // End minus start in pixels, not brought to length 1.
  EXPECT_EQ(direction->Direction(), (D3DXVECTOR2{0, 160}));
  EXPECT_EQ(dot->Point(), (TPoint{5, 6}));
  EXPECT_EQ(fromData->ObjectType(), Mode::pmLine);
  EXPECT_EQ(direction->ObjectType(), Mode::pmDirection);
  EXPECT_EQ(dot->ObjectType(), Mode::pmDot);
}

TEST_F(PaperLayouts, KindLookUpsCountSubclassesAndGiveNullOutsideTheRange) {
  TZQPaperRectangle* rectangle = paper.AddRectangle(10, 10, 50, 50, false);
  TZQPaperLine* line = paper.AddLine(1, 2, 3, 4, false);
  TZQPaperPolygon* polygon = paper.AddPolygon(Points{{0, 0}, {9, 0}, {0, 9}}, false);
  TZQPaperDirection* direction = paper.AddDirection(5, 6, 7, 8, false);
  TZQPaperThresholdDirection* threshold = paper.AddThresholdedDirection(100, 100, 60);
  // The line and both kinds of direction count as lines, in the order they were added. The
  // rectangle and the polygon take up no index among them.
  const std::vector<TZQPaperLine*> lines{line, direction, threshold};
  for (int32_t i = -1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    // Tested before lines is indexed, as i also takes the values -1 and 3.
    const bool in = i >= 0 && i < 3;
    EXPECT_EQ(paper.GetLine(i), in ? lines[size_t(i)] : nullptr);
    // The plain direction takes no index here although it was added first; only the threshold
    // direction is found.
    EXPECT_EQ(paper.GetDirection(i), i == 0 ? threshold : nullptr);
    EXPECT_EQ(paper.GetRectangle(i), i == 0 ? rectangle : nullptr);
    EXPECT_EQ(paper.GetPolygon(i), i == 0 ? polygon : nullptr);
  }
}

TEST_F(PaperLayouts, LineByVirtualCoordsMatchesBothEndsAtTheOwnersWidth) {
  // A client area half the owner's width: virtual (8192, 4096) is (320, 160)
  // at the owner's 640 pixels, (160, 80) at the area's 320.
  paper.SetClientArea({0, 0, 320, 240});
  EXPECT_EQ(paper.GetLineByVirtualCoords({8192, 0}, {8192, 4096}), nullptr);  // empty paper
  // None of the first three objects may be found: a dot is no line kind, the next line lies at
  // half the x, and the one after ends a single pixel too low.
  paper.AddDot(320, 0, false);
  paper.AddLine(160, 0, 160, 80, false);  // where the client area's width would put it
  paper.AddLine(320, 0, 320, 161, false);
  // This direction and the line after it have the same ends, so only the order of adding decides
  // which is found.
  TZQPaperDirection* direction = paper.AddDirection(320, 0, 320, 160, false);
  TZQPaperLine* line = paper.AddLine(320, 0, 320, 160, false);
  EXPECT_EQ(paper.GetLineByVirtualCoords({8192, 0}, {8192, 4096}), direction);  // the first line kind
  EXPECT_EQ(paper.GetLineByVirtualCoords({8192, 4096}, {8192, 0}), nullptr);    // ends swapped
  paper.Delete(direction, false);
  EXPECT_EQ(paper.GetLineByVirtualCoords({8192, 0}, {8192, 4096}), line);
  // A line kind short of two vertices is passed over, not read past its end.
  paper.GetLine(0)->Clear();
  paper.GetLine(1)->Clear();
  EXPECT_EQ(paper.GetLineByVirtualCoords({8192, 0}, {8192, 4096}), line);
  // The two emptied lines must not pass for lines from (0, 0) to (0, 0).
  EXPECT_EQ(paper.GetLineByVirtualCoords({0, 0}, {0, 0}), nullptr);
}

TEST_F(PaperLayouts, HitTestsOfDotAndLine) {
  TZQPaperDot dot(&owner, &paper, 100, 100, false);
  TZQPaperLine line(&owner, &paper, 100, 100, 200, 100, false);
  // The dot is hit up to and including 5 pixels away: (103, 104) is exactly 5 off, (104, 104)
  // about 5.7. The line is hit 2 pixels beside it but not 4, and not beyond its ends, as (95, 100)
  // and (201, 100) show.
  struct Case {
    int32_t X, Y;
    bool Dot, Line;
  } cases[] = {{103, 104, true, false}, {104, 104, false, false}, {95, 100, true, false},
               {150, 102, false, true}, {150, 104, false, false}, {199, 98, false, true},
               {201, 100, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(dot.IsSelected(c.X, c.Y), c.Dot) << c.X << "," << c.Y;
    EXPECT_EQ(line.IsSelected(c.X, c.Y), c.Line) << c.X << "," << c.Y;
  }
  EXPECT_FLOAT_EQ(line.Length(), 100.0f);
  // Once disabled, neither is hit, even right at the dot's centre or on the line.
  dot.SetEnabled(false);
  line.SetEnabled(false);
  EXPECT_FALSE(dot.IsSelected(100, 100));
  EXPECT_FALSE(line.IsSelected(150, 100));
}

TEST_F(PaperLayouts, ADirectionRefusesEndsCloserThan20Pixels) {
  TZQPaperDirection direction(&owner, &paper, 100, 100, 200, 100, false);
  // Puts the direction into its drag by hand, so the moves below need no press first.
  direction.SetMode(kPaperModeDragDirection);
  // The cases run on one object, each starting from what the last one left. A distance of 30 is
  // taken, 0 and 19 are refused and leave the end at (100, 130), and exactly 20 is taken.
  struct Case {
    TPoint Mouse;
    Points Expected;
  } cases[] = {
      {{110, 100}, {{100, 100}, {200, 100}}},                                          // 10 pixels: refused
      {{100, 130}, {{100, 100}, {100, 130}}}, {{100, 100}, {{100, 100}, {100, 130}}},  // no direction at all
      {{119, 100}, {{100, 100}, {100, 130}}}, {{120, 100}, {{100, 100}, {120, 100}}},
  };
  for (const Case& c : cases) {
    direction.OnMouseMove(nullptr, {}, c.Mouse.X, c.Mouse.Y);
    EXPECT_EQ(direction.GetPointList(false), c.Expected) << c.Mouse.X << "," << c.Mouse.Y;
  }
  EXPECT_EQ(direction.Direction(), (D3DXVECTOR2{20, 0}));
}

class PaperLineDraw : public PaperDeviceTest {};

TEST_F(PaperLineDraw, TheDotIsGreenAndRedWhenSelected) {
  for (bool selected : {false, true}) {
    TZQDirectX& d = Device();
    TZQPaperDot dot(&owner, &paper, 32, 32, false);
    // The expected alpha of 0x4D lets about 30 % of the colour through: green over the
    // background's 0x20 comes to about 99.
    dot.Draw(&d, {0, 0, 64, 64}, selected);
    // Inside the circle, off the cross.
    ExpectBlend(At(d, 34, 34), selected ? 0x4DFF0000u : 0x4D00FF00u, selected ? "selected" : "plain");
    EXPECT_EQ(At(d, 40, 40), kClear);
    // Starts at 1, so a query that writes nothing fails the check.
    uint32_t blend = 1;
    d.D3DDevice()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, 0u);
  }
}

TEST_F(PaperLineDraw, LinesAndDirectionsDrawInTheirColours) {
  TZQDirectX& d = Device();
  TZQPaperLine line(&owner, &paper, 4, 10, 60, 10, false);
  // Both colours are the same and opaque, so the pixel is exact whichever of the two covers it.
  line.SetColors(0xFF00FF00u, 0xFF00FF00u);
  line.Draw(&d, {0, 0, 64, 64}, false);
  EXPECT_EQ(At(d, 32, 10), 0xFF00FF00u);
  EXPECT_EQ(At(d, 32, 20), kClear);
  TZQPaperDirection direction(&owner, &paper, 4, 40, 60, 40, false);
  direction.SetColors(0xFFFF0000u, 0xFFFF0000u);
  direction.Draw(&d, {0, 0, 64, 64}, false);
  EXPECT_EQ(At(d, 20, 40), 0xFFFF0000u);
  // The line covered this pixel before, so finding it clear after the wipe shows that a disabled
  // line draws nothing.
  line.SetEnabled(false);
  d.ClearTarget(kClear);
  line.Draw(&d, {0, 0, 64, 64}, false);
  EXPECT_EQ(At(d, 32, 10), kClear);
}

}  // namespace
}  // namespace duzudora::test
