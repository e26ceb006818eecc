#pragma once
// The three related time stamps of a frame, in milliseconds.
#include <cstdint>

namespace zqlib {

struct CFrameTimes {
  int64_t first = 0;
  int64_t reference = 0;
  int64_t third = 0;

  friend bool operator==(const CFrameTimes&, const CFrameTimes&) = default;
};

}  // namespace zqlib
