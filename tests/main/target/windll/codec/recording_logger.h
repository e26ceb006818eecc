#pragma once
// A logger for the codec tests that keeps level, source and line of every
// line. It is registered in place of the library's logger before anything
// asks for one, so this test program sees where each line comes from.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/logger.h"

namespace zqtest {

struct LogEntry {
  int level;
  std::string source;
  int line;
  std::string text;
  bool operator==(const LogEntry&) const = default;
};

class RecordingLogger : public zqlib::ILogger {
 public:
  void Log(int level, const char* sourcePath, int line, const char* format, ...) override
      __attribute__((format(printf, 5, 6))) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    entries.push_back({level, sourcePath, line, text});
  }
  std::vector<LogEntry> entries;
};

// The logger of this test program, emptied.
inline std::vector<LogEntry>& FreshLog() {
  static RecordingLogger* logger = [] {
    zqlib::RegisterComponent<zqlib::ILogger>("RecordingLogger", [] { return new RecordingLogger; });
    auto* own = dynamic_cast<RecordingLogger*>(zqlib::GetLogger());
    if (!own) std::abort();  // another logger was registered first
    return own;
  }();
  logger->entries.clear();
  return logger->entries;
}

inline std::ostream& operator<<(std::ostream& os, const LogEntry& e) {
  return os << e.level << " " << e.source << ":" << e.line << " " << e.text;
}

}  // namespace zqtest
