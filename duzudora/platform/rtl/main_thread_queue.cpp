/*
 * Carries calls from any thread to the main thread through one mutex-guarded deque. Producers
 * append under the lock, then notify the condition variable and run the wake hook outside it. The
 * main thread drains the deque as a batch, within a time budget, or while it waits for a
 * condition. Calls run with the lock released, so they may queue further calls themselves.
 */
#include "duzudora/platform/rtl/main_thread_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

namespace {

struct CallQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> calls;
  std::function<void()> wake;
  uint64_t wakeups = 0;  // bumped by WakeMainThreadWaiter
};

CallQueue& Q() {
  static CallQueue q;
  return q;
}

const uint32_t g_mainThreadId = GetCurrentThreadId();
std::atomic<uint32_t> g_postFailure{0};

// Takes every call queued now and runs them in order, outside the lock.
bool RunPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(Q().mu);
    // Calls queued by a running call land in the emptied deque and wait for the next drain, so a
    // call that requeues itself cannot keep this loop going.
    batch.swap(Q().calls);
  }
  for (auto& call : batch) call();
  return !batch.empty();
}

}  // namespace

bool RunPendingFor(uint32_t budgetMs) {
  if (!IsMainThread()) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(Q().mu);
      if (Q().calls.empty()) return false;
      // Taken one at a time, so calls left over when the budget ends stay queued in order. A
      // budget of 0 still runs one, as the clock is read only afterwards.
      call = std::move(Q().calls.front());
      Q().calls.pop_front();
    }
    call();
    if (std::chrono::steady_clock::now() >= end) {
      std::lock_guard<std::mutex> lock(Q().mu);
      return !Q().calls.empty();
    }
  }
}

uint32_t MainThreadID() { return g_mainThreadId; }
bool IsMainThread() { return GetCurrentThreadId() == g_mainThreadId; }

std::function<void()> SetWakeMainThread(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(Q().mu);
  std::swap(Q().wake, hook);
  return hook;
}

void EnqueueMainThreadCall(std::function<void()> call) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(Q().mu);
    Q().calls.push_back(std::move(call));
    // Copied under the lock and run after it, so the hook may use the queue without deadlocking.
    wake = Q().wake;
  }
  Q().cv.notify_all();
  if (wake) wake();
}

bool PostMainThreadCall(std::function<void()> call) {
  if (const uint32_t error = g_postFailure.load()) {
    SetLastError(error);
    return false;
  }
  EnqueueMainThreadCall(std::move(call));
  return true;
}

void SetMainThreadPostFailure(uint32_t error) { g_postFailure.store(error); }

bool CheckSynchronize(uint32_t timeoutMs) {
  if (!IsMainThread()) return false;
  if (timeoutMs > 0) {
    std::unique_lock<std::mutex> lock(Q().mu);
    // The wait's result is not needed: after a time-out RunPending finds an empty queue and
    // returns false.
    Q().cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !Q().calls.empty(); });
  }
  return RunPending();
}

bool WaitWhileServingMainThread(const std::function<bool()>& done, uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Read before done(): a wake between done() and the wait must not be lost.
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(Q().mu);
      seen = Q().wakeups;
    }
    if (IsMainThread()) RunPending();
    if (done()) return true;
    std::unique_lock<std::mutex> lock(Q().mu);
    // Queued calls end the wait only on the main thread, since no other thread may run them. With
    // seen = 4, a wake during done() makes the counter 5 and the wait returns at once.
    auto ready = [&] { return (IsMainThread() && !Q().calls.empty()) || Q().wakeups != seen; };
    if (timeoutMs == 0xFFFFFFFFu) {
      Q().cv.wait(lock, ready);
    } else {
      if (Clock::now() >= deadline) {
        lock.unlock();
        return done();
      }
      Q().cv.wait_until(lock, deadline, ready);
    }
  }
}

void WakeMainThreadWaiter() {
  {
    std::lock_guard<std::mutex> lock(Q().mu);
    ++Q().wakeups;
  }
  Q().cv.notify_all();
}

size_t PendingMainThreadCalls() {
  std::lock_guard<std::mutex> lock(Q().mu);
  return Q().calls.size();
}

}  // namespace duzudora
