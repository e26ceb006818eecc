// Saving and loading the perspective direction and its calibration lines as ZQData.
#include <gtest/gtest.h>

#include <string>

#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/duzudora/paper/paper_perspective_fixture.h"

namespace duzudora::test {
namespace {

// Checks the saved forms of a direction: the shape as four corner entries, and a calibration band
// either as its top and bottom lines or as its centre line. Objects are saved, rebuilt from the
// data and compared with the source. Coordinates are stored as integers, 25.6 units to a pixel on
// the 640-pixel owner, so a band's fraction can come back slightly changed.
TEST_F(PaperPerspective, LayoutOrderAndShortLists) {
  Direction d = Rectangle();
  const IZQDataPtr saved = d.SaveToZQData();
  ASSERT_EQ(saved->GetCount(), 4);
  // Saved corners run round the ring, with EndLineB before EndLineA; the constructor takes
  // EndLineA first.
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
  // Fewer than four corners load as no points at all, while a fifth is ignored. The empty shape
  // must still take hit tests, mouse events and SetFirstEndPoint without reading a corner.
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

TEST_F(PaperPerspective, CalibrationLinesRoundTripInWidthUnits) {
  Direction d = Rectangle();
  TZQCalibrationObject* a = d.AddCalibration("A", true, false);
  d.SetCalibrationState("A", true);
  // The band's centre is at y 375, so dragging its edge to 390 makes the half width 15.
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
  // The bottom edge moved as well: 375 - 15 = 360, and 360 x 25.6 = 9216.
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
  // The stored line is at pixel 338, so A returns as about 38 / 150 = 0.253; the tolerance covers
  // that rounding.
  EXPECT_NEAR(c->PercentA(), 0.25, 0.005);
  EXPECT_NEAR(c->PercentB(), 0.375, 0.005);
  // A centre line holds no width, so the band keeps the default half width.
  EXPECT_EQ(c->DistanceTop(), 2.0);
}

}  // namespace
}  // namespace duzudora::test
