/*
 * Runs Execute on a std::thread and reports its end through a flag, an event and a wake-up of the
 * main thread. Start creates the thread and then opens the gate that ThreadProc waits at.
 * Synchronize and Queue go through the main-thread queue, so they need the main thread to drain
 * it.
 */
#include "duzudora/platform/rtl/tthread.h"

#include <condition_variable>
#include <mutex>

#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

TThread::TThread(bool createSuspended) {
  if (!createSuspended) Start();
}

TThread::~TThread() {
  if (thread_.joinable()) {
    if (!finished_.load()) Terminate();
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();  // a FreeOnTerminate thread deleting itself
    else
      thread_.join();
  }
}

void TThread::Start() {
  bool expected = false;
  // The exchange lets a single caller create the thread, even when several call Start at once.
  if (!started_.compare_exchange_strong(expected, true)) return;
  thread_ = std::thread(&TThread::ThreadProc, this);
  startGate_.Set();
}

void TThread::ThreadProc(TThread* self) {
  self->startGate_.Wait(INFINITE);
  self->threadId_.store(GetCurrentThreadId());
  try {
    self->Execute();
  } catch (...) {
    // An exception leaving a std::thread's function would end the process, so it is kept for
    // FatalException.
    self->fatal_ = std::current_exception();
  }
  const bool freeSelf = self->freeOnTerminate_;
  self->finished_.store(true);
  self->finishedEvent_.Set();
  // Must follow the store to finished_: a main thread inside WaitFor rechecks that flag when
  // woken.
  WakeMainThreadWaiter();
  if (freeSelf) delete self;
}

void TThread::Terminate() {
  terminated_.store(true);
  terminateEvent_.Set();
  TerminatedSet();
}

uint32_t TThread::WaitFor() {
  Start();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    // The main thread keeps serving Synchronize calls of the thread it waits for.
    if (IsMainThread()) WaitWhileServingMainThread([this] { return finished_.load(); }, 0xFFFFFFFFu);
    // Still needed after finished_ is seen, because ThreadProc sets the flag before it returns.
    thread_.join();
  }
  return returnValue_;
}

bool TThread::WaitForTerminate(uint32_t timeoutMs) {
  return terminateEvent_.Wait(timeoutMs) == WAIT_OBJECT_0;
}

void TThread::Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  struct Pending {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
  };
  auto pending = std::make_shared<Pending>();
  // call can be captured by reference because the caller blocks until it has run. pending is
  // shared because the caller may wake and leave before notify_all returns.
  EnqueueMainThreadCall([pending, &call] {
    try {
      call();
    } catch (...) {
      pending->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(pending->mu);
      pending->done = true;
    }
    pending->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(pending->mu);
  pending->cv.wait(lock, [&] { return pending->done; });
  if (pending->error) std::rethrow_exception(pending->error);
}

void TThread::Queue(std::function<void()> call) { EnqueueMainThreadCall(std::move(call)); }

}  // namespace duzudora
