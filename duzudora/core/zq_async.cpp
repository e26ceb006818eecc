/*
 * Turns method calls into pool work items and lets a holder wait until they are finished.
 * CallAsyncProcessor goes through CallInterfaceMethodAsync, which wraps its arguments in a helper
 * object and hands that to CallMethodAsync; there method, context, name, counter and watchdog are
 * packed into one heap record and queued. CallMethodAsyncThreadProc takes the record over on the
 * worker, stops the watchdog, runs the method, frees the context and then releases the counter.
 * That release happens whether or not the call acquired the counter, so a caller passing
 * AAcquireCounter as false must have acquired it beforehand.
 */
#include "duzudora/core/zq_async.h"

#include <chrono>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/core/zq_thread_pool.h"
#include "duzudora/core/zq_watchdog.h"
#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

namespace {

TZQInterlockedInteger g_workerThreadCount;
TZQInterlockedInteger g_pendingWorkItemCount;

struct TCallMethodAsyncContext {
  TZQAsyncMethod Method;
  std::unique_ptr<TObject> Context;
  TZQThreadNameFlags ThreadNameFlags;
  std::string ThreadName;
  IZQAsyncMethodCounterPtr Counter;
  std::shared_ptr<IZQWatchdog> Watchdog;
};

// Owns the record from the first statement, so every path frees it. The stages have handlers of
// their own: when naming the thread or running the method raises, the counter is still released
// and waiters are not left to time out.
uint32_t CallMethodAsyncThreadProc(void* AContext) {
  std::unique_ptr<TCallMethodAsyncContext> ctx(static_cast<TCallMethodAsyncContext*>(AContext));
  try {
    try {
      SetCurrentThreadName(ctx->ThreadName, ctx->ThreadNameFlags);
      if (ctx->Watchdog) {
        ctx->Watchdog->Stop();
        ctx->Watchdog.reset();
      }
      try {
        ctx->Method(ctx->Context.get());
      } catch (...) {
        LogCurrentException();
      }
      SetCurrentThreadName("", ctx->ThreadNameFlags.With(TZQThreadNameFlag::tnDontDebugPrintName));
    } catch (...) {
      LogCurrentException();
    }
    // The context is destroyed before the release, so a waiter that sees no open calls can rely on
    // the contexts being gone too.
    try {
      ctx->Context.reset();
    } catch (...) {
      LogCurrentException();
    }
    if (ctx->Counter) ctx->Counter->Release();
    ctx.reset();
  } catch (...) {
    LogCurrentException();
  }
  return 0;
}

// The cast gives null for a null AContext as well as for another type, so both raise.
TZQCallMethodAsyncHelper& AsHelper(TObject* AContext) {
  auto* helper = dynamic_cast<TZQCallMethodAsyncHelper*>(AContext);
  if (helper == nullptr) throw EInvalidCast(kInvalidCastText);
  return *helper;
}

}  // namespace

// ---- work items ---------------------------------------------------------------

bool QueueUserWorkItem(TThreadStartRoutine AFunction, void* AContext, uint32_t AFlags) {
  (void)AFlags;
  // Counted before queueing, because a worker may start the item and decrement before
  // QueueWorkItem returns.
  g_pendingWorkItemCount.Increment();
  try {
    TZQThreadPool::QueueWorkItem(
        [AFunction, AContext] {
          // Running goes up before pending goes down, so a started item is briefly in both counts
          // but never missing from both.
          g_workerThreadCount.Increment();
          g_pendingWorkItemCount.Decrement();
          struct Running {
            ~Running() { g_workerThreadCount.Decrement(); }
          } running;
          AFunction(AContext);
        },
        "");
  } catch (...) {
    g_pendingWorkItemCount.Decrement();
    throw;
  }
  return true;
}

bool QueueUserWorkItemOrRun(TThreadStartRoutine AFunction, void* AContext, uint32_t AFlags) {
  return QueueUserWorkItem(AFunction, AContext, AFlags);
}

int32_t GetWorkerThreadCount() { return g_workerThreadCount.Value(); }
int32_t GetPendingWorkItemCount() { return g_pendingWorkItemCount.Value(); }

// ---- counter ------------------------------------------------------------------

TZQAsyncMethodCounter::TZQAsyncMethodCounter(uint32_t ATimeoutInMilliSecs)
    : FTimeoutInMilliSecs(ATimeoutInMilliSecs) {}

TZQAsyncMethodCounter::~TZQAsyncMethodCounter() {
  WaitFor(0);
  int32_t open;
  {
    std::lock_guard<std::mutex> guard(FLock);
    open = FCounter;
  }
  if (open > 0) LogCallerMessageFmt("Unfinished work items: %d", {open});
}

// With a default of 5000, a request of 0 waits 5000 ms and a request of 200 waits 200 ms.
uint32_t TZQAsyncMethodCounter::EffectiveTimeout(uint32_t ATimeoutInMilliSecs) const {
  return ATimeoutInMilliSecs == 0 ? FTimeoutInMilliSecs : ATimeoutInMilliSecs;
}

void TZQAsyncMethodCounter::Acquire() {
  std::lock_guard<std::mutex> guard(FLock);
  ++FCounter;
}

void TZQAsyncMethodCounter::Release() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    --FCounter;
    ++FReleaseCount;
  }
  // The caller needs its own reference to the counter here, as the worker has through its record:
  // once the lock is free, a waiter may see zero and drop its reference.
  FReleased.notify_all();
  // A GUI-thread waiter sleeps in the main-thread queue, not on FReleased.
  if (FMsgWaiters.load() > 0) WakeMainThreadWaiter();
}

// The time-out limits the gap between releases. With three calls open, a time-out of 100 and
// releases after 80, 160 and 240 ms, it returns true at 240; with no release it returns false at
// 100.
bool TZQAsyncMethodCounter::WaitFor(uint32_t ATimeoutInMilliSecs) {
  const uint32_t timeout = EffectiveTimeout(ATimeoutInMilliSecs);
  std::unique_lock<std::mutex> lock(FLock);
  while (FCounter > 0) {
    const uint64_t seen = FReleaseCount;
    auto released = [&] { return FReleaseCount != seen; };
    if (timeout == INFINITE) {
      FReleased.wait(lock, released);
    } else if (!FReleased.wait_for(lock, std::chrono::milliseconds(timeout), released)) {
      break;
    }
  }
  return FCounter <= 0;
}

bool TZQAsyncMethodCounter::WaitForWithMsg(uint32_t ATimeoutInMilliSecs) {
  const uint32_t timeout = EffectiveTimeout(ATimeoutInMilliSecs);
  // Announced before the release count is read. A Release that comes after that read therefore
  // sees the waiter and wakes it, and an earlier one is already in the count.
  FMsgWaiters.fetch_add(1);
  struct Leave {
    std::atomic<int32_t>& waiters;
    ~Leave() { waiters.fetch_sub(1); }
  } leave{FMsgWaiters};
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (FCounter <= 0) return true;
      seen = FReleaseCount;
    }
    // FLock must be free during this wait: the predicate locks it, and so would a served call that
    // acquires or releases this counter, and the mutex is not re-entrant.
    const bool released = WaitWhileServingMainThread(
        [&] {
          std::lock_guard<std::mutex> guard(FLock);
          return FReleaseCount != seen;
        },
        timeout);
    if (!released) break;
  }
  // The lock was not held when the wait gave up, so a last release may have slipped in; the count
  // decides.
  std::lock_guard<std::mutex> guard(FLock);
  return FCounter <= 0;
}

// ---- asynchronous calls ---------------------------------------------------------

std::string TZQAsyncProcessor::GetClassName() { return ClassNameOf(typeid(*this)); }

void TZQCallMethodAsyncHelper::DoMethodAsync(TObject* AContext) { AsHelper(AContext).FParameterlessMethod(); }

void TZQCallMethodAsyncHelper::DoMethodAsyncInterfaceProc(TObject* AContext) {
  TZQCallMethodAsyncHelper& h = AsHelper(AContext);
  h.FMethod(h.FParam);
}

// The void pointer must have been made from an IZQAsyncProcessor pointer, as CallAsyncProcessor
// does; one made from a derived class could point elsewhere in the object.
void TZQCallMethodAsyncHelper::DoAsyncProcessor(const IInterfacePtr& AAsyncProcessor) {
  static_cast<IZQAsyncProcessor*>(AAsyncProcessor.get())->AsyncProcess();
}

void TZQCallMethodAsyncHelper::DoProcedureAsync(TObject* AContext) { AsHelper(AContext).FAnonimProcedure(); }

// The context is a plain pointer, so its owner must keep it alive until the call has ended.
void TZQCallMethodAsyncHelper::DoProcedureWithContextAsync(TObject* AContext) {
  TZQCallMethodAsyncHelper& h = AsHelper(AContext);
  h.FProcedureWithContext(h.FProcedureContext);
}

void TZQCallMethodAsyncHelper::DoProcedureWithInterfaceContextAsync(TObject* AContext) {
  TZQCallMethodAsyncHelper& h = AsHelper(AContext);
  h.FProcedureWithInterfaceContext(h.FParam);
}

void CallMethodAsync(TZQAsyncMethod AMethod, std::unique_ptr<TObject> AContext,
                     const IZQAsyncMethodCounterPtr& ACounter, const std::string& AThreadName,
                     TZQThreadNameFlags AThreadNameFlags, bool AAcquireCounter) {
  auto ctx = std::make_unique<TCallMethodAsyncContext>();
  ctx->Method = AMethod;
  ctx->Context = std::move(AContext);
  ctx->ThreadNameFlags = AThreadNameFlags;
  // Read on the calling thread: a call from "Main" runs as "WT-Main", and one made from that
  // worker as "WT-WT-Main".
  ctx->ThreadName = AThreadName.empty() ? "WT-" + GetCurrentThreadName() : AThreadName;
  ctx->Counter = ACounter;
  ctx->Watchdog = CreateWatchdog(kCallMethodAsyncWatchdogMs, "New thread - " + ctx->ThreadName, true);
  const bool acquired = ACounter && AAcquireCounter;
  // Acquired before queueing; otherwise a waiter could find zero and return while the call is
  // still pending.
  if (acquired) ACounter->Acquire();
  try {
    QueueUserWorkItemOrRun(CallMethodAsyncThreadProc, ctx.get(), 16);
  } catch (...) {
    // The worker that would have released it never comes.
    if (acquired) ACounter->Release();
    ctx->Watchdog->Stop();
    ctx.reset();
    throw;
  }
  // The worker may have freed the record already, so nothing may touch ctx after queueing except
  // this release, which only forgets the pointer.
  ctx.release();  // the worker frees it
}

void CallInterfaceMethodAsync(TZQAsyncMethodInterface AMethod, const IInterfacePtr& AParam,
                              const IZQAsyncMethodCounterPtr& ACounter, const std::string& AThreadName,
                              TZQThreadNameFlags AThreadNameFlags, bool AAcquireCounter) {
  // The helper holds a reference to AParam, which keeps the object alive until the worker frees
  // the helper.
  auto helper = std::make_unique<TZQCallMethodAsyncHelper>();
  helper->FMethod = AMethod;
  helper->FParam = AParam;
  CallMethodAsync(StaticAsyncMethod<&TZQCallMethodAsyncHelper::DoMethodAsyncInterfaceProc>(),
                  std::move(helper), ACounter, AThreadName, AThreadNameFlags, AAcquireCounter);
}

void CallAsyncProcessor(const IZQAsyncProcessorPtr& AAsyncProcessor, const IZQAsyncMethodCounterPtr& ACounter,
                        const std::string& AThreadName, TZQThreadNameFlags AThreadNameFlags,
                        bool AAcquireCounter) {
  const std::string name = AThreadName.empty()
                               ? "WT-" + GetCurrentThreadName() + " on " + AAsyncProcessor->GetClassName()
                               : AThreadName;
  CallInterfaceMethodAsync(StaticAsyncMethodInterface<&TZQCallMethodAsyncHelper::DoAsyncProcessor>(),
                           AAsyncProcessor, ACounter, name, AThreadNameFlags, AAcquireCounter);
}

}  // namespace duzudora
