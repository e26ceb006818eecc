/*
 * Checks an arrow that runs from a start point and has two arms mirrored about it: geometry, mouse
 * handling and drawing. The tests build the object directly from a start, a length and angles in
 * degrees, apart from the one on the paper's add operations. Angles turn counterclockwise on the
 * screen, so 90 degrees means a smaller Y, while vectors and mouse points have Y growing
 * downwards. In the mouse tests a press picks the part and the mode, moves act on that choice, and
 * a release goes back to idle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_line.h"
#include "tests/duzudora/paper/paper_constants.h"
#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;
using Mode = TZQVirtualPaperMode;
using Dir = TZQSelectedDir;

double Length(const D3DXVECTOR2& V) { return std::hypot(double(V.x), double(V.y)); }

// The angle between two vectors in degrees, 0 .. 180.
double Between(const D3DXVECTOR2& A, const D3DXVECTOR2& B) {
  // Neither vector may be zero: 0 / 0 gives NaN, which fails EXPECT_NEAR. The result has no sign,
  // so it cannot tell one side of the main arrow from the other.
  return std::acos((double(A.x) * B.x + double(A.y) * B.y) / (Length(A) * Length(B))) * 180 / M_PI;
}

class PaperThresholdDirection : public ::testing::Test {
 protected:
  // Declared before the paper, which takes its address: members are built in this order and
  // destroyed in reverse.
  FakeOwnerControl owner{640, 480};
  TZQVirtualPaper paper{&owner, Mode::pmThresholdedDirection, false};
};

TEST_F(PaperThresholdDirection, WidthsFollowTheLengthUpToTheirCaps) {
  struct Case {
    int32_t Length;
    float Main, Treshold;
  } cases[] = {{180, 13, 10}, {60, 5, 4}, {120, 10, 8}};
  // Lengths 60 and 120 fit a twelfth and a fifteenth of the length (5 and 4, 10 and 8). At 180
  // that would be 15 and 12, so 13 and 10 show the caps.
  for (const Case& c : cases) {
    TZQPaperThresholdDirection d(&owner, &paper, 300, 200, c.Length, 0, 0, false);
    EXPECT_FLOAT_EQ(d.MainWidth(), c.Main) << c.Length;
    EXPECT_FLOAT_EQ(d.TresholdWidth(), c.Treshold) << c.Length;
  }
}

TEST_F(PaperThresholdDirection, AnglesInDegreesWithTheirReadBack) {
  struct Case {
    double Degrees;
    TPoint End;
  } cases[] = {{0, {400, 200}}, {90, {300, 100}}, {180, {200, 200}}, {270, {300, 300}}, {45, {371, 129}}};
  // At 45 degrees the end is 100 * 0.707 = 70.7 right of and above the start, which rounds to
  // (371, 129). The arms are 80 long, four fifths of the main arrow.
  for (const Case& c : cases) {
    TZQPaperThresholdDirection d(&owner, &paper, 300, 200, 100, c.Degrees, 30, true);
    EXPECT_EQ(d.GetIntPointByIndex(1), c.End) << c.Degrees;
    EXPECT_NEAR(d.DirectionInDegress(), c.Degrees, 1e-3) << c.Degrees;
    EXPECT_NEAR(d.DirectionTresholdInDegress(), 30, 1e-3) << c.Degrees;
    EXPECT_NEAR(Length(d.TresholdDirA()), 80, 1e-3);
    EXPECT_NEAR(Length(d.TresholdDirB()), 80, 1e-3);
    EXPECT_NEAR(Between(d.Dir(), d.TresholdDirB()), 30, 1e-3);
  }
  // Rounding does not wrap: 359.6 reads as 360, not 0.
  EXPECT_EQ(DegreesLabel(359.6), "360\xC2\xB0");
  EXPECT_EQ(DegreesLabel(12.4), "12\xC2\xB0");
}

TEST_F(PaperThresholdDirection, DragsTurnTheArmsAndKeepThemSymmetric) {
  TZQPaperThresholdDirection d(&owner, &paper, 300, 200, 100, 0, 30, true);
  // Arm A points down-right on the screen at 30 degrees: grab it and pull
  // it past 90 degrees from the main arrow.
  const D3DXVECTOR2 a = d.TresholdDirA();
  ASSERT_GT(a.y, 0);
  const TPoint onA{300 + int32_t(a.x / 2), 200 + int32_t(a.y / 2)};
  d.OnMouseDown(nullptr, mbLeft, {}, onA.X, onA.Y);
  ASSERT_EQ(d.SelectedDir(), Dir::sdTreshA);
  ASSERT_EQ(d.Mode(), kPaperModeDragDirection);
  // From the start this is (-50, 10), about 169 degrees off the main arrow, so the arm stops at
  // its limit of 90.
  d.OnMouseMove(nullptr, {}, 250, 210);
  EXPECT_NEAR(d.DirectionTresholdInDegress(), 90, 1e-3);
  EXPECT_NEAR(Between(d.Dir(), d.TresholdDirB()), 90, 1e-3);
  // Within 90 degrees the arm follows and B mirrors it.
  d.OnMouseMove(nullptr, {}, 400, 300);
  EXPECT_NEAR(d.DirectionTresholdInDegress(), 45, 1e-2);
  EXPECT_NEAR(Between(d.Dir(), d.TresholdDirB()), 45, 1e-2);
  EXPECT_NEAR(Length(d.TresholdDirA()), 80, 1e-2);
  d.OnMouseUp(nullptr, mbLeft, {}, 0, 0);
  EXPECT_EQ(d.Mode(), kPaperModeIdle);

  // The main arrow turned to point down: the arms turn with it.
  d.OnMouseDown(nullptr, mbLeft, {}, 380, 201);
  ASSERT_EQ(d.SelectedDir(), Dir::sdMain);
  // The mouse is only 60 pixels from the start, yet the end lands 100 below it: a turn takes the
  // direction from the mouse and keeps the length.
  d.OnMouseMove(nullptr, {}, 300, 260);
  EXPECT_EQ(d.GetIntPointByIndex(1), (TPoint{300, 300}));
  EXPECT_NEAR(d.DirectionInDegress(), 270, 1e-3);
  EXPECT_NEAR(Between(d.Dir(), d.TresholdDirA()), Between(d.Dir(), d.TresholdDirB()), 1e-2);
  EXPECT_NEAR(Between(d.Dir(), d.TresholdDirA()), 45, 0.5);
}

TEST_F(PaperThresholdDirection, APressOnTheStartMovesAndElsewhereTurns) {
  TZQPaperThresholdDirection d(&owner, &paper, 300, 200, 100, 0, 0, false);
  struct Case {
    TPoint Press;
    TMouseButton Button;
    int32_t Mode;
  } cases[] = {{{305, 202}, mbLeft, kPaperModeDragObject},
               {{305, 202}, mbRight, kPaperModeDragObject},
               {{350, 202}, mbLeft, kPaperModeDragDirection},
               {{350, 202}, mbRight, kPaperModeIdle},
               {{350, 250}, mbLeft, kPaperModeIdle}};
  for (const Case& c : cases) {
    // A press that hits nothing must be seen to leave the object idle, so the mode of the case
    // before is reset first.
    d.SetMode(kPaperModeIdle);
    d.OnMouseDown(nullptr, c.Button, {}, c.Press.X, c.Press.Y);
    EXPECT_EQ(d.Mode(), c.Mode) << c.Press.X << "," << c.Press.Y;
  }
  d.SetMode(kPaperModeIdle);
  d.OnMouseDown(nullptr, mbLeft, {}, 305, 202);
  // The object moves by the mouse's own step of (10, 10) from the press; the start does not jump
  // to the mouse.
  d.OnMouseMove(nullptr, {}, 315, 212);
  EXPECT_EQ(d.GetPointList(false), (Points{{310, 210}, {410, 210}}));
}

TEST_F(PaperThresholdDirection, TheAddOperationsMakeTheDefaults) {
  TZQPaperThresholdDirection* plain = paper.AddThresholdedDirection(100, 100, 60);
  TZQPaperThresholdDirection* full = paper.AddThresholdedDirection(100, 100, 60, 90, 20, true);
  ASSERT_EQ(paper.ObjectCount(), 2);
  EXPECT_EQ(paper.Selected(), full);
  EXPECT_EQ(plain->ObjectType(), Mode::pmThresholdedDirection);
  EXPECT_FALSE(plain->ShowTreshold());
  EXPECT_EQ(plain->GetIntPointByIndex(1), (TPoint{160, 100}));
  EXPECT_TRUE(full->ShowTreshold());
  EXPECT_EQ(full->GetIntPointByIndex(1), (TPoint{100, 40}));
}

class PaperThresholdDirectionDraw : public PaperDeviceTest {};

TEST_F(PaperThresholdDirectionDraw, ArrowsAndTheStartSquare) {
  TZQDirectX& d = Device();
  // An arm angle of 90 puts the arms on the column x = 10, so the probes 17 pixels above and below
  // the start hit one each. The main arrow is longer than the 64 pixel area and runs out of it.
  TZQPaperThresholdDirection dir(&owner, &paper, 10, 32, 100, 0, 90, true);
  dir.Draw(&d, {0, 0, 64, 64}, false);
  // The opaque blue start square.
  EXPECT_EQ(At(d, 9, 31), 0xFF0000FFu);
  // The main arrow runs right in red; the arms up and down in blue.
  const uint32_t main = At(d, 40, 32), up = At(d, 10, 15), down = At(d, 10, 49);
  EXPECT_GT((main >> 16) & 0xFF, 100u) << std::hex << main;
  EXPECT_LT(main & 0xFF, 0x40u) << std::hex << main;
  for (uint32_t arm : {up, down}) {
    EXPECT_GT(arm & 0xFF, 0x60u) << std::hex << arm;
    EXPECT_LT((arm >> 16) & 0xFF, 0x20u) << std::hex << arm;
  }
  EXPECT_EQ(At(d, 40, 10), kClear);
}

}  // namespace
}  // namespace duzudora::test
