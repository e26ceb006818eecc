#include "main/lib/calib/calibrator1d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "tests/main/lib/base/log_capture.h"
#include "tests/support/calib_fixtures.h"

namespace zqlib {
namespace {

using testing_support::LogCapture;
using zqtest::Point2;
using zqtest::SyntheticCamera;

const CIntRect kImage{0, 0, 16384, 16384};
constexpr float kMinStep = 88.7f;

CPoint Rounded(const Point2& p) { return CPoint{std::lround(p.x), std::lround(p.y)}; }

// A camera 6 m up, tilted 35 degrees down. The main lines run at 20 degrees
// to the ground x axis through (0, 14 m): ground point (s, d) lies s metres
// along them and d metres across, so both vanishing points are in the image
// plane. P0-P1 at d = 0, P2-P3 at d = 7 m.
struct PerspectiveStrip {
  SyntheticCamera camera{6.0, 35.0, 8000.0};
  double length = 7.0;
  double ux = std::cos(20 * M_PI / 180), uy = std::sin(20 * M_PI / 180);

  Point2 Image(double s, double d) const { return camera.Project(s * ux - d * uy, 14.0 + s * uy + d * ux); }
  CPoint At(double s, double d) const { return Rounded(Image(s, d)); }

  void Configure(C1DCalibrator& c) const {
    const CPoint p0 = At(-3, 0), p1 = At(3, 0), p2 = At(-3, length), p3 = At(3, length);
    c.Configure(int32_t(p0.x), int32_t(p0.y), int32_t(p1.x), int32_t(p1.y), int32_t(p2.x), int32_t(p2.y),
                int32_t(p3.x), int32_t(p3.y), static_cast<float>(length), kImage, kMinStep);
  }
  // Ground metres per virtual unit across the main lines at distance d.
  double Scale(double d) const {
    const Point2 a = Image(0, d), b = Image(0, d + 0.01);
    return 0.01 / std::hypot(a.x - b.x, a.y - b.y);
  }
};

TEST(C1DCalibratorTest, DistancesOnAPerspectiveStrip) {
  const PerspectiveStrip strip;
  C1DCalibrator c;
  strip.Configure(c);
  ASSERT_TRUE(c.IsConfigured());
  EXPECT_FALSE(c.MainAtInfinity());
  EXPECT_FALSE(c.CrossAtInfinity());
  double worstInside = 0, worstOutside = 0;
  for (const double d : {0.0, 1.75, 3.5, 7.0, -10.0, 10.0}) {
    for (const double s : {-2.5, 0.0, 1.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << "d " << d << " s " << s);
      const double got = c.GetDistance(strip.At(s, d));
      // Inside the strip: samples lie under 88.7 units apart and the corners
      // are rounded to whole units, so a linear piece may be off by a quarter
      // of a sample spacing plus the rounding. Beyond it each outward step
      // pairs its line with the distance of the walk's previous pass (about
      // 9.4 units back), and the steps add up: 1 % of the distance.
      const bool inside = d >= 0 && d <= strip.length;
      const double tolerance = strip.Scale(d) * (kMinStep / 4 + 1) + (inside ? 0.0 : 0.01 * std::fabs(d));
      (inside ? worstInside : worstOutside) =
          std::max(inside ? worstInside : worstOutside, std::fabs(got - d));
      EXPECT_NEAR(got, d, tolerance);
    }
  }
  // Measured: 0.0035 m inside the strip, 0.044 m at +-10 m.
  RecordProperty("worst_error_inside_m", std::to_string(worstInside));
  RecordProperty("worst_error_extension_m", std::to_string(worstOutside));
  std::printf("worst error %.4f m inside, %.4f m on the extension\n", worstInside, worstOutside);
}

TEST(C1DCalibratorTest, AffineViewIsExact) {
  // Parallel main lines and parallel cross edges: a skewed parallelogram, 10 m deep.
  const CPoint p0{2000, 4000}, p1{7000, 5000}, p2{3000, 9000}, p3{8000, 10000};
  C1DCalibrator c;
  c.Configure(2000, 4000, 7000, 5000, 3000, 9000, 8000, 10000, 10.0f, kImage, kMinStep);
  ASSERT_TRUE(c.IsConfigured());
  EXPECT_TRUE(c.MainAtInfinity());
  EXPECT_TRUE(c.CrossAtInfinity());
  EXPECT_EQ(c.GetMainDirection(), (CPointF{5000, 1000}));
  // Image point = p0 + s (p1 - p0) + t (p2 - p0): ground distance 10 t.
  for (const double t : {0.0, 0.1, 0.5, 0.77, 1.0, -0.3, 1.2}) {
    for (const double s : {0.0, 0.3, 1.0}) {
      SCOPED_TRACE(::testing::Message() << "t " << t << " s " << s);
      const double x = p0.x + s * (p1.x - p0.x) + t * (p2.x - p0.x);
      const double y = p0.y + s * (p1.y - p0.y) + t * (p2.y - p0.y);
      const CPoint p{std::llround(x), std::llround(y)};
      if (x < 0 || y < 0 || x > 16384 || y > 16384) continue;
      // Exact between the main lines; beyond them the walk's one-pass lag
      // (about 9.4 units of 5100 per strip) shows.
      const bool inside = t >= 0 && t <= 1;
      EXPECT_NEAR(c.GetDistance(p), 10 * t, inside ? 1e-3 : 3e-3 * 10 * std::fabs(t));
    }
  }
  (void)p3;
}

TEST(C1DCalibratorTest, RoundTripsAndRange) {
  const PerspectiveStrip strip;
  C1DCalibrator c;
  strip.Configure(c);
  ASSERT_TRUE(c.IsConfigured());
  float lo = 0, hi = 0;
  CPointF loPoint, hiPoint;
  c.GetRange(lo, loPoint, hi, hiPoint);
  EXPECT_LT(lo, -10);  // the near extension reaches the image bottom
  EXPECT_GT(hi, 10);
  EXPECT_NEAR(c.GetDistance(CPoint{std::lround(loPoint.x), std::lround(loPoint.y)}), lo,
              0.05 * std::fabs(lo));
  EXPECT_NEAR(c.GetDistance(CPoint{std::lround(hiPoint.x), std::lround(hiPoint.y)}), hi,
              0.05 * std::fabs(hi));

  for (float d = lo + 0.5f; d < std::min(hi, 40.0f); d += 1.3f) {
    SCOPED_TRACE(d);
    CLine line;
    CPointF onMiddle{-1, -1};
    c.GetLineAtDistance(line, onMiddle, d);
    // Points along that line, both sides of the middle line.
    for (const float off : {-600.0f, 0.0f, 500.0f}) {
      CPointF plus, minus;
      line.PointsAlong(onMiddle, off, plus, minus);
      const CPoint q{std::lround(plus.x), std::lround(plus.y)};
      EXPECT_NEAR(c.GetDistance(q), d, 0.02 + 2 * strip.Scale(d));
    }
  }

  // Beyond the first line, on the far side from P2: negative, clamped to the range.
  const CPoint wayBelow = strip.At(0, -11);
  EXPECT_LT(c.GetDistance(wayBelow), 0);
  EXPECT_GE(c.GetDistance(CPoint{8192, 1000000}), lo);
  EXPECT_EQ(c.GetDistance(CPoint{8192, 1000000}), lo);

  // A point on the middle line projects to itself.
  CPointF projection;
  const CPointF onLine = c.Origin();
  c.GetPosition(projection, onLine);
  EXPECT_EQ(projection, onLine);
  CPoint rounded{-1, -1};
  c.GetDistance(rounded, CPoint{std::lround(onLine.x), std::lround(onLine.y)});
  EXPECT_NEAR(static_cast<double>(rounded.x), onLine.x, 1.0);
  EXPECT_NEAR(static_cast<double>(rounded.y), onLine.y, 1.0);
}

TEST(C1DCalibratorTest, FailuresLogAndLeaveItUnconfigured) {
  const PerspectiveStrip strip;
  struct Case {
    const char* name;
    int32_t c[8];
    float distance;
    const char* logged;
  };
  const Case cases[] = {
      {"zero distance",
       {100, 100, 900, 100, 100, 900, 900, 900},
       0.0f,
       "C1DCalibrator: meter = 0. Cannot configure."},
      {"distance below 1e-6",
       {100, 100, 900, 100, 100, 900, 900, 900},
       5e-7f,
       "C1DCalibrator: meter = 0. Cannot configure."},
      {"parallel diagonals",
       {0, 0, 100, 0, 200, 100, 100, 100},
       5.0f,
       "C1DCalibrator: Cannot configure, maybe wrong parameters."},
      {"NaN distance",
       {100, 100, 900, 100, 100, 900, 900, 900},
       std::nanf(""),
       "C1DCalibrator: Cannot configure, maybe wrong parameters."},
      {"infinite distance",
       {100, 100, 900, 100, 100, 900, 900, 900},
       std::numeric_limits<float>::infinity(),
       "C1DCalibrator: Cannot configure, maybe wrong parameters."},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    C1DCalibrator c;
    strip.Configure(c);
    ASSERT_TRUE(c.IsConfigured());
    const size_t entries = c.TableSize();
    LogCapture log;
    c.Configure(tc.c[0], tc.c[1], tc.c[2], tc.c[3], tc.c[4], tc.c[5], tc.c[6], tc.c[7], tc.distance, kImage,
                kMinStep);
    EXPECT_FALSE(c.IsConfigured());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].first, 1);
    EXPECT_EQ(log.Lines()[0].second, tc.logged);
    if (std::fabs(tc.distance) < 1e-6f) {
      EXPECT_EQ(c.TableSize(), entries);  // the old table stays
    }
    // Unconfigured: 0, outputs untouched.
    CPoint projection{-9, -9};
    EXPECT_EQ(c.GetDistance(projection, CPoint{500, 500}), 0);
    EXPECT_EQ(projection, (CPoint{-9, -9}));
    CLine line(7, 8, 9);
    CPointF point{-9, -9};
    c.GetLineAtDistance(line, point, 1.0f);
    EXPECT_EQ(line.a(), 7);
    EXPECT_EQ(point, (CPointF{-9, -9}));
  }
}

TEST(C1DCalibratorTest, ConfigureAlwaysEnds) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    int32_t c[8];
    float distance;
    float minStep;
  };
  const Case cases[] = {
      {"four equal points", {500, 500, 500, 500, 500, 500, 500, 500}, 3.0f, kMinStep},
      {"a tiny minimum step", {0, 8000, 16384, 8000, 0, 8100, 16384, 8100}, 1.0f, 1e-6f},
      {"a strip that fills the bounds", {0, 0, 16384, 0, 0, 16384, 16384, 16384}, 10.0f, kMinStep},
      {"NaN distance", {100, 100, 900, 100, 100, 900, 900, 900}, std::nanf(""), kMinStep},
      {"+inf distance",
       {100, 100, 900, 100, 100, 900, 900, 900},
       std::numeric_limits<float>::infinity(),
       kMinStep},
      {"-inf distance",
       {100, 100, 900, 100, 100, 900, 900, 900},
       -std::numeric_limits<float>::infinity(),
       kMinStep},
      {"int32 extremes", {kMin, kMin, kMax, kMin, kMin, kMax, kMax, kMax}, 5.0f, kMinStep},
      {"int32 extremes, perspective", {kMin, kMin, kMax, kMin, -1000, kMax, 1000, kMax}, 5.0f, kMinStep},
      {"a zero minimum step", {2000, 2000, 9000, 2000, 1000, 9000, 10000, 9000}, 5.0f, 0.0f},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    LogCapture log;
    C1DCalibrator c;
    c.Configure(tc.c[0], tc.c[1], tc.c[2], tc.c[3], tc.c[4], tc.c[5], tc.c[6], tc.c[7], tc.distance, kImage,
                tc.minStep);
    // It ended; whatever it built answers within its range.
    float lo = 0, hi = 0;
    CPointF a, b;
    c.GetRange(lo, a, hi, b);
    const float d = c.GetDistance(CPoint{8192, 8192});
    if (c.IsConfigured()) {
      EXPECT_GE(d, lo);
      EXPECT_LE(d, hi);
    }
  }
  // A middle segment of 1e-7 against a minimum step of 1e-6 does not build.
  C1DCalibrator c;
  EXPECT_FALSE(c.Build(0, 0, 1, 0, 0, 1e-7f, 1, 1e-7f, 0, 1, 1e-6f));
  EXPECT_FALSE(c.Build(C1DCalibrator::Strip{{0, 0}, {10, 0}, {0, 50}, {10, 50}, 0, 1}, 100.0f));
  EXPECT_TRUE(c.Build(C1DCalibrator::Strip{{0, 0}, {10, 0}, {0, 500}, {10, 500}, 0, 1}, 100.0f));
  EXPECT_FALSE(c.IsConfigured());
  EXPECT_GE(c.TableSize(), 8u);  // halved down to gaps below 100
}

}  // namespace
}  // namespace zqlib

namespace zqlib {
namespace {

// The yardsticks themselves: the camera inverts, and the fitted homography
// maps the ground onto the camera's image.
TEST(CalibFixturesTest, CameraAndHomographyAgree) {
  const SyntheticCamera camera(6.0, 35.0, 8000.0);
  const std::array<Point2, 4> ground{{{-3, 10}, {3, 10}, {3, 25}, {-3, 25}}};
  std::array<Point2, 4> image;
  for (int i = 0; i < 4; ++i) image[i] = camera.Project(ground[i].x, ground[i].y);
  const auto h = zqtest::Homography::FromPairs(ground, image);
  const auto back = h.Inverse();
  for (const double x : {-5.0, 0.0, 2.5}) {
    for (const double y : {6.0, 14.0, 40.0}) {
      const Point2 p = camera.Project(x, y), q = h.Map(x, y);
      EXPECT_NEAR(p.x, q.x, 1e-6);
      EXPECT_NEAR(p.y, q.y, 1e-6);
      const Point2 g = camera.Unproject(p.x, p.y), r = back.Map(p.x, p.y);
      EXPECT_NEAR(g.x, x, 1e-9);
      EXPECT_NEAR(g.y, y, 1e-9);
      EXPECT_NEAR(r.x, x, 1e-6);
      EXPECT_NEAR(r.y, y, 1e-6);
    }
  }
}

}  // namespace
}  // namespace zqlib
