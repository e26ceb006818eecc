// The four simple-motion exports as a host uses them, through libZQLib-6.so.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/main/target/windll/exports/export_capture.h"
#include "tests/support/test_frame_manager.h"
#include "zqlib.h"

namespace {

using zqtest::g_reported;
using zqtest::RegisterThroughExport;
using zqtest::Reported;
using zqtest::TestFrameManager;
using zqtest::WriteFn;
using zqtest::Written;

// Both the frame times of the motion sequence and the single calls in the other tests start from
// this base, in milliseconds, so no detect call gets a time near zero.
constexpr uint64_t kEpochMs = 11644473600000;

// Tagged CData written by hand: int64 (tag 'Q') "ViolationTimeMs" = 1000,
// then the end tag.
std::vector<uint8_t> ViolationSettings() {
  // The key's length is stored in one byte, which holds here because the name has 15 characters.
  // The whole tree is 1 + 1 + 15 + 4 + 8 + 1 = 30 bytes.
  const std::string key = "ViolationTimeMs";
  std::vector<uint8_t> out = {'Q', uint8_t(key.size())};
  out.insert(out.end(), key.begin(), key.end());
  // Size of the value that follows, 8 bytes, as a little-endian 32-bit number.
  out.insert(out.end(), {8, 0, 0, 0});
  const uint64_t v = 1000;
  // Least significant byte first: 1000 is 0x3E8, so the bytes are E8 03 and six zeros.
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
  out.push_back(0);
  return out;
}

// A lone end tag. It serves both as settings that set nothing and as the exact output expected
// from a detector that was never configured.
const std::vector<uint8_t> kEmptyTree = {0};

// Load is public and static so that the test without this fixture can use it too. The list of
// reported errors comes from the base class.
class SimpleMotionExportsTest : public zqtest::ExportTest {
 public:
  // Loads a GRAY frame of packed rows into image.
  static void Load(zqlib_image* image, int32_t w, int32_t h, const std::vector<uint8_t>& pixels) {
    // The 32-byte header starts as zeros, and offsets 12 and 28 are left that way.
    std::vector<uint8_t> block(32, 0);
    auto put = [&](size_t at, int32_t v) { std::memcpy(block.data() + at, &v, 4); };
    // In order: version 1, total size, header size, format 1 (GRAY), width and height. A 16 by 12
    // frame gives a total of 32 + 192 = 224, which must agree with the buffer length passed below.
    put(0, 1), put(4, int32_t(32 + pixels.size())), put(8, 32), put(16, 1), put(20, w), put(24, h);
    block.insert(block.end(), pixels.begin(), pixels.end());
    const zqlib_buffer buffer{block.data(), int64_t(block.size())};
    zqlib_zqimage_loadFromZQMem(image, &buffer);
  }
};

// Noise at 25 fps: 10 s still, 3 s of a rectangle moving right, 5 s still.
TEST_F(SimpleMotionExportsTest, MotionSequenceEndToEnd) {
  // The same timings must come out for both widths; 320 is a multiple of 64, while 322 is not even
  // a multiple of 4.
  for (const int32_t w : {320, 322}) {
    constexpr int32_t kH = 240;
    zqlib_simplemotion* context = zqlib_simplemotion_create();
    ASSERT_NE(context, nullptr);
    const std::vector<uint8_t> settings = ViolationSettings();
    const zqlib_buffer s{settings.data(), int64_t(settings.size())};
    zqlib_simplemotion_configure(context, &s, w, kH);
    zqlib_image* image = zqlib_zqimage_create();
    std::vector<uint8_t> pixels(size_t(w) * kH);
    uint32_t seed = 99;
    const uint64_t start = kEpochMs + 1'700'000'000'000;
    const uint64_t motionStart = start + 10'000;
    const uint64_t motionEnd = motionStart + 3'000;
    // Zero means no alarm yet, which works because every frame time is far above zero.
    uint64_t firstTrue = 0;
    uint64_t lastTrue = 0;
    // A step of 40 ms is 25 fps, so the 18 s make 450 frames.
    for (uint64_t now = start; now < motionEnd + 5'000; now += 40) {
      for (uint8_t& p : pixels) {
        // Unsigned wraparound is intended here. The top three bits add 0 to 7, so the background
        // flickers between 96 and 103, and both widths start from the same seed.
        seed = seed * 1664525u + 1013904223u;
        p = uint8_t(96 + (seed >> 29));
      }
      if (now >= motionStart && now < motionEnd) {
        // Two pixels to the right per frame. The 75 moving frames take x0 from 20 to 168, so the
        // 48-pixel rectangle ends at 216 at most, inside either width, and the modulo never wraps.
        const int32_t x0 = 20 + int32_t((now - motionStart) / 40 % 100) * 2;
        for (int32_t y = 100; y < 140; ++y) std::memset(&pixels[size_t(y) * w + x0], 230, 48);
      }
      Load(image, w, kH, pixels);
      Written out;
      // A fresh Written per frame makes the count below mean one write for this very call, with or
      // without motion.
      const bool motion = zqlib_simplemotion_detect(context, &out, &WriteFn, image, now);
      ASSERT_EQ(out.calls, 1) << w;
      if (motion) {
        if (firstTrue == 0) firstTrue = now;
        lastTrue = now;
      }
    }
    // Has to stop the test here: with firstTrue still 0 the unsigned differences below would wrap.
    ASSERT_NE(firstTrue, 0u) << w;
    // Exactly the configured ViolationTimeMs, which is 25 frames after the first one with the
    // rectangle.
    EXPECT_EQ(firstTrue - motionStart, 1000u) << w;
    // The alarm holds 3 s past the last moving frame, then ends.
    EXPECT_GE(lastTrue - motionEnd, 3000u - 40) << w;
    // The difference is unsigned, so an alarm that ended before motionEnd would wrap to a huge
    // number and fail here, although it passes the lower bound.
    EXPECT_LE(lastTrue - motionEnd, 3000u + 80) << w;
    zqlib_zqimage_destroy(image);
    zqlib_simplemotion_destroy(context);
  }
  EXPECT_TRUE(reported.handled.empty());
}

// Each bad argument must give a false result, one report and no write.
TEST_F(SimpleMotionExportsTest, FailuresWriteNothingAndReturnFalse) {
  zqlib_simplemotion* context = zqlib_simplemotion_create();
  const zqlib_buffer s{kEmptyTree.data(), 1};
  zqlib_simplemotion_configure(context, &s, 32, 24);
  // Never loaded, so it is a valid handle without pixels, which is what the first case needs.
  zqlib_image* image = zqlib_zqimage_create();
  Written out;
  struct Case {
    const char* what;
    zqlib_simplemotion* context;
    zqlib_write_fn write;
    zqlib_image* image;
  };
  const Case cases[] = {{"empty image", context, &WriteFn, image},
                        {"null context", nullptr, &WriteFn, image},
                        {"null write", context, nullptr, image},
                        {"null image", context, &WriteFn, nullptr}};
  for (const Case& c : cases) {
    // Cleared for each case, so the count of one belongs to that call alone.
    reported.handled.clear();
    EXPECT_FALSE(zqlib_simplemotion_detect(c.context, &out, c.write, c.image, kEpochMs)) << c.what;
    ASSERT_EQ(reported.handled.size(), 1u) << c.what;
    EXPECT_NE(reported.handled[0].find("Using null-pointer"), std::string::npos) << c.what;
  }
  EXPECT_EQ(out.calls, 0);
  reported.handled.clear();
  // Null context, null settings and zero width, in that order; the range error is therefore the
  // third report, index 2.
  zqlib_simplemotion_configure(nullptr, &s, 32, 24);
  zqlib_simplemotion_configure(context, nullptr, 32, 24);
  zqlib_simplemotion_configure(context, &s, 0, 24);
  ASSERT_EQ(reported.handled.size(), 3u);
  EXPECT_NE(reported.handled[2].find("Invalid range"), std::string::npos);
  zqlib_zqimage_destroy(image);
  zqlib_simplemotion_destroy(context);
  zqlib_simplemotion_destroy(nullptr);
}

// No fixture: configure runs before any frame manager is registered.
TEST(SimpleMotionExportsNoFramesTest, ConfigureWithoutFrameManagerThenDetect) {
  // Without the fixture the test installs its own report sink. It is a local, so the global
  // pointer is reset at the end.
  Reported reported;
  g_reported = &reported;
  // Null callbacks leave no frame manager in place, whatever earlier tests in the process
  // registered.
  zqlib_registerAVFrameMgr(nullptr, nullptr, nullptr, false);
  zqlib_simplemotion* context = zqlib_simplemotion_create();
  const zqlib_buffer s{kEmptyTree.data(), 1};
  zqlib_simplemotion_configure(context, &s, 16, 12);
  EXPECT_TRUE(reported.handled.empty());
  {
    // The manager lives only in this block, so the context is created before it and destroyed
    // after it.
    TestFrameManager frames{&RegisterThroughExport};
    zqlib_image* image = zqlib_zqimage_create();
    SimpleMotionExportsTest::Load(image, 16, 12, std::vector<uint8_t>(16 * 12, 50));
    Written out;
    zqlib_simplemotion_detect(context, &out, &WriteFn, image, kEpochMs);
    ASSERT_EQ(out.calls, 1);
    EXPECT_GT(out.bytes.size(), 100u) << "every result key";
    zqlib_zqimage_destroy(image);
    // Checked while the context is still alive: neither it nor the destroyed image may hold a
    // frame.
    EXPECT_EQ(frames.Outstanding(), 0);
  }
  zqlib_simplemotion_destroy(context);
  g_reported = nullptr;
}

// Unlike a bad argument, a context without settings still calls the writer once, with the one-byte
// tree, and returns false.
TEST_F(SimpleMotionExportsTest, UnconfiguredDetectWritesAnEmptyTree) {
  zqlib_simplemotion* context = zqlib_simplemotion_create();
  zqlib_image* image = zqlib_zqimage_create();
  Load(image, 16, 12, std::vector<uint8_t>(16 * 12, 50));
  Written out;
  EXPECT_FALSE(zqlib_simplemotion_detect(context, &out, &WriteFn, image, kEpochMs));
  ASSERT_EQ(out.calls, 1);
  EXPECT_EQ(out.bytes, kEmptyTree);
  zqlib_zqimage_destroy(image);
  zqlib_simplemotion_destroy(context);
}

}  // namespace
