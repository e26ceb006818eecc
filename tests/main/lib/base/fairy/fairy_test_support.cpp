/*
 * Collects what the library logger writes in one static vector shared by every LogCapture, so
 * constructing a second capture also empties the lines seen through the first. The constructor
 * registers the components before it asks for the logger and clears the vector last.
 */
#include "tests/main/lib/base/fairy/fairy_test_support.h"

namespace zqlib::fairy_test {

namespace {

std::vector<LogLine>& Captured() {
  static std::vector<LogLine> lines;
  return lines;
}

class CaptureStream : public ILogStream {
 public:
  void Write(int level, const char* text) override { Captured().push_back(LogLine{level, text}); }
};

}  // namespace

LogCapture::LogCapture() {
  // The test binary is not loaded as the library: register the components once.
  static const bool components = [] {
    RegisterLibraryComponents();
    return true;
  }();
  (void)components;
  // Keeps a repeated capture on the same logger from adding another stream, which would store each
  // line twice.
  static ILogger* registeredWith = nullptr;
  if (GetLogger() != registeredWith) {
    registeredWith = GetLogger();
    registeredWith->AddLogStream(new CaptureStream);
  }
  Captured().clear();
}

const std::vector<LogLine>& LogCapture::Lines() const { return Captured(); }

void LogCapture::Clear() { Captured().clear(); }

std::vector<std::string> Keys(const CData& node) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < node.GetCount(); ++i) keys.emplace_back(node.KeyText(i));
  return keys;
}

}  // namespace zqlib::fairy_test
