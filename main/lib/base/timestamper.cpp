/*
 * Turns a capture time into three stamps, equal or shifted by stored bases, and hands out the
 * cached component.
 */
#include "main/lib/base/timestamper.h"

namespace zqlib {

CFrameTimes CTimestamper::FromWindowsTime(int64_t t) const {
  const int64_t unix = t - kWindowsToUnixEpochMs;
  return {unix, unix, unix};
}

CFrameTimes CTimestamper::Copy(int64_t t) const { return {t, t, t}; }

CFrameTimes CTimestamper::WithOffsets(int64_t t) const {
  // With the bases at their initial 0, delta is t and all three stamps equal t.
  const int64_t delta = t - referenceBase_;
  return {firstBase_ + delta, t, thirdBase_ + delta};
}

CFrameTimes CTimestamper::WithOffsetsFromWindowsTime(int64_t t) const {
  return WithOffsets(t - kWindowsToUnixEpochMs);
}

CTimestamper* GetTimestamper() { return CComponentCache<CTimestamper>::Get(); }

}  // namespace zqlib
