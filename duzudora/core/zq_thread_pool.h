#pragma once
// Short tasks on reusable worker threads. Every task starts at once: on the
// worker that became idle last, or on a new thread when none is idle. There
// is no queue and no bound on the number of workers; at most 33 stay idle
// and none times out.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/rtl/tthread.h"
#include "duzudora/platform/win/win_event.h"

namespace duzudora {

DUZ_DECLARE_EXCEPTION(EZQThreadPool, Exception);
DUZ_DECLARE_EXCEPTION(EZQThreadPoolShutDown, EZQThreadPool);
DUZ_DECLARE_EXCEPTION(EZQThreadPoolTaskAlreadyStarted, EZQThreadPool);

// The automatic-reset wake-up of one worker, on a lock and condition of its
// own rather than the process-wide lock of the Win32-style events, which
// every task's events and every other worker contend for. The set notifies
// under the lock: once the worker can see it, the setter touches nothing.
class TZQWorkerSignal {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(FLock);
    FSet = true;
    FChanged.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FSet; });
    FSet = false;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FSet = false;
};

class IZQThreadPoolTask;
using IZQThreadPoolTaskPtr = std::shared_ptr<IZQThreadPoolTask>;
using TZQThreadPoolTaskProc = std::function<void(const IZQThreadPoolTaskPtr& ATask)>;

class IZQThreadPoolTask {
 public:
  virtual ~IZQThreadPoolTask() = default;
  virtual std::string GetThreadName() = 0;
  virtual bool GetCurrentThreadIsTaskThread() = 0;
  virtual EventHandle GetFinishEvent() = 0;
  virtual void Execute() = 0;
  virtual bool WaitFor(uint32_t ATimeoutInMS) = 0;
  virtual bool Cancel() = 0;
};

class TZQThreadPool {
 public:
  class TWorkerThread;

  class TZQThreadPoolTask final : public IZQThreadPoolTask,
                                  public std::enable_shared_from_this<TZQThreadPoolTask> {
   public:
    TZQThreadPoolTask(const TZQThreadPoolTaskProc& AProc, const std::string& AThreadName);

    std::string GetThreadName() override { return FThreadName; }
    bool GetCurrentThreadIsTaskThread() override;
    EventHandle GetFinishEvent() override;
    // Runs the task on the calling thread; a second call raises
    // EZQThreadPoolTaskAlreadyStarted. The finish event is set however the
    // procedure ends.
    void Execute() override;
    bool WaitFor(uint32_t ATimeoutInMS) override;
    bool WaitForStart(uint32_t ATimeoutInMS);
    // True when the procedure was still waiting: it will never run and the
    // finish event is set. False once it was taken for running or cancelled.
    bool Cancel() override;

   private:
    void SignalFinished();
    // Signals one of the two events, when it was asked for already.
    void Signal(EventHandle& AEvent, bool& ASignalled);
    // The event, made in the state its flag tells when first asked for.
    EventHandle Made(EventHandle& AEvent, bool ASignalled);
    bool WaitOn(EventHandle& AEvent, bool& ASignalled, uint32_t ATimeoutInMS);

    // Emptied when taken for running or cancelled, so it runs at most once.
    TZQInterlockedValue<std::shared_ptr<TZQThreadPoolTaskProc>> FProc;
    std::string FThreadName;
    // The two events are made when a caller first asks for one, so that a
    // task nobody waits for neither makes nor sets them (every set takes the
    // events' process-wide lock). The flags stand for the events' state until
    // then; both are guarded by FEventLock.
    std::mutex FEventLock;
    EventHandle FStartEvent;
    EventHandle FFinishEvent;
    bool FStartSignalled = false;
    bool FFinishSignalled = false;
    std::atomic<uint32_t> FThreadID{0};
    std::atomic<bool> FStarted{false};  // taken by the first Execute
  };

  // Created suspended and free-on-terminate; started by its first task.
  class TWorkerThread final : public TThread {
   public:
    explicit TWorkerThread(TZQThreadPool* APool);
    ~TWorkerThread() override;
    void ExecuteTask(const IZQThreadPoolTaskPtr& ATask);

   protected:
    void TerminatedSet() override;
    void Execute() override;

   private:
    friend class TZQThreadPool;  // links the idle stack
    void Signal();
    void ReturnToPool();

    TZQThreadPool* FPool;                // not owned
    TWorkerThread* FNextIdle = nullptr;  // below this one on the idle stack
    IZQThreadPoolTaskPtr FTask;          // handed over; ordered by FSignalEvent
    TZQWorkerSignal FSignalEvent;
    TZQInterlockedBoolean FStarted;
  };

  TZQThreadPool();
  // Ends the idle workers and returns once every worker, busy ones
  // included, has ended.
  ~TZQThreadPool();
  TZQThreadPool(const TZQThreadPool&) = delete;
  TZQThreadPool& operator=(const TZQThreadPool&) = delete;

  static IZQThreadPoolTaskPtr CreateTask(const TZQThreadPoolTaskProc& AProc, const std::string& AThreadName);
  static IZQThreadPoolTaskPtr CreateTask(const std::function<void()>& AProc, const std::string& AThreadName);
  // Starts ATask on a worker of GlobalThreadPool. On any failure the task is
  // cancelled and the exception reaches the caller.
  static void QueueTask(const IZQThreadPoolTaskPtr& ATask);
  static void QueueWorkItem(const std::function<void()>& AProc, const std::string& AThreadName);

  // Starts ATask on a worker of this pool; cancels it on failure.
  void DoQueueTask(const IZQThreadPoolTaskPtr& ATask);

  // Live workers plus workers being created.
  int32_t ThreadCount() const { return FThreadCounter.Value(); }
  int32_t IdleWorkerCount();

 private:
  TWorkerThread* CreateWorker();
  bool ReturnWorker(TWorkerThread* AWorker);
  // Counts a worker (or a reservation) down. A worker passes the handle of
  // its own thread: the pool keeps it and joins the one kept before.
  void ThreadDestroyed(std::thread AEndedThread = {});

  // The idle worker that went idle last, or null; kClosed once shut down.
  // Queueing threads pop under FPopLock, only among themselves; workers
  // push back without any lock, so handing a task to an idle worker never
  // waits for a worker that is going idle.
  TWorkerThread* PopIdle();
  static TWorkerThread* const kClosed;

  TCriticalSection FLock;
  std::atomic<TWorkerThread*> FList{nullptr};  // idle workers, linked by FNextIdle
  std::atomic<int32_t> FIdleCount{0};          // places taken in FList
  std::mutex FPopLock;
  bool FShutDown = false;
  TZQInterlockedInteger FThreadCounter;
  WinEvent FThreadDestroyedEvent{false, false};
  // The thread of the worker that ended last, not joined yet; guarded by
  // FLock. Every earlier one was joined by the worker that ended after it.
  std::thread FEndedThread;
};

// The process-wide pool; set to null before it is destroyed at exit.
extern std::atomic<TZQThreadPool*> GlobalThreadPool;

}  // namespace duzudora
