#pragma once
// Counting in captured log text.
#include <cstdint>
#include <sstream>
#include <string>

namespace duztest {

// The lines of aLog that hold aText.
inline int32_t LinesWith(const std::string& aLog, const std::string& aText) {
  int32_t count = 0;
  std::istringstream lines(aLog);
  for (std::string line; std::getline(lines, line);) count += line.find(aText) != std::string::npos;
  return count;
}

// The summary lines of the discovery replies' log limit: how many, and the
// sum of the lines they say were left out.
struct TLeftOutLines {
  int32_t Summaries = 0;
  int64_t LeftOut = 0;
};

inline TLeftOutLines LeftOutLines(const std::string& aLog) {
  static const std::string kHead = "Discovery replies: ";
  static const std::string kTail = " log lines left out in one second";
  TLeftOutLines result;
  std::istringstream lines(aLog);
  for (std::string line; std::getline(lines, line);) {
    const size_t head = line.find(kHead);
    if (head == std::string::npos || line.find(kTail) == std::string::npos) continue;
    ++result.Summaries;
    result.LeftOut += std::stoll(line.substr(head + kHead.size()));
  }
  return result;
}

}  // namespace duztest
