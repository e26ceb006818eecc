#pragma once
// Captures the debug output (every log line) for the scope of a test.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "duzudora/platform/win/win_debug.h"

namespace duzudora {

class TDebugOutputCapture {
 public:
  TDebugOutputCapture() {
    previous_ = SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard guard(lock_);
      text_.append(line);
      text_.push_back('\n');
    });
  }
  ~TDebugOutputCapture() { SetDebugOutputSink(previous_); }
  TDebugOutputCapture(const TDebugOutputCapture&) = delete;
  TDebugOutputCapture& operator=(const TDebugOutputCapture&) = delete;

  // Everything captured so far; the capture starts over.
  std::string Take() {
    std::lock_guard guard(lock_);
    return std::exchange(text_, std::string());
  }

 private:
  std::mutex lock_;
  std::string text_;
  DebugOutputSink previous_;
};

}  // namespace duzudora
