/*
 * Checks a single motion zone: how it reads its settings, measures changed pixels and drives its
 * alarm. Frames go in through Process or Detect, which need a warm-up before they report motion;
 * ready-made motion images go in through VirtualProcess or VirtualDetect, which work from the
 * first call. The Detect variants add the alarm decision to the measured percentage. The zone
 * keeps its timers, mask and background model between calls, so the order and times of the steps
 * matter and most cases build a fresh zone. The helpers build settings and packed images whose
 * percentage is known in advance, and log lines are compared as whole texts.
 */
#include "main/lib/vca/old_vca_utils/single_simple_motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/main/lib/imgproc/log_lines.h"
#include "tests/main/lib/vca/motion_test_frames.h"
#include "tests/main/lib/vca/motion_tokens.h"

namespace zqlib {
namespace {

using namespace motion_test;

constexpr Token kTokenMotion = TokenId("Motion");

const std::string kNotReachable = "Alarm signal is not possible in this configuration!";
const std::string kRestoreForever = "VCA stay in restore forever in this configuration!";
const std::string kUnknownImage = "Unknown motion image!";

CFrameTimes At(int64_t now) { return CFrameTimes{now, now, now}; }

// A "Masks" node of one polygon in virtual coordinates.
CData MasksOf(std::vector<int16_t> polygon) {
  CData masks;
  masks.AddShortArray(0, std::make_unique<CData::ShortArray>(std::move(polygon)));
  return masks;
}

CData ConfigOf(double motionPercent, int64_t violationMs) {
  CData config;
  config.AddDouble(kTokenMotionPercent, motionPercent);
  config.AddInt64(kTokenViolationTimeMs, violationMs);
  return config;
}

// A motion block as the zone writes it, w x h pixels, set where set(x, y).
template <class F>
std::vector<uint8_t> MotionBlock(int32_t w, int32_t h, F set) {
  const int64_t stride = (w + 3) / 4 * 4;
  std::vector<uint8_t> b(size_t(48 + h * stride / 8), 0);
  // Word 0 is the version, word 1 the total size, word 4 the pixel format, and words 5 and 6 the
  // width and height.
  const int32_t header[8] = {1, int32_t(b.size()), 0, 0, 0, w, h, 0};
  std::memcpy(b.data(), header, sizeof header);
  for (int64_t k = 0; k < int64_t(w) * h; ++k) {
    if (set(int32_t(k % w), int32_t(k / w))) b[size_t(32 + k / 8)] |= uint8_t(1u << (k % 8));
  }
  return b;
}

CData InputOf(std::vector<uint8_t> bytes) {
  CData input;
  input.AddBinData(kTokenMotion, std::make_shared<CBinData>(std::move(bytes)));
  return input;
}

// n changed pixels inside the inner 8 x 8 of a 10 x 10 image: n percent of it.
CData PercentInput(int n) {
  int k = 0;
  return InputOf(MotionBlock(
      10, 10, [&](int32_t x, int32_t y) { return x >= 1 && x <= 8 && y >= 1 && y <= 8 && k++ < n; }));
}

std::vector<uint8_t> MotionBytes(const CData& output) {
  const int32_t pos = output.Find(kTokenMotion);
  EXPECT_GE(pos, 0);
  // EXPECT_GE does not stop the helper, so this return keeps a negative position from being used
  // as an index.
  if (pos < 0) return {};
  const auto& bin = output.GetElement(size_t(pos)).value.GetBinData();
  return std::vector<uint8_t>(bin->Data(), bin->Data() + bin->Size());
}

class SingleSimpleMotionTest : public imgproc_test::LoggingTest {
 protected:
  // Picks the logged texts of one level. The cases here find warnings at level 2 and errors at
  // level 1. Lines pile up during a test, so loops clear them before each case.
  std::vector<std::string> Texts(int level) const {
    std::vector<std::string> out;
    for (const auto& [l, t] : lines) {
      if (l == level) out.push_back(t);
    }
    return out;
  }
};

// The restore level is the alarm level times 0.66667, for example 99 x 0.66667 = 66.00033. Zero
// and negative values are raised to 0.001. Levels that are too high are kept as given and only
// warned about, and Configure still returns true.
TEST_F(SingleSimpleMotionTest, ConfigureReadsThresholdsAndWarns) {
  struct Case {
    const char* what;
    int motionKind;  // 0 absent, 1 double, 2 int
    double motionPercent;
    float alarm;
    float restore;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"absent", 0, 0, 0.2f, 0.13333401f, {}},
      {"integer counts as absent", 2, 50, 0.2f, 0.13333401f, {}},
      {"zero", 1, 0, 0.001f, 0.00066667f, {}},
      {"negative", 1, -3, 0.001f, 0.00066667f, {}},
      {"99 is out of reach", 1, 99, 99.0f, 66.00033f, {kNotReachable}},
      {"150 also never restores", 1, 150, 150.0f, 100.0005f, {kNotReachable, kRestoreForever}},
  };
  for (const Case& c : cases) {
    lines.clear();
    CData config;
    if (c.motionKind == 1) config.AddDouble(kTokenMotionPercent, c.motionPercent);
    if (c.motionKind == 2) config.AddInt(kTokenMotionPercent, int32_t(c.motionPercent));
    CSingleSimpleMotion zone;
    EXPECT_FALSE(zone.IsConfigured());
    EXPECT_TRUE(zone.Configure(config, 160, 120));
    EXPECT_EQ(zone.GetState(), WarmingUp);
    EXPECT_EQ(zone.GetAlarmPercent(), c.alarm) << c.what;
    EXPECT_NEAR(zone.GetRestorePercent(), c.restore, 1e-4) << c.what;
    EXPECT_EQ(Texts(2), c.warnings) << c.what;
    // The area is (160 - 1) x (120 - 1) = 159 x 119 = 18921, not 160 x 120 = 19200. The default
    // mask has that many pixels too, although it still has 120 rows.
    EXPECT_EQ(zone.GetFullArea(), 18921);
    EXPECT_EQ(zone.GetMask().CountPixels(), 18921u) << "the full-frame default mask";
    EXPECT_EQ(zone.GetMask().GetRowCount(), 120);
    EXPECT_TRUE(zone.GetGenerateMetadata());
  }
}

TEST_F(SingleSimpleMotionTest, MotionPercentIsComparedWithTheDoubleThousandth) {
  // The float nearest 0.001 is above the double 0.001: it is taken as given,
  // its restore level its own product rather than the fixed 0.00066667.
  const float thousandth = 0.001f;
  const struct {
    double given;
    float restore;
  } cases[] = {{0.001, thousandth * 0.66667f}, {0.0009999, 0.00066667f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    CData config;
    config.AddDouble(kTokenMotionPercent, c.given);
    CSingleSimpleMotion zone;
    ASSERT_TRUE(zone.Configure(config, 160, 120));
    EXPECT_EQ(zone.GetAlarmPercent(), thousandth);
    // Compared exactly, because the two possible restore levels lie so close together that a
    // tolerant comparison might accept the wrong one.
    EXPECT_EQ(zone.GetRestorePercent(), c.restore);
  }
  // Guards the test itself: if both levels rounded to the same float, the cases above could not
  // tell the two branches apart.
  ASSERT_NE(thousandth * 0.66667f, 0.00066667f);
}

TEST_F(SingleSimpleMotionTest, ConfigWritersAndOptionKeys) {
  CData config = ConfigOf(2.5, -40);
  config.AddNode(kTokenMasks, MasksOf({0, 0, 8192, 0, 8192, 8192, 0, 8192}));
  config.AddDouble(kTokenSensitivity, 90);
  config.AddBool(kTokenGenerateMetadata, false);
  CSingleSimpleMotion zone;
  zone.Configure(config, 40, 30);
  EXPECT_EQ(zone.GetViolationTimeMs(), 0) << "a negative hold time counts as 0";
  EXPECT_FALSE(zone.GetGenerateMetadata());
  EXPECT_LT(zone.GetMask().CountPixels(), 40u * 30u / 2);

  const CData written = zone.ToCData();
  // The four elements are the masks, the sensitivity, the motion percentage and the hold time,
  // which is read by position below. The metadata switch is not written back, and ConfigToCData
  // leaves out the hold time as well.
  ASSERT_EQ(written.GetCount(), 4u);
  ASSERT_GE(written.FindNode(kTokenMasks), 0);
  EXPECT_EQ(written.GetNode(kTokenMasks).GetCount(), 1u);
  EXPECT_EQ(written.GetDouble(kTokenSensitivity, 0), 90.0);
  EXPECT_EQ(written.GetDouble(kTokenMotionPercent, 0), 2.5);
  EXPECT_EQ(written.GetElement(3).value.GetInt64(), 0);
  EXPECT_EQ(zone.ConfigToCData().GetCount(), 3u);

  CSingleSimpleMotion plain;
  plain.Configure(CData(), 40, 30);
  EXPECT_EQ(plain.ConfigToCData().GetNode(kTokenMasks).GetCount(), 0u);
  EXPECT_EQ(plain.ConfigToCData().GetDouble(kTokenSensitivity, 0), 70.0);
}

// Still frames of 100 every 40 ms; a block of 200 in some of them.
TEST_F(SingleSimpleMotionTest, WarmUpReportsNothingThenMeasures) {
  CSingleSimpleMotion zone;
  zone.Configure(CData(), 40, 30);
  GreyFrame still(40, 30, 100);
  GreyFrame moved(40, 30, 100);
  moved.Fill(10, 10, 5, 5, 200);
  const int64_t start = 1'000'000;
  CData output;
  // The last pass is at exactly 3100 ms and must still be warming up: the zone runs only once more
  // than 3100 ms have passed, so the frame at 3120 is the first one measured.
  for (int64_t t = 0; t <= 3100; t += 20) {
    // Learning ends after 32 frames (640 ms); the block shows up later.
    GreyFrame& frame = t >= 2000 ? moved : still;
    EXPECT_EQ(zone.Process(output, frame.Plane(), At(start + t)), 0.0f) << t;
    EXPECT_EQ(zone.GetState(), WarmingUp);
    const std::vector<uint8_t> motion = MotionBytes(output);
    ASSERT_EQ(motion.size(), 48u + 30 * 40 / 8);
    // Checks everything behind the 32-byte header. The moved block is on screen from 2000 ms on,
    // yet no bit may be set during the warm-up.
    for (size_t i = 32; i < motion.size(); ++i) ASSERT_EQ(motion[i], 0) << t;
    EXPECT_EQ(output.GetDouble(kTokenDetectPercent, -1), 0.0);
  }
  EXPECT_GT(zone.GetCore().GetHighVarianceCount(), 0) << "the model learns while warming up";
  GreyFrame other(40, 30, 100);
  // The block is placed away from the one in moved, so it is a new change even if the model has
  // already taken up the earlier block.
  other.Fill(20, 5, 5, 5, 200);
  const float percent = zone.Process(output, other.Plane(), At(start + 3120));
  EXPECT_EQ(zone.GetState(), Running);
  EXPECT_GT(percent, 0.0f);
  EXPECT_EQ(output.GetDouble(kTokenDetectPercent, -1), double(percent));
  const std::vector<uint8_t> motion = MotionBytes(output);
  // Pixel (22, 7) is the centre of the block. Its bit number is 7 x 40 + 22 = 302, which is bit 6
  // of body byte 37, or byte 69 of the value.
  EXPECT_NE(motion[32 + (7 * 40 + 22) / 8] & (1 << ((7 * 40 + 22) % 8)), 0)
      << "the new block is in the image";
}

// The timer driven through supplied motion images of n percent; alarm at 10,
// restore at 6.6667.
TEST_F(SingleSimpleMotionTest, AlarmTimer) {
  struct Step {
    int64_t at;
    int percent;
    bool signal;
    float progress;
  };
  struct Scenario {
    const char* what;
    int64_t violationMs;
    std::vector<Step> steps;
  };
  const Scenario scenarios[] = {
      // A frame dated before the alarm's start: with no hold time there is
      // no wait to divide by, the progress stays 1.0.
      {"no hold time",
       0,
       {{0, 5, false, 0}, {40, 10, true, 1.0f}, {80, 50, true, 1.0f}, {20, 50, true, 1.0f}}},
      {"hold 2000 at 500 ms steps",
       2000,
       {{0, 20, false, 0},
        {500, 20, false, 25},
        {1000, 20, false, 50},
        {1500, 20, false, 75},
        {2000, 20, true, 1.0f}}},
      {"a dip below the threshold starts the wait again",
       2000,
       {{0, 20, false, 0},
        {1000, 9, false, 0},
        {1500, 20, false, 0},
        {2000, 20, false, 25},
        {3499, 20, false, 99.95f},
        {3500, 20, true, 1.0f}}},
      {"restore after more than 3000 ms at or below R",
       0,
       {{0, 20, true, 1.0f},
        {100, 6, true, 1.0f},
        {3100, 5, true, 1.0f},
        {3101, 0, false, 0},
        {3200, 0, false, 0}}},
      {"a frame above R cancels the restore wait",
       0,
       {{0, 20, true, 1.0f},
        {100, 6, true, 1.0f},
        {2000, 7, true, 1.0f},
        {3101, 6, true, 1.0f},
        {6101, 6, true, 1.0f},
        {6102, 6, false, 0}}},
  };
  for (const Scenario& s : scenarios) {
    CSingleSimpleMotion zone;
    zone.Configure(ConfigOf(10, s.violationMs), 10, 10);
    // One zone goes through all steps of a scenario, since its timers are what is tested; only the
    // output is new each time.
    for (const Step& step : s.steps) {
      CData output;
      const bool signal = zone.VirtualDetect(output, PercentInput(step.percent), At(50'000 + step.at));
      EXPECT_EQ(signal, step.signal) << s.what << " at " << step.at;
      EXPECT_FLOAT_EQ(zone.GetAlarmProgress(), step.progress) << s.what << " at " << step.at;
      EXPECT_EQ(output.GetDouble(kTokenDetectPercent, -1), double(step.percent)) << s.what;
      // VirtualDetect writes the measured percentage but not the alarm progress, which has to be
      // read from the zone.
      EXPECT_EQ(output.Find(kTokenAlarmPercent), -1);
    }
  }
}

TEST_F(SingleSimpleMotionTest, PacksMotionImageBitByBit) {
  TByteView view;
  view.Allocate(5, 3);
  // Clears whole rows including the bytes past the width, so that the one set there below is the
  // only stray value.
  std::memset(view.GetWritePtr(), 0, size_t(view.Stride() * 3));
  // A pixel's bit number is y x 5 + x, which gives 0, 4, 6, 13 and 14. The value 7 shows that any
  // non-zero byte, not just 1, becomes a set bit.
  for (auto [x, y] : {std::pair{0, 0}, {4, 0}, {1, 1}, {3, 2}, {4, 2}}) *view.At(x, y) = 7;
  *view.At(6, 1) = 1;  // beyond the width: not packed
  const auto bin = PackMotionImage(view);
  std::vector<uint8_t> expected(51, 0);
  const int32_t header[8] = {1, 51, 0, 0, 0, 5, 3, 0};
  std::memcpy(expected.data(), header, sizeof header);
  expected[32] = 0x51;  // bits 0, 4, 6
  expected[33] = 0x60;  // bits 13, 14
  EXPECT_EQ(std::vector<uint8_t>(bin->Data(), bin->Data() + bin->Size()), expected);
  EXPECT_EQ(bin->start, 0u);
}

TEST_F(SingleSimpleMotionTest, ProcessWritesOutputKeys) {
  struct Case {
    bool withMasks;
    bool metadata;
  };
  for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
    CData config;
    if (c.withMasks) config.AddNode(kTokenMasks, MasksOf({0, 0, 16384, 0, 0, 16384}));
    config.AddBool(kTokenGenerateMetadata, c.metadata);
    CSingleSimpleMotion zone;
    zone.Configure(config, 5, 3);
    GreyFrame frame(5, 3, 80);
    CData output;
    // A leftover key shows what happens to old content: it is gone when metadata is written and
    // still there when metadata is off.
    output.AddInt(kTokenSensitivity, 1);
    CData detected;
    zone.Detect(detected, frame.Plane(), At(10));
    zone.Process(output, frame.Plane(), At(20));
    if (!c.metadata) {
      EXPECT_EQ(output.GetCount(), 1u) << "left alone";
      EXPECT_EQ(detected.GetCount(), 0u);
      continue;
    }
    ASSERT_EQ(output.GetCount(), 3u) << "emptied first";
    EXPECT_EQ(output.GetElement(0).key, kTokenMotion);
    const std::vector<uint8_t> motion = MotionBytes(output);
    // The zone has seen only two frames and is still warming up, so header and size are complete
    // while the body is all zero.
    std::vector<uint8_t> expected(51, 0);
    const int32_t header[8] = {1, 51, 0, 0, 0, 5, 3, 0};
    std::memcpy(expected.data(), header, sizeof header);
    EXPECT_EQ(motion, expected);
    ASSERT_GE(output.FindNode(kTokenMasks), 0);
    EXPECT_EQ(output.GetNode(kTokenMasks).GetCount(), c.withMasks ? 1u : 0u);
    EXPECT_EQ(output.GetDouble(kTokenDetectPercent, -1), 0.0);
    // Detect writes the same three keys as Process and adds the alarm progress.
    ASSERT_EQ(detected.GetCount(), 4u);
    EXPECT_EQ(detected.GetDouble(kTokenAlarmPercent, -1), 0.0);
  }
}

TEST_F(SingleSimpleMotionTest, VirtualProcessReadsMotionImages) {
  const CData half = MasksOf({0, 0, 8192, 0, 8192, 16384, 0, 16384});
  CData masked;
  masked.AddNode(kTokenMasks, CData(half));

  // A wrong version or pixel format word.
  for (int word : {0, 4}) {
    lines.clear();
    CSingleSimpleMotion zone;
    zone.Configure(CData(), 10, 10);
    std::vector<uint8_t> b = MotionBlock(10, 10, [](int32_t, int32_t) { return true; });
    // Overwrites the low byte of the chosen header word with 3. Every pixel of the image is set,
    // so a result of 0 shows that it was refused and not merely empty.
    b[size_t(4 * word)] = 3;
    CData output;
    EXPECT_EQ(zone.VirtualProcess(output, InputOf(b)), 0.0f);
    EXPECT_EQ(Texts(1), std::vector<std::string>{kUnknownImage});
    EXPECT_EQ(output.GetDouble(kTokenDetectPercent, -1), 0.0);
  }

  // Another size rebuilds the mask from the stored "Masks" for that size.
  {
    CSingleSimpleMotion zone;
    zone.Configure(masked, 40, 30);
    EXPECT_EQ(zone.GetMask().GetWidth(), 40);
    CData output;
    const float p =
        zone.VirtualProcess(output, InputOf(MotionBlock(20, 16, [](int32_t, int32_t) { return true; })));
    EXPECT_EQ(zone.GetMask().GetWidth(), 20);
    EXPECT_EQ(zone.GetMask().GetRowCount(), 16);
    EXPECT_EQ(zone.GetFullArea(), 19 * 15);
    // The count inside the new mask is divided by all 20 x 16 = 320 pixels, not by the full area
    // of 19 x 15 = 285 checked above.
    EXPECT_EQ(p, float(zone.GetMask().CountPixels()) * 100.0f / 320.0f);
    EXPECT_GT(p, 0.0f);
    EXPECT_LT(p, 100.0f);
    // A supplied image puts the zone in the running state at once; the warm-up applies only to
    // frames.
    EXPECT_EQ(zone.GetState(), Running);
  }

  // A zone whose mask has no pixels counts every set bit of the body,
  // spare bytes included.
  {
    CSingleSimpleMotion zone;
    zone.Configure(CData(), 0, 0);
    ASSERT_EQ(zone.GetMask().CountPixels(), 0u);
    // Column 0 of a 4 x 2 image sets bits 0 and 4. With the two bits added to the last byte that
    // makes 4 of 8 pixels, or 50 percent.
    std::vector<uint8_t> b = MotionBlock(4, 2, [](int32_t x, int32_t) { return x == 0; });
    b.back() = 0x03;  // two bits in the spare tail
    CData output;
    EXPECT_EQ(zone.VirtualProcess(output, InputOf(b)), 4 * 100.0f / 8);
  }

  // No "Motion" or one of another type: 0 without a line.
  {
    lines.clear();
    CSingleSimpleMotion zone;
    zone.Configure(CData(), 10, 10);
    CData wrongType;
    wrongType.AddInt(kTokenMotion, 1);
    CData output;
    EXPECT_EQ(zone.VirtualProcess(output, wrongType), 0.0f);
    EXPECT_EQ(zone.VirtualProcess(output, CData()), 0.0f);
    EXPECT_TRUE(Texts(1).empty());
  }
}

// The same changed pixels: Process counts the whole frame against
// (w - 1) x (h - 1), VirtualProcess counts inside the mask against w x h.
TEST_F(SingleSimpleMotionTest, TheTwoPathsMeasureDifferently) {
  CSingleSimpleMotion direct;
  direct.Configure(CData(), 10, 10);
  GreyFrame still(10, 10, 100);
  GreyFrame changed(10, 10, 160);
  int64_t t = 0;
  CData output;
  // Runs past the 3100 ms warm-up with an unchanging picture. The loop leaves t at 3240, which
  // keeps the next frame in step.
  for (; t <= 3200; t += 40) direct.Process(output, still.Plane(), At(10'000 + t));
  ASSERT_EQ(direct.GetState(), Running);
  const float viaCore = direct.Process(output, changed.Plane(), At(10'000 + t));
  // All 100 pixels changed and are divided by 9 x 9 = 81, so this path can report more than 100
  // percent, here about 123.5.
  EXPECT_FLOAT_EQ(viaCore, 100.0f * 100.0f / 81.0f);

  CSingleSimpleMotion supplied;
  supplied.Configure(CData(), 10, 10);
  CData out2;
  // Reads the image that Process has just written. Of its 100 set bits the default mask lets 81
  // count, and 81 of 100 pixels is 81 percent.
  const float viaImage = supplied.VirtualProcess(out2, output);
  EXPECT_FLOAT_EQ(viaImage, 81.0f);
}

TEST_F(SingleSimpleMotionTest, UnconfiguredZoneReportsOnce) {
  const std::string file = "main/lib/vca/old_vca_utils/single_simple_motion";
  {
    CSingleSimpleMotion zone;
    GreyFrame frame(8, 4, 10);
    CData output;
    EXPECT_EQ(zone.Process(output, frame.Plane(), At(5)), 0.0f);
    // The text carries a source position, so moving that check within the zone's source means
    // changing the expected text here.
    EXPECT_EQ(Texts(1),
              std::vector<std::string>{"EXCEPTION! " + file + ":244: ! IsConfigured()should be false!"});
    EXPECT_EQ(zone.GetState(), NotConfigured);
  }
  lines.clear();
  {
    CSingleSimpleMotion zone;
    CData output;
    // Unlike Process, VirtualProcess reports the missing configuration and still measures. The
    // call also sets the state to running, so the second call adds no further line.
    EXPECT_EQ(zone.VirtualProcess(output, PercentInput(3)), 3.0f);
    EXPECT_EQ(zone.VirtualProcess(output, PercentInput(4)), 4.0f);
    EXPECT_EQ(Texts(1),
              std::vector<std::string>{"EXCEPTION! " + file + ":136: ! IsConfigured()should be false!"});
    EXPECT_EQ(zone.GetState(), Running);
  }
}

// Values that claim more than they hold are read as unknown images.
TEST_F(SingleSimpleMotionTest, MotionValuesAreBoundedByTheirBytes) {
  const std::vector<uint8_t> good = MotionBlock(16, 8, [](int32_t x, int32_t y) { return x == y; });
  // Bytes 20 and 24 hold width and height. The helper changes the claimed size without touching
  // the size word, then cuts the value to keep bytes, so claim and content can disagree.
  auto withSize = [&](int32_t w, int32_t h, size_t keep) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + 20, &w, 4);
    std::memcpy(b.data() + 24, &h, 4);
    b.resize(keep);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // A 16 x 8 image needs 32 bytes of header and 128 / 8 = 16 bytes of body, so 47 bytes are one
  // too few. In the huge case the pixel count overflows 32 bits and only fits in 64.
  const Case cases[] = {
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"header only", withSize(16, 8, 32)},
      {"lying height", withSize(16, 9000, good.size())},
      {"huge", withSize(0x7fffffff, 0x7fffffff, good.size())},
      {"zero width", withSize(0, 8, good.size())},
      {"negative height", withSize(16, -8, good.size())},
      {"one byte short", withSize(16, 8, 32 + 15)},
  };
  for (bool withMask : {false, true}) {
    for (const Case& c : cases) {
      lines.clear();
      CData config;
      if (withMask) config.AddNode(kTokenMasks, MasksOf({0, 0, 8192, 0, 8192, 16384, 0, 16384}));
      CSingleSimpleMotion zone;
      zone.Configure(config, 16, 8);
      CData output;
      EXPECT_FALSE(zone.VirtualDetect(output, InputOf(c.bytes), At(100))) << c.what;
      EXPECT_EQ(Texts(1), std::vector<std::string>{kUnknownImage}) << c.what;
      EXPECT_EQ(output.GetDouble(kTokenDetectPercent, -1), 0.0) << c.what;
    }
  }
  // Exactly enough body bytes is a valid image.
  CSingleSimpleMotion zone;
  zone.Configure(CData(), 16, 8);
  CData output;
  lines.clear();
  // Dropping the 16 spare bytes is allowed. Of the eight diagonal pixels, seven lie inside the 15
  // x 7 default mask, giving 7 of 128, about 5.47 percent.
  zone.VirtualProcess(output, InputOf(withSize(16, 8, 32 + 16)));
  EXPECT_TRUE(Texts(1).empty());
  EXPECT_FLOAT_EQ(float(output.GetDouble(kTokenDetectPercent, -1)), 7.0f * 100.0f / 128.0f);
}

TEST_F(SingleSimpleMotionTest, DegenerateSizesGiveZeroPercent) {
  // A working height of 1 leaves no area: 0 %, not a division by zero.
  {
    CSingleSimpleMotion zone;
    zone.Configure(CData(), 12, 1);
    // The area is (12 - 1) x (1 - 1) = 0, so the percentage needs its own answer for this divisor.
    EXPECT_EQ(zone.GetFullArea(), 0);
    GreyFrame still(12, 1, 50);
    GreyFrame changed(12, 1, 250);
    CData output;
    int64_t t = 0;
    for (; t <= 3200; t += 40) zone.Process(output, still.Plane(), At(1000 + t));
    ASSERT_EQ(zone.GetState(), Running);
    EXPECT_EQ(zone.Process(output, changed.Plane(), At(1000 + t)), 0.0f);
  }
  // A frame taller than the configured mask counts only the mask's rows.
  {
    CData config;
    config.AddNode(kTokenMasks, MasksOf({0, 0, 8192, 0, 8192, 16384, 0, 16384}));
    CSingleSimpleMotion zone;
    zone.Configure(config, 20, 10);
    // The case needs a mask smaller than the full area, because with the default mask the whole
    // frame is counted and the row limit would not show.
    ASSERT_NE(zone.GetMask().CountPixels(), uint32_t(zone.GetFullArea()));
    const int32_t maskRows = zone.GetMask().GetRowCount();
    GreyFrame still(20, 16, 100);
    GreyFrame changed(20, 16, 100);
    changed.Fill(0, 0, 20, 16, 220);
    CData output;
    int64_t t = 0;
    for (; t <= 3200; t += 40) zone.Process(output, still.Plane(), At(1000 + t));
    // The core follows the frame's 16 rows while the mask keeps the 10 it was configured with. On
    // this path, unlike with supplied images, a new size does not rebuild the mask.
    EXPECT_EQ(zone.GetCore().GetHeight(), 16);
    const int32_t counted = zone.CountChangedPixels(changed.Plane(), At(1000 + t));
    EXPECT_GT(counted, 0);
    EXPECT_LE(counted, int32_t(zone.GetMask().CountPixels()));
    EXPECT_EQ(zone.GetMask().GetRowCount(), maskRows);
  }
}

// 25 frames/s of a noisy scene; a bright rectangle moves through it.
TEST_F(SingleSimpleMotionTest, EndToEndOnSyntheticFrames) {
  // One percent of the area of 63 x 47 = 2961 is about 30 pixels. The moving rectangle has 120, so
  // it clears the threshold with room to spare.
  constexpr int64_t kW = 64;
  constexpr int64_t kH = 48;
  CSingleSimpleMotion zone;
  zone.Configure(ConfigOf(1.0, 1000), kW, kH);
  uint32_t seed = 12345;
  auto noisy = [&](GreyFrame& f) {
    for (int64_t y = 0; y < kH; ++y) {
      for (int64_t x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        f.At(x, y) = uint8_t(96 + (seed >> 29));  // 96..103
      }
    }
  };
  GreyFrame frame(kW, kH, 0);
  int64_t now = 1'700'000'000'000;
  const int64_t start = now;
  CData output;
  // 70 s of a still scene: quiet after the warm-up and the start phase.
  for (; now < start + 70'000; now += 40) {
    noisy(frame);
    EXPECT_FALSE(zone.Detect(output, frame.Plane(), At(now)));
    if (now > start + 3100) {
      EXPECT_EQ(zone.GetState(), Running);
      // The fallback of 100 makes a missing key fail this check, just as the fallback of 0 does in
      // the motion loop below.
      EXPECT_LT(output.GetDouble(kTokenDetectPercent, 100), 1.0) << now - start;
    }
  }
  // A 12 x 10 rectangle moving right by two pixels a frame.
  const int64_t motionStart = now;
  int64_t alarmAt = -1;
  for (int i = 0; now < motionStart + 2000; now += 40, ++i) {
    noisy(frame);
    frame.Fill(4 + (i % 24) * 2, 20, 12, 10, 230);
    const bool signal = zone.Detect(output, frame.Plane(), At(now));
    if (signal && alarmAt < 0) alarmAt = now;
    // Every moving frame has to stay above the threshold, since a single one below it would start
    // the hold time again and delay the alarm.
    EXPECT_GT(output.GetDouble(kTokenDetectPercent, 0), 1.0);
  }
  ASSERT_GE(alarmAt, 0);
  // The wait starts with the first moving frame. 1000 ms is 25 frames of 40 ms, so a frame falls
  // exactly on the end of the wait and the time can be checked exactly.
  EXPECT_EQ(alarmAt - motionStart, 1000) << "after the hold time";
  EXPECT_EQ(output.GetDouble(kTokenAlarmPercent, -1), 1.0);
  // The scene is still again: the alarm ends 3 s later.
  const int64_t stillAgain = now;
  int64_t restoredAt = -1;
  for (; now < stillAgain + 5000; now += 40) {
    noisy(frame);
    // Detect has to stand first in the condition. With the operands swapped, frames after the
    // restore would no longer reach the zone.
    if (!zone.Detect(output, frame.Plane(), At(now)) && restoredAt < 0) restoredAt = now;
  }
  ASSERT_GE(restoredAt, 0);
  EXPECT_GT(restoredAt - stillAgain, 3000);
  // The wait can start with the first still frame at the earliest and must exceed 3000 ms, so 3040
  // is the first possible end. The limit of 3120 lets it start up to two frames later.
  EXPECT_LE(restoredAt - stillAgain, 3000 + 2 * 40 + 40);
}

}  // namespace
}  // namespace zqlib
