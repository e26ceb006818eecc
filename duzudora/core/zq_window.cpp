#include "duzudora/core/zq_window.h"

#include <atomic>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_exception_hooks.h"
#include "duzudora/platform/rtl/application_state.h"
#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/win/win_thread.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

namespace {

constexpr const char* kCannotEnter = "TVCLSynchronizer.Enter: Cannot enter critical section";

// One hold request. Counted, so a request that the GUI thread takes after
// its worker gave up still finds a live object; whoever moves it out of
// rqPending first decides whether the GUI thread parks.
struct TRequest {
  enum State : int { rqPending, rqParked, rqAbandoned };
  std::atomic<int> state{rqPending};
  WinEvent parked{true, false};
};

void HandleRequest(const std::shared_ptr<TRequest>& aRequest, const EventHandle& aRelease,
                   uint32_t aParkTimeoutMs) {
  try {
    int expected = TRequest::rqPending;
    // The worker stopped waiting: nobody will let us go.
    if (!aRequest->state.compare_exchange_strong(expected, TRequest::rqParked)) return;
    aRequest->parked.Set();
    // Not longer than this, whether or not the worker released.
    aRelease->Wait(aParkTimeoutMs);
  } catch (...) {
    HandleCurrentExceptionByHook();
  }
}

}  // namespace

std::shared_ptr<TVCLSynchronizer> GlobalVCLSynchronizer = std::make_shared<TVCLSynchronizer>();

TVCLSynchronizer::TVCLSynchronizer(uint32_t aEnterTimeoutMs, uint32_t aParkTimeoutMs)
    : FEvent(CreateEvent(false, false)), FEnterTimeoutMs(aEnterTimeoutMs), FParkTimeoutMs(aParkTimeoutMs) {}

TVCLSynchronizer::~TVCLSynchronizer() = default;

void TVCLSynchronizer::Acquire() {
  if (IsMainThread() || ApplicationTerminated()) return;
  auto request = std::make_shared<TRequest>();
  const bool posted = PostMainThreadCall(
      [request, release = FEvent, park = FParkTimeoutMs] { HandleRequest(request, release, park); });
  if (!posted) {
    // Going on would leave the caller working on GUI state unprotected.
    LogCallerMessageFmt("PostMessage failed: %d", {GetLastError()});
    throw Exception(kCannotEnter);
  }
  if (request->parked.Wait(FEnterTimeoutMs) == WAIT_OBJECT_0) return;
  int expected = TRequest::rqPending;
  if (request->state.compare_exchange_strong(expected, TRequest::rqAbandoned)) throw Exception(kCannotEnter);
  // The GUI thread parked just as the wait ended: the hold is ours.
  request->parked.Wait(INFINITE);
}

void TVCLSynchronizer::Release() {
  if (IsMainThread() || ApplicationTerminated()) return;
  FEvent->Set();
}

}  // namespace duzudora
