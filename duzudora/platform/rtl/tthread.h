#pragma once
// The class library's thread: Execute runs on a thread of its own; Terminate
// asks it to stop; WaitFor joins it. Queue and Synchronize hand calls to the
// main thread.
//
// A derived class whose Execute uses its own members must stop the thread in
// its own destructor (Terminate, then WaitFor): by the time ~TThread runs the
// derived part is gone.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/win/win_event.h"

namespace duzudora {

class TThread {
 public:
  explicit TThread(bool createSuspended);
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a thread created suspended; does nothing when already started.
  void Start();
  // Sets Terminated, wakes the thread's own waits and calls TerminatedSet.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  bool Started() const { return started_.load(); }
  bool Finished() const { return finished_.load(); }
  // Waits until Execute has returned; gives ReturnValue. Starts a thread that
  // was never started so that it can end. Must not be called by the thread
  // itself or on a FreeOnTerminate thread.
  uint32_t WaitFor();

  // With FreeOnTerminate the object deletes itself after Execute returns.
  // Set it before the thread starts.
  void SetFreeOnTerminate(bool value) { freeOnTerminate_ = value; }
  bool FreeOnTerminate() const { return freeOnTerminate_; }
  uint32_t ThreadID() const { return threadId_.load(); }
  uint32_t ReturnValue() const { return returnValue_; }
  // The exception that escaped Execute, if any.
  std::exception_ptr FatalException() const { return fatal_; }

  // Runs `call` on the main thread: from the main thread at once, from any
  // other thread by the queue, blocking until it ran. An exception of the call
  // is re-thrown in the caller.
  static void Synchronize(const std::function<void()>& call);
  // Puts `call` on the main-thread queue and returns at once; calls run in
  // the order they were queued.
  static void Queue(std::function<void()> call);

 protected:
  virtual void Execute() = 0;
  // Hook run by Terminate after the flag is set (on the terminating thread).
  virtual void TerminatedSet() {}
  // Sleeps up to timeoutMs; returns early, true, once Terminate was called.
  bool WaitForTerminate(uint32_t timeoutMs);
  void SetReturnValue(uint32_t value) { returnValue_ = value; }
  // From Execute only: hands over the handle of the running thread, so that
  // its taker can join it and know the thread's end is over too. The object
  // then neither joins nor detaches it.
  std::thread TakeThreadHandle() { return std::move(thread_); }

 private:
  static void ThreadProc(TThread* self);

  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<uint32_t> threadId_{0};
  bool freeOnTerminate_ = false;
  uint32_t returnValue_ = 0;
  std::exception_ptr fatal_;
  WinEvent terminateEvent_{true, false};
  WinEvent finishedEvent_{true, false};
  // Opened by Start once thread_ is assigned: a self-freeing thread must not
  // delete the object while Start is still writing to it.
  WinEvent startGate_{true, false};
};

}  // namespace duzudora
