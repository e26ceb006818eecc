#pragma once
// Work items and method calls on the thread pool. Each call carries a thread
// name for its worker, a start watchdog (the time until a worker takes it up)
// and an optional counter of unfinished calls that a holder can wait on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/platform/rtl/tobject.h"

namespace duzudora {

// Any counted interface reference; two are the same interface when they
// point at the same object.
using IInterfacePtr = std::shared_ptr<void>;

// ---- work items ------------------------------------------------------------

using TThreadStartRoutine = uint32_t (*)(void* AContext);

// Runs AFunction(AContext) on a pool worker; AFlags is not used. True, or
// the pool's exception (it has shut down) reaches the caller.
bool QueueUserWorkItem(TThreadStartRoutine AFunction, void* AContext, uint32_t AFlags);
// The entry the asynchronous calls use.
bool QueueUserWorkItemOrRun(TThreadStartRoutine AFunction, void* AContext, uint32_t AFlags);
// Work items running now, and queued ones not yet started.
int32_t GetWorkerThreadCount();
int32_t GetPendingWorkItemCount();

// ---- call shapes -----------------------------------------------------------

using TZQAsyncMethod = TMethodPtr<void(TObject* AContext)>;
using TZQAsyncMethodInterface = TMethodPtr<void(const IInterfacePtr& AContext)>;
using TZQAsyncLocalMethod = std::function<void(TObject* AContext)>;
using TZQAsyncLocalMethodInterface = std::function<void(const IInterfacePtr& AContext)>;

// A plain function as a method without an object.
template <void (*F)(TObject*)>
TZQAsyncMethod StaticAsyncMethod() {
  TZQAsyncMethod m;
  m.Code = [](void*, TObject* AContext) { F(AContext); };
  return m;
}
template <void (*F)(const IInterfacePtr&)>
TZQAsyncMethodInterface StaticAsyncMethodInterface() {
  TZQAsyncMethodInterface m;
  m.Code = [](void*, const IInterfacePtr& AContext) { F(AContext); };
  return m;
}

// ---- counter of unfinished calls -------------------------------------------

class IZQAsyncMethodCounter {
 public:
  virtual ~IZQAsyncMethodCounter() = default;
  virtual void Acquire() = 0;
  virtual void Release() = 0;
  // 0 means the counter's default wait. Each release restarts the wait, so
  // the whole wait may exceed the time-out. True when no call is open.
  virtual bool WaitFor(uint32_t ATimeoutInMilliSecs) = 0;
  // The same on the GUI thread, running queued main-thread calls meanwhile.
  virtual bool WaitForWithMsg(uint32_t ATimeoutInMilliSecs) = 0;
};
using IZQAsyncMethodCounterPtr = std::shared_ptr<IZQAsyncMethodCounter>;

// Every release wakes every waiter; each re-checks the count under the lock.
class TZQAsyncMethodCounter final : public IZQAsyncMethodCounter {
 public:
  explicit TZQAsyncMethodCounter(uint32_t ATimeoutInMilliSecs);
  // Waits with the default wait; logs "Unfinished work items: %d" when calls
  // are still open after it.
  ~TZQAsyncMethodCounter() override;
  TZQAsyncMethodCounter(const TZQAsyncMethodCounter&) = delete;
  TZQAsyncMethodCounter& operator=(const TZQAsyncMethodCounter&) = delete;

  void Acquire() override;
  void Release() override;
  bool WaitFor(uint32_t ATimeoutInMilliSecs) override;
  bool WaitForWithMsg(uint32_t ATimeoutInMilliSecs) override;

 private:
  uint32_t EffectiveTimeout(uint32_t ATimeoutInMilliSecs) const;

  std::mutex FLock;
  std::condition_variable FReleased;
  int32_t FCounter = 0;        // guarded by FLock
  uint64_t FReleaseCount = 0;  // guarded by FLock; moves on every Release
  std::atomic<int32_t> FMsgWaiters{0};
  const uint32_t FTimeoutInMilliSecs;
};

// ---- asynchronous calls ----------------------------------------------------

class IZQAsyncProcessor {
 public:
  virtual ~IZQAsyncProcessor() = default;
  virtual void AsyncProcess() = 0;
  virtual std::string GetClassName() = 0;
};
using IZQAsyncProcessorPtr = std::shared_ptr<IZQAsyncProcessor>;

class TZQAsyncProcessor : public virtual IZQAsyncProcessor {
 public:
  // The object's class name.
  std::string GetClassName() override;
};

// Carries other call shapes into a TZQAsyncMethod call: the carrier is the
// call's context and goes with it, releasing the parameter and the closures.
class TZQCallMethodAsyncHelper : public TObject {
 public:
  TMethodPtr<void()> FParameterlessMethod;
  TZQAsyncMethodInterface FMethod;
  IInterfacePtr FParam;
  std::function<void()> FAnonimProcedure;
  TObject* FProcedureContext = nullptr;  // not owned
  TZQAsyncLocalMethod FProcedureWithContext;
  TZQAsyncLocalMethodInterface FProcedureWithInterfaceContext;

  // Each but DoAsyncProcessor raises EInvalidCast unless AContext is a carrier.
  static void DoMethodAsync(TObject* AContext);
  static void DoMethodAsyncInterfaceProc(TObject* AContext);
  static void DoAsyncProcessor(const IInterfacePtr& AAsyncProcessor);  // an IZQAsyncProcessor
  static void DoProcedureAsync(TObject* AContext);
  static void DoProcedureWithContextAsync(TObject* AContext);
  static void DoProcedureWithInterfaceContextAsync(TObject* AContext);
};

// Runs AMethod(AContext) on a pool worker named AThreadName (empty: "WT-" and
// the calling thread's name). The call owns AContext and frees it after the
// method, also when it raises (the exception is logged). With AAcquireCounter
// the call acquires ACounter now; the worker releases it at the end. When the
// pool refuses the call, the counter is released, context and watchdog go,
// and the pool's exception reaches the caller.
void CallMethodAsync(TZQAsyncMethod AMethod, std::unique_ptr<TObject> AContext,
                     const IZQAsyncMethodCounterPtr& ACounter, const std::string& AThreadName,
                     TZQThreadNameFlags AThreadNameFlags, bool AAcquireCounter);
void CallInterfaceMethodAsync(TZQAsyncMethodInterface AMethod, const IInterfacePtr& AParam,
                              const IZQAsyncMethodCounterPtr& ACounter, const std::string& AThreadName,
                              TZQThreadNameFlags AThreadNameFlags, bool AAcquireCounter);
// An empty name becomes "WT-<calling thread's name> on <processor's class name>".
void CallAsyncProcessor(const IZQAsyncProcessorPtr& AAsyncProcessor, const IZQAsyncMethodCounterPtr& ACounter,
                        const std::string& AThreadName, TZQThreadNameFlags AThreadNameFlags,
                        bool AAcquireCounter);

// Time a queued call may wait for its worker before its watchdog times out.
inline constexpr int32_t kCallMethodAsyncWatchdogMs = 30000;

}  // namespace duzudora
