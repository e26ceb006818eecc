/*
 * Checks a motion algorithm that runs up to eight zones over frames taken from an image cache. A
 * Rig ties frame, cache and algorithm together: a test paints into the frame, and Process
 * publishes it under a new time, runs the algorithm and returns the result tree. Settings go in as
 * a tree through Configure, which builds the zones; the tests then read back settings, zones,
 * states and output. Configure has to come before Process, or the output stays empty. Zones need
 * more than 3100 ms of frame time before they run, so the motion test first feeds a long still
 * scene.
 */
#include "main/lib/vca/old_vca_utils/simple_motion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/lib/base/timestamper.h"
#include "main/lib/imgproc/image_cache.h"
#include "tests/main/lib/vca/motion_test_frames.h"
#include "tests/main/lib/vca/motion_tokens.h"
#include "tests/support/cdata_nodes.h"

namespace zqlib {
namespace {

using namespace motion_test;
using testing_support::Keys;

constexpr Token kTokenConfigs = TokenId("Configs");
constexpr Token kTokenHeight = TokenId("Height");
constexpr Token kTokenMotions = TokenId("Motions");
constexpr Token kTokenPredicted = TokenId("Predicted");
constexpr Token kTokenResolution = TokenId("Resolution");
constexpr Token kTokenRestoreDelayMs = TokenId("RestoreDelayMs");
constexpr Token kTokenTimestampMs = TokenId("TimestampMs");
constexpr Token kTokenVersion = TokenId("Version");
constexpr Token kTokenWidth = TokenId("Width");

// A cache holding one frame, and the algorithm over it.
struct Rig {
  explicit Rig(int64_t w = 64, int64_t h = 48) : frame(w, h, 100) { Show(0); }
  // Hands the cache a pointer into frame.bytes, not a copy of the pixels, and puts the same time
  // in all three fields. Only level 0 is filled, and the result test expects the algorithm to pick
  // that level.
  void Show(int64_t unixMs) {
    CImageDataCache::Frame f;
    f.times = CFrameTimes{unixMs, unixMs, unixMs};
    f.levels[0].luma = frame.bytes.data();
    f.levels[0].width = frame.width;
    f.levels[0].height = frame.height;
    cache.SetFrame(f);
  }
  // Publishes the frame again under the new time, then runs the algorithm on it. The result code
  // is dropped, so a test that needs it calls DoProcess itself.
  CData Process(int64_t unixMs) {
    Show(unixMs);
    CData out(16);
    algorithm.DoProcess(out, nullptr);
    return out;
  }
  GreyFrame frame;
  CImageDataCache cache;
  // The algorithm is handed the address of this object's cache. The cache must therefore be
  // declared first, and a Rig should stay where it was built: a copy's algorithm could still refer
  // to the first Rig's cache.
  CVCASimpleMotion algorithm{nullptr, &cache};
};

CData ZoneEntry(double motionPercent) {
  CData zone(16);
  zone.AddDouble(kTokenMotionPercent, motionPercent);
  return zone;
}

// List entries carry the key 0 and are told apart by position alone. The vector is taken by value,
// so moving the entries out leaves the caller's own copies intact.
CData WithConfigs(std::vector<CData> entries) {
  CData tree(16);
  CData& configs = tree.AddNode(kTokenConfigs);
  for (CData& e : entries) configs.AddNode(0, std::move(e));
  return tree;
}

// Bad input is corrected rather than refused: every case returns code 0. A missing list gives one
// default zone, a ninth entry is dropped, a hold time of 200000 becomes 0, and a restore delay of
// 5000 still reads back as 3000.
TEST(SimpleMotionTest, ConfigurationCases) {
  CData restore(16);
  restore.AddInt64(kTokenRestoreDelayMs, 5000);
  CData violation(16);
  violation.AddInt64(kTokenViolationTimeMs, 200000);
  CData inRange(16);
  inRange.AddInt64(kTokenViolationTimeMs, 700);
  struct Case {
    const char* what;
    CData tree;
    size_t zones;
    int64_t violationMs;
  };
  const Case cases[] = {
      {"no Configs", CData(16), 1, 0},
      {"nine entries", WithConfigs(std::vector<CData>(9, ZoneEntry(1.0))), 8, 0},
      {"RestoreDelayMs 5000", restore, 1, 0},
      {"ViolationTimeMs out of range", violation, 1, 0},
      {"ViolationTimeMs in range", inRange, 1, 700},
  };
  for (const Case& c : cases) {
    Rig rig;
    const CDetectorResult r = rig.algorithm.Configure(c.tree);
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(rig.algorithm.GetState(), AVCABase::kConfigured) << c.what;
    EXPECT_EQ(rig.algorithm.Zones().size(), c.zones) << c.what;
    const CData& configs = *rig.algorithm.Settings().configs.Value();
    // Stops here when the count differs, because GetNodeAt(0) below needs at least one entry.
    ASSERT_EQ(configs.GetCount(), c.zones) << c.what;
    // Each entry holds the zone's effective settings only.
    EXPECT_EQ(Keys(configs.GetNodeAt(0)), (std::vector<std::string>{"Masks", "Sensitivity", "MotionPercent"}))
        << c.what;
    EXPECT_EQ(rig.algorithm.Settings().restoreDelayMs.Value(), 3000) << c.what;
    EXPECT_EQ(rig.algorithm.Settings().violationTimeMs.Value(), c.violationMs) << c.what;
    // The hold time is set once on the algorithm, and each zone must have received the same value.
    for (const auto& zone : rig.algorithm.Zones()) {
      EXPECT_EQ(zone->GetViolationTimeMs(), c.violationMs) << c.what;
    }
    const CData summary = rig.algorithm.ToCData();
    EXPECT_EQ(Keys(summary),
              (std::vector<std::string>{"Configs", "GenerateMetadata", "ViolationTimeMs", "RestoreDelayMs"}));
    EXPECT_EQ(summary.GetNode(kTokenConfigs).GetCount(), c.zones) << c.what;
    EXPECT_EQ(summary.GetElement(3).value.GetInt64(), 3000) << c.what;
  }
}

TEST(SimpleMotionTest, DefaultZoneEntryAndWrittenKeys) {
  Rig rig;
  // The zone entry itself holds only a percentage; the metadata switch is set on the outer tree,
  // so the zone can only have got it from the algorithm.
  CData tree = WithConfigs({ZoneEntry(5.0)});
  tree.AddInt64(kTokenRestoreDelayMs, 5000);
  tree.AddBool(kTokenGenerateMetadata, false);
  ASSERT_EQ(rig.algorithm.Configure(tree).code, 0);
  // The entries the zones were configured with carried the algorithm's own
  // three keys: the zone took the metadata switch from there.
  ASSERT_EQ(rig.algorithm.Zones().size(), 1u);
  EXPECT_FALSE(rig.algorithm.Zones()[0]->GetGenerateMetadata());
  EXPECT_FLOAT_EQ(rig.algorithm.Zones()[0]->GetAlarmPercent(), 5.0f);

  Rig fresh;
  ASSERT_EQ(fresh.algorithm.Configure(CData(16)).code, 0);
  const CData& entry = fresh.algorithm.Settings().configs.Value()->GetNodeAt(0);
  EXPECT_EQ(entry.GetNode(kTokenMasks).GetCount(), 0u);
  EXPECT_DOUBLE_EQ(entry.GetDouble(kTokenSensitivity, 0), 70.0);
  // The zone's percentage is a float, and 0.2f widened to double is about 3e-9 above 0.2, so this
  // needs a tolerance. The 70.0 above is exact in both types.
  EXPECT_NEAR(entry.GetDouble(kTokenMotionPercent, 0), 0.2, 1e-6);
}

TEST(SimpleMotionTest, NonNodeEntryThrowsAndKeepsEarlierZones) {
  Rig rig;
  CData tree = WithConfigs({ZoneEntry(1.0), ZoneEntry(2.0)});
  // Appends an integer after the two nodes. Index 2 therefore exists but is no node, which is what
  // the message must name.
  tree.GetNode(kTokenConfigs).AddInt(0, 7);
  try {
    rig.algorithm.Configure(tree);
    FAIL() << "no exception";
  } catch (const CDataException& e) {
    EXPECT_NE(std::string(e.what()).find("Unknown index: 2"), std::string::npos) << e.what();
  }
  // Zones built before the bad entry remain, yet the algorithm does not count as configured. A
  // caller that catches the exception must not take the presence of zones as success.
  EXPECT_EQ(rig.algorithm.Zones().size(), 2u);
  EXPECT_FALSE(rig.algorithm.IsConfigured());
}

TEST(SimpleMotionTest, ResultTreeOfOneFrame) {
  Rig rig(640, 36);
  ASSERT_EQ(rig.algorithm.Configure(CData(16)).code, 0);
  const int64_t unixMs = 1'700'000'000'123;
  const CData out = rig.Process(unixMs);
  EXPECT_EQ(rig.algorithm.GetResolutionLevel(), 0);
  // Fixes the order as well as the set of keys. It has to stop the test on a mismatch, since the
  // type loop indexes seven elements and the Find results below are cast to size_t without a
  // check.
  ASSERT_EQ(Keys(out), (std::vector<std::string>{"Motions", "AlarmPercent", "DetectPercent", "Version",
                                                 "TimestampMs", "Predicted", "Resolution"}));
  const std::vector<uint16_t> types = {CData::kNode, CData::kDouble, CData::kDouble, CData::kInt,
                                       CData::kTime, CData::kBool,   CData::kNode};
  for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(out.GetElement(i).value.GetType(), types[i]) << i;
  EXPECT_EQ(out.GetNode(kTokenMotions).GetCount(), 1u);
  EXPECT_EQ(out.GetInt(kTokenVersion, 0), 0x20000);
  // The tree stores the time as milliseconds from the Windows epoch, while frames carry Unix
  // milliseconds, hence the added offset.
  EXPECT_EQ(out.GetElement(size_t(out.Find(kTokenTimestampMs))).value.GetTime(),
            unixMs + kWindowsToUnixEpochMs);
  EXPECT_FALSE(out.GetElement(size_t(out.Find(kTokenPredicted))).value.GetBool());
  const CData& resolution = out.GetNode(kTokenResolution);
  EXPECT_EQ(resolution.GetInt(kTokenWidth, 0), 640);
  EXPECT_EQ(resolution.GetInt(kTokenHeight, 0), 36);
}

TEST(SimpleMotionTest, WithoutMetadataOnlyAnEmptyMotionsNode) {
  Rig rig;
  CData tree(16);
  tree.AddBool(kTokenGenerateMetadata, false);
  ASSERT_EQ(rig.algorithm.Configure(tree).code, 0);
  const CData out = rig.Process(1000);
  // The Motions node is written even with metadata off; it just has no child for the configured
  // zone.
  ASSERT_EQ(Keys(out), std::vector<std::string>{"Motions"});
  EXPECT_EQ(out.GetNode(kTokenMotions).GetCount(), 0u);
}

TEST(SimpleMotionTest, UnconfiguredProcessLeavesOutputAndAlarm) {
  Rig rig;
  CData out(16);
  // Calls DoProcess directly because the result code matters here: 4 without a configuration, with
  // the output tree left untouched.
  EXPECT_EQ(rig.algorithm.DoProcess(out, nullptr).code, 4);
  EXPECT_EQ(out.GetCount(), 0u);
  EXPECT_FALSE(rig.algorithm.GetAlarm());
}

// Noise, a 12 x 10 rectangle moving right, both frames at 25 fps; a zone
// with a low threshold signals, one with a threshold the rectangle never
// reaches stays quiet.
TEST(SimpleMotionTest, TwoZonesOneSignallingAndStates) {
  Rig rig;
  ASSERT_EQ(rig.algorithm.Configure(WithConfigs({ZoneEntry(1.0), ZoneEntry(90.0)})).code, 0);
  uint32_t seed = 12345;
  auto noisy = [&] {
    for (int64_t y = 0; y < rig.frame.height; ++y) {
      for (int64_t x = 0; x < rig.frame.width; ++x) {
        // The fixed seed makes every run see the same noise. The top three bits give 0 to 7, so
        // pixels lie between 96 and 103.
        seed = seed * 1664525u + 1013904223u;
        rig.frame.At(x, y) = uint8_t(96 + (seed >> 29));
      }
    }
  };
  const int64_t start = 1'700'000'000'000;
  int64_t now = start;
  int32_t firstRunning = -1;
  for (; now < start + 70'000; now += 40) {
    noisy();
    rig.Process(now);
    EXPECT_FALSE(rig.algorithm.GetAlarm());
    const int32_t state = rig.algorithm.GetState();
    // Frames come every 40 ms, so the first one past 3100 is at 3120, where the zones start
    // running. The algorithm reports state 3 one frame later, at 3160, inside the limit of 3180
    // checked below.
    if (state == 3 && firstRunning < 0) firstRunning = int32_t(now - start);
    if (firstRunning < 0) {
      EXPECT_EQ(state, AVCABase::kConfigured) << now - start;
    }
  }
  // The zones run after 3100 ms of frames; the algorithm follows one frame later.
  EXPECT_GT(firstRunning, 3100);
  EXPECT_LE(firstRunning, 3100 + 2 * 40);
  EXPECT_TRUE(rig.algorithm.AllZonesInState(Running));
  bool alarm = false;
  CData out;
  for (int i = 0; i < 50; ++i, now += 40) {
    noisy();
    // The left edge runs from 4 to 50 and then jumps back, so the 12 pixel wide block stays inside
    // the 64 columns. It covers 120 of 3072 pixels, about 3.9 percent: well over the first
    // threshold of 1 and far below 90.
    rig.frame.Fill(4 + (i % 24) * 2, 20, 12, 10, 230);
    out = rig.Process(now);
    // Remembers an alarm from any of the 50 frames, while out keeps only the last frame's tree for
    // the checks below.
    alarm = alarm || rig.algorithm.GetAlarm();
  }
  EXPECT_TRUE(alarm);
  const CData& motions = out.GetNode(kTokenMotions);
  ASSERT_EQ(motions.GetCount(), 2u);
  const double a = motions.GetNodeAt(0).GetDouble(kTokenAlarmPercent, -1);
  const double b = motions.GetNodeAt(1).GetDouble(kTokenAlarmPercent, -1);
  EXPECT_EQ(a, 1.0);
  EXPECT_LT(b, 1.0);
  // The algorithm's own two percentages are the largest of its zones' values, not a sum or a mean.
  EXPECT_EQ(out.GetDouble(kTokenAlarmPercent, -1), std::max(a, b));
  EXPECT_EQ(out.GetDouble(kTokenDetectPercent, -1),
            std::max(motions.GetNodeAt(0).GetDouble(kTokenDetectPercent, -1),
                     motions.GetNodeAt(1).GetDouble(kTokenDetectPercent, -1)));
}

TEST(SimpleMotionTest, ZoneStateQueries) {
  Rig rig;
  // No zone: every zone is in any state, none is in one.
  EXPECT_TRUE(rig.algorithm.AllZonesInState(Running));
  EXPECT_FALSE(rig.algorithm.AnyZoneInState(Running));
  ASSERT_EQ(rig.algorithm.Configure(WithConfigs({ZoneEntry(1.0), ZoneEntry(1.0)})).code, 0);
  EXPECT_TRUE(rig.algorithm.AllZonesInState(WarmingUp));
  EXPECT_FALSE(rig.algorithm.AnyZoneInState(Running));
  // Only the first zone sees a frame past its warm-up.
  const CImageDataCache::PlaneInfo plane{rig.frame.width, rig.frame.height, rig.frame.bytes.data(), 64};
  CData out(16);
  const auto& zone = rig.algorithm.Zones()[0];
  zone->Detect(out, plane, CFrameTimes{1000, 1000, 1000});
  // Feeding the zone directly bypasses the algorithm, so the second zone sees no frame. The 4000
  // ms between the two times is more than the 3100 ms warm-up, so two frames are enough.
  zone->Detect(out, plane, CFrameTimes{5000, 5000, 5000});
  ASSERT_EQ(zone->GetState(), Running);
  EXPECT_FALSE(rig.algorithm.AllZonesInState(Running));
  EXPECT_TRUE(rig.algorithm.AnyZoneInState(Running));
  EXPECT_TRUE(rig.algorithm.AnyZoneInState(WarmingUp));
}

TEST(SimpleMotionTest, ResetMasksAndVirtualProcess) {
  Rig rig;
  CData tree = WithConfigs({ZoneEntry(1.0), ZoneEntry(1.0)});
  tree.AddInt64(kTokenViolationTimeMs, 900);
  tree.AddBool(kTokenGenerateMetadata, false);
  ASSERT_EQ(rig.algorithm.Configure(tree).code, 0);

  rig.algorithm.DisableMasks();
  for (const auto& zone : rig.algorithm.Zones()) EXPECT_FALSE(zone->GetUseMask());
  rig.algorithm.EnableMasks();
  for (const auto& zone : rig.algorithm.Zones()) EXPECT_TRUE(zone->GetUseMask());

  // An old input version is refused before anything is written.
  CData input(16);
  input.AddNode(kTokenMotions).AddNode(0);
  input.AddInt(kTokenVersion, 0x10000);
  CData out(16);
  EXPECT_FALSE(rig.algorithm.VirtualProcess(out, input, CFrameTimes{}));
  EXPECT_EQ(out.GetCount(), 0u);

  // Masks are switched off again so that Reset has something to undo. Reset must also replace the
  // two zones, the 900 ms hold time and the disabled metadata with the defaults: one zone, 0 ms,
  // metadata on.
  rig.algorithm.DisableMasks();
  rig.algorithm.Reset();
  EXPECT_TRUE(rig.algorithm.GetUseMasks());
  EXPECT_EQ(rig.algorithm.GetState(), AVCABase::kConfigured);
  ASSERT_EQ(rig.algorithm.Zones().size(), 1u);
  EXPECT_TRUE(rig.algorithm.Zones()[0]->GetGenerateMetadata());
  EXPECT_EQ(rig.algorithm.Settings().violationTimeMs.Value(), 0);
}

}  // namespace
}  // namespace zqlib
