/*
 * Exercises a simple motion context through the calls that configure it and run detection on an
 * image. Settings go in as a serialised tree, and results come back as bytes through a write
 * callback, so the helpers convert both ways. The cases cover use before configuration, the number
 * of zones, refused arguments and formats, and frames whose size or row pitch differs from the
 * configured one. The last case checks how the detector's and the algorithm's settings are written
 * into one node.
 */
#include "main/lib/alarm_mgr/simple_motion_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/lib/base/cdata/mem_blob.h"
#include "main/lib/base/exception.h"
#include "main/lib/base/timestamper.h"
#include "tests/main/lib/alarm_mgr/detector_test_values.h"
#include "tests/main/lib/base/log_capture.h"
#include "tests/main/target/windll/exports/export_capture.h"
#include "tests/support/cdata_nodes.h"
#include "tests/support/test_frame_manager.h"

namespace zqlib {
namespace {

using detector_test::kTokenConfig;
using testing_support::Keys;

constexpr Token kTokenConfigs = TokenId("Configs");
constexpr Token kTokenHeight = TokenId("Height");
constexpr Token kTokenMotions = TokenId("Motions");
constexpr Token kTokenResolution = TokenId("Resolution");
constexpr Token kTokenViolationTimeMs = TokenId("ViolationTimeMs");
constexpr Token kTokenWidth = TokenId("Width");

using zqtest::WriteFn;
using zqtest::Written;

// Turns the bytes handed to the write callback back into a tree whose keys and values can be
// checked.
CData Parse(const std::vector<uint8_t>& bytes) {
  CData tree;
  CMemBlob blob(zqlib_buffer{bytes.data(), int64_t(bytes.size())});
  blob.ReadCData(tree);
  return tree;
}

// The buffer points into the blob's memory, so the blob has to stay alive until the configure call
// returns.
void Configure(CSimpleMotionContext& context, const CData& settings, int32_t w, int32_t h) {
  CMemBlob blob;
  blob.WriteCData(settings);
  const zqlib_buffer buffer{blob.GetPtr(0), blob.GetSize()};
  ConfigureSimpleMotion(&context, &buffer, w, h);
}

// A w x h image of format fmt; GRAY pixels from pixel(x, y).
std::unique_ptr<CZQImage> Image(int32_t w, int32_t h, PixelFormat fmt = PixelFormat::GRAY,
                                const std::function<uint8_t(int32_t, int32_t)>& pixel = nullptr) {
  auto image = std::make_unique<CZQImage>();
  image->CreateBySizeInPixels(fmt, w, h);
  if (pixel) {
    for (int32_t y = 0; y < h; ++y) {
      // Each pixel's address is asked for separately, so the loop does not depend on the row
      // pitch. It writes one byte per pixel, which suits GRAY only.
      for (int32_t x = 0; x < w; ++x) *image->GetPtrAs<uint8_t>(x, y) = pixel(x, y);
    }
  }
  return image;
}

// The library's components (the timestamper) for every case.
class SimpleMotionContextTest : public ::testing::Test {
 protected:
  testing_support::LogCapture log_;
};

// Compared as a sequence, so the order of the keys counts as well as their presence.
const std::vector<std::string> kResultKeys = {"Motions",     "AlarmPercent", "DetectPercent", "Version",
                                              "TimestampMs", "Predicted",    "Resolution"};

// Even without a configuration the callback is called once, with a tree that has no items, so a
// caller gets a readable answer.
TEST_F(SimpleMotionContextTest, DetectBeforeConfigureGivesAnEmptyTree) {
  zqtest::TestFrameManager frames;
  CSimpleMotionContext context;
  EXPECT_EQ(context.GetDetectorIndex(), 1);
  const auto image = Image(32, 24);
  Written w;
  EXPECT_FALSE(DetectSimpleMotion(&context, &w, WriteFn, image.get(), 1000));
  EXPECT_EQ(w.calls, 1);
  EXPECT_EQ(Parse(w.bytes).GetCount(), 0u);
}

// The number of zones is kept between 1 and 8 in these cases: no entries give one zone, and ten
// entries are cut to eight.
TEST_F(SimpleMotionContextTest, SettingsGiveZonesAndResultKeys) {
  zqtest::TestFrameManager frames;
  CData ten(16);
  CData& configs = ten.AddNode(kTokenConfigs);
  for (int i = 0; i < 10; ++i) configs.AddNode(0);
  struct Case {
    const char* what;
    CData settings;
    size_t zones;
  };
  const Case cases[] = {{"empty tree", CData(16), 1}, {"ten entries", ten, 8}};
  for (const Case& c : cases) {
    CSimpleMotionContext context;
    Configure(context, c.settings, 64, 48);
    EXPECT_EQ(context.Algorithm().Zones().size(), c.zones) << c.what;
    // The stored settings are adjusted too, so their entry count matches the zones actually in
    // use.
    EXPECT_EQ(context.Algorithm().Settings().configs.Value()->GetCount(), c.zones) << c.what;
    EXPECT_TRUE(context.Algorithm().IsConfigured()) << c.what;
    const auto image = Image(64, 48);
    Written w;
    DetectSimpleMotion(&context, &w, WriteFn, image.get(), 13'000'000'000'000);
    const CData result = Parse(w.bytes);
    EXPECT_EQ(Keys(result), kResultKeys) << c.what;
    EXPECT_EQ(result.GetNode(kTokenMotions).GetCount(), c.zones) << c.what;
  }
}

// Each context makes a detector id of its own, while the names and the class id come from the
// analysis class and are the same for both.
TEST_F(SimpleMotionContextTest, ContextsHaveTheirOwnDetectorIdAndOneDisplayName) {
  CSimpleMotionContext a;
  CSimpleMotionContext b;
  EXPECT_FALSE(a.Configuration().detectorId.Value().IsEmpty());
  EXPECT_NE(a.Configuration().detectorId.Value(), b.Configuration().detectorId.Value());
  EXPECT_EQ(a.Configuration().displayName.Value(), "CVCASimple motion detector");
  EXPECT_EQ(b.Configuration().displayName.Value(), "CVCASimple motion detector");
  EXPECT_EQ(a.Configuration().className.Value(), "AlarmDetectorCVCASimpleMotion");
  // This is 0xE7D02E95 read as a signed 32-bit number, the hash of the class name above.
  EXPECT_EQ(a.Configuration().detectorClassId.Value(), -405786987);
}

TEST_F(SimpleMotionContextTest, ConfigureTimesAndInt32HoldTime) {
  zqtest::TestFrameManager frames;
  CSimpleMotionContext context;
  CData settings(16);
  // Written as a 32-bit int although the item is a 64-bit one. The value is not taken over, so
  // both the detector's and the algorithm's setting stay at 0 instead of 500.
  settings.AddInt(kTokenViolationTimeMs, 500);
  Configure(context, settings, 40, 30);
  const CFrameTimes times = context.Cache().GetFrameTimes();
  // Configuring leaves all three frame times at zero minus the offset between the Windows and Unix
  // epochs, hence negative values until a frame arrives.
  EXPECT_EQ(times, (CFrameTimes{-kWindowsToUnixEpochMs, -kWindowsToUnixEpochMs, -kWindowsToUnixEpochMs}));
  EXPECT_EQ(context.Configuration().violationTimeMs.Value(), 0);
  EXPECT_EQ(context.Algorithm().Settings().violationTimeMs.Value(), 0);
  // The cache already has the configured size at level 0 before any image is set.
  EXPECT_EQ(context.Cache().GetLevelSize(0), (CImageDataCache::Size{40, 30}));
}

// No frame manager is created here, unlike in most cases; configuring must not depend on one.
TEST_F(SimpleMotionContextTest, ConfigureWithoutFrameManagerStillConfigures) {
  CSimpleMotionContext context;
  Configure(context, CData(16), 16, 12);
  EXPECT_TRUE(context.Algorithm().IsConfigured());
  EXPECT_EQ(context.Cache().GetLevelSize(0), (CImageDataCache::Size{16, 12}));
}

TEST_F(SimpleMotionContextTest, ArgumentsAreChecked) {
  CSimpleMotionContext context;
  const CData empty(16);
  CMemBlob blob;
  blob.WriteCData(empty);
  const zqlib_buffer settings{blob.GetPtr(0), blob.GetSize()};
  // Returns the text of a CException, or an empty string if nothing was thrown. The searches below
  // then find nothing, so a missing exception fails the check.
  const auto message = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const CException& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_NE(message([&] { ConfigureSimpleMotion(nullptr, &settings, 8, 8); }).find("Using null-pointer"),
            std::string::npos);
  EXPECT_NE(message([&] { ConfigureSimpleMotion(&context, nullptr, 8, 8); }).find("Using null-pointer"),
            std::string::npos);
  EXPECT_NE(message([&] { ConfigureSimpleMotion(&context, &settings, 0, 8); }).find("Invalid range"),
            std::string::npos);
  EXPECT_NE(message([&] { ConfigureSimpleMotion(&context, &settings, 8, -1); }).find("Invalid range"),
            std::string::npos);
  // None of the four refused calls may leave the context configured.
  EXPECT_FALSE(context.Algorithm().IsConfigured());
  Written w;
  // An image object without pixels is refused with the same message as a null pointer.
  CZQImage emptyImage;
  EXPECT_NE(
      message([&] { DetectSimpleMotion(&context, &w, WriteFn, &emptyImage, 0); }).find("Using null-pointer"),
      std::string::npos);
  EXPECT_NE(
      message([&] { DetectSimpleMotion(&context, &w, nullptr, &emptyImage, 0); }).find("Using null-pointer"),
      std::string::npos);
  // Arguments are checked before any output, so the callback has not been called.
  EXPECT_EQ(w.calls, 0);
}

TEST_F(SimpleMotionContextTest, NonGrayImageIsRefused) {
  zqtest::TestFrameManager frames;
  CSimpleMotionContext context;
  Configure(context, CData(16), 8, 8);
  // No pixel function is passed, because the helper fills one byte per pixel and this format has
  // more.
  const auto rgb = Image(8, 8, PixelFormat::RGB);
  EXPECT_THROW(context.SetImage(*rgb, 100), CException);
  EXPECT_EQ(context.Cache().GetLevelSize(0), (CImageDataCache::Size{8, 8}));
}

// The context was configured for 64 x 48 but gets an 80 x 40 frame. It keeps its zone, and the
// result reports the size of the frame, not the configured one.
TEST_F(SimpleMotionContextTest, FrameOfAnotherSizeKeepsZones) {
  zqtest::TestFrameManager frames;
  CSimpleMotionContext context;
  Configure(context, CData(16), 64, 48);
  const auto image = Image(80, 40);
  Written w;
  DetectSimpleMotion(&context, &w, WriteFn, image.get(), 13'000'000'000'000);
  EXPECT_EQ(context.Algorithm().Zones().size(), 1u);
  EXPECT_EQ(context.Algorithm().GetResolutionLevel(), 0);
  const CData result = Parse(w.bytes);
  const CData& resolution = result.GetNode(kTokenResolution);
  EXPECT_EQ(resolution.GetInt(kTokenWidth, 0), 80);
  EXPECT_EQ(resolution.GetInt(kTokenHeight, 0), 40);
}

// A packed 322-wide frame is read as its 324-pitched copy is.
TEST_F(SimpleMotionContextTest, PackedRowsReadAsAlignedRows) {
  zqtest::TestFrameManager frames;
  // 322 is not a multiple of 4, so packed rows and rows padded to 324 bytes really differ.
  constexpr int32_t kW = 322;
  constexpr int32_t kH = 60;
  CSimpleMotionContext packed;
  CSimpleMotionContext aligned;
  Configure(packed, CData(16), kW, kH);
  Configure(aligned, CData(16), kW, kH);
  uint64_t now = 13'000'000'000'000;
  // Both contexts see the same 120 frames at the same times, 40 ms apart, so their results can
  // differ only through the row layout.
  for (int i = 0; i < 120; ++i, now += 40) {
    auto pixel = [&](int32_t x, int32_t y) -> uint8_t {
      // Frames 0 to 90 show only the background, a changing pattern from 96 to 103. From frame 91
      // a bright block 30 pixels wide moves right by 2 pixels a frame: it covers x 202 to 231 at
      // first and 258 to 287 in frame 119, so it stays inside the image.
      const bool inside = i > 90 && x >= 200 + (i - 90) * 2 && x < 230 + (i - 90) * 2 && y > 20 && y < 50;
      return inside ? 230 : uint8_t(96 + ((x * 7 + y * 13 + i * 5) & 7));
    };
    const auto p = Image(kW, kH, PixelFormat::GRAY, pixel);
    ASSERT_EQ(p->GetScanlineSize(), kW);
    // The two extra columns are filled with 0. They are padding, and reading them as picture would
    // change the result.
    const auto wide = Image(kW + 2, kH, PixelFormat::GRAY,
                            [&](int32_t x, int32_t y) { return x < kW ? pixel(x, y) : uint8_t(0); });
    CZQImage window;
    // The window shows the left 322 columns of the wide image but keeps its row pitch, as the next
    // check confirms.
    window.Install(wide->Impl()->CreateMap(TImageRect{0, 0, kW, kH}));
    ASSERT_EQ(window.GetScanlineSize(), kW + 2);
    Written a;
    Written b;
    EXPECT_EQ(DetectSimpleMotion(&packed, &a, WriteFn, p.get(), now),
              DetectSimpleMotion(&aligned, &b, WriteFn, &window, now));
    // Stops at the first frame that differs and names it.
    ASSERT_EQ(a.bytes, b.bytes) << "frame " << i;
  }
}

// The detector's eleven items come first and the algorithm's follow in the same node, so
// "ViolationTimeMs" and "RestoreDelayMs" each appear twice.
TEST_F(SimpleMotionContextTest, ConfigToCDataOfAFreshContext) {
  CSimpleMotionContext context;
  CData full(16);
  context.ConfigToCData(full, kTokenConfig, false, AFairyAccessFilter{0xFFFFFFFFu, 0});
  ASSERT_EQ(full.GetCount(), 1u);
  const CData& node = full.GetNode(kTokenConfig);
  EXPECT_EQ(Keys(node), (std::vector<std::string>{
                            "Class", "Version", "DetectorClassID", "BuiltIn", "DetectorID", "DisplayName",
                            "Description", "ViolationTimeMs", "RestoreDelayMs", "FpsLimit", "Enabled",
                            "ViolationTimeMs", "RestoreDelayMs", "GenerateMetadata", "Configs"}));
  // The values are read by position because a key cannot tell the two entries apart: the
  // detector's restore delay at 8 is 0, the algorithm's at 12 is 3000.
  EXPECT_EQ(node.GetElement(7).value.GetInt64(), 0);
  EXPECT_EQ(node.GetElement(8).value.GetInt64(), 0);
  EXPECT_EQ(node.GetElement(11).value.GetInt64(), 0);
  EXPECT_EQ(node.GetElement(12).value.GetInt64(), 3000);

  CData none(16);
  // A filter of 0 lets no item through, yet the "Config" node itself is still created, empty.
  context.ConfigToCData(none, kTokenConfig, false, AFairyAccessFilter{0, 0});
  ASSERT_EQ(none.GetCount(), 1u);
  EXPECT_EQ(none.GetNode(kTokenConfig).GetCount(), 0u);
}

}  // namespace
}  // namespace zqlib
