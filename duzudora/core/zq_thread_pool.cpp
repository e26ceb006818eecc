#include "duzudora/core/zq_thread_pool.h"

#include <utility>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/win/win_thread.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

namespace {

constexpr size_t kMaxIdleWorkers = 33;

// Creates the process-wide pool at start-up; at exit the slot is cleared
// first, so that later queueing fails cleanly, then the pool is destroyed.
struct TGlobalThreadPoolHolder {
  TGlobalThreadPoolHolder() {
    // Workers end by waking the main thread's queue: build it first so that
    // it is destroyed after the pool.
    PendingMainThreadCalls();
    GlobalThreadPool.store(new TZQThreadPool());
  }
  ~TGlobalThreadPoolHolder() { delete GlobalThreadPool.exchange(nullptr); }
};

}  // namespace

std::atomic<TZQThreadPool*> GlobalThreadPool{nullptr};
static TGlobalThreadPoolHolder g_globalThreadPoolHolder;

// ---- task -------------------------------------------------------------------

TZQThreadPool::TZQThreadPoolTask::TZQThreadPoolTask(const TZQThreadPoolTaskProc& AProc,
                                                    const std::string& AThreadName)
    : FProc(AProc ? std::make_shared<TZQThreadPoolTaskProc>(AProc) : nullptr), FThreadName(AThreadName) {}

EventHandle TZQThreadPool::TZQThreadPoolTask::Made(EventHandle& AEvent, bool ASignalled) {
  if (!AEvent) AEvent = CreateEvent(true, ASignalled);
  return AEvent;
}

void TZQThreadPool::TZQThreadPoolTask::Signal(EventHandle& AEvent, bool& ASignalled) {
  EventHandle event;
  {
    std::lock_guard<std::mutex> lock(FEventLock);
    ASignalled = true;
    event = AEvent;
  }
  if (event) SetEvent(event);
}

bool TZQThreadPool::TZQThreadPoolTask::WaitOn(EventHandle& AEvent, bool& ASignalled, uint32_t ATimeoutInMS) {
  EventHandle event;
  {
    std::lock_guard<std::mutex> lock(FEventLock);
    if (ASignalled) return true;
    if (ATimeoutInMS == 0) return false;
    event = Made(AEvent, false);
  }
  return WaitForSingleObject(event, ATimeoutInMS) == WAIT_OBJECT_0;
}

EventHandle TZQThreadPool::TZQThreadPoolTask::GetFinishEvent() {
  std::lock_guard<std::mutex> lock(FEventLock);
  return Made(FFinishEvent, FFinishSignalled);
}

bool TZQThreadPool::TZQThreadPoolTask::GetCurrentThreadIsTaskThread() {
  return GetCurrentThreadId() == FThreadID.load();
}

void TZQThreadPool::TZQThreadPoolTask::Execute() {
  if (FStarted.exchange(true))
    throw EZQThreadPoolTaskAlreadyStarted(Format("ThreadPool task already started (%s)", {FThreadName}));
  FThreadID.store(GetCurrentThreadId());
  Signal(FStartEvent, FStartSignalled);
  struct Finish {
    TZQThreadPoolTask* task;
    ~Finish() { task->SignalFinished(); }
  } finish{this};
  SetCurrentThreadName(FThreadName.empty() ? std::string("WT-Thread") : "WT-" + FThreadName,
                       {TZQThreadNameFlag::tnDontDebugPrintName});
  if (const std::shared_ptr<TZQThreadPoolTaskProc> proc = FProc.Exchange(nullptr)) {
    const IZQThreadPoolTaskPtr self = shared_from_this();
    (*proc)(self);
  }
}

void TZQThreadPool::TZQThreadPoolTask::SignalFinished() {
  FThreadID.store(0);
  Signal(FFinishEvent, FFinishSignalled);
}

bool TZQThreadPool::TZQThreadPoolTask::WaitFor(uint32_t ATimeoutInMS) {
  return WaitOn(FFinishEvent, FFinishSignalled, ATimeoutInMS);
}

bool TZQThreadPool::TZQThreadPoolTask::WaitForStart(uint32_t ATimeoutInMS) {
  return WaitOn(FStartEvent, FStartSignalled, ATimeoutInMS);
}

bool TZQThreadPool::TZQThreadPoolTask::Cancel() {
  if (FProc.Exchange(nullptr) == nullptr) return false;
  Signal(FFinishEvent, FFinishSignalled);
  return true;
}

// ---- worker -----------------------------------------------------------------

TZQThreadPool::TWorkerThread::TWorkerThread(TZQThreadPool* APool) : TThread(true), FPool(APool) {
  SetFreeOnTerminate(true);
  FPool->FThreadCounter.Increment();
}

TZQThreadPool::TWorkerThread::~TWorkerThread() { Terminate(); }

void TZQThreadPool::TWorkerThread::ExecuteTask(const IZQThreadPoolTaskPtr& ATask) {
  FTask = ATask;
  Signal();
}

void TZQThreadPool::TWorkerThread::Signal() {
  // Once the event is set a running worker may finish and free itself: read
  // nothing of this object after that unless the thread was not running.
  const bool wasStarted = FStarted.Exchange(true);
  FSignalEvent.Set();
  if (!wasStarted) Start();
}

void TZQThreadPool::TWorkerThread::TerminatedSet() { Signal(); }

void TZQThreadPool::TWorkerThread::Execute() {
  while (!Terminated()) {
    try {
      SetCurrentThreadName("WT-Idle " + std::to_string(GetCurrentThreadId()),
                           {TZQThreadNameFlag::tnDontDebugPrintName});
      FSignalEvent.Wait();
      IZQThreadPoolTaskPtr task = std::move(FTask);
      FTask = nullptr;
      if (task) {
        try {
          task->Execute();
        } catch (...) {
          LogCurrentExceptionWithLine();
        }
        task.reset();
      }
      ReturnToPool();
    } catch (...) {
      LogCurrentExceptionWithLine();
    }
  }
  // Counted down under the pool's lock, which also waits for a shut-down
  // that is terminating idle workers, this object among them, to let go.
  // The pool takes this thread to join: its end still touches the main
  // thread's queue and frees this object after the count is down.
  try {
    FPool->ThreadDestroyed(TakeThreadHandle());
  } catch (...) {
    LogCurrentException();
  }
}

void TZQThreadPool::TWorkerThread::ReturnToPool() {
  if (Terminated()) return;
  if (!FPool->ReturnWorker(this)) Terminate();
}

// ---- pool -------------------------------------------------------------------

TZQThreadPool::TZQThreadPool() = default;

// Any address that no worker has.
TZQThreadPool::TWorkerThread* const TZQThreadPool::kClosed =
    reinterpret_cast<TZQThreadPool::TWorkerThread*>(alignof(TZQThreadPool::TWorkerThread));

TZQThreadPool::~TZQThreadPool() {
  FLock.Enter();
  FShutDown = true;
  TWorkerThread* idle;
  {
    // No popper holds a worker it has not taken yet while it is terminated.
    std::lock_guard<std::mutex> lock(FPopLock);
    idle = FList.exchange(kClosed, std::memory_order_acquire);
  }
  while (idle != nullptr) {
    TWorkerThread* next = idle->FNextIdle;
    FIdleCount.fetch_sub(1);
    idle->Terminate();  // it ends once this lock is left
    idle = next;
  }
  FLock.Leave();
  // Busy workers end after their task: ReturnWorker refuses them now.
  while (FThreadCounter.Value() > 0) FThreadDestroyedEvent.Wait(INFINITE);
  // Each worker's thread was joined by the next one to end, and that one's
  // join ends before its own thread does: joining the last one kept waits
  // until no worker thread runs any more.
  FLock.Enter();
  std::thread last = std::move(FEndedThread);
  FLock.Leave();
  if (last.joinable()) last.join();
}

IZQThreadPoolTaskPtr TZQThreadPool::CreateTask(const TZQThreadPoolTaskProc& AProc,
                                               const std::string& AThreadName) {
  return std::make_shared<TZQThreadPoolTask>(AProc, AThreadName);
}

IZQThreadPoolTaskPtr TZQThreadPool::CreateTask(const std::function<void()>& AProc,
                                               const std::string& AThreadName) {
  TZQThreadPoolTaskProc proc;
  if (AProc) proc = [AProc](const IZQThreadPoolTaskPtr&) { AProc(); };
  return CreateTask(proc, AThreadName);
}

void TZQThreadPool::QueueTask(const IZQThreadPoolTaskPtr& ATask) {
  try {
    TZQThreadPool* pool = GlobalThreadPool.load();
    if (pool == nullptr)
      throw EZQThreadPoolShutDown(
          Format("TZQThreadPool.QueueTask failed because ThreadPool has already shut down: Task=%s",
                 {ATask->GetThreadName()}));
    pool->DoQueueTask(ATask);
  } catch (...) {
    ATask->Cancel();
    throw;
  }
}

void TZQThreadPool::QueueWorkItem(const std::function<void()>& AProc, const std::string& AThreadName) {
  QueueTask(CreateTask(AProc, AThreadName));
}

void TZQThreadPool::DoQueueTask(const IZQThreadPoolTaskPtr& ATask) {
  try {
    // An idle worker is taken without the pool's lock; a shut-down closes
    // the idle stack first, so that only the path below sees it.
    TWorkerThread* worker = PopIdle();
    if (worker == nullptr) {
      FLock.Enter();
      try {
        if (FShutDown)
          throw EZQThreadPoolShutDown(
              Format("TZQThreadPool.DoQueueTask failed because ThreadPool has already shut down: Task=%s",
                     {ATask->GetThreadName()}));
        worker = PopIdle();
        // Reserves a place for the new worker, so that a shut-down starting
        // meanwhile waits for it.
        if (worker == nullptr) FThreadCounter.Increment();
      } catch (...) {
        FLock.Leave();
        throw;
      }
      FLock.Leave();
    }

    if (worker != nullptr) {
      worker->ExecuteTask(ATask);
      return;
    }
    try {
      worker = CreateWorker();
    } catch (...) {
      ThreadDestroyed();
      throw;
    }
    ThreadDestroyed();
    try {
      worker->ExecuteTask(ATask);
    } catch (...) {
      // The thread could not be created: the worker never runs, so it
      // neither counts nor frees itself.
      delete worker;
      ThreadDestroyed();
      throw;
    }
  } catch (...) {
    ATask->Cancel();
    throw;
  }
}

TZQThreadPool::TWorkerThread* TZQThreadPool::CreateWorker() { return new TWorkerThread(this); }

TZQThreadPool::TWorkerThread* TZQThreadPool::PopIdle() {
  // Only one thread pops at a time, and a worker on the stack is pushed
  // again only after it was popped: the head read here cannot have left and
  // come back meanwhile, so its link is still the one below it.
  std::lock_guard<std::mutex> lock(FPopLock);
  TWorkerThread* head = FList.load(std::memory_order_acquire);
  while (head != nullptr && head != kClosed) {
    if (FList.compare_exchange_weak(head, head->FNextIdle, std::memory_order_acquire,
                                    std::memory_order_acquire)) {
      FIdleCount.fetch_sub(1);
      return head;
    }
  }
  return nullptr;
}

bool TZQThreadPool::ReturnWorker(TWorkerThread* AWorker) {
  // A place first, so that the stack never holds more than 33.
  int32_t places = FIdleCount.load();
  do {
    if (places >= static_cast<int32_t>(kMaxIdleWorkers)) return false;
  } while (!FIdleCount.compare_exchange_weak(places, places + 1));
  TWorkerThread* head = FList.load(std::memory_order_relaxed);
  do {
    if (head == kClosed) {
      FIdleCount.fetch_sub(1);
      return false;
    }
    AWorker->FNextIdle = head;
  } while (!FList.compare_exchange_weak(head, AWorker, std::memory_order_release, std::memory_order_relaxed));
  return true;
}

void TZQThreadPool::ThreadDestroyed(std::thread AEndedThread) {
  std::thread previous;
  FLock.Enter();
  if (AEndedThread.joinable()) previous = std::exchange(FEndedThread, std::move(AEndedThread));
  if (FThreadCounter.Decrement() == 0) FThreadDestroyedEvent.Set();
  FLock.Leave();
  // It has counted down already and only finishes its end.
  if (previous.joinable()) previous.join();
}

int32_t TZQThreadPool::IdleWorkerCount() { return FIdleCount.load(); }

}  // namespace duzudora
