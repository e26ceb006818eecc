// The perspective direction, its calibration bands and the calibrator: shapes and their geometry.
#include <gtest/gtest.h>

#include <utility>

#include "tests/duzudora/paper/paper_perspective_fixture.h"

namespace duzudora::test {
namespace {

// Checks the geometry of directions, calibration bands and calibrators without drawing. Most tests
// build a shape from pixel corners on a 640 x 480 owner and read back its ring, validity, peak,
// strips or height vectors. Screen y grows downwards, so an end line below the start line has the
// larger y. A corner list runs StartLineA, StartLineB, EndLineB, EndLineA, while constructors take
// EndLineA before EndLineB; several tests swap the last two for that reason.
TEST_F(PaperPerspective, FirstEndPointMakesARectangleAlongTheNormal) {
  // As the mouse creates it: both start corners at the press.
  Direction d(&owner, &paper, 100, 300, 100, 300, false);
  EXPECT_FALSE(d.HasEndLine());
  EXPECT_FALSE(d.Valid());
  EXPECT_TRUE(d.GetTopCounterPolygon().empty());
  EXPECT_FALSE(d.IsSelected(100, 300));
  d.SetFirstEndPoint(100, 300);  // no start line yet: nothing to stand on
  EXPECT_EQ(d.PointCount(), 2);

  // StartLineB moves to the mouse and StartLineA stays at the press. The end line is then built
  // 150 pixels away along the normal, which for a line running right points down the screen.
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
  // An eighth of the depth counts once it passes 15 pixels: depth 40 would give 5 and is raised to
  // 15, 150 gives 18.75 and 400 gives 50.
  for (const auto& [depth, beyond] : {std::pair{40, 15.0f}, {150, 18.75f}, {400, 50.0f}}) {
    Direction d(&owner, &paper, 100, 100, 200, 100, 100, 100 + depth, 200, 100 + depth, 2, 2, false);
    EXPECT_EQ(d.PeakPoint(), (D3DXVECTOR2{150, float(100 + depth) + beyond})) << depth;
    // Dir is half the way from the middle of the start line to the middle of the end line.
    EXPECT_EQ(d.Dir(), (D3DXVECTOR2{0, depth * 0.5f})) << depth;
  }
}

// The cases come in pairs of 15 and 16 pixels, for the start line, the end line and the depth in
// turn, so the limit itself is shown to be refused.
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
    // The constructor wants EndLineA before EndLineB, hence p[3] before p[2]; the ring check below
    // would catch a mix-up.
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
  // Strips grow inwards from their lines: 300 + 5 = 305 here, and 450 - 9 = 441 for the top one.
  EXPECT_EQ(pixels.GetBottomCounterPolygon(), (Points{{200, 300}, {100, 300}, {100, 305}, {200, 305}}));
  EXPECT_EQ(pixels.GetTopCounterPolygon(), (Points{{200, 450}, {200, 441}, {100, 441}, {100, 450}}));
  // 1024 and 512 of 16384 on a 640-pixel owner.
  Direction virtuals(&owner, &paper, 0, 0, 4096, 0, 0, 4096, 4096, 4096, 1024, 512, true);
  EXPECT_EQ(virtuals.BottomLineWidth(), 40);
  EXPECT_EQ(virtuals.TopLineWidth(), 20);

  // The setters take virtual units even on a shape built from pixels, while the getters answer in
  // pixels: 1024 x 640 / 16384 = 40.
  pixels.SetTopLineWidth(1024);
  EXPECT_EQ(pixels.TopLineWidth(), 40);
  pixels.SetBottomLineWidth(256);
  EXPECT_EQ(pixels.BottomLineWidth(), 10);
}

TEST_F(PaperPerspective, CalibrationsAreNamedOnceAndStartDisabled) {
  Direction d = Rectangle();
  TZQCalibrationObject* a = d.AddCalibration("A", true, false);
  EXPECT_FALSE(a->Enabled());
  EXPECT_TRUE(a->Visible());
  EXPECT_EQ(a->PercentA(), 0.5);
  EXPECT_EQ(a->DistanceTop(), 2.0);
  // A second add under the same name returns the existing band and drops the new flags, so it can
  // still be resized and still hides its name.
  EXPECT_EQ(d.AddCalibration("A", false, true), a);
  EXPECT_TRUE(a->CanResize());
  EXPECT_FALSE(a->ShowName());
  EXPECT_EQ(d.GetCalibrationObject("B"), nullptr);
  // Switching an unknown name does nothing, and it must not create the band or fail.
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
  // The top edge is at y 377. A point 2 pixels outside it still grabs the edge, while the centre
  // at 375 moves the whole band.
  EXPECT_TRUE(a->SetMouseCursor(150, 379, cursor));
  EXPECT_EQ(cursor, crHSplit);
}

TEST_F(PaperPerspective, BandsOfParallelLinesRunAlongTheStartLine) {
  Direction d = Rectangle();
  TZQCalibrationObject* a = d.AddCalibration("A", true, false);
  D3DXVECTOR2 ca, cb;
  // Half of the 150-pixel sides puts the centre at y 375, with the default 2 pixels on either
  // side. Points 0 and 3 form one long edge, 1 and 2 the other.
  EXPECT_EQ(a->GetPolygon(&ca, &cb), (TCounterPolygonDouble{{100, 377}, {100, 373}, {200, 373}, {200, 377}}));
  EXPECT_EQ(ca, (D3DXVECTOR2{100, 375}));
  EXPECT_EQ(cb, (D3DXVECTOR2{200, 375}));
  EXPECT_TRUE(a->CheckBand());

  // With a vanishing point the edges run to it.
  Direction wedge(&owner, &paper, 100, 300, 300, 300, 150, 100, 250, 150, 2, 2, false);
  D3DXVECTOR2 v;
  // The start line lies at y 300 and the end line climbs from (150, 100) to (250, 150), so the two
  // meet at (550, 300).
  ASSERT_TRUE(wedge.VanishingPoint(v));
  const TCounterPolygonDouble band = wedge.AddCalibration("W", true, false)->GetPolygon();
  for (const auto& [p, q] : {std::pair{band[0], band[3]}, {band[1], band[2]}}) {
    const double cross =
        (double(q.x) - p.x) * (double(v.y) - p.y) - (double(q.y) - p.y) * (double(v.x) - p.x);
    // The cross product divided by the edge's length is the distance in pixels from the vanishing
    // point to the line through that edge. Undivided, the tolerance would depend on how long the
    // edge is.
    EXPECT_NEAR(cross / VectorDistance(p, q), 0.0, 0.05);
  }
}

TEST_F(PaperPerspective, FractionsAtTheSideEndsAreRefused) {
  Direction d = Rectangle();
  TZQCalibrationObject* a = d.AddCalibration("A", true, false);
  // At 0 or 1 the band would fall on the start or end line itself. Such a value is ignored, not
  // clamped, so the old fraction stays.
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

TEST_F(PaperPerspective, PaperAddsDirectionsFromCornersAndData) {
  TZQPaperPerspctivedDirection* d =
      paper.AddPersDirection(100, 300, 200, 300, 100, 450, 200, 450, 5, 9, false);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(paper.Selected(), d);
  EXPECT_EQ(d->TopLineWidth(), 9);
  // Loading adds a second direction and leaves the first in place; d is read again afterwards, so
  // its pointer has to outlive the second add.
  TZQPaperPerspctivedDirection* loaded = paper.AddPersDirection(d->SaveToZQData());
  EXPECT_EQ(loaded->GetPointList(false), d->GetPointList(false));
  EXPECT_EQ(paper.ObjectCount(), 2);
  EXPECT_EQ(paper.GetObjectCountByClass(PaperClassOf<TZQPaperPerspctivedDirection>()), 2);
}

TEST_F(PaperCalibrator, StartLineOnlyStandsUpAndIsNoUpCalibration) {
  Calibrator c(&owner, &paper, 100, 300, 200, 300, false);
  EXPECT_EQ(c.ObjectType(), TZQVirtualPaperMode::pmCalibrator);
  EXPECT_FALSE(c.IsUpCalibration());
  // With no tips given, vector A stands 100 pixels straight up from StartLineA: 300 - 100 = 200.
  EXPECT_EQ(c.HeightVecA(), (D3DXVECTOR2{0, -100}));
  EXPECT_EQ(c.HeightVecAEnd(), (D3DXVECTOR2{100, 200}));
  EXPECT_TRUE(c.ArrowVisible());
  // The point is on the start line, but without an end line there is no body to hit.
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
    // The tips play no part in the angle test, so zeros will do.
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
  // Vector B is the tip less its base EndLineA: (130, 340) - (100, 450) = (30, -110).
  EXPECT_EQ(c.HeightVecB(), (D3DXVECTOR2{30, -110}));
  EXPECT_EQ(c.HeightVecBEnd(), (D3DXVECTOR2{130, 340}));
  const TPoint sa = c.StartLineA(), sb = c.StartLineB(), eb = c.EndLineB(), ea = c.EndLineA();
  // The tips are passed as points, not as vectors from their bases. The coordinates are multiples
  // of 5 pixels, which are whole virtual units (5 x 25.6 = 128), so exact equality can be
  // expected.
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
  // Tip B is measured from EndLineA only while this holds, so it is settled before the aspect
  // changes.
  ASSERT_TRUE(c->IsUpCalibration());
  paper.SetImageAspect(0.5);
  // Y scaled by 480 / (640 x 0.5) = 1.5.
  EXPECT_EQ(c->GetIntPointByIndex(3), (TPoint{100, 675}));
  EXPECT_EQ(c->HeightVecAEnd(), (D3DXVECTOR2{100, 300}));
  // Base and tip scale together: 450 becomes 675 and 340 becomes 510, so the vector grows from
  // -110 to -165 while x stays.
  EXPECT_EQ(c->HeightVecBEnd(), (D3DXVECTOR2{130, 510}));
}

}  // namespace
}  // namespace duzudora::test
