/*
 * Compares the 2D ground calibration with a homography built from the same four corner pairs and
 * with a synthetic camera. Each test turns a quad of image corners and two ground lengths into a
 * CData node, hands it to Configure and then checks the queries. Image positions are virtual units
 * on a scale of 16384 per image side; ground positions are metres, with x along P0-P1 and y along
 * P0-P3. Configure must come before the queries, and the later tests pin down what happens when it
 * refuses its data or runs while other threads are reading.
 */
#include "main/lib/calib/calibrator2d.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "tests/main/lib/base/log_capture.h"
#include "tests/main/lib/calib/calib_test_values.h"
#include "tests/support/calib_fixtures.h"

namespace zqlib {
namespace {

using calib_test::kMinStep;
using testing_support::CapturedLog;
using testing_support::LogCapture;
using zqtest::Homography;
using zqtest::Point2;
using zqtest::SyntheticCamera;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Corners P0 to P3 go round the quad, so P2 lies opposite P0. d01 is the ground length of P0-P1
// and d03 that of P0-P3, in metres; the other two sides need no lengths because the shape is a
// rectangle on the ground.
struct Quad {
  std::array<CPoint, 4> p;
  double d01 = 7, d03 = 17;
};

// The P0-P1 edge spans about 7500 units and the P3-P2 edge about 4600, so opposite edges converge
// in the image and a horizon exists.
const Quad kDefault{{CPoint{563, 8755}, CPoint{8090, 9421}, CPoint{10342, 4864}, CPoint{5734, 4659}}, 7, 17};
// Opposite edges parallel in the image both ways: 1 m per 1000 units.
const Quad kSquare{
    {CPoint{4000, 12000}, CPoint{12000, 12000}, CPoint{12000, 4000}, CPoint{4000, 4000}}, 8, 8};

// Fills a CCalibrator2DConfig and lets it write itself out, so the tests use the same tokens and
// layout as the config class. Corner coordinates are narrowed to int32_t. A grid, when given, is
// copied into the node and the caller's own stays usable.
CData ConfigData(const Quad& q, const CData* grid = nullptr) {
  CCalibrator2DConfig c;
  c.x0.Assign(int32_t(q.p[0].x));
  c.y0.Assign(int32_t(q.p[0].y));
  c.x1.Assign(int32_t(q.p[1].x));
  c.y1.Assign(int32_t(q.p[1].y));
  c.x2.Assign(int32_t(q.p[2].x));
  c.y2.Assign(int32_t(q.p[2].y));
  c.x3.Assign(int32_t(q.p[3].x));
  c.y3.Assign(int32_t(q.p[3].y));
  c.distance01.Assign(q.d01);
  c.distance03.Assign(q.d03);
  CData node = c.ToCData(AFairyAccessFilter{});
  if (grid != nullptr) node.AddNode(TokenId("FixPointHelper"), CData(*grid));
  return node;
}

// Image -> ground (across, along) of the rectangle the quad shows.
Homography GroundOracle(const Quad& q) {
  std::array<Point2, 4> image, ground;
  for (int k = 0; k < 4; ++k) image[k] = Point2{double(q.p[k].x), double(q.p[k].y)};
  // The order must match the image corners: P2 gets both lengths. This puts the origin at P0 and
  // gives the reference the same axes as ImageToWorld.
  ground = {Point2{0, 0}, Point2{q.d01, 0}, Point2{q.d01, q.d03}, Point2{0, q.d03}};
  return Homography::FromPairs(image, ground);
}

// A camera 5 m up, tilted 30 degrees, looking at a 6 m x 10 m rectangle
// turned 25 degrees on the ground: both vanishing points are finite.
Quad CameraQuad(const SyntheticCamera& cam, double turnDegrees) {
  const double c = std::cos(turnDegrees * M_PI / 180), s = std::sin(turnDegrees * M_PI / 180);
  const auto at = [&](double u, double v) {
    // u and v run along the rectangle's own sides; they are turned first and then shifted, so
    // corner (0, 0) lands at (-2, 12) on the ground whatever the angle.
    const Point2 p = cam.Project(-2 + u * c - v * s, 12 + u * s + v * c);
    // Corners are whole virtual units, so each can be half a unit off the true projection in x and
    // y. The comparisons with the camera therefore need a tolerance.
    return CPoint{std::lround(p.x), std::lround(p.y)};
  };
  return Quad{{at(0, 0), at(6, 0), at(6, 10), at(0, 10)}, 6, 10};
}

struct Oracles {
  const char* name;
  Quad quad;
};

// The aligned case is the limiting one: with no turn the near and far edges are level and parallel
// in the image, so one of the two vanishing points moves to infinity while the horizon still
// exists.
std::vector<Oracles> OracleCases() {
  const SyntheticCamera cam(5.0, 30.0, 9000.0);
  return {
      {"default", kDefault}, {"camera turned", CameraQuad(cam, 25)}, {"camera aligned", CameraQuad(cam, 0)}};
}

class CCalibrator2DTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the capture is in place before the first
  // Configure of the test body and ends with the test.
  LogCapture log_;
};

TEST_F(CCalibrator2DTest, MappingAgreesWithTheHomographyOfTheRectangle) {
  for (const auto& oc : OracleCases()) {
    SCOPED_TRACE(oc.name);
    CCalibrator2D cal;
    cal.Configure(ConfigData(oc.quad), kMinStep);
    ASSERT_TRUE(cal.IsConfigured());
    const Homography toGround = GroundOracle(oc.quad);
    const Homography toImage = toGround.Inverse();
    // The fixed seed gives the engine the same sequence on every run, so a failing point can be
    // reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 16383);
    int inside = 0;
    double worst = 0;
    for (int n = 0; n < 3000; ++n) {
      const CPoint p{coord(rng), coord(rng)};
      CPointF got{-99, -99};
      const bool valid = cal.ImageToWorld(got, p);
      // The query's return value and IsInValidArea have to be the same decision, for points inside
      // and outside alike.
      EXPECT_EQ(valid, cal.IsInValidArea(p));
      EXPECT_NE(got.x, -99.0f);  // written whatever the area says
      if (!valid) continue;
      const Point2 want = toGround.Map(double(p.x), double(p.y));
      // Only ground the calibration covers: within the rectangle's size around it.
      if (want.x < -oc.quad.d01 || want.x > 2 * oc.quad.d01 || want.y < -oc.quad.d03 ||
          want.y > 2 * oc.quad.d03)
        continue;
      ++inside;
      const double err = std::hypot(got.x - want.x, got.y - want.y);
      worst = std::max(worst, err);
      // The allowance grows with the distance from P0: 5 cm plus 1 percent. At ground point (3,
      // 4), 5 m away, that is 0.05 + 0.05 = 0.10 m.
      EXPECT_LT(err, 0.05 + 0.01 * std::hypot(want.x, want.y)) << p.x << "," << p.y;
    }
    // Without this the loop could pass with nearly every sample skipped by the two checks above.
    EXPECT_GT(inside, 100);
    RecordProperty(std::string("worst_m_") + oc.name, std::to_string(worst));

    // Ground -> image inside the rectangle comes back within a few units.
    for (double gx = 0; gx <= oc.quad.d01; gx += oc.quad.d01 / 4) {
      // Quarters of 7, 17, 6 and 10 are exact in binary, so the running sums hit the far edge
      // exactly and the <= includes it: 5 x 5 points, corners among them.
      for (double gy = 0; gy <= oc.quad.d03; gy += oc.quad.d03 / 4) {
        CPointF img{-1, -1};
        cal.WorldToImage(img, CPointF{float(gx), float(gy)});
        const Point2 want = toImage.Map(gx, gy);
        EXPECT_LT(std::hypot(img.x - want.x, img.y - want.y), 4.0) << gx << "," << gy;
        CPoint rounded;
        cal.WorldToImage(rounded, CPointF{float(gx), float(gy)});
        // The integer overload must equal the floating-point one rounded half up, so both forms
        // have to come from the same mapping.
        EXPECT_EQ(rounded, (CPoint{RoundHalfUp(img.x), RoundHalfUp(img.y)}));
      }
    }

    // The horizon is the image of the ground's line at infinity: where the
    // oracle's denominator vanishes.
    ASSERT_TRUE(cal.HorizonValid());
    const CLine h = cal.Horizon();
    const auto& m = toGround.Matrix();
    for (const double x : {0.0, 8192.0, 16384.0}) {
      // The denominator is m[6] * x + m[7] * y + m[8]; setting it to zero and solving for y gives
      // the horizon's height at this x.
      const double yOracle = -(m[6] * x + m[8]) / m[7];
      EXPECT_NEAR(h.YAt(float(x)), yOracle, 0.01 * std::fabs(yOracle) + 20) << x;
    }
  }
}

TEST_F(CCalibrator2DTest, FartherP0TurnsTheCornersAndGivesTheSameMetres) {
  // The same rectangle with its corners counted from the opposite one, a half turn. The two
  // lengths stay valid because opposite sides are equal.
  const Quad turned{{kDefault.p[2], kDefault.p[3], kDefault.p[0], kDefault.p[1]}, 7, 17};
  CCalibrator2D plain, turnedCal;
  plain.Configure(ConfigData(kDefault), kMinStep);
  turnedCal.Configure(ConfigData(turned), kMinStep);
  ASSERT_TRUE(turnedCal.IsConfigured());
  // The turned quad's P0 is the original P2: both see P0 -> P3 as their first across line.
  EXPECT_EQ(turnedCal.AcrossCalibrator().GetMainDirection(), plain.AcrossCalibrator().GetMainDirection());
  EXPECT_EQ(turnedCal.AlongCalibrator().GetMainDirection(), plain.AlongCalibrator().GetMainDirection());
  for (const CPoint p : {CPoint{4000, 7000}, CPoint{8000, 6000}, CPoint{6000, 9000}, kDefault.p[2]}) {
    CPointF a, b;
    EXPECT_EQ(plain.ImageToWorld(a, p), turnedCal.ImageToWorld(b, p));
    // Equality is exact, not near: once the corners are turned, both calibrators must have
    // computed from identical input.
    EXPECT_EQ(a, b);
  }
  CPointF far;
  turnedCal.ImageToWorld(far, kDefault.p[2]);
  // This point was handed in as P0 of the turned quad, yet it reads (7, 17): the origin stays at
  // the nearer corner, kDefault.p[0].
  EXPECT_NEAR(far.x, 7.0, 0.05);
  EXPECT_NEAR(far.y, 17.0, 0.05);
}

TEST_F(CCalibrator2DTest, RefusedConfigurationsAnswerNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Quad quad;
  };
  Quad origin = kDefault;
  // Both P0 and P3 have to be at the origin for a refusal; the end of this test shows that P0
  // alone at (0, 0) is accepted.
  origin.p[0] = origin.p[3] = CPoint{0, 0};
  Quad collapsed = kDefault;
  collapsed.p = {CPoint{5000, 5000}, CPoint{5000, 5000}, CPoint{5000, 5000}, CPoint{5000, 5000}};
  const std::vector<Case> cases = {
      {"P0 = P3 = origin", origin},
      {"distance01 tiny", Quad{kDefault.p, 5e-7, 17}},
      {"distance03 zero", Quad{kDefault.p, 7, 0}},
      {"distance01 NaN", Quad{kDefault.p, kNaN, 17}},
      {"distance03 inf", Quad{kDefault.p, 7, inf}},
      {"distance01 -inf", Quad{kDefault.p, -inf, 17}},
      {"collapsed quad", collapsed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCalibrator2D cal;
    // A good configuration comes first, so the refusal has to drop a calibration already in force
    // and not just leave a new object unconfigured.
    cal.Configure(ConfigData(kDefault), kMinStep);
    ASSERT_TRUE(cal.IsConfigured());
    cal.Configure(ConfigData(c.quad), kMinStep);
    EXPECT_FALSE(cal.IsConfigured());
    const CPoint p{6000, 7000};
    CPointF f{-5, -5};
    CPoint i{-5, -5};
    EXPECT_FALSE(cal.ImageToWorld(f, p));
    EXPECT_FALSE(cal.ImageToWorldFixed(i, p));
    EXPECT_FALSE(cal.ImageToWorldPixels(f, CPoint{300, 400}, 800));
    // These calls give no result to test, so the untouched -5 values further down are the only
    // sign that they did nothing.
    cal.GroundPosition(f, p);
    cal.WorldToImage(f, CPointF{1, 1});
    cal.WorldToImage(i, CPointF{1, 1});
    CPoint r1{-5, -5}, r2{-5, -5};
    cal.RotateAround(r1, r2, p, CPoint{7000, 7000}, 0.5f);
    EXPECT_EQ(f, (CPointF{-5, -5}));
    EXPECT_EQ(i, (CPoint{-5, -5}));
    EXPECT_EQ(r1, (CPoint{-5, -5}));
    EXPECT_EQ(r2, (CPoint{-5, -5}));
    float sq = -1;
    int32_t sqFixed = -1;
    EXPECT_FALSE(cal.SquaredDistance(sq, p, CPoint{7000, 7000}));
    // The distance queries differ from the position queries: on refusal they overwrite the output
    // with 0 instead of leaving it alone.
    EXPECT_EQ(sq, 0.0f);
    EXPECT_FALSE(cal.SquaredDistanceFixed(sqFixed, p, CPoint{7000, 7000}));
    EXPECT_EQ(sqFixed, 0);
  }
  Quad p0Only = kDefault;
  p0Only.p[0] = CPoint{0, 0};
  CCalibrator2D accepted;
  accepted.Configure(ConfigData(p0Only), kMinStep);
  EXPECT_TRUE(accepted.IsConfigured());
}

TEST_F(CCalibrator2DTest, ResetAndFlags) {
  CCalibrator2D cal;
  EXPECT_FALSE(cal.IsConfigured());
  EXPECT_TRUE(cal.GetConfiguration().Elements().empty());
  cal.Configure(ConfigData(kDefault), kMinStep);
  ASSERT_TRUE(cal.IsConfigured());
  EXPECT_TRUE(cal.Config().fixPointHelper.IsChanged());
  EXPECT_FALSE(cal.UseFixPoints());  // a fresh grid leaves the flag as it was

  const CPoint p{6000, 7000};
  CLine parallel;
  ASSERT_TRUE(cal.HorizonParallelThrough(parallel, p));
  const CLine expected = cal.Horizon().ParallelThrough(CPointF{6000, 7000});
  EXPECT_EQ(parallel.a(), expected.a());
  EXPECT_EQ(parallel.b(), expected.b());
  EXPECT_EQ(parallel.c(), expected.c());

  // Turning p about itself leaves it in place (up to the round trip).
  CPoint r1, r2;
  cal.RotateAround(r1, r2, p, p, 1.0f);
  // The two axis errors are added up; 8 units are half a pixel in an image 1024 pixels wide, at 16
  // units per pixel.
  EXPECT_LE(std::llabs(r1.x - p.x) + std::llabs(r1.y - p.y), 8);
  EXPECT_LE(std::llabs(r2.x - p.x) + std::llabs(r2.y - p.y), 8);

  cal.Reset();
  EXPECT_FALSE(cal.IsConfigured());
  // Reset has to reach the two one-directional calibrators as well, not only the outer flag.
  EXPECT_FALSE(cal.AcrossCalibrator().IsConfigured());
  EXPECT_FALSE(cal.AlongCalibrator().IsConfigured());
  CPointF f{-5, -5};
  EXPECT_FALSE(cal.ImageToWorld(f, p));
  EXPECT_EQ(f, (CPointF{-5, -5}));
  // The flag can be set on its own: IsConfigured turns true here with no Configure after the
  // Reset, so true alone does not prove that a mapping was computed.
  cal.SetConfigured(true);
  EXPECT_TRUE(cal.IsConfigured());
}

TEST_F(CCalibrator2DTest, PixelFormsRefuseSizeZeroAndConvertAnyOtherSize) {
  CCalibrator2D cal;
  cal.Configure(ConfigData(kSquare), kMinStep);
  CPointF f{-5, -5};
  EXPECT_FALSE(cal.ImageToWorldPixels(f, CPoint{1, 1}, 0));
  EXPECT_EQ(f, (CPointF{-5, -5}));
  float sq = -1;
  EXPECT_FALSE(cal.SquaredDistancePixels(sq, CPoint{1, 1}, CPoint{2, 2}, 0));
  EXPECT_EQ(sq, 0.0f);

  // 1024 pixels: pixel (314, 625) is virtual (5024, 10000); so is (-314, -625)
  // with -1024, by the same truncating division.
  CPointF viaPixels, mirrored, direct;
  ASSERT_TRUE(cal.ImageToWorldPixels(viaPixels, CPoint{314, 625}, 1024));
  ASSERT_TRUE(cal.ImageToWorld(direct, CPoint{5024, 10000}));
  EXPECT_EQ(viaPixels, direct);
  ASSERT_TRUE(cal.ImageToWorldPixels(mirrored, CPoint{-314, -625}, -1024));
  EXPECT_EQ(mirrored, direct);
  // At 16 units per pixel, 256 becomes 4096 and 512 becomes 8192; the points are 4.096 m apart and
  // the result is that length squared.
  ASSERT_TRUE(cal.SquaredDistancePixels(sq, CPoint{256, 625}, CPoint{512, 625}, 1024));
  EXPECT_NEAR(sq, 16.777f, 0.05f);  // 4096 units = 4.096 m
  float negative = 0;
  ASSERT_TRUE(cal.SquaredDistancePixels(negative, CPoint{-256, -625}, CPoint{-512, -625}, -1024));
  EXPECT_EQ(negative, sq);

  // The most negative size maps every small pixel to virtual (0, 0).
  CPointF corner{-5, -5}, origin{-6, -6};
  EXPECT_EQ(cal.ImageToWorldPixels(corner, CPoint{1, 1}, std::numeric_limits<int32_t>::min()),
            cal.ImageToWorld(origin, CPoint{0, 0}));
  // The two outputs start from different values, so equality cannot come from both calls leaving
  // them untouched. The scaled pixel, 16384 / -2147483648, truncates to 0.
  EXPECT_EQ(corner, origin);
}

TEST_F(CCalibrator2DTest, ParallelogramHasNoHorizonAndTheWholeImageIsValid) {
  CCalibrator2D cal;
  cal.Configure(ConfigData(kSquare), kMinStep);
  ASSERT_TRUE(cal.IsConfigured());
  ASSERT_FALSE(CapturedLog().empty());
  // The expected text is built from the calibrators' own table sizes, so a change of step or range
  // does not break the comparison.
  const std::string want = "CCalibrator2D " + std::to_string(cal.AcrossCalibrator().TableSize()) + " " +
                           std::to_string(cal.AlongCalibrator().TableSize()) + " ok.";
  EXPECT_EQ(CapturedLog().back(), (testing_support::LogLine{kLogDiagnostic, want}));
  EXPECT_FALSE(cal.HorizonValid());
  CLine line;
  EXPECT_FALSE(cal.HorizonParallelThrough(line, CPoint{1, 1}));
  const CPolygon area = cal.ValidArea();
  EXPECT_EQ(area.Points(), (std::vector<CPoint>{{0, 0}, {16384, 0}, {16384, 16384}, {0, 16384}}));

  CPointF outside{-5, -5};
  // The point lies outside the image and the answer is false, but the position is written all the
  // same. Its x is (-1000 - 4000) / 1000 = -5 m and its y (12000 - 8000) / 1000 = 4 m.
  EXPECT_FALSE(cal.ImageToWorld(outside, CPoint{-1000, 8000}));
  EXPECT_NEAR(outside.x, -5.0, 0.05);  // 5000 units left of the P0-P3 edge
  EXPECT_NEAR(outside.y, 4.0, 0.05);

  CPoint fixed;
  ASSERT_TRUE(cal.ImageToWorldFixed(fixed, CPoint{5030, 10000}));  // (1.03, 2.0) m
  // Fixed-point positions count sixteenths of a metre: 1.03 * 16 = 16.48 gives 16, and 2.0 * 16 =
  // 32.
  EXPECT_EQ(fixed, (CPoint{16, 32}));
  int32_t sq = 0;
  ASSERT_TRUE(cal.SquaredDistanceFixed(sq, CPoint{5000, 10000}, CPoint{6000, 10000}));
  // 1000 units are 1 m. The square, 1, is scaled by 16 once, so the result is 16 and not the 256
  // that squaring fixed-point lengths would give.
  EXPECT_EQ(sq, 16);

  // A helper without data leaves the computed mapping in charge.
  cal.SetUseFixPoints(true);
  ASSERT_FALSE(cal.FixPointHelper().HasData());
  CPoint again;
  ASSERT_TRUE(cal.ImageToWorldFixed(again, CPoint{5030, 10000}));
  EXPECT_EQ(again, (CPoint{16, 32}));
}

// Perpendicular distance in image units. Dividing by the length of (a, b) makes it right for
// coefficients of any scale; a and b must not both be zero.
double LineDistance(const CLine& l, double x, double y) {
  return std::fabs(l.a() * x + l.b() * y + l.c()) / std::hypot(l.a(), l.b());
}

TEST_F(CCalibrator2DTest, GroundParallelLines) {
  // Without a horizon: the parallel in the image, whatever the segment.
  CCalibrator2D flat;
  flat.Configure(ConfigData(kSquare), kMinStep);
  CLine out;
  flat.GroundParallelThrough(out, CIntSegment(100, 200, 3100, 1200), CPoint{5000, 5000});
  EXPECT_LT(LineDistance(out, 5000, 5000), 1e-3);
  // The segment runs 3000 across and 1000 down, so the parallel through (5000, 5000) must also
  // pass (8000, 6000).
  EXPECT_LT(LineDistance(out, 8000, 6000), 1e-2);
  // A segment of no length has no direction; the answer must then be the line CLine itself makes
  // of one point given twice.
  flat.GroundParallelThrough(out, CIntSegment(7, 7, 7, 7), CPoint{5000, 5000});
  const CLine same = CLine::ThroughPoints(CPoint{5000, 5000}, CPoint{5000, 5000}, 1e-6f);
  EXPECT_EQ(out.a(), same.a());
  EXPECT_EQ(out.b(), same.b());
  EXPECT_EQ(out.c(), same.c());

  // With a horizon: the image of the ground parallel, checked on a camera.
  const SyntheticCamera cam(5.0, 30.0, 9000.0);
  CCalibrator2D cal;
  cal.Configure(ConfigData(CameraQuad(cam, 25)), kMinStep);
  ASSERT_TRUE(cal.HorizonValid());
  const auto img = [&](double x, double y) { return cam.Project(x, y); };
  struct Seg {
    double x1, y1, x2, y2;
  };
  // Three directions are tried: oblique, straight away from the camera, and nearly level.
  // Parallels stay parallel under a turn and shift, so camera coordinates serve here although the
  // calibrator's origin is P0.
  for (const Seg s : {Seg{-3, 10, 2, 14}, Seg{1, 9, 1, 20}, Seg{-4, 11, 4, 11.5}}) {
    const Point2 a = img(s.x1, s.y1), b = img(s.x2, s.y2);
    const CIntSegment seg(float(a.x), float(a.y), float(b.x), float(b.y));
    const Point2 through = img(0.5, 13);
    cal.GroundParallelThrough(out, seg, CPoint{std::lround(through.x), std::lround(through.y)});
    // The ground point 3 m further along the same direction lies on the line.
    const double len = std::hypot(s.x2 - s.x1, s.y2 - s.y1);
    // For the first segment the direction is (5, 4) and its length about 6.40, so the point 3 m on
    // from (0.5, 13) is about (2.84, 14.87).
    const Point2 further = img(0.5 + 3 * (s.x2 - s.x1) / len, 13 + 3 * (s.y2 - s.y1) / len);
    EXPECT_LT(LineDistance(out, further.x, further.y), 15.0) << s.x1 << "," << s.y1;
  }
  // A segment parallel to the horizon: the horizon moved through p.
  CCalibrator2D level;
  level.Configure(ConfigData(CameraQuad(cam, 0)), kMinStep);
  ASSERT_TRUE(level.HorizonValid());
  const CLine lh = level.Horizon();
  const float y = lh.YAt(0);
  ASSERT_NEAR(y, lh.YAt(16384), 1e-2);  // an aligned camera sees a level horizon
  // Both ends have y = 12000, so the segment never meets the level horizon and there is no
  // vanishing point to draw the line through.
  level.GroundParallelThrough(out, CIntSegment(100, 12000, 9000, 12000), CPoint{4000, 9000});
  const CLine moved = lh.ParallelThrough(CPointF{4000, 9000});
  EXPECT_EQ(out.a(), moved.a());
  EXPECT_EQ(out.b(), moved.b());
  EXPECT_EQ(out.c(), moved.c());
}

// Four threads run `read` while the calibrator is configured 40 times,
// alternating between `a` and `b`. `read` counts a wrong answer in `bad` and
// returns whether it got an answer at all; some answer must come, none wrong.
void ReconfigureWhileReading(CCalibrator2D& cal, const CData& a, const CData& b,
                             const std::function<bool(int& bad)>& read) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, answered{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        int wrong = 0;
        if (read(wrong)) ++answered;
        bad += wrong;
      }
    });
  }
  // The callers configure `a` beforehand, so starting with `b` makes the very first round a real
  // change.
  for (int n = 0; n < 40; ++n) cal.Configure(n % 2 == 0 ? b : a, kMinStep);
  stop = true;
  // Joining comes before the counters are read, and before the function returns, because the
  // threads hold references to its locals and to `read`.
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  // With no answer at all, a count of zero wrong ones would prove nothing.
  EXPECT_GT(answered.load(), 0);
}

TEST_F(CCalibrator2DTest, QueriesDuringReconfigurationSeeOneWholeConfiguration) {
  Quad wide = kDefault;
  // Same corners, doubled lengths: the two configurations give different metres for the same
  // point, so an answer mixed from both would match neither.
  wide.d01 = 14;
  wide.d03 = 34;
  const CData a = ConfigData(kDefault), b = ConfigData(wide);
  const CPoint p{6000, 7000};
  CPointF answerA, answerB;
  {
    CCalibrator2D ca, cb;
    ca.Configure(a, kMinStep);
    cb.Configure(b, kMinStep);
    ASSERT_TRUE(ca.ImageToWorld(answerA, p));
    ASSERT_TRUE(cb.ImageToWorld(answerB, p));
    ASSERT_NE(answerA, answerB);
  }
  CCalibrator2D cal;
  cal.Configure(a, kMinStep);
  ReconfigureWhileReading(cal, a, b, [&](int& bad) {
    CPointF got{-1, -1};
    // A refusal counts as no answer, not as a wrong one; only values that were handed out are
    // judged.
    if (!cal.ImageToWorld(got, p)) return false;
    if (!(got == answerA) && !(got == answerB)) ++bad;
    return true;
  });
}

// The horizon and the valid area are rewritten by Configure; the three
// queries that read them see one whole configuration, never a freed polygon
// or half a line (the address sanitizer reports the unlocked read).
TEST_F(CCalibrator2DTest, GeometryQueriesDuringReconfigurationSeeOneWholeConfiguration) {
  const SyntheticCamera cam(5.0, 30.0, 9000.0);
  const CData a = ConfigData(kDefault), b = ConfigData(CameraQuad(cam, 25));
  const CPoint p{6000, 7000};
  const CIntSegment seg(2000, 9000, 9000, 10000);
  struct Answer {
    CLine parallel, ground;
    bool inside = false;
  };
  const auto answerOf = [&](const CCalibrator2D& cal) {
    Answer r;
    EXPECT_TRUE(cal.HorizonParallelThrough(r.parallel, p));
    cal.GroundParallelThrough(r.ground, seg, p);
    r.inside = cal.IsInValidArea(CPoint{9000, 12000});
    return r;
  };
  const auto same = [](const CLine& x, const CLine& y) {
    return x.a() == y.a() && x.b() == y.b() && x.c() == y.c();
  };
  Answer answerA, answerB;
  {
    CCalibrator2D ca, cb;
    ca.Configure(a, kMinStep);
    cb.Configure(b, kMinStep);
    answerA = answerOf(ca);
    answerB = answerOf(cb);
    // If both configurations gave the same line, the threaded comparison below could not tell a
    // mixture from a whole one.
    ASSERT_FALSE(same(answerA.ground, answerB.ground));
  }
  CCalibrator2D cal;
  cal.Configure(a, kMinStep);
  ReconfigureWhileReading(cal, a, b, [&](int& bad) {
    CLine parallel, ground;
    const bool horizon = cal.HorizonParallelThrough(parallel, p);
    cal.GroundParallelThrough(ground, seg, p);
    (void)cal.IsInValidArea(CPoint{9000, 12000});
    // Each line is judged on its own, because a Configure may finish between the two calls: the
    // parallel may then belong to one configuration and the ground line to the other.
    if (horizon && !same(parallel, answerA.parallel) && !same(parallel, answerB.parallel)) ++bad;
    if (!same(ground, answerA.ground) && !same(ground, answerB.ground)) ++bad;
    return true;
  });
}

}  // namespace
}  // namespace zqlib
