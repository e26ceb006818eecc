#pragma once
// A lock with which a worker thread holds the GUI thread still: while a
// worker holds it, the GUI thread sits in the handler of the worker's request
// and runs nothing else, so the worker may touch what only the GUI thread
// touches. The request goes through the main-thread call queue; the GUI
// thread answers by saying it is parked and waits, for at most five seconds,
// until the worker lets it go.
#include <cstdint>
#include <memory>

#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/rtl/tsynchro_object.h"
#include "duzudora/platform/win/win_event.h"

namespace duzudora {

class TVCLSynchronizer : public TSynchroObject {
 public:
  static constexpr uint32_t kEnterTimeoutMs = 60000;  // the worker's wait for the GUI thread
  static constexpr uint32_t kParkTimeoutMs = 5000;    // the GUI thread's wait for the worker

  explicit TVCLSynchronizer(uint32_t aEnterTimeoutMs = kEnterTimeoutMs,
                            uint32_t aParkTimeoutMs = kParkTimeoutMs);
  ~TVCLSynchronizer() override;

  // On the main thread, and once the application is terminating, these do
  // nothing. Acquire returns when the GUI thread is parked; raises Exception
  // "TVCLSynchronizer.Enter: Cannot enter critical section" when it is not
  // parked in time or the request cannot be posted.
  void Acquire() override;
  void Release() override;
  void Enter() { Acquire(); }
  void Leave() { Release(); }

 private:
  // Shared with queued requests, which may run after this object is gone.
  EventHandle FEvent;  // automatic reset; set to let the GUI thread go
  const uint32_t FEnterTimeoutMs;
  const uint32_t FParkTimeoutMs;
};

// Created at start-up on the main thread.
extern std::shared_ptr<TVCLSynchronizer> GlobalVCLSynchronizer;

}  // namespace duzudora
