#pragma once
// A test fixture that records what the library logs during each test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/logger.h"
#include "tests/support/zq_expect.h"

namespace zqlib::imgproc_test {

using LogLines = std::vector<std::pair<int, std::string>>;

inline LogLines*& CurrentLines() {
  static LogLines* lines = nullptr;
  return lines;
}

class CaptureStream : public ILogStream {
 public:
  void Write(int32_t level, const char* text) override {
    if (CurrentLines()) CurrentLines()->emplace_back(level, text);
  }
};

// Whether the current logger has the capture stream. Tearing the components
// down (as other suites' fixtures do) drops the logger with its streams, and
// a stream added twice would record every line twice.
inline bool& CaptureAdded() {
  static bool added = false;
  return added;
}

class LoggingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool attached = [] {
      zqtest::AttachLibraryOnce();
      CComponentRepository::Instance().AddResetHook([] { CaptureAdded() = false; });
      return true;
    }();
    (void)attached;
  }
  void SetUp() override {
    if (!CaptureAdded()) {
      GetLogger()->AddLogStream(new CaptureStream);
      CaptureAdded() = true;
    }
    CurrentLines() = &lines;
  }
  void TearDown() override { CurrentLines() = nullptr; }
  LogLines lines;
};

}  // namespace zqlib::imgproc_test
