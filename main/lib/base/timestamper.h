#pragma once
// The timestamper component: turns a capture time into the three time stamps
// the analytics code works with.
#include <array>
#include <cstdint>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/frame_times.h"
#include "main/lib/base/synchron_pthread.h"

namespace zqlib {

// Milliseconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kWindowsToUnixEpochMs = 11644473600000;

class CTimestamper : public IComponent {
 public:
  CTimestamper() = default;
  ~CTimestamper() override = default;

  // All three stamps are t - kWindowsToUnixEpochMs (t in ms since 1601).
  CFrameTimes FromWindowsTime(int64_t t) const;
  // All three stamps are t.
  CFrameTimes Copy(int64_t t) const;
  // {first base + (t - reference base), t, third base + (t - reference base)}.
  CFrameTimes WithOffsets(int64_t t) const;
  // WithOffsets of t - kWindowsToUnixEpochMs.
  CFrameTimes WithOffsetsFromWindowsTime(int64_t t) const;

 private:
  CMutex lock_;
  std::array<int64_t, 32> entries_{};
  int64_t reserved_ = 0;
  int64_t firstBase_ = 0;
  int64_t referenceBase_ = 0;
  int64_t thirdBase_ = 0;
};

// The process-wide timestamper, created on first use and cached.
CTimestamper* GetTimestamper();

}  // namespace zqlib
