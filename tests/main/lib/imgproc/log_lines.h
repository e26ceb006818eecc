#pragma once
// A test fixture that records what the library logs during each test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

class LoggingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool added = [] {
      zqtest::AttachLibraryOnce();
      GetLogger()->AddLogStream(new CaptureStream);
      return true;
    }();
    (void)added;
  }
  void SetUp() override { CurrentLines() = &lines; }
  void TearDown() override { CurrentLines() = nullptr; }
  LogLines lines;
};

}  // namespace zqlib::imgproc_test
