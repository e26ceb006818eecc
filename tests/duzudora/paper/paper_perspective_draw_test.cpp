// Drawing the perspective direction, its bands and the calibrator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duzudora/video/zq_video_features.h"
#include "tests/duzudora/paper/paper_draw_fixture.h"
#include "tests/duzudora/paper/paper_perspective_fixture.h"

namespace duzudora::test {
namespace {

// Draws directions and calibrators into a 64 x 64 target and reads single pixels back. Translucent
// parts are checked with ExpectBlend against an ARGB colour and what lies under it, opaque ones by
// their exact value. Sample points are picked so that one part alone decides the colour. Band
// tests run with and without stencil support, because that changes what lies under an enabled
// band.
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
    // The strips lie inside the square, at y 10 to 12 and 48 to 50, and the band covers 28 to 32
    // around the middle.
    ExpectBlend(At(d, 30, 11), 0x80FF0000u, what);  // bottom strip
    ExpectBlend(At(d, 30, 49), 0x80FF0000u, what);  // top strip
    // The peak is a triangle from the end line at y 50 to its tip at y 65, so y 53 is well inside
    // it.
    ExpectBlend(At(d, 30, 53), 0x6000C800u, what);  // peak
    EXPECT_EQ(At(d, 30, 30), 0xFF00C800u) << what;  // a new band: green
    EXPECT_EQ(At(d, 5, 30), kPaperClear) << what;
    uint32_t blend = 1;
    // Draw must leave blending switched off for whatever is drawn next.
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
    // Without a stencil the band blends over the green fill, so the expected base is read from a
    // filled pixel away from the band. With one, the base is the clear colour.
    if (!stencil) underFill = At(d, 30, 20);
    ExpectBlend(At(d, 30, 30), 0x64C80000u, stencil ? "stencil" : "plain", underFill);
  }
}

TEST_F(PerspectiveDraw, InvalidShapesAreRedAndStartLinesAloneDrawNothing) {
  TZQDirectX& d = Device();
  // A depth of 10 pixels is below the required minimum, so the body is red instead of green.
  Direction shallow(&owner, &paper, 10, 10, 50, 10, 10, 20, 50, 20, 2, 2, false);
  ASSERT_FALSE(shallow.Valid());
  shallow.Draw(&d, {0, 0, 64, 64}, false);
  ExpectBlend(At(d, 30, 15), 0x80FF0000u, "invalid");
  // The red shape is still in the target and would spoil the count of clear pixels below.
  d.ClearTarget(kPaperClear);
  Direction start(&owner, &paper, 10, 10, 50, 10, false);
  start.Draw(&d, {0, 0, 64, 64}, true);
  EXPECT_EQ(Count(d, kPaperClear), 64 * 64);
}

class CalibratorDraw : public PaperDeviceTest {};

TEST_F(CalibratorDraw, HeightVectorsAxisArrowsAndTips) {
  for (bool arrows : {true, false}) {
    TZQDirectX& d = Device();
    // Not an up calibration: tip B stands on EndLineB (40, 60).
    Calibrator c(&owner, &paper, 8, 30, 40, 30, 8, 60, 44, 60, {8, 4}, {56, 40}, false);
    // Side B runs from (40, 30) to (44, 60) and leans about 7.6 degrees, more than the 5 allowed,
    // so vector B starts at EndLineB.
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
    // This pixel is just below the middle of the start line; either of two greens is accepted for
    // the arrow.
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
  // Draw returns before the render events when there is no end line.
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace duzudora::test
