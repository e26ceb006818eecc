/*
 * Implements events as flags under one lock, with condition variables to sleep on. A wait tests
 * its events, gives up if its time is over, registers with each event, sleeps, deregisters and
 * tests again. Set only raises the flag and wakes the registered threads; the waiter itself lowers
 * an automatic-reset flag.
 */
#include "duzudora/platform/win/win_event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

// One lock for the state of every event makes multi-object waits atomic:
// a waiter checks and consumes all of its events under it. Each waiter
// sleeps on its own condition variable, registered with the events it waits
// for, so a Set wakes only the threads that wait on that event.
namespace {
std::mutex& EventLock() {
  static std::mutex m;
  return m;
}
}  // namespace

struct WaiterList {
  std::vector<std::condition_variable*> list;
};

WinEvent::WinEvent(bool manualReset, bool initialState)
    : manual_(manualReset), signaled_(initialState), waiters_(new WaiterList) {}

WinEvent::~WinEvent() = default;

// Wakes every waiter even for an automatic-reset event: the first to get the lock consumes the
// signal, the others find the flag down and sleep on. Signals are not counted, so two calls before
// a wait release one waiter.
void WinEvent::Set() {
  std::lock_guard<std::mutex> lock(EventLock());
  signaled_ = true;
  for (auto* cv : waiters_->list) cv->notify_one();
}

void WinEvent::Reset() {
  std::lock_guard<std::mutex> lock(EventLock());
  signaled_ = false;
}

uint32_t WinEvent::Wait(uint32_t timeoutMs) {
  WinEvent* one[] = {this};
  return WaitForMultipleObjects(one, false, timeoutMs);
}

uint32_t WaitForMultipleObjects(std::span<WinEvent* const> events, bool waitAll, uint32_t timeoutMs) {
  if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS ||
      std::any_of(events.begin(), events.end(), [](WinEvent* e) { return e == nullptr; })) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  using Clock = std::chrono::steady_clock;
  // Fixed once, so that a thread woken in vain does not start its time-out anew.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(EventLock());
  // Lives on this stack frame. It is in the waiter lists only while the thread is in the wait
  // below, and Set notifies under the lock, so no list keeps a pointer to it after the return.
  std::condition_variable cv;
  for (;;) {
    if (waitAll) {
      // Nothing is consumed until all are signalled, so a waiter for A and B leaves A to other
      // threads while B is missing.
      if (std::all_of(events.begin(), events.end(), [](WinEvent* e) { return e->signaled_; })) {
        for (WinEvent* e : events)
          if (!e->manual_) e->signaled_ = false;
        return WAIT_OBJECT_0;
      }
    } else {
      for (size_t i = 0; i < events.size(); ++i) {
        if (events[i]->signaled_) {
          if (!events[i]->manual_) events[i]->signaled_ = false;
          return WAIT_OBJECT_0 + static_cast<uint32_t>(i);
        }
      }
    }
    // A zero time-out polls: the events are tested once, without sleeping.
    if (timeoutMs == 0) return WAIT_TIMEOUT;
    // Comes after the test of the events, so a signal that arrives together with the deadline
    // still counts.
    if (timeoutMs != INFINITE && Clock::now() >= deadline) return WAIT_TIMEOUT;

    for (WinEvent* e : events) e->waiters_->list.push_back(&cv);
    if (timeoutMs == INFINITE)
      cv.wait(lock);
    else
      cv.wait_until(lock, deadline);
    // Removes one entry per listed event, so an event that appears twice in the span, and was
    // registered twice, is also cleared twice.
    for (WinEvent* e : events) {
      auto& l = e->waiters_->list;
      l.erase(std::find(l.begin(), l.end(), &cv));
    }
  }
}

EventHandle CreateEvent(bool manualReset, bool initialState) {
  return std::make_shared<WinEvent>(manualReset, initialState);
}

void SetEvent(const EventHandle& event) {
  if (event) event->Set();
}

void ResetEvent(const EventHandle& event) {
  if (event) event->Reset();
}

uint32_t WaitForSingleObject(const EventHandle& event, uint32_t timeoutMs) {
  // Here a null handle is an error with a last-error code, whereas SetEvent and ResetEvent ignore
  // it.
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return event->Wait(timeoutMs);
}

}  // namespace duzudora
