#pragma once
// The debug output captured for the scope of a test, and the text part of its lines.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "duzudora/platform/win/win_debug.h"

namespace duzudora {

// Captures the debug output for the scope of a test.
class CapturedOutput {
 public:
  CapturedOutput() {
    previous_ = SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~CapturedOutput() { SetDebugOutputSink(previous_); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string Last() {
    auto l = Lines();
    return l.empty() ? std::string() : l.back();
  }

 private:
  DebugOutputSink previous_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The text part of a line: after "<time>; {<id>}; <name>; ".
inline std::string TextOf(const std::string& line) {
  size_t p = line.find("; ");
  p = line.find("; ", p + 2);
  p = line.find("; ", p + 2);
  return p == std::string::npos ? std::string() : line.substr(p + 2);
}

}  // namespace duzudora
