#pragma once
// What the export tests register with the library: a log and exception
// handler that record into the running test's Reported, the test frame
// manager through the export, and a write callback that keeps its block.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_frame_manager.h"
#include "zqlib.h"

namespace zqtest {

struct Reported {
  std::vector<std::pair<int, std::string>> log;
  std::vector<std::string> handled;
};
inline Reported* g_reported = nullptr;

inline void LogFn(int32_t level, const char* text) {
  if (g_reported) g_reported->log.emplace_back(level, text);
}
inline void HandlerFn(const char* text) {
  if (g_reported) g_reported->handled.emplace_back(text);
}

inline void RegisterThroughExport(TestFrameManager::AllocFn alloc, TestFrameManager::FreeFn free) {
  zqlib_registerAVFrameMgr(alloc, free, nullptr, false);
}

// The write callback's record: calls, the last block and where it lay.
struct Written {
  int calls = 0;
  std::vector<uint8_t> bytes;
  const void* data = nullptr;
};
inline void WriteFn(void* ctx, const void* data, uint32_t size) {
  auto* w = static_cast<Written*>(ctx);
  ++w->calls;
  w->data = data;
  const auto* p = static_cast<const uint8_t*>(data);
  w->bytes.assign(p, p + size);
}

// Hooks the capture into the library once per suite, points it at the running
// test's record, and checks that every frame handed out came back.
class ExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each suite of this fixture sets up again, and a log function added
    // twice gets every line twice: start from a fresh logger (destroying the
    // context drops the old one and its functions), then a fresh context.
    zqlib_context_create();
    zqlib_context_destroy();
    zqlib_context_create();
    zqlib_registerLogger(&LogFn);
    zqlib_registerExceptionHandler(&HandlerFn);
  }
  void SetUp() override { g_reported = &reported; }
  void TearDown() override {
    g_reported = nullptr;
    EXPECT_EQ(frames.Outstanding(), 0);
  }
  Reported reported;
  TestFrameManager frames{&RegisterThroughExport};
};

}  // namespace zqtest
