#pragma once
// Test helpers for components that log and keep files: a fresh logger whose
// one stream records every line, and a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/logger.h"

namespace zqlib::testing_support {

using LogLine = std::pair<int, std::string>;

inline std::vector<LogLine>& CapturedLog() {
  static std::vector<LogLine> lines;
  return lines;
}

inline void TearDownComponents() {
  ::testing::internal::CaptureStdout();  // the repository's banners
  CComponentRepository::Instance().DeleteComponents();
  ::testing::internal::GetCapturedStdout();
}

// Registers the library's components once, replaces the logger by a fresh
// one that records into CapturedLog(), and tears the components down again
// at the end of the scope.
class LogCapture {
 public:
  LogCapture() {
    static const bool registered = [] {
      ::testing::internal::CaptureStdout();
      RegisterLibraryComponents();
      ::testing::internal::GetCapturedStdout();
      return true;
    }();
    (void)registered;
    TearDownComponents();
    CapturedLog().clear();
    GetLogger()->AddLogStream(
        new CFunctionLogStream([](int level, const char* text) { CapturedLog().emplace_back(level, text); }));
  }
  ~LogCapture() { TearDownComponents(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& Lines() const { return CapturedLog(); }
};

// A new empty folder, removed with everything in it at the end of the scope.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zqlib-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zqlib::testing_support
