#pragma once
// The main-thread call queue behind TThread::Queue, TThread::Synchronize and
// CheckSynchronize. The GUI drains it from its event loop; tests drain it by
// calling CheckSynchronize on the main thread.
#include <cstdint>
#include <functional>

namespace duzudora {

// The thread that ran the program's static initialisation.
uint32_t MainThreadID();
bool IsMainThread();

// Called (from any thread) whenever work is put on the queue, so an event
// loop can wake up and drain it. Returns the previous hook.
std::function<void()> SetWakeMainThread(std::function<void()> hook);

// Puts a call on the queue (TThread::Queue and Synchronize use it).
void EnqueueMainThreadCall(std::function<void()> call);

// Posts a call as a message to a window of the main thread would be posted:
// false, with the thread's last error set, when the queue refuses it.
bool PostMainThreadCall(std::function<void()> call);
// From now on PostMainThreadCall fails with `error` (0: it works again).
// Lets tests see what a refused post does.
void SetMainThreadPostFailure(uint32_t error);

// Runs every queued call on the main thread, waiting up to timeoutMs for the
// first one when the queue is empty. True when at least one call ran.
// Called from another thread it does nothing and returns false.
bool CheckSynchronize(uint32_t timeoutMs = 0);

// Runs queued calls in order on the main thread until none is left or
// budgetMs has passed (at least one runs), so an event loop can see to its
// other events in between. True when calls are left.
bool RunPendingFor(uint32_t budgetMs);

// Waits on the main thread until `done()` is true or the time-out ends, running
// queued calls while it waits. True when `done()` became true.
bool WaitWhileServingMainThread(const std::function<bool()>& done, uint32_t timeoutMs);

// Wakes a WaitWhileServingMainThread so it re-checks its condition.
void WakeMainThreadWaiter();

// Count of calls waiting to run.
size_t PendingMainThreadCalls();

}  // namespace duzudora
