#pragma once
// Win32-style event objects: manual or automatic reset, waits on one or on
// several at once (any or all), with a millisecond time-out.
#include <cstdint>
#include <memory>
#include <span>

#include "duzudora/platform/win/win_types.h"

namespace duzudora {

struct WaiterList;

class WinEvent {
 public:
  WinEvent(bool manualReset, bool initialState);
  ~WinEvent();
  WinEvent(const WinEvent&) = delete;
  WinEvent& operator=(const WinEvent&) = delete;

  void Set();
  void Reset();
  bool IsManualReset() const { return manual_; }
  // WAIT_OBJECT_0 or WAIT_TIMEOUT. An automatic-reset event is reset by the
  // wait that it ends.
  uint32_t Wait(uint32_t timeoutMs);

 private:
  friend uint32_t WaitForMultipleObjects(std::span<WinEvent* const>, bool, uint32_t);
  const bool manual_;
  bool signaled_;  // guarded by the process-wide event lock
  std::unique_ptr<WaiterList> waiters_;
};

using EventHandle = std::shared_ptr<WinEvent>;

EventHandle CreateEvent(bool manualReset, bool initialState);
void SetEvent(const EventHandle& event);
void ResetEvent(const EventHandle& event);
uint32_t WaitForSingleObject(const EventHandle& event, uint32_t timeoutMs);

// waitAll false: returns WAIT_OBJECT_0 + the index of the first signalled event
// (lowest index wins when several are), consuming only that one. waitAll true:
// returns WAIT_OBJECT_0 once all are signalled at the same moment, consuming
// every automatic-reset one. WAIT_TIMEOUT after the time-out; WAIT_FAILED for
// an empty list, more than MAXIMUM_WAIT_OBJECTS, or a null entry.
uint32_t WaitForMultipleObjects(std::span<WinEvent* const> events, bool waitAll, uint32_t timeoutMs);

}  // namespace duzudora
