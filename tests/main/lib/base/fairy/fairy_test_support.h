#pragma once
// Shared fixtures of the fairy tests: a log capture on the library logger
// and element helpers.
#include <string>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/logger.h"

namespace zqlib::fairy_test {

struct LogLine {
  int level;
  std::string text;
};

// Lines the library logger passed on since the last Clear. The stream is
// registered again whenever the logger was recreated by a teardown.
class LogCapture {
 public:
  LogCapture();
  const std::vector<LogLine>& Lines() const;
  void Clear();
};

// The key texts of a node's elements, in order.
std::vector<std::string> Keys(const CData& node);

}  // namespace zqlib::fairy_test
