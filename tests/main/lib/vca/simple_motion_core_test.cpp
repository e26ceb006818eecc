/*
 * Tests motion detection that keeps a mean and a variance for every pixel and marks pixels far
 * from their mean. Some tests run the whole CSimpleMotionCore: configure it, feed 32 frames to
 * learn the model, then feed a frame that differs. Others call ComputeMotionMask or
 * RemoveIsolatedPixels on small views with hand-picked values. Process takes the time from the
 * caller, and learning rate, start phase and fast learning window all depend on it, so the tests
 * advance the clock themselves. Many numbers are exact binary fractions, which lets floats be
 * compared for equality.
 */
#include "main/lib/vca/old_vca_utils/simple_motion_core.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/main/lib/vca/motion_test_frames.h"
#include "tests/main/lib/vca/motion_tokens.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using namespace motion_test;

constexpr Token kTokenMeltinReduction = TokenId("MeltinReduction");
constexpr Token kTokenHighVarianceReduction = TokenId("HighVarianceReduction");
constexpr Token kTokenForbidHighSensitivityStart = TokenId("ForbidHighSensitivityStart");
constexpr Token kTokenBinaryOutputMode = TokenId("BinaryOutputMode");

// A view of w x h with every pixel set to value.
template <class T>
TCImageX<T> Filled(int64_t w, int64_t h, T value) {
  TCImageX<T> view;
  view.Allocate(w, h);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) *view.At(x, y) = value;
  }
  return view;
}

int64_t CountSet(const TByteView& mask) {
  int64_t n = 0;
  // Counts row by row through the stride, so padding bytes at the end of a row are not taken for
  // mask pixels.
  for (int64_t y = 0; y < mask.Dy(); ++y) {
    for (int64_t x = 0; x < mask.Dx(); ++x) n += mask.GetData()[y * mask.Stride() + x] != 0;
  }
  return n;
}

TEST(SimpleMotionCoreTest, ConfigurationGivesThresholdAndVarianceCap) {
  struct Case {
    bool hasSensitivity;
    double sensitivity;
    bool meltin;
    float threshold;
    float maxVariance;
  };
  // The thresholds are squares: 7.5, 4 and 2.5 for sensitivity 0, 70 and 100, which all lie on 7.5
  // - 0.05 x sensitivity. For 70 that is 7.5 - 3.5 = 4, squared 16. Meltin reduction lowers the
  // variance cap from 65000 to 100.
  const Case cases[] = {
      {true, 70, false, 16.0f, 65000.0f},
      {true, 100, true, 6.25f, 100.0f},
      {true, 0, false, 56.25f, 65000.0f},
      {false, 0, true, 16.0f, 100.0f},  // absent: 70
  };
  for (const Case& c : cases) {
    CData config;
    if (c.hasSensitivity) config.AddDouble(kTokenSensitivity, c.sensitivity);
    config.AddBool(kTokenMeltinReduction, c.meltin);
    CSimpleMotionCore core;
    core.Configure(config, 8, 4);
    EXPECT_EQ(core.GetThreshold(), c.threshold) << c.sensitivity;
    EXPECT_EQ(core.GetMaxVariance(), c.maxVariance) << c.sensitivity;
    EXPECT_EQ(core.GetWidth(), 8);
    EXPECT_EQ(core.GetLearnedFrames(), 0);
    EXPECT_TRUE(core.IsConfigured());
  }

  // An integer sensitivity and bools of another type count as absent.
  CData config;
  // Had the integers been read, the threshold would be 6.25 and the cap 100; the values below are
  // those of an empty configuration.
  config.AddInt(kTokenSensitivity, 100);
  config.AddInt(kTokenMeltinReduction, 1);
  config.AddInt(kTokenHighVarianceReduction, 0);
  CSimpleMotionCore core;
  core.Configure(config, 4, 4);
  EXPECT_EQ(core.GetThreshold(), 16.0f);
  EXPECT_EQ(core.GetMaxVariance(), 65000.0f);
  const CData out = core.ToCData();
  ASSERT_EQ(out.GetCount(), 3u);
  EXPECT_EQ(out.GetDouble(kTokenSensitivity, -1), 70.0);
  EXPECT_TRUE(out.GetElement(1).value.GetBool()) << "HighVarianceReduction defaults to true";
  EXPECT_FALSE(out.GetElement(2).value.GetBool());
}

// 31 frames of 100, then a 32nd whose block differs. The 32nd frame is part
// of the model it is measured against: with a single outlier among 32
// frames the variance of the outlier pixels is d * d / 32, so sensitivity 0
// (threshold 56.25 > 32) keeps them background and sensitivity 100 (6.25)
// marks them; a model of the first 31 frames alone (variance 0) would mark
// them in both.
TEST(SimpleMotionCoreTest, LearnsFromThirtyTwoFramesThenDetects) {
  struct Case {
    float sensitivity;
    uint8_t outlier;
    int64_t changed;
    uint8_t maskValue;
  };
  // For 160: mean 101.875, d = 58.125, d2 = 3378.515625, s = 105.578613,
  // excess sqrt(3378.515625 - 6.25 s) = 52.14.
  const Case cases[] = {{0, 160, 0, 0}, {100, 160, 9, 52}, {0, 111, 0, 0}};
  // The outlier 111 is a closer test of the same rule: against the first 31 frames its squared
  // distance is 121, above the noise floor of 100, with no variance to excuse it. With the frame
  // in the model, d2 is about 113.6 and 56.25 x 3.66 is about 206, so it stays background.
  for (const Case& c : cases) {
    CSimpleMotionCore core;
    core.SetParameters(12, 8, c.sensitivity, false, true, false, false, false);
    GreyFrame still(12, 8, 100);
    int64_t now = 1000;
    for (int i = 0; i < 31; ++i, now += 40) {
      // While learning, no motion is reported and the mask stays empty.
      EXPECT_EQ(core.Process(still.Plane(), now), 0);
      EXPECT_EQ(CountSet(core.GetMotionMask()), 0);
    }
    EXPECT_EQ(core.GetLearnedFrames(), 31);
    GreyFrame last(12, 8, 100);
    // A solid 3 x 3 block, so all nine pixels count as changed when the threshold is low enough.
    last.Fill(4, 3, 3, 3, c.outlier);
    EXPECT_EQ(core.Process(last.Plane(), now), c.changed) << c.sensitivity;
    // The counter steps from 31 to 33 with the 32nd frame; 33 is the value that stands for a
    // finished model.
    EXPECT_EQ(core.GetLearnedFrames(), 33);
    // Both times are set when learning ends: the start phase lasts 60 s from this frame, while the
    // fast learning window is already over.
    EXPECT_EQ(core.GetStartPhaseUntil(), now + 60000);
    EXPECT_EQ(core.GetFastLearningUntil(), now);
    // Row 4, column 5 is the centre of the block. With binary output off, the mask holds the
    // excess cut to a whole number, 52.14 to 52.
    EXPECT_EQ(core.GetMotionMask().GetData()[4 * core.GetMotionMask().Stride() + 5], c.maskValue);
    EXPECT_EQ(*core.GetMean().GetData(), 100.0f) << "a still pixel keeps its mean";
  }
}

TEST(SimpleMotionCoreTest, RateFollowsTimeBetweenFrames) {
  struct Step {
    int64_t now;
    float rate;
  };
  // Between the limits the rate is the gap in milliseconds divided by 2000: 40 ms gives 0.02 and
  // 100 ms gives 0.05. The limits are 0.015625 and 0.125. A step backwards gets the lower limit,
  // not the 0.05 that its size alone would give.
  const Step steps[] = {
      {10000, 0.125f},     // 10 s after time 0: 0.5, clamped
      {10000, 0.125f},     // same time: 0.5, clamped
      {10040, 0.02f},      // 40 ms
      {10140, 0.05f},      // 100 ms
      {11141, 0.125f},     // more than 1 s
      {11161, 0.015625f},  // 20 ms gives 0.01, lifted
      {11061, 0.015625f},  // 100 ms backwards
  };
  CSimpleMotionCore core;
  GreyFrame frame(8, 4, 50);
  for (const Step& s : steps) {
    // The steps depend on their order, since each rate comes from the time passed in the step
    // before; the first one is measured from 0.
    core.Process(frame.Plane(), s.now);
    EXPECT_EQ(core.GetLastSchedule().rate, s.rate) << s.now;
    EXPECT_EQ(core.GetLastTime(), s.now);
  }
  EXPECT_EQ(core.GetFastLearningUntil(), 11061) << "time going backwards ends both phases";
  EXPECT_EQ(core.GetStartPhaseUntil(), 11061);
}

// Frames alternating 60 and 140 leave a variance above 100 on every pixel.
void LearnNoisy(CSimpleMotionCore& core, GreyFrame& a, GreyFrame& b, int64_t& now) {
  // Starts with b and ends with a, 16 frames of each, so a pixel that is 60 in one and 140 in the
  // other gets mean 100 and variance 40 x 40 = 1600. On return now is one step past the last
  // frame, and the callers use now - 40 as the time when learning ended.
  for (int i = 0; i < 32; ++i, now += 40) core.Process((i % 2 ? a : b).Plane(), now);
}

TEST(SimpleMotionCoreTest, StartPhaseAndFastLearningWindow) {
  GreyFrame low(8, 8, 60);
  GreyFrame high(8, 8, 140);

  // The start phase: threshold 6.25 whatever the sensitivity.
  {
    CSimpleMotionCore core;
    // Sensitivity 20 is far from the most sensitive setting, so a threshold of 6.25 can come only
    // from the start phase.
    core.SetParameters(8, 8, 20, false, true, false, true, true);
    int64_t now = 5000;
    LearnNoisy(core, low, high, now);
    core.Process(low.Plane(), now);
    EXPECT_EQ(core.GetLastSchedule().threshold, 6.25f);
    EXPECT_EQ(core.GetLastSchedule().meanFactor, 0.025f);
    // The end time itself is outside the phase: a frame at exactly this moment already uses the
    // configured threshold.
    core.Process(low.Plane(), core.GetStartPhaseUntil());
    EXPECT_EQ(core.GetLastSchedule().threshold, core.GetThreshold()) << "the phase ends at its time";
  }

  // High variance on more than a quarter of the pixels opens a 5 s window
  // of fast learning once the window set at the end of learning has passed.
  {
    CSimpleMotionCore core;
    core.SetParameters(8, 8, 70, false, true, false, false, true);
    int64_t now = 5000;
    LearnNoisy(core, low, high, now);
    const int64_t learnedAt = now - 40;
    EXPECT_EQ(core.GetFastLearningUntil(), learnedAt);
    // All 64 pixels have a variance near 1600, well over the quarter (16) that is needed to open
    // the window.
    EXPECT_EQ(core.GetHighVarianceCount(), 64);
    // This frame opens the window, and the next one is the first whose schedule is checked under
    // it.
    core.Process(high.Plane(), now);
    EXPECT_EQ(core.GetFastLearningUntil(), now + 5000);
    const int64_t opened = now;
    now += 40;
    core.Process(low.Plane(), now);
    // Inside the window the threshold is half the 16 that belongs to sensitivity 70, and the mean
    // factor is 0.05 instead of the 0.025 seen in the start phase.
    EXPECT_EQ(core.GetLastSchedule().threshold, 8.0f);
    EXPECT_EQ(core.GetLastSchedule().meanFactor, 0.05f);
    EXPECT_EQ(core.GetLastSchedule().maxVariance, 100.0f);
    // The variance was still high when this frame arrived, yet the end stays where it was set.
    // Extending it on every such frame could keep fast learning running without end in a noisy
    // scene.
    EXPECT_EQ(core.GetFastLearningUntil(), opened + 5000) << "a running window is not extended";
    EXPECT_LE(*core.GetVariance().GetData(), 100.0f) << "the window caps the variance at 100";
  }

  // Without HighVarianceReduction no window opens.
  {
    CSimpleMotionCore core;
    core.SetParameters(8, 8, 70, false, false, false, false, true);
    int64_t now = 5000;
    LearnNoisy(core, low, high, now);
    core.Process(high.Plane(), now);
    // The time is still the one set when learning ended, although the variance is as high as in
    // the block before.
    EXPECT_EQ(core.GetFastLearningUntil(), now - 40);
  }
}

TEST(SimpleMotionCoreTest, LowActivityComparesWithTheShareTakenLeftToRight) {
  // 0.05 x 12 x 5 is 3.0000000000000004 taken left to right, 3 taken as
  // 0.05 x (12 x 5): a count of exactly 3 is low activity.
  struct Case {
    int64_t w, h, noisy;
    bool low;
  } cases[] = {{12, 5, 3, true}, {3, 120, 18, true}, {20, 5, 5, false}, {12, 5, 2, true}, {12, 5, 4, false}};
  // The comparison is strict, which the 20 x 5 case shows: 0.05 x 20 is 1 and 1 x 5 is exactly 5,
  // so 5 noisy pixels are not below the share. In the 12 x 5 case the rounding lifts the share
  // just above 3, and 3 pixels are.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << c.noisy << " noisy");
    GreyFrame low(c.w, c.h, 60), high(c.w, c.h, 60);
    // Fills the first pixels in reading order; with width 3, the 18 noisy pixels take up the first
    // six rows.
    for (int64_t k = 0; k < c.noisy; ++k) high.At(k % c.w, k / c.w) = 140;
    CSimpleMotionCore core;
    core.SetParameters(c.w, c.h, 70, false, false, true, false, true);
    int64_t now = 5000;
    LearnNoisy(core, low, high, now);
    core.Process(low.Plane(), now);
    // Makes sure that the intended number of pixels is noisy before the low activity result is
    // judged.
    ASSERT_EQ(core.GetHighVarianceCount(), c.noisy);
    EXPECT_EQ(core.IsLowActivity(), c.low);
  }
}

TEST(SimpleMotionCoreTest, KernelClassifiesAndLearns) {
  // rate 0.125 and meanFactor 0.5: a = 0.0625. Exact binary fractions.
  struct Case {
    const char* what;
    float mean;
    float variance;
    uint8_t value;
    float maxVariance;
    bool binary;
    uint8_t mask;
    int64_t changed;
    float newMean;
    float newVariance;
    int64_t high;
  };
  // A pixel is changed when d2 exceeds both the noise floor of 100 and T x s. Here d is 10 and d2
  // is 100, which is not above 100. The mean moves by 0.0625 x 10 to 100.625, and the variance by
  // 0.125 x 100 to 12.5. In the next case d2 is 400 and 16 x 25 is 400 too, so equality again
  // means background.
  const Case cases[] = {
      {"d2 equal to the noise floor is background", 100, 0, 110, 65000, true, 0, 0, 100.625f, 12.5f, 0},
      {"d2 equal to T x s is background", 100, 25, 120, 65000, true, 0, 0, 101.25f, 71.875f, 0},
      {"background variance learns at the rate", 100, 100, 116, 65000, true, 0, 0, 101.0f, 119.5f, 1},
      {"changed variance learns slowly", 100, 1, 120, 65000, false, 17, 1, 101.25f, 25.9375f, 0},
      {"the cap limits the variance", 100, 1, 120, 20, false, 17, 1, 101.25f, 20.0f, 0},
  };
  // Changed pixels learn variance at 0.0625 instead of 0.125: from 1 with d2 = 400, 1 + 0.0625 x
  // 399 = 25.9375, which the last case cuts to its cap of 20. Their mask value is sqrt(400 - 100)
  // = 17.3, cut to 17. These cases turn binary mode off, since it would remove a lone pixel.
  for (const Case& c : cases) {
    // One changed pixel in the middle of a 5 x 5 view.
    GreyFrame frame(5, 5, 100);
    frame.At(2, 2) = c.value;
    TFloatView mean = Filled<float>(5, 5, 100.0f);
    TFloatView variance = Filled<float>(5, 5, 0.0f);
    *mean.At(2, 2) = c.mean;
    *variance.At(2, 2) = c.variance;
    // Starting at 7 shows that background pixels are written as 0 and not just left as they were.
    TByteView mask = Filled<unsigned char>(5, 5, 7);
    // Both counters start at -1 to show that the kernel sets them instead of adding to what the
    // caller passed.
    int64_t high = -1;
    int64_t changed = -1;
    // The third case is the one that counts as high: its variance rises from 100 to 100 + 0.125 x
    // (256 - 100) = 119.5, above the limit of 100, so the count uses the updated value.
    ComputeMotionMask(0.125f, 0.5f, 16.0f, 100.0f, c.maxVariance, c.binary, frame.Plane(), mean, variance,
                      mask, high, changed);
    EXPECT_EQ(*mask.At(2, 2), c.mask) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
    EXPECT_EQ(*mean.At(2, 2), c.newMean) << c.what;
    EXPECT_EQ(*variance.At(2, 2), c.newVariance) << c.what;
    EXPECT_EQ(high, c.high) << c.what;
    EXPECT_EQ(*mask.At(0, 0), 0) << c.what;
  }
}

TEST(SimpleMotionCoreTest, IsolatedPixelsGoOnlyInBinaryMode) {
  struct Case {
    bool binary;
    int64_t changed;
  };
  // A uniform change of 20 over variance 1 changes every pixel and none is
  // isolated; one lone pixel goes in binary mode only.
  for (const Case& c : {Case{true, 0}, Case{false, 1}}) {
    GreyFrame uniform(7, 5, 120);
    TFloatView mean = Filled<float>(7, 5, 100.0f);
    TFloatView variance = Filled<float>(7, 5, 1.0f);
    TByteView mask = Filled<unsigned char>(7, 5, 0);
    int64_t high = 0;
    int64_t changed = 0;
    ComputeMotionMask(0.125f, 0.025f, 16.0f, 100.0f, 65000.0f, c.binary, uniform.Plane(), mean, variance,
                      mask, high, changed);
    // 35 is every pixel of the 7 x 5 view, corners included.
    EXPECT_EQ(changed, 35);
    EXPECT_EQ(CountSet(mask), 35);

    GreyFrame lone(7, 5, 100);
    lone.At(3, 2) = 130;
    // The first call has moved both models towards 120, so they are rebuilt. The mask is left
    // fully set on purpose of the check: the second call has to clear what no longer applies.
    mean = Filled<float>(7, 5, 100.0f);
    variance = Filled<float>(7, 5, 1.0f);
    ComputeMotionMask(0.125f, 0.025f, 16.0f, 100.0f, 65000.0f, c.binary, lone.Plane(), mean, variance, mask,
                      high, changed);
    EXPECT_EQ(changed, c.changed) << c.binary;
    EXPECT_EQ(CountSet(mask), c.changed) << c.binary;
  }
}

TEST(SimpleMotionCoreTest, RemoveIsolatedPixelsKeepsBordersAndNeighbours) {
  struct Case {
    const char* what;
    int64_t w, h;
    std::vector<std::pair<int, int>> set;
    std::vector<std::pair<int, int>> kept;
  };
  // A pixel is removed when it is inside the view and none of its eight neighbours is set. A view
  // of two rows has no inside, so nothing can go. In the last case (1,1) and (3,1) are two columns
  // apart and so are not neighbours.
  const Case cases[] = {
      {"two rows change nothing", 5, 2, {{2, 0}, {2, 1}, {0, 0}}, {{2, 0}, {2, 1}, {0, 0}}},
      {"borders stay", 5, 4, {{0, 1}, {4, 2}, {2, 0}, {2, 3}}, {{0, 1}, {4, 2}, {2, 0}, {2, 3}}},
      {"a diagonal neighbour keeps both", 5, 4, {{1, 1}, {2, 2}}, {{1, 1}, {2, 2}}},
      {"lone inner pixels go", 6, 5, {{1, 1}, {4, 3}, {3, 1}}, {}},
  };
  for (const Case& c : cases) {
    TByteView mask = Filled<unsigned char>(c.w, c.h, 0);
    for (auto [x, y] : c.set) *mask.At(x, y) = 9;
    int64_t changed = 100;
    RemoveIsolatedPixels(mask, changed);
    // The counter is lowered by the number of pixels removed, not recounted: three lone pixels
    // take it from 100 to 97.
    EXPECT_EQ(changed, 100 - int64_t(c.set.size() - c.kept.size())) << c.what;
    EXPECT_EQ(CountSet(mask), int64_t(c.kept.size())) << c.what;
    for (auto [x, y] : c.kept) EXPECT_EQ(*mask.At(x, y), 9) << c.what;
  }
}

TEST(SimpleMotionCoreTest, KernelDoesNotWriteIntoSharedViews) {
  zqtest::AttachLibraryOnce();  // the copy logs through the library's logger
  GreyFrame frame(4, 4, 120);
  TFloatView mean = Filled<float>(4, 4, 100.0f);
  TFloatView variance = Filled<float>(4, 4, 1.0f);
  TByteView mask = Filled<unsigned char>(4, 4, 0);
  // Copies of a view share its pixels until one of them is written. The kernel must detach its own
  // view before writing, otherwise these copies would change along with it.
  const TFloatView meanCopy = mean;
  const TByteView maskCopy = mask;
  int64_t high = 0;
  int64_t changed = 0;
  ComputeMotionMask(0.125f, 0.025f, 16.0f, 100.0f, 65000.0f, true, frame.Plane(), mean, variance, mask, high,
                    changed);
  EXPECT_EQ(changed, 16);
  EXPECT_EQ(meanCopy.GetData()[0], 100.0f);
  EXPECT_EQ(maskCopy.GetData()[0], 0);
  // The kernel's own view does receive the result; in binary mode a changed pixel is 255.
  EXPECT_EQ(mask.GetData()[0], 255);
}

TEST(SimpleMotionCoreTest, AnotherSizeRestartsLearning) {
  CSimpleMotionCore core;
  GreyFrame small(8, 4, 100);
  int64_t now = 0;
  EXPECT_FALSE(core.IsConfigured());
  // 56.25 is the threshold for sensitivity 0, which changes to the default of 70 as soon as a
  // frame arrives.
  EXPECT_EQ(core.GetThreshold(), 56.25f) << "sensitivity 0 until configured";
  core.Process(small.Plane(), now += 40);
  EXPECT_TRUE(core.IsConfigured()) << "the first frame sets the defaults";
  EXPECT_EQ(core.GetThreshold(), 16.0f);
  EXPECT_EQ(core.GetMaxVariance(), 65000.0f);
  // With the frame above this makes 32, just enough to finish learning.
  for (int i = 0; i < 31; ++i) core.Process(small.Plane(), now += 40);
  EXPECT_EQ(core.GetLearnedFrames(), 33);
  EXPECT_EQ(core.GetWidth(), 8);

  GreyFrame larger(12, 6, 200);
  // A frame of another size discards the model and starts counting again. If the old state were
  // kept, 200 against a mean of 100 would be reported as motion at once.
  for (int i = 0; i < 31; ++i) EXPECT_EQ(core.Process(larger.Plane(), now += 40), 0);
  EXPECT_EQ(core.GetWidth(), 12);
  EXPECT_EQ(core.GetHeight(), 6);
  EXPECT_EQ(core.GetLearnedFrames(), 31);
  core.Process(larger.Plane(), now += 40);
  EXPECT_EQ(core.GetLearnedFrames(), 33);
  EXPECT_EQ(*core.GetMean().GetData(), 200.0f) << "the new model holds no trace of the old frames";
}

TEST(SimpleMotionCoreTest, BinaryOutputModeAndForbidStartAreRead) {
  CData config;
  config.AddBool(kTokenBinaryOutputMode, false);
  config.AddBool(kTokenForbidHighSensitivityStart, false);
  CSimpleMotionCore core;
  core.Configure(config, 5, 5);
  GreyFrame still(5, 5, 100);
  int64_t now = 0;
  for (int i = 0; i < 32; ++i) core.Process(still.Plane(), now += 40);
  // The model has variance 0 after 32 equal frames, so only the noise floor of 100 stands against
  // the lone pixel's d2 of 40 x 40 = 1600.
  GreyFrame lone(5, 5, 100);
  lone.At(2, 2) = 140;
  EXPECT_EQ(core.Process(lone.Plane(), now += 40), 1) << "kept: not binary";
  // Sensitivity is absent and gives 16; a running start phase would show 6.25 here.
  EXPECT_EQ(core.GetLastSchedule().threshold, 16.0f) << "no start phase";
  EXPECT_EQ(core.GetMotionMask().GetData()[2 * core.GetMotionMask().Stride() + 2], 38);  // sqrt(1600 - 100)
}

}  // namespace
}  // namespace zqlib
