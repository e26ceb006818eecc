#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_perspective.h"
#include "duzudora/platform/vcl/forms.h"
#include "duzudora/video/zq_video_features.h"
#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;
using Mode = TZQVirtualPaperMode;
using Part = TZQPersDirSelectedPart;
using Direction = TZQPaperPerspctivedDirection;

class PaperPerspective : public ::testing::Test {
 protected:
  // A 100 x 150 rectangle: start line on top from A (left) to B, end line
  // below it.
  Direction Rectangle(int32_t ATop = 2, int32_t ABottom = 2) {
    return Direction(&owner, &paper, 100, 300, 200, 300, 100, 450, 200, 450, ABottom, ATop, false);
  }

  FakeOwnerControl owner{640, 480};
  TZQVirtualPaper paper{&owner, Mode::pmPersDirection, false};
};

TEST_F(PaperPerspective, FirstEndPointMakesARectangleAlongTheNormal) {
  // As the mouse creates it: both start corners at the press.
  Direction d(&owner, &paper, 100, 300, 100, 300, false);
  EXPECT_FALSE(d.HasEndLine());
  EXPECT_FALSE(d.Valid());
  EXPECT_TRUE(d.GetTopCounterPolygon().empty());
  EXPECT_FALSE(d.IsSelected(100, 300));
  d.SetFirstEndPoint(100, 300);  // no start line yet: nothing to stand on
  EXPECT_EQ(d.PointCount(), 2);

  d.SetFirstEndPoint(200, 300);
  EXPECT_EQ(d.GetPointList(false), (Points{{100, 300}, {200, 300}, {200, 450}, {100, 450}}));
  EXPECT_TRUE(d.Valid());
  // The other way round the normal turns up.
  d.SetFirstEndPoint(0, 300);
  EXPECT_EQ(d.GetPointList(false), (Points{{100, 300}, {0, 300}, {0, 150}, {100, 150}}));
  EXPECT_TRUE(d.Valid());
  // The peak follows at once: 0.125 of the 150-pixel depth beyond the end.
  EXPECT_EQ(d.PeakPoint(), (D3DXVECTOR2{50, 131.25f}));
}

TEST_F(PaperPerspective, PeakLiesAtLeast15PixelsBeyondTheEndLine) {
  for (const auto& [depth, beyond] : {std::pair{40, 15.0f}, {150, 18.75f}, {400, 50.0f}}) {
    Direction d(&owner, &paper, 100, 100, 200, 100, 100, 100 + depth, 200, 100 + depth, 2, 2, false);
    EXPECT_EQ(d.PeakPoint(), (D3DXVECTOR2{150, float(100 + depth) + beyond})) << depth;
    EXPECT_EQ(d.Dir(), (D3DXVECTOR2{0, depth * 0.5f})) << depth;
  }
}

TEST_F(PaperPerspective, ValidNeedsMoreThan15PixelsAndAConvexRing) {
  struct Case {
    Points Corners;  // StartLineA, StartLineB, EndLineB, EndLineA
    bool Valid;
  } cases[] = {
      {{{100, 300}, {115, 300}, {150, 450}, {50, 450}}, false},
      {{{100, 300}, {116, 300}, {150, 450}, {50, 450}}, true},
      {{{100, 300}, {200, 300}, {115, 450}, {100, 450}}, false},
      {{{100, 300}, {200, 300}, {116, 450}, {100, 450}}, true},
      {{{100, 300}, {200, 300}, {200, 315}, {100, 315}}, false},
      {{{100, 300}, {200, 300}, {200, 316}, {100, 316}}, true},
      // The ring run the other way round measures its corners as 270 degrees.
      {{{200, 300}, {100, 300}, {100, 450}, {200, 450}}, false},
  };
  for (const Case& c : cases) {
    const Points& p = c.Corners;
    Direction d(&owner, &paper, p[0].X, p[0].Y, p[1].X, p[1].Y, p[3].X, p[3].Y, p[2].X, p[2].Y, 2, 2, false);
    EXPECT_EQ(d.GetPointList(false), p);
    EXPECT_EQ(d.Valid(), c.Valid) << p[1].X << "," << p[2].X << "," << p[2].Y;
  }
}

TEST_F(PaperPerspective, StripThicknessesBelongToTheirLinesInBothSpaces) {
  // Start thickness 5 to the bottom strip, end thickness 9 to the top one.
  Direction pixels(&owner, &paper, 100, 300, 200, 300, 100, 450, 200, 450, 5, 9, false);
  EXPECT_EQ(pixels.BottomLineWidth(), 5);
  EXPECT_EQ(pixels.TopLineWidth(), 9);
  EXPECT_EQ(pixels.GetBottomCounterPolygon(), (Points{{200, 300}, {100, 300}, {100, 305}, {200, 305}}));
  EXPECT_EQ(pixels.GetTopCounterPolygon(), (Points{{200, 450}, {200, 441}, {100, 441}, {100, 450}}));
  // 1024 and 512 of 16384 on a 640-pixel owner.
  Direction virtuals(&owner, &paper, 0, 0, 4096, 0, 0, 4096, 4096, 4096, 1024, 512, true);
  EXPECT_EQ(virtuals.BottomLineWidth(), 40);
  EXPECT_EQ(virtuals.TopLineWidth(), 20);

  pixels.SetTopLineWidth(1024);
  EXPECT_EQ(pixels.TopLineWidth(), 40);
  pixels.SetBottomLineWidth(256);
  EXPECT_EQ(pixels.BottomLineWidth(), 10);
}

TEST_F(PaperPerspective, HitTestsFindStripsBodyAndPeak) {
  Direction d = Rectangle(10, 5);
  struct Case {
    TPoint At;
    bool Hit;
    Part Selected;
  } cases[] = {
      {{150, 445}, true, Part::spTopCounter},
      {{150, 302}, true, Part::spBottomCounter},
      // The body and the peak leave the part as it was.
      {{150, 375}, true, Part::spBottomCounter},
      {{150, 460}, true, Part::spBottomCounter},
      {{150, 470}, false, Part::spNone},
      {{90, 375}, false, Part::spNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d.IsSelected(c.At.X, c.At.Y), c.Hit) << c.At.X << "," << c.At.Y;
    EXPECT_EQ(d.SelectedPart(), c.Selected) << c.At.X << "," << c.At.Y;
  }
  d.SetEnabled(false);
  EXPECT_FALSE(d.IsSelected(150, 375));
}

TEST_F(PaperPerspective, LayoutOrderAndShortLists) {
  Direction d = Rectangle();
  const IZQDataPtr saved = d.SaveToZQData();
  ASSERT_EQ(saved->GetCount(), 4);
  const TPoint order[4] = {d.StartLineA(), d.StartLineB(), d.EndLineB(), d.EndLineA()};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(saved->ReadZQData(i)->ReadInteger("X", -1), order[i].X) << i;
    EXPECT_EQ(saved->ReadZQData(i)->ReadInteger("Y", -1), order[i].Y) << i;
  }
  EXPECT_EQ(d.StartLineA(), paper.GetVirtualPoint(100, 300));
  EXPECT_EQ(d.EndLineB(), paper.GetVirtualPoint(200, 450));

  Direction back(&owner, &paper, saved);
  EXPECT_EQ(back.GetPointList(false), d.GetPointList(false));
  EXPECT_TRUE(back.Valid());
  EXPECT_EQ(back.PeakPoint(), d.PeakPoint());

  const Points corners{{1000, 1000}, {3000, 1000}, {3000, 4000}, {1000, 4000}, {9, 9}};
  Direction three(&owner, &paper, PointListData({corners.begin(), corners.begin() + 3}));
  EXPECT_EQ(three.PointCount(), 0);
  EXPECT_FALSE(three.HasStartLine());
  EXPECT_FALSE(three.IsSelected(100, 100));
  EXPECT_TRUE(three.GetBottomCounterPolygon().empty());
  three.OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 100, 100);
  three.OnMouseMove(nullptr, {}, 120, 120);
  three.SetFirstEndPoint(120, 120);
  EXPECT_EQ(three.PointCount(), 0);
  Direction five(&owner, &paper, PointListData(corners));
  Direction four(&owner, &paper, PointListData({corners.begin(), corners.begin() + 4}));
  EXPECT_EQ(five.PointCount(), 4);
  EXPECT_EQ(five.GetPointList(false), four.GetPointList(false));
  EXPECT_EQ(four.GetIntPointByIndex(2), paper.GetPixelPoint(3000, 4000));
}

TEST_F(PaperPerspective, CalibrationsAreNamedOnceAndStartDisabled) {
  Direction d = Rectangle();
  TZQCalibrationObject* a = d.AddCalibration("A", true, false);
  EXPECT_FALSE(a->Enabled());
  EXPECT_TRUE(a->Visible());
  EXPECT_EQ(a->PercentA(), 0.5);
  EXPECT_EQ(a->DistanceTop(), 2.0);
  EXPECT_EQ(d.AddCalibration("A", false, true), a);
  EXPECT_TRUE(a->CanResize());
  EXPECT_FALSE(a->ShowName());
  EXPECT_EQ(d.GetCalibrationObject("B"), nullptr);
  d.SetCalibrationState("B", true);
  d.SetCalibrationVisible("A", false);
  EXPECT_FALSE(a->Visible());
  // A disabled band ignores the mouse.
  TCursor cursor = crDefault;
  EXPECT_FALSE(a->SetMouseCursor(150, 375, cursor));
  EXPECT_FALSE(a->OnMouseDown(150, 375));
  d.SetCalibrationState("A", true);
  EXPECT_TRUE(a->SetMouseCursor(150, 375, cursor));
  EXPECT_EQ(cursor, crDrag);
  EXPECT_TRUE(a->SetMouseCursor(150, 379, cursor));
  EXPECT_EQ(cursor, crHSplit);
}

TEST_F(PaperPerspective, BandsOfParallelLinesRunAlongTheStartLine) {
  Direction d = Rectangle();
  TZQCalibrationObject* a = d.AddCalibration("A", true, false);
  D3DXVECTOR2 ca, cb;
  EXPECT_EQ(a->GetPolygon(&ca, &cb), (TCounterPolygonDouble{{100, 377}, {100, 373}, {200, 373}, {200, 377}}));
  EXPECT_EQ(ca, (D3DXVECTOR2{100, 375}));
  EXPECT_EQ(cb, (D3DXVECTOR2{200, 375}));
  EXPECT_TRUE(a->CheckBand());

  // With a vanishing point the edges run to it.
  Direction wedge(&owner, &paper, 100, 300, 300, 300, 150, 100, 250, 150, 2, 2, false);
  D3DXVECTOR2 v;
  ASSERT_TRUE(wedge.VanishingPoint(v));
  const TCounterPolygonDouble band = wedge.AddCalibration("W", true, false)->GetPolygon();
  for (const auto& [p, q] : {std::pair{band[0], band[3]}, {band[1], band[2]}}) {
    const double cross =
        (double(q.x) - p.x) * (double(v.y) - p.y) - (double(q.y) - p.y) * (double(v.x) - p.x);
    EXPECT_NEAR(cross / VectorDistance(p, q), 0.0, 0.05);
  }
}

TEST_F(PaperPerspective, FractionsAtTheSideEndsAreRefused) {
  Direction d = Rectangle();
  TZQCalibrationObject* a = d.AddCalibration("A", true, false);
  for (double refused : {0.0, 1.0}) {
    a->SetPercentA(refused);
    EXPECT_EQ(a->PercentA(), 0.5) << refused;
    a->SetPercentB(refused);
    EXPECT_EQ(a->PercentB(), 0.5) << refused;
  }
  a->SetPercentA(0.3);
  EXPECT_EQ(a->PercentA(), 0.3);
  a->SetPercentB(0.7);
  EXPECT_EQ(a->PercentB(), 0.7);
}

TEST_F(PaperPerspective, DraggedBandEdgesKeepAHalfWidthOf2) {
  Direction d = Rectangle();
  TZQCalibrationObject* a = d.AddCalibration("A", true, false);
  d.SetCalibrationState("A", true);
  // Just outside the band, on its top edge (y = 377).
  d.OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 150, 379);
  EXPECT_EQ(d.SelectedPart(), Part::spCalibLine);
  EXPECT_EQ(a->Mode(), TCalibrationMode::cbTop);
  for (const auto& [y, distance] : {std::pair{390, 15.0}, {376, 2.0}, {360, 2.0}, {395, 20.0}}) {
    d.OnMouseMove(nullptr, {}, 150, y);
    EXPECT_DOUBLE_EQ(a->DistanceTop(), distance) << y;
  }
  d.OnMouseUp(nullptr, TMouseButton::mbLeft, {}, 150, 395);
  EXPECT_EQ(d.SelectedPart(), Part::spNone);
  EXPECT_EQ(d.GetPointList(false), (Points{{100, 300}, {200, 300}, {200, 450}, {100, 450}}));
}

TEST_F(PaperPerspective, ABandDraggedInsideTheDirectionFollowsTheMouse) {
  Direction d = Rectangle();
  TZQCalibrationObject* a = d.AddCalibration("A", false, false);
  d.SetCalibrationState("A", true);
  d.OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 150, 375);
  EXPECT_EQ(a->Mode(), TCalibrationMode::cbMove);
  for (const auto& [y, percent] : {std::pair{400, 100.0 / 150}, {410, 110.0 / 150}, {330, 30.0 / 150}}) {
    d.OnMouseMove(nullptr, {}, 150, y);
    EXPECT_NEAR(a->PercentA(), percent, 1e-6) << y;
    EXPECT_NEAR(a->PercentB(), percent, 1e-6) << y;
  }
  // Outside the direction's body the band stays.
  d.OnMouseMove(nullptr, {}, 150, 290);
  EXPECT_NEAR(a->PercentA(), 30.0 / 150, 1e-6);
  d.OnMouseUp(nullptr, TMouseButton::mbLeft, {}, 150, 290);
  EXPECT_EQ(d.GetPointList(false), (Points{{100, 300}, {200, 300}, {200, 450}, {100, 450}}));
}

TEST_F(PaperPerspective, StripAndCornerDragsCarryTheBands) {
  Direction d = Rectangle(10, 10);
  TZQCalibrationObject* a = d.AddCalibration("A", false, false);
  // Dragging the top strip down stretches the sides: the band keeps its
  // place on the screen, so its fractions shrink.
  d.OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 150, 445);
  EXPECT_EQ(d.SelectedPart(), Part::spTopCounter);
  d.OnMouseMove(nullptr, {}, 150, 520);
  EXPECT_EQ(d.GetPointList(false), (Points{{100, 300}, {200, 300}, {200, 525}, {100, 525}}));
  EXPECT_NEAR(a->PercentB(), 0.5, 1e-6);  // side A is not longer: B leads
  EXPECT_NEAR(a->PercentA(), 0.5, 1e-6);
  d.OnMouseUp(nullptr, TMouseButton::mbLeft, {}, 150, 520);

  // A corner drag takes the base's point drag.
  d.OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 101, 301);
  EXPECT_EQ(d.SelectedPart(), Part::spStartPointA);
  EXPECT_EQ(d.Mode(), kPaperModeDragPoint);
  d.OnMouseMove(nullptr, {}, 100, 250);
  EXPECT_EQ(d.GetIntPointByIndex(0), (TPoint{100, 250}));
  // Side A takes the fraction where the line from the band's end on side B
  // to the vanishing point meets it.
  D3DXVECTOR2 v, ca, cb;
  ASSERT_TRUE(d.VanishingPoint(v));
  a->GetPolygon(&ca, &cb);
  EXPECT_NEAR(a->PercentB(), 0.5, 1e-6);
  EXPECT_NEAR(ca.y, 387.5, 1e-3);
  EXPECT_NEAR((cb.x - ca.x) * (v.y - ca.y) - (cb.y - ca.y) * (v.x - ca.x), 0.0, 1.0);
  d.OnMouseUp(nullptr, TMouseButton::mbLeft, {}, 100, 250);
  EXPECT_EQ(d.Mode(), kPaperModeIdle);
}

TEST_F(PaperPerspective, HoverCursors) {
  Direction d = Rectangle(10, 10);
  d.AddCalibration("A", true, false);
  d.SetCalibrationState("A", true);
  struct Case {
    TPoint At;
    TCursor Cursor;
  } cases[] = {{{105, 305}, crHSplit}, {{150, 445}, crDrag}, {{150, 375}, crDrag}, {{150, 379}, crHSplit}};
  for (const Case& c : cases) {
    Screen().SetCursor(crDefault);
    d.OnMouseMove(nullptr, {}, c.At.X, c.At.Y);
    EXPECT_EQ(Screen().Cursor(), c.Cursor) << c.At.X << "," << c.At.Y;
  }
  Screen().SetCursor(crDefault);
}

TEST_F(PaperPerspective, CalibrationLinesRoundTripInWidthUnits) {
  Direction d = Rectangle();
  TZQCalibrationObject* a = d.AddCalibration("A", true, false);
  d.SetCalibrationState("A", true);
  d.OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 150, 379);
  d.OnMouseMove(nullptr, {}, 150, 390);
  d.OnMouseUp(nullptr, TMouseButton::mbLeft, {}, 150, 390);
  ASSERT_DOUBLE_EQ(a->DistanceTop(), 15.0);

  const IZQDataPtr top = a->SaveTopLine(), bottom = a->SaveBottomLine();
  const std::string names[] = {"X0Virtual", "Y0Virtual", "X1Virtual", "Y1Virtual"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(top->GetName(i), names[i]);
  // Width units on both axes: 640 pixels are 16384; (100, 390) and (200, 390).
  EXPECT_EQ(top->ReadInteger("X0Virtual", 0), 2560);
  EXPECT_EQ(top->ReadInteger("Y0Virtual", 0), 9984);
  EXPECT_EQ(top->ReadInteger("X1Virtual", 0), 5120);
  EXPECT_EQ(bottom->ReadInteger("Y1Virtual", 0), 9216);
  TZQCalibrationObject* b = d.AddCalibration("B", true, false);
  b->LoadAsPoly(top, bottom);
  EXPECT_DOUBLE_EQ(b->PercentA(), 0.5);
  EXPECT_DOUBLE_EQ(b->PercentB(), 0.5);
  EXPECT_NEAR(b->DistanceTop(), 15.0, 1e-4);

  a->SetPercentA(0.25);
  a->SetPercentB(0.375);
  const IZQDataPtr centre = a->SaveCenterLine();
  // (100, 337.5) rounds to 338, halves to even.
  EXPECT_EQ(centre->ReadInteger("Y0Virtual", 0), 8653);
  TZQCalibrationObject* c = d.AddCalibration("C", true, false);
  c->LoadAsCenterLine(centre);
  EXPECT_NEAR(c->PercentA(), 0.25, 0.005);
  EXPECT_NEAR(c->PercentB(), 0.375, 0.005);
  EXPECT_EQ(c->DistanceTop(), 2.0);
}

class PerspectiveDraw : public PaperDeviceTest {
 protected:
  // 40 x 40 between (10, 10) and (50, 50); strips 2 pixels thick.
  Direction Square() { return Direction(&owner, &paper, 10, 10, 50, 10, 10, 50, 50, 50, 2, 2, false); }
};

TEST_F(PerspectiveDraw, AreaStripsPeakAndABandInTheirColours) {
  for (bool stencil : {true, false}) {
    VideoFeatures.StencilSupported = stencil;
    TZQDirectX& d = Device();
    Direction dir = Square();
    ASSERT_TRUE(dir.Valid());
    dir.AddCalibration("A", true, false);
    dir.Draw(&d, {0, 0, 64, 64}, false);
    const char* what = stencil ? "stencil" : "plain";
    ExpectBlend(At(d, 30, 20), 0x6000C800u, what);  // between the strips
    ExpectBlend(At(d, 30, 11), 0x80FF0000u, what);  // bottom strip
    ExpectBlend(At(d, 30, 49), 0x80FF0000u, what);  // top strip
    ExpectBlend(At(d, 30, 53), 0x6000C800u, what);  // peak
    EXPECT_EQ(At(d, 30, 30), 0xFF00C800u) << what;  // a new band: green
    EXPECT_EQ(At(d, 5, 30), kPaperClear) << what;
    uint32_t blend = 1;
    d.D3DDevice()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, 0u);
  }
}

TEST_F(PerspectiveDraw, TheStencilKeepsTheFillFromUnderEnabledBands) {
  for (bool stencil : {true, false}) {
    VideoFeatures.StencilSupported = stencil;
    TZQDirectX& d = Device();
    Direction dir = Square();
    dir.AddCalibration("A", true, false);
    dir.SetCalibrationState("A", true);
    dir.Draw(&d, {0, 0, 64, 64}, false);
    uint32_t underFill = kPaperClear;
    if (!stencil) underFill = At(d, 30, 20);
    ExpectBlend(At(d, 30, 30), 0x64C80000u, stencil ? "stencil" : "plain", underFill);
  }
}

TEST_F(PerspectiveDraw, InvalidShapesAreRedAndStartLinesAloneDrawNothing) {
  TZQDirectX& d = Device();
  Direction shallow(&owner, &paper, 10, 10, 50, 10, 10, 20, 50, 20, 2, 2, false);
  ASSERT_FALSE(shallow.Valid());
  shallow.Draw(&d, {0, 0, 64, 64}, false);
  ExpectBlend(At(d, 30, 15), 0x80FF0000u, "invalid");
  d.ClearTarget(kPaperClear);
  Direction start(&owner, &paper, 10, 10, 50, 10, false);
  start.Draw(&d, {0, 0, 64, 64}, true);
  EXPECT_EQ(Count(d, kPaperClear), 64 * 64);
}

TEST_F(PaperPerspective, PaperAddsDirectionsFromCornersAndData) {
  TZQPaperPerspctivedDirection* d =
      paper.AddPersDirection(100, 300, 200, 300, 100, 450, 200, 450, 5, 9, false);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(paper.Selected(), d);
  EXPECT_EQ(d->TopLineWidth(), 9);
  TZQPaperPerspctivedDirection* loaded = paper.AddPersDirection(d->SaveToZQData());
  EXPECT_EQ(loaded->GetPointList(false), d->GetPointList(false));
  EXPECT_EQ(paper.ObjectCount(), 2);
  EXPECT_EQ(paper.GetObjectCountByClass(PaperClassOf<TZQPaperPerspctivedDirection>()), 2);
}

}  // namespace
}  // namespace duzudora::test

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;
using Part = TZQPersDirSelectedPart;
using Calibrator = TZQPaperPerspctiveCalibrator;

class PaperCalibrator : public ::testing::Test {
 protected:
  // The 100 x 150 rectangle (an up calibration) with the given tips.
  Calibrator Rectangle(TPoint ATipA, TPoint ATipB) {
    return Calibrator(&owner, &paper, 100, 300, 200, 300, 100, 450, 200, 450, ATipA, ATipB, false);
  }

  FakeOwnerControl owner{640, 480};
  TZQVirtualPaper paper{&owner, TZQVirtualPaperMode::pmCalibrator, false};
};

TEST_F(PaperCalibrator, StartLineOnlyStandsUpAndIsNoUpCalibration) {
  Calibrator c(&owner, &paper, 100, 300, 200, 300, false);
  EXPECT_EQ(c.ObjectType(), TZQVirtualPaperMode::pmCalibrator);
  EXPECT_FALSE(c.IsUpCalibration());
  EXPECT_EQ(c.HeightVecA(), (D3DXVECTOR2{0, -100}));
  EXPECT_EQ(c.HeightVecAEnd(), (D3DXVECTOR2{100, 200}));
  EXPECT_TRUE(c.ArrowVisible());
  EXPECT_FALSE(c.IsSelected(150, 300));
  c.SetFirstEndPoint(200, 300);
  EXPECT_EQ(c.PointCount(), 4);
}

TEST_F(PaperCalibrator, UpCalibrationNeedsEveryCornerWithin85To95Degrees) {
  struct Case {
    Points Corners;  // StartLineA, StartLineB, EndLineB, EndLineA
    bool Up;
  } cases[] = {
      {{{100, 300}, {200, 300}, {200, 450}, {100, 450}}, true},
      // A parallelogram of 86 and 94 degrees.
      {{{100, 300}, {200, 300}, {210, 443}, {110, 443}}, true},
      // Side B leans 6 degrees: 96 at one end.
      {{{100, 300}, {200, 300}, {215, 443}, {100, 443}}, false},
      // The rectangle the other way round measures 270 degrees.
      {{{200, 300}, {100, 300}, {100, 450}, {200, 450}}, false},
  };
  for (const Case& k : cases) {
    const Points& p = k.Corners;
    Calibrator c(&owner, &paper, p[0].X, p[0].Y, p[1].X, p[1].Y, p[3].X, p[3].Y, p[2].X, p[2].Y, {0, 0},
                 {0, 0}, false);
    EXPECT_EQ(c.IsUpCalibration(), k.Up) << p[2].X;
    // Vector B stands on EndLineA for an up calibration, else on EndLineB.
    EXPECT_EQ(c.HeightVecBStartVirtual(), k.Up ? c.EndLineA() : c.EndLineB()) << p[2].X;
    EXPECT_EQ(c.HeightVecAStartVirtual(), c.StartLineA());
  }
}

TEST_F(PaperCalibrator, TipBOfAnUpCalibrationComesBackThroughItsVirtualForm) {
  Calibrator c = Rectangle({100, 200}, {130, 340});
  ASSERT_TRUE(c.IsUpCalibration());
  EXPECT_EQ(c.HeightVecB(), (D3DXVECTOR2{30, -110}));
  EXPECT_EQ(c.HeightVecBEnd(), (D3DXVECTOR2{130, 340}));
  const TPoint sa = c.StartLineA(), sb = c.StartLineB(), eb = c.EndLineB(), ea = c.EndLineA();
  Calibrator back(&owner, &paper, sa.X, sa.Y, sb.X, sb.Y, ea.X, ea.Y, eb.X, eb.Y, c.HeightVecAEndVirtual(),
                  c.HeightVecBEndVirtual(), true);
  EXPECT_EQ(back.GetPointList(false), c.GetPointList(false));
  EXPECT_EQ(back.HeightVecAEndVirtual(), c.HeightVecAEndVirtual());
  EXPECT_EQ(back.HeightVecBEndVirtual(), c.HeightVecBEndVirtual());
  EXPECT_EQ(back.HeightVecBEnd(), (D3DXVECTOR2{130, 340}));
}

TEST_F(PaperCalibrator, AspectChangesMoveTipsWithTheirBases) {
  Calibrator* c =
      paper.AddPersCalibrator(100, 300, 200, 300, 100, 450, 200, 450, {100, 200}, {130, 340}, false);
  ASSERT_EQ(paper.Selected(), c);
  ASSERT_TRUE(c->IsUpCalibration());
  paper.SetImageAspect(0.5);
  // Y scaled by 480 / (640 x 0.5) = 1.5.
  EXPECT_EQ(c->GetIntPointByIndex(3), (TPoint{100, 675}));
  EXPECT_EQ(c->HeightVecAEnd(), (D3DXVECTOR2{100, 300}));
  EXPECT_EQ(c->HeightVecBEnd(), (D3DXVECTOR2{130, 510}));
}

TEST_F(PaperCalibrator, ATipPressStartsOnlyTheHeightDrag) {
  // Tip A lies inside the box of corner StartLineA.
  Calibrator c = Rectangle({100, 292}, {130, 340});
  c.OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 100, 292);
  EXPECT_EQ(c.SelectedHeight(), TCalibSelectType::cstHeightA);
  EXPECT_EQ(c.SelectedPart(), Part::spNone);
  EXPECT_EQ(c.Mode(), kPaperModeIdle);
  // Closer than 5 pixels to the base: the vector stays.
  c.OnMouseMove(nullptr, {}, 103, 297);
  EXPECT_EQ(c.HeightVecAEnd(), (D3DXVECTOR2{100, 292}));
  c.OnMouseMove(nullptr, {}, 120, 250);
  EXPECT_EQ(c.HeightVecAEnd(), (D3DXVECTOR2{120, 250}));
  EXPECT_EQ(c.GetIntPointByIndex(0), (TPoint{100, 300}));
  c.OnMouseUp(nullptr, TMouseButton::mbLeft, {}, 120, 250);
  EXPECT_EQ(c.SelectedHeight(), TCalibSelectType::cstNone);

  // Tip B of the up calibration stands on EndLineA (100, 450).
  c.OnMouseDown(nullptr, TMouseButton::mbRight, {}, 129, 341);
  EXPECT_EQ(c.SelectedHeight(), TCalibSelectType::cstHeightB);
  c.OnMouseMove(nullptr, {}, 100, 400);
  EXPECT_EQ(c.HeightVecB(), (D3DXVECTOR2{0, -50}));
  c.OnMouseUp(nullptr, TMouseButton::mbRight, {}, 100, 400);

  // Elsewhere the direction's corner drag runs and the shape is tested again.
  c.OnMouseDown(nullptr, TMouseButton::mbLeft, {}, 200, 450);
  EXPECT_EQ(c.SelectedPart(), Part::spEndPointB);
  c.OnMouseMove(nullptr, {}, 230, 450);
  EXPECT_FALSE(c.IsUpCalibration());
  EXPECT_EQ(c.HeightVecBEnd(), (D3DXVECTOR2{230, 400}));
}

class CalibratorDraw : public PaperDeviceTest {};

TEST_F(CalibratorDraw, HeightVectorsAxisArrowsAndTips) {
  for (bool arrows : {true, false}) {
    TZQDirectX& d = Device();
    // Not an up calibration: tip B stands on EndLineB (40, 60).
    Calibrator c(&owner, &paper, 8, 30, 40, 30, 8, 60, 44, 60, {8, 4}, {56, 40}, false);
    ASSERT_FALSE(c.IsUpCalibration());
    ASSERT_TRUE(c.Valid());
    c.SetArrowVisible(arrows);
    std::vector<std::string> calls;
    c.OnStartRender = [&](TObject* S) { calls.push_back(S == &c ? "start" : "?"); };
    c.OnEndRender = [&](TObject* S) { calls.push_back(S == &c ? "end" : "?"); };
    c.Draw(&d, {0, 0, 64, 64}, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "end"}));
    const char* what = arrows ? "arrows" : "no arrows";
    ExpectBlend(At(d, 8, 15), arrows ? 0xFFFFFF00u : 0x20FFFF00u, what);  // height vector A
    EXPECT_EQ(At(d, 8, 4), 0xFF0000FFu) << what;                          // tip A
    EXPECT_EQ(At(d, 56, 40), 0xFF0000FFu) << what;                        // tip B
    ExpectBlend(At(d, 20, 45), 0x6000C800u, what);                        // the area
    const uint32_t axis = At(d, 24, 31);
    if (arrows)
      EXPECT_TRUE(axis == 0xFF00C800u || axis == 0xFF00FF00u) << std::hex << axis;
    else
      ExpectBlend(axis, 0x6000C800u, what);
  }
}

TEST_F(CalibratorDraw, NothingWithoutTheEndLine) {
  TZQDirectX& d = Device();
  Calibrator c(&owner, &paper, 8, 60, 40, 60, false);
  int calls = 0;
  c.OnStartRender = [&](TObject*) { ++calls; };
  c.Draw(&d, {0, 0, 64, 64}, true);
  EXPECT_EQ(Count(d, kPaperClear), 64 * 64);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace duzudora::test
