#include "main/lib/calib/calibrator1d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/main/lib/base/log_capture.h"
#include "tests/main/lib/calib/calib_test_values.h"
#include "tests/support/calib_fixtures.h"

namespace zqlib {
namespace {

using calib_test::kMinStep;
using testing_support::LogCapture;
using zqtest::Point2;
using zqtest::SyntheticCamera;

const CIntRect kImage{0, 0, 16384, 16384};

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

// FNV-1a over the bits of the table and the range ends.
uint64_t Fingerprint(const C1DCalibrator& c) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; ++i) {
      h ^= (bits >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  for (size_t i = 0; i < c.TableSize(); ++i) {
    mix(c.Table().Keys()[i]);
    mix(c.Table().Values()[i]);
  }
  mix(c.Distance0());
  mix(c.Distance1());
  return h;
}

// Every configuration the calibrator suites make, with the table it gave
// before the extension had a budget and the halving kept its samples in a
// tree: both changed how long a configuration takes, never a table bit.
TEST(C1DCalibratorTest, TablesOfEveryConfigurationOfTheSuitesStayBitForBit) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t c[8];
    float distance;
    size_t tableSize;
    uint64_t fingerprint;
  };
  const Case cases[] = {
      {{kMin, kMin, kMax, kMin, -1000, kMax, 1000, kMax}, 5.0f, 4096, 0x82935b04b63285dbull},
      {{kMin, kMin, kMax, kMin, kMin, kMax, kMax, kMax}, 5.0f, 4096, 0x3e75320643306a0aull},
      {{0, 0, 16384, 0, 0, 16384, 16384, 16384}, 10.0f, 513, 0xd0ffa9ab724abbe5ull},
      {{10243, 6440, 6796, 7026, 10377, 4956, 6678, 5317}, 2.0f, 421, 0xe4a48f9e382e41c0ull},
      {{10243, 6440, 6796, 7026, 10390, 5208, 6678, 5617}, 2.0f, 417, 0xa724f9e4e77d37aaull},
      {{10342, 4864, 5734, 4659, 8090, 9421, 0, 0}, 17.0f, 4035, 0xdc56d09de4e56be5ull},
      {{10342, 4864, 8090, 9421, 5734, 4659, 0, 0}, 7.0f, 316, 0x433bfbf3cd500942ull},
      {{12000, 12000, 4000, 12000, 13500, 10499, 5500, 10499}, 2.0f, 385, 0xb9bf17672019cf31ull},
      {{2000, 4000, 7000, 5000, 3000, 9000, 8000, 10000}, 10.0f, 385, 0x4f00151023b2c311ull},
      {{4000, 12000, 12000, 12000, 4000, 4000, 12000, 4000}, 8.0f, 385, 0x10f5457fedd6f576ull},
      {{4000, 12000, 12000, 12000, 6000, 6000, 10000, 6000}, 8.0f, 354, 0x72e5dd36c62ea050ull},
      {{4000, 12000, 4000, 4000, 12000, 12000, 12000, 4000}, 8.0f, 385, 0x4ed03bb5be9ed5eeull},
      {{4000, 12000, 6000, 6000, 12000, 12000, 10000, 6000}, 8.0f, 385, 0x8bb9f4de0da08204ull},
      {{563, 8755, 5734, 4659, 8090, 9421, 10342, 4864}, 7.0f, 294, 0x0df4375b1ffba354ull},
      {{563, 8755, 5734, 4659, 8090, 9421, 10342, 4864}, 14.0f, 294, 0xb95a7521642eb897ull},
      {{563, 8755, 8090, 9421, 5734, 4659, 10342, 4864}, 17.0f, 366, 0x40596767376df439ull},
      {{563, 8755, 8090, 9421, 5734, 4659, 10342, 4864}, 34.0f, 366, 0xdc9f002834fb364eull},
      {{6016, 5375, 10368, 5375, 6847, 3567, 9537, 3567}, 10.0f, 313, 0x147bbe77822eba26ull},
      {{6016, 5375, 6847, 3567, 10368, 5375, 9537, 3567}, 6.0f, 513, 0x864f368dc66541fcull},
      {{6016, 5375, 6847, 3567, 5764, 3809, 6755, 2515}, 2.0f, 423, 0xf161ecc193acb6c9ull},
      {{6098, 7026, 10286, 7026, 6939, 5407, 9445, 5407}, 10.0f, 301, 0xc00b17cb72b0d75dull},
      {{6098, 7026, 6939, 5407, 10286, 7026, 9445, 5407}, 6.0f, 417, 0x5d8c7d215861f7c8ull},
      {{6098, 7026, 6939, 5407, 5921, 5617, 6878, 4512}, 2.0f, 403, 0x063d7d9f5d628e19ull},
      {{6589, 6755, 9624, 6311, 6049, 5602, 8353, 5362}, 7.0f, 436, 0xd5a783fa3eb33930ull},
      {{6796, 7026, 10243, 6440, 5490, 5501, 7883, 5261}, 17.0f, 360, 0xcc6a325aa8eaebf4ull},
      {{6796, 7026, 10243, 6440, 5490, 5501, 7883, 5261}, 10.0f, 360, 0x766e63e9c3c3c529ull},
      {{6796, 7026, 10243, 6440, 5490, 5501, 7883, 5261}, 7.0f, 360, 0xe2d95434827b2cf2ull},
      {{6796, 7026, 10984, 7026, 7357, 5407, 9862, 5407}, 10.0f, 306, 0x2f8a0598d4dfabc7ull},
      {{6796, 7026, 5490, 5501, 10243, 6440, 7883, 5261}, 6.0f, 423, 0xbfef355e4fa2b470ull},
      {{6796, 7026, 5490, 5501, 10243, 6440, 7883, 5261}, 7.0f, 423, 0x4cd9bd5602bc1ce6ull},
      {{6796, 7026, 5490, 5501, 10243, 6440, 7883, 5261}, 250.0f, 423, 0xc2c920331e2082c2ull},
      {{6796, 7026, 7357, 5407, 10984, 7026, 9862, 5407}, 6.0f, 417, 0xc0cdcebc6ce6204full},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int32_t>(std::begin(tc.c), std::end(tc.c))) +
                 " distance " + std::to_string(tc.distance));
    C1DCalibrator c;
    c.Configure(tc.c[0], tc.c[1], tc.c[2], tc.c[3], tc.c[4], tc.c[5], tc.c[6], tc.c[7], tc.distance, kImage,
                kMinStep);
    ASSERT_TRUE(c.IsConfigured());
    EXPECT_EQ(c.TableSize(), tc.tableSize);
    EXPECT_EQ(Fingerprint(c), tc.fingerprint);
  }
}

// Strips far outside the image, from configurations that fuzzing found: each
// outward step halved a strip into thousands of samples, thousands of steps
// per side. The extension now ends within its budget.
TEST(C1DCalibratorTest, StripsFarOutsideTheImageEndWithinTheBudget) {
  const struct {
    int32_t c[8];
    float distance;
  } cases[] = {
      {{5683, 8755, 10650, 8755, 4921702, 4659, 9830, 4864}, 17.0f},
      {{5683, 8755, 5734, 4659, 10650, 1778227, 10342, 4864}, 7.0f},
  };
  for (const auto& tc : cases) {
    C1DCalibrator c;
    c.Configure(tc.c[0], tc.c[1], tc.c[2], tc.c[3], tc.c[4], tc.c[5], tc.c[6], tc.c[7], tc.distance, kImage,
                kMinStep);
    ASSERT_TRUE(c.IsConfigured());
    // Every table entry was built first; the budget counts what was built.
    EXPECT_LE(c.TableSize(), size_t{1} << 18);
    float lo = 0, hi = 0;
    CPointF a, b;
    c.GetRange(lo, a, hi, b);
    const float d = c.GetDistance(CPoint{8192, 8192});
    EXPECT_GE(d, lo);
    EXPECT_LE(d, hi);
  }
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
