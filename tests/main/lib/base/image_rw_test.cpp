/*
 * Checks how TCImageX lays out its buffer and when asking for a write pointer copies it. The
 * fixture hooks a stream into the shared logger and points g_capture at the running test's own
 * log, so a copy shows up as logged lines and a write in place as silence. The stream stays in the
 * logger from one test to the next; g_captureAdded follows that, and a reset of the component
 * repository clears it so that the next SetUp adds a new stream.
 */
#include "main/lib/base/image_rw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/logger.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

// Collects what the library logs.
struct Captured {
  std::vector<std::pair<int, std::string>> lines;
};
Captured* g_capture = nullptr;

class CaptureStream : public ILogStream {
 public:
  void Write(int32_t level, const char* text) override {
    // The stream outlives the single test, so between tests the pointer is null and the text is
    // dropped.
    if (g_capture) g_capture->lines.emplace_back(level, text);
  }
};

// Whether the current logger has the capture stream: tearing the components
// down drops the logger with its streams, and a stream added twice would
// record every line twice.
bool g_captureAdded = false;

class ImageRWTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static makes this run once per process; a second pass would register the reset hook
    // again.
    static const bool attached = [] {
      zqtest::AttachLibraryOnce();
      CComponentRepository::Instance().AddResetHook([] { g_captureAdded = false; });
      return true;
    }();
    (void)attached;
  }
  void SetUp() override {
    if (!g_captureAdded) {
      GetLogger()->AddLogStream(new CaptureStream);
      g_captureAdded = true;
    }
    g_capture = &log;
  }
  void TearDown() override { g_capture = nullptr; }
  Captured log;
};

TEST_F(ImageRWTest, AllocationRoundsTheStrideToFour) {
  TCImageX<unsigned char, long long> bytes;
  bytes.Allocate(10, 3);
  // The stride counts elements, not bytes: 10 floats also become 12, so three rows take 12 * 3 * 4
  // = 144 bytes.
  EXPECT_EQ(bytes.Stride(), 12);
  TCImageX<float, long long> floats;
  floats.Allocate(10, 3);
  EXPECT_EQ(floats.Stride(), 12);
  // 36 bytes and 144 bytes: the whole buffer is writable (ASan checks).
  memset(bytes.GetWritePtr(), 1, 36);
  memset(floats.GetWritePtr(), 0, 144);
  TCImageX<unsigned char, long long> none;
  none.Allocate(0, 5);
  EXPECT_EQ(none.GetData(), nullptr);
  EXPECT_EQ(none.GetWritePtr(), nullptr);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ImageRWTest, SoleOrUnmarkedHolderWritesInPlace) {
  TCImageX<unsigned char, long long> a;
  a.Allocate(5, 2);
  const unsigned char* p = a.GetData();
  EXPECT_EQ(a.GetWritePtr(), p);
  {
    TCImageX<unsigned char, long long> b(a);  // marks both
    EXPECT_TRUE(a.CowPending());
  }
  // The mark set by the copy is still on a, but b has released the buffer, so no copy is needed
  // and the pointer stays the same.
  EXPECT_EQ(a.GetWritePtr(), p) << "the other holder is gone";
  EXPECT_TRUE(log.lines.empty());

  TCImageX<unsigned char, long long> c;
  c.Allocate(5, 2);
  TCImageX<unsigned char, long long> d;
  d = c;
  c.Allocate(5, 2);  // a fresh buffer clears the mark
  TCImageX<unsigned char, long long> e(std::move(d));
  EXPECT_FALSE(c.CowPending());
  EXPECT_EQ(c.GetWritePtr(), c.GetData());
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ImageRWTest, SharedMarkedBufferIsCopiedOnceWithPadding) {
  TCImageX<float, long long> a;
  a.Allocate(3, 2);  // stride 4: one padding element per row
  float* w = a.GetWritePtr();
  // Stride 4 times 2 rows gives 8 elements; indices 3 and 7 are padding and must survive the copy
  // too.
  for (int i = 0; i < 8; ++i) w[i] = float(i);
  TCImageX<float, long long> b(a);
  EXPECT_EQ(b.GetData(), a.GetData());

  float* mine = b.GetWritePtr();
  EXPECT_NE(mine, a.GetData());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(mine[i], float(i)) << i;
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0],
            (std::pair<int, std::string>{4, "~ IMAGE COPY-ON_WRITE ~~~~~~~~~~~~~~~~~~~~~~~~~~~"}));
  EXPECT_EQ(log.lines[1], (std::pair<int, std::string>{4, "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"}));
  mine[0] = 100;
  EXPECT_EQ(a.GetData()[0], 0.0f) << "the other holder keeps its pixels";
  EXPECT_EQ(b.GetWritePtr(), mine) << "no second copy";
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(b.Stride(), 4);
  EXPECT_EQ(b.Dx(), 3);
}

}  // namespace
}  // namespace zqlib
