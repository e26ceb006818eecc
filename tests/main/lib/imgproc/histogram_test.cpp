/*
 * Runs the histogram and tone curve classes on small inputs whose results can be worked out by
 * hand. Histograms come either from pixels seen through a view or from (level, count) lists, and
 * results are often compared as whole 256-entry vectors, so that a wrong write to an unexpected
 * bin shows too. Several image tests use rows longer than the view and check that the spare
 * samples are left out. The fixture collects log entries in lines, which the tests on unassigned
 * images clear before each call so that exactly one new entry can be expected.
 */
#include "main/lib/imgproc/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/lib/base/pixel_types.h"
#include "main/lib/imgproc/mask.h"
#include "tests/main/lib/imgproc/exception_text.h"
#include "tests/main/lib/imgproc/histogram_fixtures.h"
#include "tests/main/lib/imgproc/log_lines.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using Gray = TTGray<unsigned char>;
using SampleA = TTYUVBayerBlock<unsigned char>;  // luma in bytes 0, 1
using SampleB = TTYUYV<unsigned char>;           // Y0 U Y1 V

using HistogramTest = imgproc_test::LoggingTest;

using imgproc_test::Entries;
using imgproc_test::ExceptionText;
using imgproc_test::FromBins;
using imgproc_test::View;

TEST_F(HistogramTest, MakeAndStatistics) {
  // 4 x 2 view in rows of 6 bytes; the spare bytes must not count.
  std::vector<Gray> px = {{0}, {0}, {1}, {255}, {9}, {9}, {255}, {255}, {255}, {7}, {9}, {9}};
  CHistogram h;
  h.Make(View(px, 4, 2, 6));
  EXPECT_EQ(h[0], 2);
  EXPECT_EQ(h[1], 1);
  EXPECT_EQ(h[7], 1);
  EXPECT_EQ(h[255], 4);
  EXPECT_EQ(h[9], 0);
  EXPECT_EQ(h.GetPixelCount(), 8);
  // The levels sum to 2 x 0 + 1 + 7 + 4 x 255 = 1028, and 1028 / 8 = 128.5 is truncated.
  EXPECT_EQ(h.GetMean(), 128);
  EXPECT_EQ(h.GetMeanFast(), 128);
  EXPECT_EQ(h.GetMedian(), 7);
  EXPECT_EQ(h.GetMaxBin(), 4);
  EXPECT_TRUE(lines.empty());

  // The run [2, 5) of row 1, and a mask reaching past the view on both axes.
  CMask m;
  m.SetRows(6, 3, {{}, {{2, 5}}, {{0, 6}}});
  std::vector<Gray> wide = {{1}, {1}, {1}, {1}, {1}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
  CHistogram masked;
  // Row 0 has no run and row 2 lies below the view, so only columns 2 to 4 of row 1 count. The 7
  // in column 5 is a spare sample.
  masked.MakeMasked(View(wide, 5, 2, 6), m);
  EXPECT_EQ(Entries(masked), Entries(FromBins({{4, 1}, {5, 1}, {6, 1}})));
  EXPECT_EQ(masked.GetPixelCount(), 3);
  std::vector<Gray> small(4, Gray{3});
  // The histogram is reused on purpose: its earlier three pixels must be replaced, not added to.
  masked.MakeMasked(View(small, 2, 2, 2), m);  // row 1 keeps column 2 ... 1: none; row 2 is outside
  EXPECT_EQ(masked.GetPixelCount(), 0);
}

TEST_F(HistogramTest, UnassignedViewIsReportedAndCountsNothing) {
  for (int32_t size : {0, 4000}) {
    SCOPED_TRACE(size);
    lines.clear();
    TZQImageData<Gray> none;
    none.dx = size;
    none.dy = size;
    // Starts with nine pixels at level 3, so the empty result shows that Make drops old bins even
    // when there is nothing to read.
    CHistogram h = FromBins({{3, 9}});
    h.Make(none);
    EXPECT_EQ(Entries(h), Entries(CHistogram()));
    EXPECT_EQ(h.GetPixelCount(), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 1);
    EXPECT_EQ(lines[0].second,
              "EXCEPTION! main/lib/imgproc/histogram_impl:68: !img.Assigned()should be false!");
  }
}

TEST_F(HistogramTest, ThrowsAndLeavesTheBins) {
  const CHistogram spike = FromBins({{100, 3}});
  const struct {
    const char* name;
    CHistogram h;
    std::function<void(CHistogram&)> call;
    std::string text;
  } cases[] = {
      {"moment of an empty histogram", CHistogram(), [](CHistogram& h) { h.CentralMoment(0); },
       "Exception [main/lib/imgproc/histogram:878] - img_pixel_num_ must be non-zero"},
      {"entropy, this empty", CHistogram(), [&](CHistogram& h) { h.RelativeEntropy(spike); },
       "Exception [main/lib/imgproc/histogram:849] - img_pix_num_ shouldn't be zero"},
      {"entropy, other empty", spike, [](CHistogram& h) { h.RelativeEntropy(CHistogram()); },
       "Exception [main/lib/imgproc/histogram:849] - img_pix_num_ shouldn't be zero"},
      {"blur 0", spike, [](CHistogram& h) { h.BlurMean(0); },
       "Exception [main/lib/imgproc/histogram:914] - Invalid range"},
      {"blur 256", spike, [](CHistogram& h) { h.BlurMean(256); },
       "Exception [main/lib/imgproc/histogram:914] - Invalid range"},
      {"median blur -1", spike, [](CHistogram& h) { h.BlurMedian(-1); },
       "Exception [main/lib/imgproc/histogram:914] - Invalid range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CHistogram h = c.h;
    // A call that fails to throw yields "<no exception>" and so fails on the text. The call works
    // on a copy, which leaves c.h as the reference for bins and count.
    EXPECT_EQ(ExceptionText([&] { c.call(h); }), c.text);
    EXPECT_EQ(Entries(h), Entries(c.h));
    EXPECT_EQ(h.GetPixelCount(), c.h.GetPixelCount());
  }
}

TEST_F(HistogramTest, LevelQueries) {
  CHistogram one = FromBins({{9, 1}});
  CHistogram steps = FromBins({{10, 2}, {11, 2}, {12, 2}, {13, 2}});
  // FindLevelForCount ends one step beyond the level where the running count reaches the
  // threshold: upward from 10 the counts are 2, 4, 6, and 6 >= 5 at level 12 gives 13. A start
  // outside 0 ... 255 is returned clamped without a walk; from level 0 a walk for 5 pixels would
  // have gone on to 13. The squared deviation uses the truncated mean, 11 for 92 / 8 = 11.5.
  const struct {
    const char* name;
    int32_t got;
    int32_t expected;
  } cases[] = {
      {"median of nothing", CHistogram().GetMedian(), 0},
      {"median of one pixel", one.GetMedian(), 255},
      {"zero threshold keeps the start", steps.FindLevelForCount(10, 1, 0), 10},
      {"start below 0 is clamped", steps.FindLevelForCount(-3, 1, 5), 0},
      {"start above 255 is clamped", steps.FindLevelForCount(300, -1, 5), 255},
      {"step 0 ends at the start", steps.FindLevelForCount(3, 0, 5), 3},
      {"upward walk", steps.FindLevelForCount(10, 1, 5), 13},
      {"downward walk", steps.FindLevelForCount(13, -1, 3), 11},
      {"walk off the top", steps.FindLevelForCount(250, 4, 1000), 255},
      {"squared deviation", steps.SquaredDeviation(), 2 * (1 + 0 + 1 + 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

  // t = (40 x 8 x 5) >> 10 = 1; mean 11: low walks 11 (2 >= 1) -> 10; high
  // walks 12 (2 > 1) -> 13.
  int32_t low = -1, high = -1, mean = -1;
  steps.GetRange(low, high, mean, 40);
  EXPECT_EQ(low, 10);
  EXPECT_EQ(high, 13);
  EXPECT_EQ(mean, 11);
  // t = 0: low is the mean; the high walk stops at the first non-empty bin.
  steps.GetRange(low, high, mean, 1);
  EXPECT_EQ(low, 11);
  EXPECT_EQ(high, 13);
  CHistogram top = FromBins({{255, 5}});
  // With the mean at the last level there is nothing above to walk to, so high must stay 255 and
  // not step to 256.
  top.GetRange(low, high, mean, 100);
  EXPECT_EQ(mean, 255);
  EXPECT_EQ(high, 255);
}

TEST_F(HistogramTest, FloatStatistics) {
  CHistogram h = FromBins({{126, 1}, {130, 3}});
  EXPECT_FLOAT_EQ(h.CentralMoment(0), 1.0f);
  // Deviations are taken from the fixed level 128, not from the mean. With the mean, 129, the
  // first moment would be (-3 + 9 / 3) / 4 = 0; here 126 counts once as -2 and 130 three times as
  // +2.
  EXPECT_FLOAT_EQ(h.CentralMoment(1), (-2.0f + 6.0f) / 4.0f);
  EXPECT_FLOAT_EQ(h.CentralMoment(2), (4.0f + 12.0f) / 4.0f);

  CHistogram p = FromBins({{1, 1}, {2, 1}});
  CHistogram q = FromBins({{1, 1}, {2, 3}});
  // The shares are 1/2 and 1/2 in p, 1/4 and 3/4 in q; each level adds its share in p times the
  // log of the ratio, about 0.347 - 0.203 = 0.144 in total.
  EXPECT_NEAR(p.RelativeEntropy(q), 0.5 * std::log(2.0) + 0.5 * std::log(0.5 / 0.75), 1e-6);
  EXPECT_FLOAT_EQ(p.RelativeEntropy(p), 0.0f);
  // Level 2 has pixels in p but none in the other histogram, so its ratio divides by zero and the
  // result is infinite, not an exception.
  EXPECT_TRUE(std::isinf(p.RelativeEntropy(FromBins({{1, 4}}))));
  // The other way round a level empty in this histogram adds nothing, which leaves 1 x log(1 /
  // 0.5). The measure is not symmetric.
  EXPECT_FLOAT_EQ(FromBins({{1, 4}}).RelativeEntropy(p), std::log(2.0f));

  // Every pixel at the mean: the density's peak.
  CHistogram g = FromBins({{50, 8}});
  // The second argument is the variance, not the deviation. Eight pixels still give the density of
  // one, about 0.199, so the result is not a product over the pixels.
  EXPECT_NEAR(g.GaussianLikelihood(50.0f, 4.0f), 1.0 / std::sqrt(2 * M_PI * 4.0), 1e-6);
  // An empty histogram gives 0 here, whereas CentralMoment throws for one.
  EXPECT_EQ(CHistogram().GaussianLikelihood(0.0f, 1.0f), 0.0f);
}

TEST_F(HistogramTest, FastMeanAcrossItsLimit) {
  // The totals lie on both sides of 8388607, which is INT32_MAX / 256. The product 255 x 8388607 =
  // 2139094785 still fits in 32 bits, but 255 x 20000000 and 255 x 9000000 do not, so a plain
  // 32-bit sum would give a wrong mean.
  const struct {
    int32_t at255, at0;
  } cases[] = {{8388606, 0}, {8388607, 0}, {20000000, 0}, {9000000, 3000000}, {4000000, 4388606}};
  for (const auto& c : cases) {
    CHistogram h = FromBins({{255, c.at255}, {0, c.at0}});
    SCOPED_TRACE(h.GetPixelCount());
    // Worked out in 64 bits for the same reason; 9000000 white and 3000000 black pixels give
    // 191.25, truncated to 191.
    EXPECT_EQ(h.GetMean(), int32_t(int64_t(255) * c.at255 / (int64_t(c.at255) + c.at0)));
    EXPECT_EQ(h.GetMeanFast(), h.GetMean());
  }
}

TEST_F(HistogramTest, BinFilters) {
  CHistogramData constant;
  for (int i = 0; i < 256; ++i) constant[i] = 77;
  CHistogramData ramp;
  for (int i = 0; i < 256; ++i) ramp[i] = i * 3 % 50;
  CHistogram spike = FromBins({{100, 3}});

  CHistogramData r = ramp;
  // Smooth ignores widths 3 and 256 without throwing, unlike the Blur methods with a bad range.
  // The ramp is uneven, so any averaging would show.
  r.Smooth(3);
  EXPECT_EQ(Entries(r), Entries(ramp));
  r.Smooth(256);
  EXPECT_EQ(Entries(r), Entries(ramp));
  CHistogramData c = constant;
  // The ends must keep 77 as well, which fails if positions outside the table are counted as zero.
  c.Smooth16();
  EXPECT_EQ(Entries(c), Entries(constant));
  // Odd window: the mean of p - 2 ... p + 2, ends clamped.
  CHistogramData s = FromBins({{0, 10}, {100, 5}});
  s.Smooth(5);
  // Positions -2 and -1 repeat bin 0, so its 10 counts three times here, and only once in the
  // window of bin 2.
  EXPECT_EQ(s[0], 30 / 5);
  EXPECT_EQ(s[2], 10 / 5);
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(s[98], 1);
  EXPECT_EQ(s[102], 1);
  EXPECT_EQ(s[103], 0);

  CHistogram b = spike;
  b.BlurMean(1);
  EXPECT_EQ(Entries(b), Entries(spike));
  // The three pixels spread evenly over three bins with no remainder, so the pixel count still
  // matches the bins.
  b.BlurMean(3);
  EXPECT_EQ(Entries(b), Entries(FromBins({{99, 1}, {100, 1}, {101, 1}})));
  EXPECT_EQ(b.GetPixelCount(), 3);

  // Median over 3: a lone spike goes, a plateau stays; ends copy the nearest.
  CHistogram m = FromBins({{0, 9}, {1, 9}, {50, 7}, {60, 4}, {61, 4}, {62, 4}});
  m.BlurMedian(3);
  EXPECT_EQ(Entries(m), Entries(FromBins({{0, 9}, {1, 9}, {60, 4}, {61, 4}, {62, 4}})));
  // Even window: the upper middle value; ends take the values at h and 255 - h.
  CHistogram e = FromBins({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {255, 8}});
  // The window at p is p - 2 ... p + 1. At 4 it holds 3, 4, 0, 0, whose upper middle value is 3;
  // at 5 it holds 4, 0, 0, 0 and gives 0. A window one place higher would already give 0 at 4.
  e.BlurMedian(4);
  EXPECT_EQ(e[0], 3);
  EXPECT_EQ(e[1], 3);
  EXPECT_EQ(e[2], 3);
  EXPECT_EQ(e[3], 3);
  EXPECT_EQ(e[4], 3);
  EXPECT_EQ(e[5], 0);
  // The 8 in the last bin is lost, because the end takes the median found at 253.
  EXPECT_EQ(e[255], 0);

  // The scan starts as if rising, so a fall at the very start is a turn, and equal neighbours keep
  // the direction: 5, 4, 4, 6 turns at the first 4 and again at the 6.
  const struct {
    std::vector<int32_t> head;  // the rest repeats the last value
    int32_t turns;
  } turns[] = {{{0, 1, 2, 1, 0}, 1}, {{5, 4, 4, 6}, 2}, {{3}, 0}, {{0, 9, 0, 9, 0}, 3}};
  for (const auto& t : turns) {
    CHistogramData d;
    // Repeating the last value makes the tail flat, which adds no turn.
    for (int i = 0; i < 256; ++i) d[i] = t.head[std::min<size_t>(size_t(i), t.head.size() - 1)];
    EXPECT_EQ(d.CountTurns(), t.turns) << ::testing::PrintToString(t.head);
  }
}

TEST_F(HistogramTest, DifferencesAndSlopeChanges) {
  // The difference and its square stay in 32 bits; only the sum is 64 bits wide. 46340 squared is
  // 2147395600 and fits, 46341 squared is 2147488281 and becomes -2147479015.
  const struct {
    int32_t a, b;
    int64_t expected;
  } cases[] = {
      {46340, 0, int64_t(46340) * 46340},
      {0, 46341, int64_t(46341) * 46341 - (int64_t(1) << 32)},  // the square wraps
      {-5, 7, 144},
      {INT32_MIN, 1, 1},  // INT32_MAX squared, wrapped
  };
  for (const auto& c : cases) {
    CHistogramData x, y;
    x[17] = c.a;
    y[17] = c.b;
    EXPECT_EQ(x.SumSquaredDifferences(y), c.expected) << c.a << " - " << c.b;
  }
  CHistogramData x, y;
  for (int i = 0; i < 256; ++i) x[i] = i;
  EXPECT_EQ(x.SumSquaredDifferences(y), int64_t(255) * 256 * 511 / 6);

  CHistogramData curve;
  const int32_t head[] = {5, 6, 7, 7, 4, 4, 9, 9, 9, 2, 0};
  for (int i = 0; i < 11; ++i) curve[i] = head[i];
  CHistogramData out;
  for (int i = 0; i < 256; ++i) out[i] = 77;
  // A change is marked at the first bin of the new direction: the fall to 4, the rise to 9 and the
  // fall to 2. The step on from 2 to 0 continues a fall and is not marked. Entry 0 has no left
  // neighbour and keeps its 77, while unmarked entries are set to 0.
  EXPECT_EQ(curve.MarkSlopeChanges(out), 3);
  std::vector<int32_t> expected(256, 0);
  expected[0] = 77;
  expected[4] = 4;
  expected[6] = 9;
  expected[9] = 2;
  EXPECT_EQ(Entries(out), expected);

  CHistogramData falling;
  falling[0] = 3;
  // Since a mark can itself be 0, the returned number is the only sign of this change; a caller
  // cannot find it in the output.
  EXPECT_EQ(falling.MarkSlopeChanges(out), 1);
  EXPECT_EQ(out[1], 0);  // the turn is marked with the bin's own value
}

// Tabulates f over the 256 entries, so that an expected curve can be written as a formula.
std::vector<int32_t> Curve(const std::function<int32_t(int)>& f) {
  std::vector<int32_t> v(256);
  for (int i = 0; i < 256; ++i) v[size_t(i)] = f(i);
  return v;
}

TEST_F(HistogramTest, CurveSetters) {
  const auto identity = Curve([](int i) { return i; });
  const auto negative = Curve([](int i) { return 255 - i; });
  // A case gives either a whole curve or selected entries. Stretching rounds to nearest: entry 75
  // of 50 ... 100 is 127.5, stored as 128. Gamma g uses the exponent 1 / g limited to 0.1 ... 10,
  // so 0.05 gives 10 instead of 20 and entry 192 becomes 256 x 0.75^10 = 14.4, stored as 14.
  const struct {
    const char* name;
    std::function<void(CIntensityDiagram&)> set;
    std::vector<std::pair<int, int32_t>> expected;  // (entry, value); the whole curve when full is set
    std::vector<int32_t> full;
  } cases[] = {
      {"new diagram", [](CIntensityDiagram&) {}, {}, identity},
      {"clear", [](CIntensityDiagram& d) { d.Clear(); }, {}, std::vector<int32_t>(256, 0)},
      {"negative", [](CIntensityDiagram& d) { d.SetNegative(); }, {}, negative},
      {"negative after negative",
       [](CIntensityDiagram& d) {
         d.SetNegative();
         // The curve is source and target at once. Overwriting it entry by entry would fail: entry
         // 0 becomes 0 first, and entry 255 would then look up that new 0 instead of the old 255.
         d.ComposeWith(d);
       },
       {},
       identity},
      {"stretch 50 100",
       [](CIntensityDiagram& d) { d.SetStretch(50, 100); },
       {{0, 0}, {50, 0}, {51, 5}, {75, 128}, {99, 250}, {100, 255}, {255, 255}},
       {}},
      {"stretch refused: empty range",
       [](CIntensityDiagram& d) {
         // Starting from the negative tells a refusal that keeps the curve from one that resets it
         // to the identity.
         d.SetNegative();
         d.SetStretch(100, 100);
       },
       {},
       negative},
      {"stretch refused: below 0",
       [](CIntensityDiagram& d) {
         d.SetNegative();
         d.SetStretch(-1, 10);
       },
       {},
       negative},
      {"stretch refused: above 255",
       [](CIntensityDiagram& d) {
         d.SetNegative();
         d.SetStretch(10, 256);
       },
       {},
       negative},
      {"contrast 0", [](CIntensityDiagram& d) { d.SetContrast(0); }, {}, identity},
      {"contrast -200",
       [](CIntensityDiagram& d) { d.SetContrast(-200); },
       {},
       std::vector<int32_t>(256, 128)},
      {"contrast 200",
       [](CIntensityDiagram& d) { d.SetContrast(200); },
       {{0, 0}, {64, 0}, {65, 2}, {128, 128}, {129, 130}, {191, 254}, {192, 255}},
       {}},
      {"strength 50 of the negative",
       [](CIntensityDiagram& d) {
         d.SetNegative();
         // The result is i + (curve - i) / 2 with the quotient truncated toward zero: entry 255
         // gives 255 - 127 = 128, where rounding down would give 127.
         d.SetStrength(50);
       },
       {{0, 127}, {128, 128}, {255, 128}},
       {}},
      {"strength 0 and 100",
       [](CIntensityDiagram& d) {
         d.SetNegative();
         d.SetStrength(100);
         d.SetStrength(0);
       },
       {},
       identity},
      {"knee 128 50",
       [](CIntensityDiagram& d) { d.SetKnee(128, 50); },
       {{0, 0}, {1, 1}, {127, 127}, {128, 128}, {255, 254}},
       {}},
      {"knee 255 100",
       [](CIntensityDiagram& d) { d.SetKnee(255, 100); },
       {{0, 0}, {254, 254}, {255, 255}},
       {}},
      {"knee 0 0", [](CIntensityDiagram& d) { d.SetKnee(0, 0); }, {{0, 0}, {128, 127}, {255, 254}}, {}},
      {"clip 20 200",
       [](CIntensityDiagram& d) { d.SetClip(20, 200); },
       {{0, 20}, {19, 20}, {20, 20}, {100, 100}, {199, 199}, {200, 200}, {255, 200}},
       {}},
      {"clip above the curve",
       [](CIntensityDiagram& d) { d.SetClip(300, 400); },
       {},
       std::vector<int32_t>(256, 255)},
      {"clip below the curve",
       [](CIntensityDiagram& d) { d.SetClip(-50, -10); },
       {},
       std::vector<int32_t>(256, 0)},
      {"gamma 1", [](CIntensityDiagram& d) { d.SetGamma(1.0f); }, {}, identity},
      {"gamma 0.05: exponent 10",
       [](CIntensityDiagram& d) { d.SetGamma(0.05f); },
       {{0, 0}, {128, 0}, {192, 14}, {255, 246}},
       {}},
      {"gamma 50: exponent 0.1",
       [](CIntensityDiagram& d) { d.SetGamma(50.0f); },
       {{0, 0}, {1, 147}, {128, 239}, {255, 255}},
       {}},
      {"brightness +20",
       [](CIntensityDiagram& d) { d.SetBrightness(20); },
       {{0, 20}, {235, 255}, {255, 255}},
       {}},
      {"brightness -30", [](CIntensityDiagram& d) { d.SetBrightness(-30); }, {{0, 0}, {30, 0}, {31, 1}}, {}},
      {"brightness huge",
       [](CIntensityDiagram& d) { d.SetBrightness(INT32_MAX); },
       {},
       std::vector<int32_t>(256, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CIntensityDiagram d;
    c.set(d);
    if (!c.full.empty()) {
      EXPECT_EQ(Entries(d), c.full);
    }
    for (auto [i, v] : c.expected) EXPECT_EQ(d[i], v) << "entry " << i;
    // The listed entries leave gaps, so the whole curve is checked for 0 ... 255, the range that
    // lets one curve index another.
    for (int i = 0; i < 256; ++i) {
      EXPECT_GE(d[i], 0);
      EXPECT_LE(d[i], 255);
    }
  }
}

TEST_F(HistogramTest, TablesAndComposition) {
  // The free function must match the member for strengths beyond -200 and 200 too, so both have to
  // limit them alike.
  for (int32_t p : {-300, -200, -37, 0, 50, 200, 1000}) {
    CIntensityDiagram d;
    d.SetContrast(p);
    std::vector<int32_t> table(256);
    BuildContrastTable(p, table.data(), 256);
    EXPECT_EQ(table, Entries(d)) << p;
  }
  std::vector<int32_t> t = {-1, -1, -1, -1};
  // A length of zero or less writes nothing, so the -1 marks survive.
  BuildContrastTable(100, t.data(), 0);
  BuildGammaTable(2.0f, t.data(), -3);
  BuildBrightnessTable(5, t.data(), 0);
  EXPECT_EQ(t, std::vector<int32_t>(4, -1));
  // Values are limited to 255, not to the table length, and the fourth entry lies beyond n and
  // keeps its -1.
  BuildBrightnessTable(254, t.data(), 3);
  EXPECT_EQ(t, (std::vector<int32_t>{254, 255, 255, -1}));
  BuildGammaTable(1.0f, t.data(), 4);
  EXPECT_EQ(t, (std::vector<int32_t>{0, 1, 2, 3}));
  BuildGammaTable(0.5f, t.data(), 4);  // (i / 4)^2 x 4 + 0.5
  EXPECT_EQ(t, (std::vector<int32_t>{0, 0, 1, 2}));
  // The centre of a short contrast table is n / 2.
  std::vector<int32_t> c(10);
  // With n = 10 the centre is 5 and the slope 2: entry 3 is 5 - 4 = 1, entry 2 would be -1 and is
  // raised to 0, and entry 9 reaches 13, above the last index.
  BuildContrastTable(200, c.data(), 10);
  EXPECT_EQ(c, (std::vector<int32_t>{0, 0, 0, 1, 3, 5, 7, 9, 11, 13}));

  CIntensityDiagram outer, inner, result;
  outer.SetBrightness(10);
  inner.SetNegative();
  // The inner curve is looked up first: 100 becomes 155, then 165. The other order would give 110,
  // then 145.
  CIntensityDiagram::Compose(result, outer, inner);
  EXPECT_EQ(Entries(result), Curve([](int i) { return std::min(255, 255 - i + 10); }));
  CIntensityDiagram chained = outer;
  chained.ComposeWith(inner);
  EXPECT_EQ(Entries(chained), Entries(result));
  CIntensityDiagram::Compose(inner, outer, inner);  // result is the inner curve
  EXPECT_EQ(Entries(inner), Entries(result));

  CIntensityDiagram half;
  half.SetContrast(-200);  // everything to 128
  CHistogram out = FromBins({{128, 5}, {3, 1}});
  // Counts are added to what out already holds: 5 + 2 + 3 + 4 = 14 at level 128, and the pixel at
  // level 3 stays.
  half.ApplyToHistogram(out, FromBins({{0, 2}, {200, 3}, {255, 4}}));
  EXPECT_EQ(Entries(out), Entries(FromBins({{128, 14}, {3, 1}})));
  EXPECT_EQ(out.GetPixelCount(), 15);
}

// Copies the raw sample bytes for comparison. The size assumes 4 bytes a sample; with a smaller
// type the copy would read past the vector.
template <class P>
std::vector<uint8_t> Bytes(const std::vector<P>& px) {
  std::vector<uint8_t> b(px.size() * 4);
  std::memcpy(b.data(), px.data(), b.size());
  return b;
}

// Two rows of two samples in rows of three; every byte distinct.
template <class P>
std::vector<P> Samples() {
  std::vector<P> px(6);
  auto* b = reinterpret_cast<uint8_t*>(px.data());
  // The last byte is 100 + 5 x 23 = 215, so no value wraps and a byte written to the wrong place
  // is noticed.
  for (size_t i = 0; i < px.size() * 4; ++i) b[i] = uint8_t(100 + 5 * i);
  return px;
}

// Applies each operation to a 2 x 2 view and checks all 24 bytes. The arguments are the byte
// offsets of luma and chroma within a 4-byte sample, which lets one check serve both layouts.
template <class P>
void CheckApply(int lumaA, int lumaB, int chromaA, int chromaB) {
  CIntensityDiagram neg;
  neg.SetNegative();
  CIntensityDiagram plus;
  plus.SetBrightness(7);
  // With two curves the argument is applied first: 100 becomes 107, then 148. Saturation scales
  // the distance from 128, at 100 by 1000 / 1024, so 185 becomes 188072 >> 10 = 183.
  const struct {
    const char* name;
    std::function<void(TZQImageData<P>&)> apply;
    std::function<int(int)> luma, chroma;
  } cases[] = {
      {"one curve", [&](TZQImageData<P>& v) { neg.Apply(v); }, [](int b) { return 255 - b; },
       [](int b) { return b; }},
      {"two curves", [&](TZQImageData<P>& v) { neg.Apply(v, plus); },
       [](int b) { return 255 - std::min(255, b + 7); }, [](int b) { return b; }},
      {"saturation 0", [&](TZQImageData<P>& v) { neg.ApplyAndSaturation(v, 0); },
       [](int b) { return 255 - b; }, [](int) { return 128; }},
      {"saturation 100", [&](TZQImageData<P>& v) { plus.ApplyAndSaturation(v, 100); },
       [](int b) { return std::min(255, b + 7); },
       [](int b) { return std::clamp((1000 * (b - 128) + 131072) >> 10, 0, 255); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<P> px = Samples<P>();
    const std::vector<uint8_t> before = Bytes(px);
    auto v = View(px, 2, 2, 3);
    c.apply(v);
    const std::vector<uint8_t> after = Bytes(px);
    for (size_t i = 0; i < before.size(); ++i) {
      const size_t sample = i / 4, byte = i % 4;
      // The third sample of each row is padding; its bytes keep their old value as the expected
      // one.
      const bool inside = sample % 3 < 2;
      int expected = before[i];
      if (inside && (int(byte) == lumaA || int(byte) == lumaB)) expected = c.luma(before[i]);
      if (inside && (int(byte) == chromaA || int(byte) == chromaB)) expected = c.chroma(before[i]);
      EXPECT_EQ(after[i], expected) << "byte " << i;
    }
  }
}

TEST_F(HistogramTest, ApplyToSamples) {
  {
    SCOPED_TRACE("layout A");
    CheckApply<SampleA>(0, 1, 2, 3);
  }
  {
    SCOPED_TRACE("layout B");
    CheckApply<SampleB>(0, 2, 1, 3);
  }
  // The worked figure: chroma 228 at saturation 100 gives 225.
  std::vector<SampleB> one = {{10, 228, 20, 28}};
  auto v = View(one, 1, 1, 1);
  CIntensityDiagram().ApplyAndSaturation(v, 100);
  EXPECT_EQ(one[0].u, 225);
  EXPECT_EQ(one[0].y0, 10);
  // The shift rounds down, so -100 becomes -98 and the result is 30, while +100 above becomes only
  // +97.
  EXPECT_EQ(one[0].v, 128 + ((1000 * -100) >> 10));
  EXPECT_TRUE(lines.empty());
}

TEST_F(HistogramTest, UnassignedSamplesAreReportedAndUntouched) {
  CIntensityDiagram d;
  d.SetNegative();
  const struct {
    const char* name;
    std::function<void(TZQImageData<SampleA>&)> apply;
    int line;
  } cases[] = {
      {"one curve", [&](TZQImageData<SampleA>& v) { d.Apply(v); }, 153},
      {"two curves", [&](TZQImageData<SampleA>& v) { d.Apply(v, d); }, 248},
      {"saturation", [&](TZQImageData<SampleA>& v) { d.ApplyAndSaturation(v, 50); }, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t size : {0, 3000}) {
      lines.clear();
      std::vector<SampleA> px = Samples<SampleA>();
      TZQImageData<SampleA> v;  // data without a buffer record: not assigned
      // The pointer is usable, so a method that tested only the pointer would change these
      // samples, and at 3000 x 3000 run far past them.
      v.data = px.data();
      v.dx = size;
      v.dy = size;
      v.stride = size;
      c.apply(v);
      EXPECT_EQ(Bytes(px), Bytes(Samples<SampleA>()));
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].first, 1);
      EXPECT_EQ(lines[0].second, "EXCEPTION! main/lib/imgproc/histogram_impl:" + std::to_string(c.line) +
                                     ": !r_img.Assigned()should be false!");
    }
  }
}

TEST_F(HistogramTest, Draw) {
  CIntensityDiagram d;
  d.SetClip(64, 192);
  std::vector<Gray> px(256 * 260, Gray{1});
  auto v = View(px, 256, 256, 260);
  d.Draw(v, 0, 50, 200);
  const auto at = [&](int x, int y) { return px[size_t(y) * 260 + size_t(x)].y; };
  // Curve: flat at 64 (row 191) and 192 (row 63); the slope fills one row per column.
  EXPECT_EQ(at(100, 255 - 101), 200);
  // Going from column 100 to 101 the curve rises from 100 to 101, and only the row of the new
  // level is filled.
  EXPECT_EQ(at(100, 255 - 100), 0);
  EXPECT_EQ(at(64, 190), 200);  // 64 -> 65: row 190
  EXPECT_EQ(at(63, 191), 0);    // 63 -> 64 is flat
  EXPECT_EQ(at(30, 191), 0);    // flat part draws nothing
  EXPECT_EQ(at(30, 190), 0);
  // Grid every 16 pixels, 255 long; the frame over it.
  EXPECT_EQ(at(32, 100), 50);
  EXPECT_EQ(at(100, 32), 50);
  EXPECT_EQ(at(32, 255), 200);  // the frame, not the grid
  EXPECT_EQ(at(32, 254), 50);
  EXPECT_EQ(at(0, 100), 200);
  EXPECT_EQ(at(255, 100), 200);
  EXPECT_EQ(at(100, 0), 200);
  EXPECT_EQ(at(100, 255), 200);
  // The frame lines are 255 long too, so they stop short of the far corner, which keeps the
  // background.
  EXPECT_EQ(at(255, 255), 0);
  EXPECT_EQ(at(256, 5), 1);  // past dx
  // A negative level skips its layer.
  std::vector<Gray> plain(256 * 256, Gray{9});
  auto pv = View(plain, 256, 256, 256);
  d.Draw(pv, -1, -1, 200);
  EXPECT_EQ(plain[100].y, 200);
  // This point lies on a grid row, so both the skipped background and the skipped grid would have
  // changed the 9.
  EXPECT_EQ(plain[256 * 32 + 100].y, 9);

  // A small image gets what fits.
  std::vector<Gray> small(100 * 104, Gray{1});
  auto sv = View(small, 100, 100, 104);
  // Only the top and left frame lines and the grid fit. Up to column 99 the curve stays at or
  // below 100, which is row 155 or lower down, outside the view.
  d.Draw(sv, 0, 50, 200);
  EXPECT_EQ(small[size_t(99) * 104 + 100].y, 1);
  EXPECT_EQ(small[size_t(99) * 104 + 0].y, 200);
  EXPECT_EQ(small[size_t(0) * 104 + 99].y, 200);
  EXPECT_EQ(small[size_t(64) * 104 + 99].y, 50);
}

}  // namespace
}  // namespace zqlib
