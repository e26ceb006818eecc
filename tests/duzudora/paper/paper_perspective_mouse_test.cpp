// Editing the perspective direction, its bands and the calibrator's heights with the mouse.
#include <gtest/gtest.h>

#include "duzudora/platform/vcl/forms.h"
#include "tests/duzudora/paper/paper_perspective_fixture.h"

namespace duzudora::test {
namespace {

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

}  // namespace
}  // namespace duzudora::test
