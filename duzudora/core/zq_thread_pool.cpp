#include "duzudora/core/zq_thread_pool.h"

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
    : FProc(AProc ? std::make_shared<TZQThreadPoolTaskProc>(AProc) : nullptr),
      FThreadName(AThreadName),
      FStartEvent(CreateEvent(true, false)),
      FFinishEvent(CreateEvent(true, false)) {}

bool TZQThreadPool::TZQThreadPoolTask::GetCurrentThreadIsTaskThread() {
  return GetCurrentThreadId() == FThreadID.load();
}

void TZQThreadPool::TZQThreadPoolTask::Execute() {
  if (WaitForSingleObject(FStartEvent, 0) == WAIT_OBJECT_0)
    throw EZQThreadPoolTaskAlreadyStarted(Format("ThreadPool task already started (%s)", {FThreadName}));
  FThreadID.store(GetCurrentThreadId());
  SetEvent(FStartEvent);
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
  SetEvent(FFinishEvent);
}

bool TZQThreadPool::TZQThreadPoolTask::WaitFor(uint32_t ATimeoutInMS) {
  return WaitForSingleObject(FFinishEvent, ATimeoutInMS) == WAIT_OBJECT_0;
}

bool TZQThreadPool::TZQThreadPoolTask::WaitForStart(uint32_t ATimeoutInMS) {
  return WaitForSingleObject(FStartEvent, ATimeoutInMS) == WAIT_OBJECT_0;
}

bool TZQThreadPool::TZQThreadPoolTask::Cancel() {
  if (FProc.Exchange(nullptr) == nullptr) return false;
  SetEvent(FFinishEvent);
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
      FSignalEvent.Wait(INFINITE);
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
  try {
    FPool->ThreadDestroyed();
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

TZQThreadPool::~TZQThreadPool() {
  FLock.Enter();
  FShutDown = true;
  while (!FList.empty()) {
    TWorkerThread* worker = FList.back();
    FList.pop_back();
    worker->Terminate();
  }
  FLock.Leave();
  // Busy workers end after their task: ReturnWorker refuses them now.
  while (FThreadCounter.Value() > 0) FThreadDestroyedEvent.Wait(INFINITE);
  // The count can read 0 before the last worker has set the event: it does
  // both under the lock, so taking the lock once more waits until that
  // worker has stopped touching the pool.
  FLock.Enter();
  FLock.Leave();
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
    TWorkerThread* worker = nullptr;
    FLock.Enter();
    try {
      if (FShutDown)
        throw EZQThreadPoolShutDown(
            Format("TZQThreadPool.DoQueueTask failed because ThreadPool has already shut down: Task=%s",
                   {ATask->GetThreadName()}));
      if (!FList.empty()) {
        worker = FList.back();
        FList.pop_back();
      } else {
        // Reserves a place for the new worker, so that a shut-down starting
        // meanwhile waits for it.
        FThreadCounter.Increment();
      }
    } catch (...) {
      FLock.Leave();
      throw;
    }
    FLock.Leave();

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

bool TZQThreadPool::ReturnWorker(TWorkerThread* AWorker) {
  FLock.Enter();
  const bool keep = !FShutDown && FList.size() < kMaxIdleWorkers;
  if (keep) FList.push_back(AWorker);
  FLock.Leave();
  return keep;
}

void TZQThreadPool::ThreadDestroyed() {
  FLock.Enter();
  if (FThreadCounter.Decrement() == 0) FThreadDestroyedEvent.Set();
  FLock.Leave();
}

int32_t TZQThreadPool::IdleWorkerCount() {
  FLock.Enter();
  const auto n = static_cast<int32_t>(FList.size());
  FLock.Leave();
  return n;
}

}  // namespace duzudora
