/*
 * Checks the height calibration that two upright bars of known length add to the ground rectangle.
 * Scenes drawn with a synthetic camera become CData nodes, Configure reads them, and the measured
 * heights, widths and projected points are compared with the camera's own geometry. Some failures
 * and skipped configurations are recognised by their diagnostics, so a LogCapture has to exist
 * before the Configure it observes. The later tests cover repeated configurations, change marks,
 * the calibration info tree and the way back through GetConfiguration.
 */
#include "main/lib/calib/calibrator3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "main/lib/base/exception.h"
#include "tests/main/lib/base/log_capture.h"
#include "tests/main/lib/calib/calib_test_values.h"
#include "tests/support/calib_configs.h"
#include "tests/support/calib_fixtures.h"

namespace zqlib {
namespace {

using calib_test::kHighs;
using testing_support::LogCapture;
using zqtest::Point2;
using zqtest::SyntheticCamera;

struct Bar {
  CPoint foot, head;
};

// One highInMeter holds for all bars; the bars themselves give only image positions. Their order
// matters, since the first is the one a repeated configuration is compared by.
struct Scene {
  std::array<CPoint, 4> p;
  double d01 = 7, d03 = 17;
  std::vector<Bar> bars;
  double highInMeter = 2.0;
};

CData SceneData(const Scene& s, bool withHighs = true) {
  std::vector<zqtest::BarEnds> bars;
  for (const Bar& b : s.bars) bars.push_back(zqtest::BarEnds{b.foot, b.head});
  CData node = zqtest::Calibrator3DConfigData(s.p, s.d01, s.d03, bars, s.highInMeter);
  // Find gives a negative index for an absent token, which the cast would turn into a huge one, so
  // this relies on the node holding kHighs.
  if (!withHighs) node.RemoveAt(static_cast<size_t>(node.Find(kHighs)));
  return node;
}

// A camera 5 m up, tilted 30 degrees; a 6 m x 10 m rectangle turned 25
// degrees on the ground, with 2 m bars on P0 and P2.
struct CameraScene {
  SyntheticCamera cam{5.0, 30.0, 9000.0};
  double turn = 25 * M_PI / 180;

  // Takes metres along the rectangle's sides to the camera's ground: a turn, then a shift that
  // puts P0 at (-2, 12). The calibrator answers in (u, v), the camera works in the result.
  Point2 World(double u, double v) const {
    return Point2{-2 + u * std::cos(turn) - v * std::sin(turn), 12 + u * std::sin(turn) + v * std::cos(turn)};
  }
  Point2 Image(double u, double v, double z = 0) const {
    const Point2 w = World(u, v);
    return cam.Project(w.x, w.y, z);
  }
  CPoint At(double u, double v, double z = 0) const {
    const Point2 p = Image(u, v, z);
    return CPoint{std::lround(p.x), std::lround(p.y)};
  }
  // barHeight changes only how tall the bars are drawn; the scene goes on stating 2 m. Make(0.001)
  // therefore gives bars that contradict the stated height.
  Scene Make(double barHeight = 2.0) const {
    Scene s{{At(0, 0), At(6, 0), At(6, 10), At(0, 10)}, 6, 10, {}, 2.0};
    s.bars = {Bar{At(0, 0), At(0, 0, barHeight)}, Bar{At(6, 10), At(6, 10, barHeight)}};
    return s;
  }
};

// Matches part of a line at diagnostic level, so callers can leave out any text around the
// message.
bool LoggedDiagnostic(const LogCapture& log, const std::string& text) {
  for (const auto& [level, line] : log.Lines())
    if (level == kLogDiagnostic && line.find(text) != std::string::npos) return true;
  return false;
}

TEST(Calibrator3D, MeasuresHeightsOfPolesAcrossTheRectangle) {
  LogCapture log;
  const CameraScene scene;
  CCalibrator3D c;
  c.Configure(SceneData(scene.Make()));
  ASSERT_TRUE(c.IsConfigured());
  // The poles stand away from the corners that carry the bars, and neither height is the
  // calibrated 2 m, so each result has to be interpolated.
  for (double u : {0.5, 3.0, 5.5}) {
    for (double v : {0.5, 5.0, 9.5}) {
      for (double h : {1.0, 1.8}) {
        const float got = c.Height(scene.At(u, v), scene.At(u, v, h));
        EXPECT_NEAR(got, h, 0.03 * h) << "at " << u << ", " << v;
      }
    }
  }
  // Foot and head at the same point must give exactly zero, without rounding residue.
  EXPECT_EQ(c.Height(scene.At(3, 5), scene.At(3, 5)), 0.0f);
}

TEST(Calibrator3D, ObjectBoxesAndRaisedPoints) {
  LogCapture log;
  const CameraScene scene;
  CCalibrator3D c;
  c.Configure(SceneData(scene.Make()));
  ASSERT_TRUE(c.IsConfigured());
  // Pixel boxes of an image 1024 wide: 16 virtual units per pixel.
  constexpr int32_t kSize = 1024;
  const auto pixel = [](const Point2& p) { return CPoint{std::lround(p.x / 16), std::lround(p.y / 16)}; };

  // A 1.8 m figure standing at (3, 5), drawn upright in the image.
  const CPoint foot = pixel(scene.Image(3, 5)), head = pixel(scene.Image(3, 5, 1.8));
  // The box takes its top from the head and its bottom from the foot, 10 pixels to each side of
  // the foot; any sideways lean of the head is dropped. Together with pixel rounding this explains
  // the wide 0.1 m tolerance.
  const CIntRect figure{foot.x - 10, head.y, foot.x + 10, foot.y};
  EXPECT_NEAR(c.ObjectHeight(figure, kSize), 1.8, 0.1);

  // A box on the ground spanning 1 m across the image at the horizon's direction:
  // the ground width between its lower corners.
  const Point2 g0 = scene.cam.Unproject(7000, 11000);
  // The second point is 1 m along the camera's own x axis, which is level in the image, so both
  // lower corners of the box can share a.y.
  const Point2 a = scene.cam.Project(g0.x, g0.y), b = scene.cam.Project(g0.x + 1, g0.y);
  const CIntRect ground{std::lround(a.x / 16), std::lround(a.y / 16) - 20, std::lround(b.x / 16),
                        std::lround(a.y / 16)};
  EXPECT_NEAR(c.ObjectWidth(ground, kSize), 1.0, 0.05);

  EXPECT_EQ(c.ObjectWidth(ground, 0), 0.0f);
  EXPECT_EQ(c.ObjectHeight(figure, 0), 0.0f);
  // A negative size converts as any other: the mirrored box of an image
  // -1024 wide has the same virtual corners, so the same ground width. (The
  // height orders the corners by their pixel y, which the mirror turns over.)
  const auto mirrored = [](const CIntRect& r) { return CIntRect{-r.right, -r.bottom, -r.left, -r.top}; };
  EXPECT_EQ(c.ObjectWidth(mirrored(ground), -kSize), c.ObjectWidth(ground, kSize));
  EXPECT_NE(c.ObjectHeight(mirrored(figure), -kSize), 0.0f);

  // Covers P0 on the ground, a raised point inside, the head of the bar on P2, and a height
  // between the two planes. The tolerance of 30 units is just under two pixels of the 1024 image.
  for (const auto& [u, v, z] :
       std::vector<std::array<float, 3>>{{0, 0, 0}, {3, 5, 1}, {6, 10, 2}, {1, 8, 1.5f}}) {
    CPoint out;
    c.WorldToImage3D(out, u, v, z);
    const Point2 want = scene.Image(u, v, z);
    EXPECT_NEAR(double(out.x), want.x, 30) << u << " " << v << " " << z;
    EXPECT_NEAR(double(out.y), want.y, 30) << u << " " << v << " " << z;
  }
}

TEST(Calibrator3D, HeightCalibrationFailures) {
  const CameraScene scene;
  struct Case {
    const char* name;
    Scene scene;
    const char* message;
  };
  Scene oneBar = scene.Make();
  oneBar.bars.pop_back();
  Scene tiny = scene.Make();
  tiny.highInMeter = 1e-7;
  // The bars are drawn 1 mm tall, so foot and head almost coincide. The segments can still be
  // read; it is the later z step that fails.
  Scene shortBars = scene.Make(0.001);
  std::vector<Case> cases = {
      {"one bar", oneBar, "CCalibrator3D: Cannot read calib segments"},
      {"no height", tiny, "CCalibrator3D: Cannot read calib segments"},
      {"short bars", shortBars, "CCalibrator3D: Cannot calib z"},
  };
  for (const Case& k : cases) {
    // A new capture for each case keeps a message logged by one from satisfying the next.
    LogCapture log;
    CCalibrator3D c;
    c.Configure(SceneData(k.scene));
    EXPECT_FALSE(c.IsConfigured()) << k.name;
    EXPECT_TRUE(LoggedDiagnostic(log, k.message)) << k.name;
    EXPECT_TRUE(LoggedDiagnostic(log, "Calibrator3D has been not configured.")) << k.name;
    EXPECT_EQ(c.Height(scene.At(3, 5), scene.At(3, 5, 1)), 0.0f) << k.name;
  }
}

TEST(Calibrator3D, CollinearBarsAreSeparated) {
  LogCapture log;
  // A trapezoid seen straight on, both bars drawn along the line P0-P2.
  Scene s{
      {CPoint{4000, 12000}, CPoint{12000, 12000}, CPoint{10000, 6000}, CPoint{6000, 6000}}, 8, 8, {}, 2.0};
  const CPoint p0 = s.p[0], p2 = s.p[2];
  // With P0 (4000, 12000) and P2 (10000, 6000) the heads fall at (5500, 10500) and (10750, 5250);
  // all four points satisfy x + y = 16000.
  s.bars = {Bar{p0, CPoint{p0.x + (p2.x - p0.x) / 4, p0.y + (p2.y - p0.y) / 4}},
            Bar{p2, CPoint{p2.x + (p2.x - p0.x) / 8, p2.y + (p2.y - p0.y) / 8}}};
  CCalibrator3D c;
  c.Configure(SceneData(s));
  EXPECT_TRUE(LoggedDiagnostic(log, "CCalibrator3D: Two segment are in one line: cheating is necessary."));
  ASSERT_EQ(c.HeightSegments().size(), 2u);
  // Both ends of the second segment move by 2 units in x, to 10002 and 10752, which takes it off
  // the common line without changing its direction. The first segment keeps its place.
  EXPECT_EQ(c.HeightSegments()[1].x1, int32_t(p2.x) + 2);
  EXPECT_EQ(c.HeightSegments()[1].x2, int32_t(p2.x + (p2.x - p0.x) / 8) + 2);
  EXPECT_EQ(c.HeightSegments()[0].x1, int32_t(p0.x));
}

TEST(Calibrator3D, RepeatedConfigurationIsSkipped) {
  const CameraScene scene;
  const Scene base = scene.Make();
  Scene secondBar = base;
  // A change confined to the second bar still counts as the same configuration, whereas the same
  // 300 units on the first bar do not.
  secondBar.bars[1].head.y -= 300;
  Scene firstBar = base;
  firstBar.bars[0].head.y -= 300;

  struct Case {
    const char* name;
    CData next;
    bool same;
  };
  const std::vector<Case> cases = {
      {"identical", SceneData(base), true},
      {"second bar only", SceneData(secondBar), true},
      {"first bar", SceneData(firstBar), false},
      {"no Highs", SceneData(base, false), false},
  };
  for (const Case& k : cases) {
    LogCapture log;
    CCalibrator3D c;
    c.Configure(SceneData(base));
    ASSERT_TRUE(c.IsConfigured());
    const float before = c.Height(scene.At(3, 5), scene.At(3, 5, 1.8));
    EXPECT_EQ(c.IsSameConfiguration(k.next), k.same) << k.name;
    c.Configure(k.next);
    EXPECT_EQ(LoggedDiagnostic(log, "Calibrator3D:  the same config as the previous"), k.same) << k.name;
    if (k.same) {
      // Exact equality, because a skipped configuration must leave the earlier calibration
      // untouched rather than compute it again.
      EXPECT_EQ(c.Height(scene.At(3, 5), scene.At(3, 5, 1.8)), before) << k.name;
    }
  }
  CCalibrator3D fresh;
  EXPECT_FALSE(fresh.IsSameConfiguration(CData()));

  // A first bar that is no node cannot be compared: the index error, and the
  // calibration in force stays as it was.
  LogCapture log;
  CCalibrator3D c;
  c.Configure(SceneData(base));
  ASSERT_TRUE(c.IsConfigured());
  const float before = c.Height(scene.At(3, 5), scene.At(3, 5, 1.8));
  CData broken = SceneData(base);
  CData highs;
  // The integer goes in first and so takes the place where the comparison expects the first bar's
  // node.
  highs.AddInt(0, 7);
  // The bar has to be copied out before the old kHighs is removed from the same tree in the next
  // step.
  highs.AddNode(0, CData(broken.GetNode(kHighs).GetNodeAt(1)));
  broken.RemoveAt(static_cast<size_t>(broken.Find(kHighs)));
  broken.AddNode(kHighs, std::move(highs));
  EXPECT_THROW(c.IsSameConfiguration(broken), CDataException);
  // The comparison throws before Configure has changed anything, which is why the old calibration
  // still answers below.
  EXPECT_THROW(c.Configure(broken), CDataException);
  EXPECT_TRUE(c.IsConfigured());
  EXPECT_EQ(c.Height(scene.At(3, 5), scene.At(3, 5, 1.8)), before);
}

// The items the calibrator reports or reads for the height are marked
// changed, so a copy of the changed items carries them.
TEST(Calibrator3D, SuccessAndHeightAreMarkedChanged) {
  LogCapture log;
  const CameraScene scene;
  CCalibrator3D c;
  EXPECT_FALSE(c.Info().success.IsChanged());
  CData out;
  c.GetCalibrationInfo(out);  // not configured: the flag is still written
  EXPECT_TRUE(c.Info().success.IsChanged());
  // The item is marked changed although its value is false: the mark records the write, not a new
  // value.
  EXPECT_FALSE(c.Info().success.Value());

  // Without "HighInMeter" in the data only reading the bars can mark it.
  const auto withoutHeight = [](CData data) {
    data.RemoveAt(static_cast<size_t>(data.Find(TokenId("HighInMeter"))));
    return data;
  };
  CCalibrator3D oneBar;
  Scene s = scene.Make();
  s.bars.pop_back();
  oneBar.Configure(withoutHeight(SceneData(s)));
  // Reading stops at the bar count, before the height is looked at, so nothing has marked it.
  EXPECT_FALSE(oneBar.Configuration().highInMeter.IsChanged());  // too few bars to read
  CCalibrator3D two;
  two.Configure(withoutHeight(SceneData(scene.Make())));
  ASSERT_TRUE(two.IsConfigured());
  EXPECT_TRUE(two.Configuration().highInMeter.IsChanged());
}

int Count(const CData& node, Token token) { return static_cast<int>(node.GetNode(token).GetCount()); }

TEST(Calibrator3D, CalibrationInfoTree) {
  LogCapture log;
  const CameraScene scene;
  struct Case {
    double d01, d03;
    double stepX, stepY;
    int nX, nY;
  };
  // The quad stays the same; only the stated lengths change the grid.
  for (const Case& k : std::vector<Case>{{7, 17, 1, 1, 8, 18}, {250, 7, 4, 1, 63, 8}}) {
    Scene s = scene.Make();
    s.d01 = k.d01;
    s.d03 = k.d03;
    CCalibrator3D c;
    c.Configure(SceneData(s));
    ASSERT_TRUE(c.IsConfigured());
    CData out;
    // An item put in beforehand shows that GetCalibrationInfo adds to the node it is given and
    // does not clear it.
    out.AddInt(TokenId("AbandonedObjects"), 42);
    c.GetCalibrationInfo(out);
    EXPECT_EQ(out.GetInt(TokenId("AbandonedObjects"), 0), 42);
    EXPECT_TRUE(out.GetElement(out.Find(TokenId("Success"))).value.GetBool());
    ASSERT_EQ(Count(out, 745), 1);  // "ValidAreas"
    const CData& grid = out.GetNode(TokenId("Grid"));
    EXPECT_EQ(grid.GetDouble(TokenId("DistanceXMeter"), 0), k.stepX);
    EXPECT_EQ(grid.GetDouble(TokenId("DistanceYMeter"), 0), k.stepY);
    for (Token plane : {526, 527}) {
      // The count of grid lines is the whole steps in the length plus one: 7 m at step 1 gives 8,
      // and 250 m at step 4 gives 62 + 1 = 63.
      EXPECT_EQ(Count(grid.GetNode(plane), 790), k.nX);
      EXPECT_EQ(Count(grid.GetNode(plane), 800), k.nY);
      EXPECT_EQ(Count(grid.GetNode(plane).GetNode(TokenId("AdditionalPoints")), 530), 4);
    }
    // The far corner of the ground plane is P2; that of the raised plane its bar's head.
    const CData& p2 = grid.GetNode(TokenId("Plane0"))
                          .GetNode(TokenId("AdditionalPoints"))
                          .GetNode(TokenId("Points"))
                          .GetNodeAt(2);
    EXPECT_NEAR(p2.GetInt(TokenId("X"), 0), double(s.p[2].x), 30);
    EXPECT_NEAR(p2.GetInt(TokenId("Y"), 0), double(s.p[2].y), 30);
    const CData& h2 = grid.GetNode(TokenId("Plane1"))
                          .GetNode(TokenId("AdditionalPoints"))
                          .GetNode(TokenId("Points"))
                          .GetNodeAt(2);
    EXPECT_NEAR(h2.GetInt(TokenId("X"), 0), double(s.bars[1].head.x), 30);
    EXPECT_NEAR(h2.GetInt(TokenId("Y"), 0), double(s.bars[1].head.y), 30);
    EXPECT_GE(out.FindNode(TokenId("Horizon")), 0);
  }

  CCalibrator3D unconfigured;
  CData out;
  out.AddInt(TokenId("AbandonedObjects"), 42);
  unconfigured.GetCalibrationInfo(out);
  // Only the item added above is left, so an unconfigured calibrator writes nothing into the
  // caller's node.
  EXPECT_EQ(out.GetCount(), 1u);
}

TEST(Calibrator3D, ConfigurationRoundTrip) {
  LogCapture log;
  const CameraScene scene;
  CCalibrator3D c;
  c.Configure(SceneData(scene.Make()));
  const CData written = c.GetConfiguration();
  EXPECT_LT(written.Find(TokenId("FixPointHelper")), 0);  // no empty "FixPointHelper"
  EXPECT_EQ(Count(written, kHighs), 2);

  // A stored grid survives configure -> GetConfiguration -> configure.
  c.FixPointHelper().ComputeAll();
  CData grid;
  // The points have to be computed before this, since the grid written here is what the next
  // calibrator is given to load.
  c.FixPointHelper().ToCData(grid);
  CData withGrid = SceneData(scene.Make());
  withGrid.AddNode(TokenId("FixPointHelper"), CData(grid));
  CCalibrator3D a;
  a.Configure(withGrid);
  ASSERT_TRUE(a.IsConfigured());
  const CData again = a.GetConfiguration();
  ASSERT_GE(again.FindNode(TokenId("FixPointHelper")), 0);
  CCalibrator3D b;
  b.Configure(again);
  ASSERT_TRUE(b.IsConfigured());
  // Loading a stored grid also switches its use on; no SetUseFixPoints call is needed after the
  // round trip.
  EXPECT_TRUE(b.UseFixPoints());
  EXPECT_EQ(b.FixPointHelper().ComputedCount(), a.FixPointHelper().ComputedCount());
}

}  // namespace
}  // namespace zqlib
